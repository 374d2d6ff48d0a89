// Reading the two legacy forms into a legacy record, and converting the record
// into a design document. The text comes from strangers: every field and every
// byte is read through a cursor that refuses to go past the end.
#include "app/legacy_link.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "app/share_code.h"
#include "model/editing.h"
#include "model/text_chars.h"

namespace tw::app {

namespace {

using model::Document;
using model::ObjectId;

// Decodes a legacy link in two stages: a reader turns the text into a LegacyRecord, and
// convertLegacy builds a Document from that record. decodeLegacy trims the text and picks the
// reader by whether it contains a comma. Both readers need the format's constants and compare the
// check value before they interpret a single number. Numbers stay doubles in the record; the
// conversion rounds the counts, gives the objects new ids and settles how each hangs on its
// parent. A failure at any step ends the decoding with a sentence, so no partial record or
// document comes out.
constexpr double kMmPerInch = 25.4;

Error refuse(std::string reason) {
    return Error{std::move(reason)};
}

// A field as the old program read it: empty is 0, anything else must be a
// finite decimal number.
std::optional<double> numberField(std::string_view field) {
    // An empty field keeps its place in the record: "1,,2" reads as 1, 0, 2.
    if (field.empty()) return 0.0;
    double v = 0;
    const auto [end, ec] =
        std::from_chars(field.data(), field.data() + field.size(), v, std::chars_format::general);
    // The end test refuses "12x", of which from_chars would take the 12 and stop. The finite test
    // refuses "inf" and "nan", which from_chars accepts; without it a NaN could reach the id map
    // in convertLegacy and break its ordering.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Successive comma-separated numbers of a text, read on demand so that a long
// text never turns into a long list.
class FieldReader {
  public:
    // Only a view is kept, so the text must outlive the reader.
    explicit FieldReader(std::string_view text) : text_(text) {}

    // True once the last field has been taken, whether or not it was a number. A trailing comma
    // leaves one more empty field, so "5," is not at its end after the 5.
    bool atEnd() const { return done_; }

    // Returns false both at the end of the text and on a bad field; reason() tells the two apart.
    // On failure `out` is left as it was.
    bool next(double& out) {
        if (done_) return false;
        const size_t comma = text_.find(',', pos_);
        const size_t end = comma == std::string_view::npos ? text_.size() : comma;
        const auto v = numberField(text_.substr(pos_, end - pos_));
        // The position moves on before the value is judged. The field without a comma behind it is
        // the last one, and an empty text therefore still yields one field, 0.
        if (comma == std::string_view::npos) {
            done_ = true;
        } else {
            pos_ = comma + 1;
        }
        if (!v) {
            bad_ = true;
            return false;
        }
        out = *v;
        return true;
    }

    /// Why the last read failed.
    std::string reason() const {
        return bad_ ? "A field is not a number." : "The link ends in the middle of a record.";
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    bool done_ = false;
    bool bad_ = false;
};

// Reads the listed fields in order; false at the first that is missing or bad.
bool readAll(FieldReader& in, std::initializer_list<double*> fields) {
    // Fields before the failing one have already been written, so a caller must drop the target
    // when this returns false.
    for (double* f : fields)
        if (!in.next(*f)) return false;
    return true;
}

// ---- comma form ----

// The comma form's fields as a cursor over a list, bounded by `end`.
class FieldList {
  public:
    // `end` must not exceed the number of fields, since next() checks the position against `end`
    // alone. It keeps the trailing check value and version out of the objects.
    FieldList(std::span<const std::string_view> fields, size_t end) : f_(fields), end_(end) {}
    bool next(double& out) {
        if (pos_ >= end_) {
            reason_ = "The link ends in the middle of a record.";
            return false;
        }
        const auto v = numberField(f_[pos_++]);
        if (!v) {
            reason_ = "A field is not a number.";
            return false;
        }
        out = *v;
        return true;
    }
    const std::string& reason() const { return reason_; }

  private:
    std::span<const std::string_view> f_;
    size_t end_;
    size_t pos_ = 0;
    std::string reason_;
};

// ---- packed form ----

// Bytes from index `pos` on, taken one or several at a time, never past the end.
class ByteReader {
  public:
    // `pos` must not lie beyond the end of the bytes: take() subtracts it from the size, and the
    // unsigned result would wrap to a huge number.
    ByteReader(std::span<const std::uint8_t> bytes, size_t pos) : b_(bytes), pos_(pos) {}
    std::optional<std::uint8_t> next() {
        if (pos_ >= b_.size()) return std::nullopt;
        return b_[pos_++];
    }
    // Takes all n bytes or none, and the position stays put on failure. A length of 0 gives an
    // empty span, not a failure. The span points into the caller's bytes.
    std::optional<std::span<const std::uint8_t>> take(size_t n) {
        if (b_.size() - pos_ < n) return std::nullopt;
        pos_ += n;
        return b_.subspan(pos_ - n, n);
    }
    size_t position() const { return pos_; }

  private:
    std::span<const std::uint8_t> b_;
    size_t pos_;
};

// The order is the code: a symbol's index is its nibble value, and nibbleText also uses that index
// as the repeat count.
constexpr std::string_view kNibbleSymbols = "0123456789,.-#EP";

// The field text held in the nibbles of `bytes` from `pos` on: two symbols a
// byte, high half first; "E" ends it; "#", c, k stands for c repeated k+4 times.
std::optional<std::string> nibbleText(std::span<const std::uint8_t> bytes, size_t pos) {
    std::string text;
    std::vector<char> pending;  // symbols of an unfinished "#" run
    for (size_t i = pos; i < bytes.size(); ++i) {
        for (int half : {bytes[i] >> 4, bytes[i] & 15}) {
            const char sym = kNibbleSymbols[static_cast<size_t>(half)];
            // An open run comes first, before "E" and "#" get their usual meaning, because either
            // can be a count. The nibbles 13, 0, 2 read as "#", "0", "2" and give six zeros; with
            // 14 in the last place they give eighteen.
            if (!pending.empty()) {
                pending.push_back(sym);
                if (pending.size() < 3) continue;
                // At most 19 characters per three symbols: bounded by the input.
                text.append(kNibbleSymbols.find(pending[2]) + 4, pending[1]);
                pending.clear();
                continue;
            }
            // What follows the end symbol is not read, so a spare low half in the last byte does
            // no harm. Data that runs out without an "E" also ends the text.
            if (sym == 'E') return text;
            if (sym == '#') {
                pending.push_back(sym);
                continue;
            }
            text += sym;
        }
    }
    // The old writer always closed a run; a run cut off by the end of the data is refused.
    if (!pending.empty()) return std::nullopt;
    return text;
}

// Latin-1 character codes as UTF-8.
std::string latin1(std::span<const std::uint8_t> codes) {
    std::string out;
    for (std::uint8_t c : codes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Codes from 0x80 to 0xFF take two bytes in UTF-8, the top two bits in the first and
            // the low six in the second: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- conversion ----

// A legacy count as an integer the document reader will bring into range.
int count(double v) {
    // Halves round upward, so 17.5 becomes 18 and -2.5 becomes -2. The clamp comes before the cast
    // because converting a double that does not fit into an int is undefined.
    return static_cast<int>(std::clamp(std::floor(v + 0.5), -1e9, 1e9));
}

double radians(double degrees) {
    return degrees * model::kPi / 180;
}

// Picks the chain whose pitch in mm is closest: 13 gives "08A", 0.3 away. The comparison is
// strict, so a tie stays with the smaller pitch, and a pitch of 0 gives "04C".
std::string nearestChain(double pitch) {
    static constexpr std::array<std::pair<std::string_view, double>, 7> kChains = {{
        {"04C", 6.35},
        {"05B", 8},
        {"06B", 9.525},
        {"08A", 12.7},
        {"10A", 15.875},
        {"12A", 19.05},
        {"16A", 25.4},
    }};
    size_t best = 0;
    for (size_t i = 1; i < kChains.size(); ++i)
        if (std::abs(kChains[i].second - pitch) < std::abs(kChains[best].second - pitch)) best = i;
    return std::string(kChains[best].first);
}

// An index other than exactly 0, 1 or 2 gives the fallback, so the caller decides which member
// stands in for an unknown one.
const char* memberName(double index, const char* fallback) {
    if (index == 0) return "sun";
    if (index == 1) return "carrier";
    if (index == 2) return "ring";
    return fallback;
}

// Returns a reference so that the caller can assign the role. Any name but "sun" and "carrier"
// means the ring, which fits the names that memberName is used with here.
model::Role& role(model::Roles& roles, std::string_view member) {
    if (member == "sun") return roles.sun;
    if (member == "carrier") return roles.carrier;
    return roles.ring;
}

// The comparison is exact, so 1.5 is an unknown type and is not rounded to a gear.
std::optional<model::ObjectType> legacyType(double type) {
    if (type == 1) return model::ObjectType::Gear;
    if (type == 2) return model::ObjectType::Internal;
    if (type == 3) return model::ObjectType::Rack;
    if (type == 4) return model::ObjectType::Belt;
    if (type == 5) return model::ObjectType::Chain;
    if (type == 6) return model::ObjectType::Planetary;
    return std::nullopt;
}

}  // namespace

Result<LegacyRecord> readLegacyCommaForm(std::string_view text, const LegacyFormat& format) {
    std::vector<std::string_view> fields;
    // Each pass adds one field, the last one being what follows the final comma, so the list is
    // never empty.
    for (size_t pos = 0;;) {
        const size_t comma = text.find(',', pos);
        fields.push_back(
            text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    // This comes before the lines below that take fields from the back: the last is the check
    // value, and the one before it may be the version.
    if (fields.size() < 12) return refuse("The link has too few fields.");
    if (!format.commaCheck) return refuse("The check formula of comma links is not known.");
    const std::span<const std::string_view> body(fields.data(), fields.size() - 1);
    if (!format.commaCheck(body, fields.back())) return refuse("The check value does not match.");

    // A field that is not a number gives an empty optional, which does not equal 2.0, so the link
    // is then read in the longer layout.
    const bool version2 = numberField(fields[fields.size() - 2]) == 2.0;
    // Objects end before the check value, and in version 2 before the version field.
    FieldList in(fields, fields.size() - (version2 ? 2 : 1));
    LegacyRecord r;
    double driveX = 0, driveY = 0, objectCount = 0;
    for (double* f :
         {&driveX, &driveY, &r.dpi, &r.rpm, &r.animation, &r.selected, &r.rot, &objectCount})
        if (!in.next(*f)) return refuse(in.reason());
    // This form has no unit or visibility field. A unit of 1 becomes imperial in convertLegacy,
    // and a visibility of 0 shows everything.
    r.unit = 1;
    r.visibility = 0;
    // The drive position is in pixels: 192 at 96 dpi is 2 inches, or 50.8 mm. Without a positive
    // dpi there is nothing to divide by, and the position keeps its initial value.
    if (r.dpi > 0) {
        r.motorX = driveX / r.dpi * kMmPerInch;
        r.motorY = driveY / r.dpi * kMmPerInch;
    }
    // The count is a number from the link, so it is limited before the loop relies on it. A count
    // of 0 or less passes and gives no objects, which convertLegacy then refuses.
    if (objectCount > static_cast<double>(kMaxLegacyObjects))
        return refuse("The link holds too many objects.");
    for (size_t i = 0; static_cast<double>(i) < objectCount; ++i) {
        LegacyObject o;
        // Objects have no id of their own in this form. Their position serves as one, and the
        // parent and selected fields refer to it.
        o.id = static_cast<double>(i);
        // The first object has no parent field; reading one would shift all later fields by one.
        if (i > 0 && !in.next(o.parentId)) return refuse(in.reason());
        double axle = 0, ignored = 0, teethPerInch = 0;
        if (!in.next(axle) || !in.next(o.N) || !in.next(ignored) || !in.next(teethPerInch) ||
            !in.next(o.PA) || !in.next(o.connectionAngle))
            return refuse(in.reason());
        // 0 and 1 are the connection codes convertLegacy expects: 1 means meshing, anything else a
        // shared axle.
        o.connectionType = axle == 1 ? 0 : 1;
        // Stored as teeth per mm, which convertLegacy inverts to get the module: 10 teeth per inch
        // become about 0.394 and then a module of 2.54.
        o.P = teethPerInch / kMmPerInch;
        o.type = 1;
        // Version 2 objects end after the connection angle. Older ones carry four more fields,
        // which must all be read, even the ignored ones, to reach the next object.
        if (!version2) {
            double internal = 0;
            if (!in.next(internal) || !in.next(ignored) || !in.next(ignored) || !in.next(ignored))
                return refuse(in.reason());
            if (internal != 0) o.type = 2;
        }
        r.objects.push_back(std::move(o));
    }
    return r;
}

Result<LegacyRecord> readLegacyPackedForm(std::string_view text, const LegacyFormat& format) {
    // The table below takes exactly 64 symbols from the alphabet, and an empty check function
    // would throw when called, so both are tested first.
    if (format.alphabet.size() != 64 || !format.packedCheck)
        return refuse("The symbols and check formula of packed links are not known.");
    // The alphabet turned around: from a character to its value from 0 to 63, with -1 for
    // characters outside it. The casts to unsigned char keep characters above 127 from giving a
    // negative index.
    std::array<int, 256> index{};
    index.fill(-1);
    for (size_t i = 0; i < 64; ++i)
        index[static_cast<unsigned char>(format.alphabet[i])] = static_cast<int>(i);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    for (size_t g = 0; g < text.size(); g += 4) {
        const size_t n = std::min<size_t>(4, text.size() - g);
        // One symbol carries six bits, too few for a byte. Two symbols give one byte, three give
        // two and four give three.
        if (n < 2) return refuse("The link ends in a broken group of symbols.");
        std::array<unsigned, 4> s{};
        for (size_t k = 0; k < n; ++k) {
            const int v = index[static_cast<unsigned char>(text[g + k])];
            if (v < 0) return refuse("The link holds a symbol outside its alphabet.");
            s[k] = static_cast<unsigned>(v);
        }
        // Six-bit symbols are packed low bits first. The first byte is the whole first symbol plus
        // the low two bits of the second on top; the symbols 1, 2, 3, 4 give the bytes 129, 48,
        // 16.
        bytes.push_back(static_cast<std::uint8_t>((s[0] + 64 * (s[1] % 4)) % 256));
        if (n > 2)
            bytes.push_back(
                static_cast<std::uint8_t>(((s[1] % 64) / 4 % 16 + 16 * (s[2] % 16)) % 256));
        if (n > 3) bytes.push_back(static_cast<std::uint8_t>(((s[2] % 64) / 16 + 4 * s[3]) % 256));
    }
    // Each byte was chained to the one before it as written.
    for (size_t i = bytes.size(); i-- > 1;) bytes[i] ^= bytes[i - 1];

    // Bytes 1 and 2 hold the check value and byte 3 the version, so four bytes must be there
    // before any of them is read.
    if (bytes.size() < 4) return refuse("The link is too short.");
    const std::span<const std::uint8_t> all(bytes);
    // The check value is stored low byte first: 0x34, 0x12 means 0x1234. It is computed over
    // everything from the version byte on.
    const unsigned stored = bytes[1] | static_cast<unsigned>(bytes[2]) << 8;
    if (format.packedCheck(all.subspan(3)) != stored)
        return refuse("The check value does not match.");
    if (bytes[3] != 1) return refuse("The link is of an unknown format version.");

    // Starts right behind the version byte. The reader and `all` both point into `bytes`, which
    // must not grow from here on.
    ByteReader in(all, 4);
    const auto nameCount = in.next();
    if (!nameCount) return refuse("The link is too short.");
    std::vector<std::string> names;
    // Each name is a length byte and that many characters. The count is a byte as well, so there
    // are at most 255 names of at most 255 characters.
    for (unsigned k = 0; k < *nameCount; ++k) {
        const auto len = in.next();
        const auto name = len ? in.take(*len) : std::nullopt;
        if (!name) return refuse("The link ends in the middle of a name.");
        names.push_back(latin1(*name));
    }
    // The numbers begin at the byte after the last name and run as one text from there.
    const auto fieldText = nibbleText(all, in.position());
    if (!fieldText) return refuse("The link ends in the middle of a repeat.");

    FieldReader fields(*fieldText);
    LegacyRecord r;
    if (!readAll(fields, {&r.selected, &r.dpi, &r.unit, &r.motorX, &r.motorY, &r.rot, &r.rpm,
                          &r.visibility, &r.animation}))
        return refuse(fields.reason());
    size_t nextName = 0;
    // There is no object count: objects follow until the text is used up. A trailing comma counts
    // as the start of another object and is refused as an incomplete one.
    while (!fields.atEnd()) {
        if (r.objects.size() == kMaxLegacyObjects)
            return refuse("The link holds too many objects.");
        LegacyObject o;
        if (!readAll(fields, {&o.type, &o.id, &o.parentId, &o.connectionType, &o.connectionAngle}))
            return refuse(fields.reason());
        // Names are matched by order, not by id. When there are fewer names than objects, the
        // later objects keep the name they were created with.
        if (nextName < names.size()) o.name = names[nextName++];
        // The type must be known before more is read, because it decides how many fields follow.
        // It also makes the cast in the switch exact, since only the whole numbers 1 to 6 get past
        // it.
        if (!legacyType(o.type)) return refuse("The link holds an object of an unknown type.");
        bool ok = false;
        switch (static_cast<int>(o.type)) {
            case 1:
            case 2:
                ok = readAll(fields, {&o.N, &o.PA, &o.P, &o.hole, &o.spokes, &o.spokem, &o.spokew});
                break;
            case 3:
                ok = readAll(fields, {&o.N, &o.PA, &o.P});
                break;
            case 4:
                ok = readAll(fields, {&o.PD, &o.SD, &o.distance});
                break;
            case 5:
                ok = readAll(fields, {&o.PN, &o.SN, &o.P, &o.distance});
                break;
            case 6:
                ok = readAll(fields, {&o.SN, &o.PA, &o.P, &o.PN, &o.RN, &o.numPlanets, &o.fixed,
                                      &o.parentConnected, &o.childsConnected});
                break;
            default:
                return refuse("The link holds an object of an unknown type.");
        }
        if (!ok) return refuse(fields.reason());
        r.objects.push_back(std::move(o));
    }
    return r;
}

Result<Document> convertLegacy(const LegacyRecord& r) {
    if (r.objects.empty()) return refuse("The link holds no objects.");
    if (r.objects.size() > kMaxLegacyObjects) return refuse("The link holds too many objects.");

    // Starts from the default document for its settings and for the drive that receives the speed
    // below; only its objects are thrown away.
    Document doc = model::defaultDocument();
    doc.objects.clear();
    doc.settings.unitSystem = r.unit == 1 ? model::UnitSystem::Imperial : model::UnitSystem::Metric;
    if (r.dpi > 0) doc.settings.scale = r.dpi / kMmPerInch;
    doc.settings.visibility = r.visibility == 1   ? model::Visibility::Level
                              : r.visibility == 2 ? model::Visibility::Object
                                                  : model::Visibility::All;
    // A speed of 0 counts as not given and becomes 6; a negative speed is kept.
    doc.drives.front().rpm = r.rpm != 0 ? r.rpm : 6;

    // New ids count up from 1 in list order, so legacy ids 10 and 20 become 1 and 2. All are
    // assigned before any object is converted, because a child may come before its parent in the
    // list. If two objects share a legacy id, references to it go to the later one.
    std::map<double, ObjectId> newId;
    for (size_t i = 0; i < r.objects.size(); ++i)
        newId[r.objects[i].id] = static_cast<ObjectId>(i + 1);

    std::optional<ObjectId> root;
    for (size_t i = 0; i < r.objects.size(); ++i) {
        const LegacyObject& l = r.objects[i];
        const auto type = legacyType(l.type);
        if (!type) return refuse("The link holds an object of an unknown type.");
        const auto id = static_cast<ObjectId>(i + 1);
        model::DesignObject o = model::createObject(*type, id);
        o.name = l.name;
        // A negative parent id means no parent, even if some object carries that number. An id
        // that names no object is treated the same way.
        if (auto p = newId.find(l.parentId); l.parentId >= 0 && p != newId.end())
            o.parentId = p->second;
        // P is teeth per mm of diameter and the module its inverse: 0.5 gives 2. The same 2 is
        // used when P is 0 or negative, which also avoids the division by zero.
        const double m = l.P > 0 ? 1 / l.P : 2;
        if (*type == model::ObjectType::Gear || *type == model::ObjectType::Internal) {
            o.N = count(l.N);
            o.module = m;
            o.pressureAngle = radians(l.PA);
            if (*type == model::ObjectType::Gear) {
                o.hole = model::Bore{};
                // A hole of 0 or less means a solid gear, which needs its own bore type and not a
                // diameter of 0.
                if (l.hole > 0) {
                    o.hole.d = l.hole;
                } else {
                    o.hole.type = model::BoreType::None;
                }
            }
        } else if (*type == model::ObjectType::Rack) {
            o.module = m;
            o.pressureAngle = radians(l.PA);
            // No tooth count gives 16 teeth, and any other count is raised to at least 4: 2
            // becomes 4, 20 stays 20.
            o.teeth = std::max(4, l.N == 0 ? 16 : count(l.N));
        } else if (*type == model::ObjectType::Chain) {
            o.wheels[0].N = count(l.PN);
            o.wheels[1].N = count(l.SN);
            // For a chain, P is used directly as the pitch in mm and is not inverted as it is for
            // gears.
            o.chain = nearestChain(l.P);
            o.distanceTarget = l.distance;
        } else if (*type == model::ObjectType::Belt) {
            o.belt = "FLAT";
            o.wheels[0].D = l.PD;
            o.wheels[1].D = l.SD;
            o.distanceTarget = l.distance;
        } else {  // planetary
            o.sunN = count(l.SN);
            o.planetN = count(l.PN);
            o.ringN = count(l.RN);
            o.planets = l.numPlanets != 0 ? count(l.numPlanets) : 3;
            o.module = m;
            o.pressureAngle = radians(l.PA);
            o.autoShift = false;
            // All three start as outputs, so a member that none of the three fields names has a
            // role too. With parentConnected 0, fixed 2 and childsConnected 1 the sun drives, the
            // ring stands still and the carrier is the output.
            o.roles.sun = o.roles.carrier = o.roles.ring = model::Role::Output;
            // Later assignments win: a member both driven and fixed ends up fixed.
            role(o.roles, memberName(l.parentConnected, "carrier")) = model::Role::Input;
            role(o.roles, memberName(l.fixed, "sun")) = model::Role::Fixed;
            role(o.roles, memberName(l.childsConnected, "ring")) = model::Role::Output;
        }
        o.connection = l.connectionType == 1 ? model::Connection::Mesh : model::Connection::Axle;
        o.angle = radians(l.connectionAngle);
        // An object without a parent sits at the origin with no connection. If several have none,
        // the last of them becomes the root.
        if (!o.parentId) {
            o.connection.reset();
            if (!model::isWheelSet(o.type)) o.angle = 0;
            o.x = o.y = 0;
            root = id;
        }
        doc.objects.emplace(id, std::move(o));
    }

    // This needs a second pass because a connection depends on the parent's type, and the parent
    // may have been converted after its child.
    for (auto it = doc.objects.begin(); it != doc.objects.end();) {
        model::DesignObject& o = it->second;
        if (!o.parentId) {
            ++it;
            continue;
        }
        const auto parent = doc.objects.find(*o.parentId);
        std::optional<model::Connection> connection;
        if (parent != doc.objects.end())
            connection = model::defaultConnection(parent->second.type, o.type, o.connection);
        // An object whose parent is gone, or that cannot be connected to a parent of that type, is
        // dropped. erase() returns the next position, so the loop must not advance again.
        if (!connection) {
            it = doc.objects.erase(it);
            continue;
        }
        o.connection = connection;
        const model::ObjectType pt = parent->second.type;
        // Meshing teeth need the same module and pressure angle, so the child takes over the
        // parent's values even if its own fields said otherwise.
        if (*connection == model::Connection::Mesh &&
            (pt == model::ObjectType::Gear || pt == model::ObjectType::Internal)) {
            o.module = parent->second.module;
            o.pressureAngle = parent->second.pressureAngle;
        }
        ++it;
    }

    // The root stays empty when every object names an existing parent, as when two objects name
    // each other.
    if (!root || !doc.objects.count(*root)) return refuse("The link has no root object.");
    doc.rootId = *root;
    // Based on the length of the legacy list, not on what is left after dropping objects, so a new
    // object cannot get an id that is already in use: three legacy objects give 4.
    doc.nextId = static_cast<ObjectId>(r.objects.size()) + 1;
    const auto sel = newId.find(r.selected);
    // The selected object may be unknown or may have been dropped above; the root is then selected
    // instead.
    doc.selectedId = sel != newId.end() && doc.objects.count(sel->second) ? sel->second : *root;
    model::normalizeDrives(doc);
    // The old program allowed values ours does not; complete them as any outside document.
    return model::normalizeDocument(model::JsonIn(model::toJson(doc)));
}

Result<Document> decodeLegacy(std::string_view text, const LegacyFormat& format) {
    while (!text.empty() && model::isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && model::isSpace(text.back())) text.remove_suffix(1);
    // One leading "#" is removed, so the fragment of a link can be pasted as it stands.
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Measured after trimming, so surrounding spaces do not count, and before either reader builds
    // its lists, which bounds their memory.
    if (text.size() > kMaxShareCodeBytes) return refuse("The link is too long.");
    auto record = text.find(',') != std::string_view::npos ? readLegacyCommaForm(text, format)
                                                           : readLegacyPackedForm(text, format);
    if (!record) return Error{record.error()};
    return convertLegacy(*record);
}

}  // namespace tw::app
