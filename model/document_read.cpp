// Reading a document from outside. Whatever a stranger's file holds, the
// result is a complete document whose numbers lie within the editing limits,
// whose tree is sound (every object reachable from the root), or one clear
// message. Every field of every record is completed on its own: a missing
// value, one of the wrong type, NaN or an infinity takes the default; keys we
// do not know are kept.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <set>

#include <fmt/format.h>

#include "model/document.h"
#include "model/editing.h"
#include "model/limits.h"
#include "model/read_notes.h"

namespace tw::model {

namespace L = limits;

// `notes`: where to tell what reading changed, if anywhere (telling costs a
// sentence each). `consumable`: the value is ours alone and may be taken apart.
Result<Document> normalizeDocument(const JsonIn& value, ReadNotes* notes, bool consumable);

namespace {

// "an Internal Gear", "a Rack Gear": a type's display name in a sentence.
std::string withArticle(std::string_view name) {
    const bool vowel =
        !name.empty() && std::string_view("AEIOU").find(name.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(name);
}

// Where the readers below tell what they changed: set for one reading by
// `normalizeDocument`, with the object being read. Readers of nested records
// (bores, wheels, the helix) report on the object that holds them.
struct NoteSink {
    ReadNotes* notes = nullptr;
    // Stays 0 for notes on the document itself, such as those on its drives.
    ObjectId id = 0;
    std::string name;
    // Set when the value being read is a parsed text of our own that nobody
    // reads after us: unknown keys are then moved into the records instead of
    // copied, so a text full of them costs its parsed tree once, not twice.
    bool consumable = false;
};
// Null outside a reading, so the readers then run silently and copy unknown keys. One per thread
// keeps readings on different threads apart.
thread_local NoteSink* tSink = nullptr;

void note(std::string text) {
    if (tSink && tSink->notes) tSink->notes->add(tSink->id, tSink->name, std::move(text));
}

// The words a note uses for a key: "bodyHeight" reads "body height".
std::string keyWords(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> named[] = {
        {"N", "teeth"},
        {"sunN", "sun teeth"},
        {"planetN", "planet teeth"},
        {"ringN", "ring teeth"},
        {"d", "diameter"},
        {"D", "diameter"},
        {"r", "radius"},
        {"w", "width"},
        {"rpm", "speed"},
        {"value", "load"},
        {"af", "width across flats"},
        {"bcd", "bolt circle"},
        {"distanceTarget", "centre distance"}};
    for (auto [k, words] : named)
        if (k == key) return std::string(words);
    std::string out;
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') {
            out += ' ';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

void noteRange(std::string_view context, std::string_view key, double from, double to,
               bool degrees) {
    if (!tSink || !tSink->notes) return;
    // Only the text is converted: 1.0472 rad on the helix angle is told as about 60°, while the
    // record keeps radians.
    const double k = degrees ? 180.0 / kPi : 1.0;
    const char* unit = degrees ? "°" : "";
    note(fmt::format("{}{} {:.6g}{} brought to {:.6g}{}", context, keyWords(key), from * k, unit,
                     to * k, unit));
}

// Reads the known keys of one JSON object into a record and collects the rest.
class Fields {
  public:
    /// `context` leads the words of a note on one of its keys ("helix ").
    explicit Fields(const JsonIn& v, std::string_view context = {})
        : v_(v.is_object() ? &v : nullptr), context_(context) {
        known_.reserve(40);
    }

    bool present() const { return v_ != nullptr; }

    const JsonIn* get(const char* key) {
        // Remembering the key, even when it is absent, is what keeps it out of rest(). A get whose
        // result is ignored therefore still has an effect: the key no longer counts as unknown.
        known_.push_back(key);
        if (!v_) return nullptr;
        auto it = v_->find(key);
        return it == v_->end() ? nullptr : &*it;
    }

    bool isNull(const char* key) {
        const JsonIn* j = get(key);
        return j && j->is_null();
    }

    // A missing key, another JSON type, NaN or an infinity leaves out alone, so the caller must
    // set the default first. Anything finite is clamped and, if that moved it, told: a backlash of
    // -0.2 becomes 0 with a note.
    void number(const char* key, double& out, double lo, double hi, bool degrees = false) {
        const JsonIn* j = get(key);
        if (j && j->is_number()) {
            const double v = j->get<double>();
            if (std::isfinite(v)) {
                out = std::clamp(v, lo, hi);
                if (out != v) noteRange(context_, key, v, out, degrees);
            }
        }
    }

    /// An angle in radians, told in degrees when brought into range.
    void angle(const char* key, double& out, double lo, double hi) {
        number(key, out, lo, hi, true);
    }

    void optNumber(const char* key, std::optional<double>& out, double lo, double hi,
                   bool degrees = false) {
        const JsonIn* j = get(key);
        if (!j) return;
        // An explicit null means none and clears a default, whereas a missing key keeps it: a null
        // chamfer on a chain removes the 10° it starts with.
        if (j->is_null()) {
            out.reset();
        } else if (j->is_number() && std::isfinite(j->get<double>())) {
            const double v = j->get<double>();
            out = std::clamp(v, lo, hi);
            if (*out != v) noteRange(context_, key, v, *out, degrees);
        }
    }

    // A size where 0 means "not set": the field keeps its default, which the
    // layout would take for 0 anyway, instead of being raised to the minimum.
    void size(const char* key, double& out, double lo, double hi) {
        // Zero leaves without a note; a negative size still goes on to number() and is raised to
        // the minimum.
        const JsonIn* j = get(key);
        if (j && j->is_number() && j->get<double>() == 0) return;
        number(key, out, lo, hi);
    }

    template <typename Int>
    void integer(const char* key, Int& out, Int lo, Int hi) {
        const JsonIn* j = get(key);
        if (j && j->is_number()) {
            const double v = j->get<double>();
            if (std::isfinite(v)) {
                // Rounds halves upwards, so 17.5 becomes 18 and -2.5 becomes -2. The clamp happens
                // while the value is still a double, because converting one that does not fit Int
                // is undefined. The note compares with the rounded value, so rounding alone is not
                // told.
                const double r = std::floor(v + 0.5);
                const double c = std::clamp(r, static_cast<double>(lo), static_cast<double>(hi));
                out = static_cast<Int>(c);
                if (c != r) noteRange(context_, key, r, c, false);
            }
        }
    }

    void boolean(const char* key, bool& out) {
        const JsonIn* j = get(key);
        if (j && j->is_boolean()) out = j->get<bool>();
    }

    void text(const char* key, std::string& out) {
        const JsonIn* j = get(key);
        if (j && j->is_string()) out = j->get<std::string>();
    }

    void choice(const char* key, std::string& out,
                std::initializer_list<std::string_view> allowed) {
        const JsonIn* j = get(key);
        if (!j || !j->is_string()) return;
        const auto& s = j->get_ref<const std::string&>();
        if (std::find(allowed.begin(), allowed.end(), s) != allowed.end()) out = s;
    }

    /// One word of a closed set; a word outside it leaves `out` as it was.
    template <typename E>
    void choice(const char* key, E& out) {
        const JsonIn* j = get(key);
        if (!j || !j->is_string()) return;
        if (auto e = fromWord<E>(j->get_ref<const std::string&>())) out = *e;
    }

    /// Keys not read so far, as one object (null when there are none).
    JsonIn rest() const {
        JsonIn out;
        if (!v_) return out;
        // Call this after the last get: a key read later would count as unknown here and, when
        // moving, its value would already be gone from the tree. Values fetched earlier through
        // get are skipped, so pointers to them stay good.
        const bool move = tSink && tSink->consumable;
        for (auto it = v_->begin(); it != v_->end(); ++it) {
            const std::string& k = it.key();
            if (std::find(known_.begin(), known_.end(), k) != known_.end()) continue;
            // The parsed tree is not const where it lives (see NoteSink), and
            // rest() is the last look any reader takes at these keys.
            if (move)
                out[k] = std::move(const_cast<JsonIn&>(it.value()));
            else
                out[k] = it.value();
        }
        return out;
    }

  private:
    const JsonIn* v_;
    // The context and the keys are held as views, so callers pass string literals or text that
    // outlives this object.
    std::string_view context_;
    std::vector<std::string_view> known_;
};

const JsonIn& orNull(const JsonIn* j) {
    // One shared null lets a nested reader run on a missing record: Fields finds no object in it,
    // each read keeps its default and rest() gives null. The wheel and bore readers return their
    // default at once.
    static const JsonIn null;
    return j ? *j : null;
}

Helix readHelix(const JsonIn& v, bool wheelSet) {
    Helix h;
    Fields f(v, "helix ");
    f.choice("form", h.form);
    f.angle("angle", h.angle, L::kHelixAngleMin, L::kHelixAngleMax);
    f.choice("hand", h.hand);
    f.optNumber("gap", h.gap, 0, L::kMaxLength);
    h.extra = f.rest();
    // Whatever form the file gave for a chain or belt is overruled; angle, hand and gap are still
    // kept.
    if (wheelSet) h.form = HelixForm::Spur;
    return h;
}

Screws readScrews(const JsonIn& v) {
    Screws s;
    Fields f(v);
    f.integer("count", s.count, 0, L::kScrewCountMax);
    f.number("r", s.r, 0, L::kMaxLength);
    f.number("d", s.d, 0, L::kMaxLength);
    f.number("angle", s.angle, -L::kMaxAngle, L::kMaxAngle);
    s.extra = f.rest();
    return s;
}

Hub readHub(const JsonIn& v) {
    Hub h;
    Fields f(v);
    f.choice("side", h.side);
    f.number("d", h.d, 0, L::kMaxLength);
    f.number("w", h.w, 0, L::kMaxLength);
    h.extra = f.rest();
    return h;
}

// A bore is completed against the default of its slot (`def`): a record that
// names no known type takes the slot's type, and a type that measures by `d`
// takes the slot's diameter when it has none.
Bore readBore(const JsonIn& v, const Bore& def) {
    if (!v.is_object()) return def;
    // Starts empty rather than from def: a bore that names its own type does not inherit sizes
    // from the slot, apart from d at the end. For a gear, whose slot is round with 5, an empty
    // record gives a round bore of 5.
    Bore b;
    Fields f(v);
    b.type = def.type;
    f.choice("type", b.type);
    f.optNumber("d", b.d, 0, L::kMaxLength);
    f.optNumber("flat", b.flat, 0, L::kMaxLength);
    f.optNumber("af", b.af, 0, L::kMaxLength);
    // Three outcomes: "auto" sets the flag, a complete size fills key, and anything else leaves
    // both unset.
    if (const JsonIn* key = f.get("key")) {
        if (key->is_string() && key->get_ref<const std::string&>() == "auto") {
            b.keyAuto = true;
        } else if (key->is_object()) {
            KeySize k;
            Fields kf(*key);
            const JsonIn* kb = kf.get("b");
            const JsonIn* kt = kf.get("t2");
            // Both measures or neither: b of 2 with t2 of 0 leaves the size empty. The pointer
            // tests come first because either key may be absent.
            if (kb && kt && kb->is_number() && kt->is_number() &&
                std::isfinite(kb->get<double>()) && std::isfinite(kt->get<double>()) &&
                kb->get<double>() > 0 && kt->get<double>() > 0) {
                k.b = std::min(kb->get<double>(), L::kMaxLength);
                k.t2 = std::min(kt->get<double>(), L::kMaxLength);
                b.key = k;
            }
        }
    }
    if (const JsonIn* size = f.get("size"); size && size->is_string())
        b.size = size->get<std::string>();
    // An absent count stays empty, while one that is present but not a finite number becomes 1.
    if (f.get("count")) {
        int count = 1;
        f.integer("count", count, L::kNutCountMin, L::kNutCountMax);
        b.count = count;
    }
    f.optNumber("bcd", b.bcd, 0, L::kMaxLength);
    f.optNumber("bore", b.bore, 0, L::kMaxLength);
    f.optNumber("clearance", b.clearance, 0, L::kMaxLength);
    f.optNumber("angle", b.angle, -L::kMaxAngle, L::kMaxAngle);
    b.extra = f.rest();
    const bool byDiameter = b.type == BoreType::Round || b.type == BoreType::DFlat ||
                            b.type == BoreType::DoubleD || b.type == BoreType::Keyway;
    // Runs after type and d are read, since both decide. An explicit null counts as no diameter; 5
    // steps in only when the slot has none either.
    if (byDiameter && !b.d) b.d = def.d ? def.d : std::optional<double>(5.0);
    return b;
}

Wheel readWheel(const JsonIn& v, const Wheel& def, ObjectType type, std::string_view context) {
    if (!v.is_object()) return def;
    // Copies the slot's wheel, so teeth and diameter not in the file keep its values, such as 18
    // teeth for the first chain wheel.
    Wheel w = def;
    Fields f(v, context);
    if (type == ObjectType::Chain) {
        f.integer("N", w.N, L::kChainTeethMin, L::kChainTeethMax);
    } else {
        f.integer("N", w.N, L::kBeltTeethMin, L::kBeltTeethMax);
        f.number("D", w.D, L::kFlatWheelMin, L::kMaxLength);
    }
    w.hole = readBore(orNull(f.get("hole")), def.hole);
    w.screws = readScrews(orNull(f.get("screws")));
    // Fields of the other wheel type are not asked for, so a hub on a belt wheel or a D on a chain
    // wheel ends up in extra and survives.
    if (type == ObjectType::Chain) w.hub = readHub(orNull(f.get("hub")));
    w.extra = f.rest();
    return w;
}

Roles readRoles(const JsonIn& v) {
    Roles r;
    Fields f(v);
    for (auto [key, role] :
         {std::pair{"sun", &r.sun}, std::pair{"carrier", &r.carrier}, std::pair{"ring", &r.ring}})
        f.choice(key, *role);
    r.extra = f.rest();
    return r;
}

std::optional<ObjectId> readId(const JsonIn* j) {
    if (!j || !j->is_number()) return std::nullopt;
    const double v = j->get<double>();
    // Range and wholeness are checked before the cast. The numbers 3 and 3.0 pass; 0 and 2.5 give
    // nothing, and the text "3" was already turned away above.
    if (!std::isfinite(v) || v < 1 || v > static_cast<double>(L::kMaxId) || v != std::floor(v))
        return std::nullopt;
    return static_cast<ObjectId>(v);
}

std::optional<ObjectId> idFromKey(const std::string& key) {
    ObjectId id = 0;
    auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The whole key must parse as a number: "12" passes, "12a" and an empty key do not, and a
    // number too large for the type is reported through ec.
    if (ec != std::errc() || p != key.data() + key.size() || id < 1 || id > L::kMaxId)
        return std::nullopt;
    return id;
}

DesignObject readObject(const JsonIn& v, ObjectType type, ObjectId id) {
    DesignObject o = createObject(type, id);
    Fields f(v);
    // Asked for only to mark them as known. The id comes from the key in the objects record and
    // the type was checked by the caller; left unread, both would land in extra.
    f.get("id");
    f.get("type");
    f.text("name", o.name);
    if (tSink) {
        tSink->id = id;
        tSink->name = o.name;
    }
    // Only the form of the id is checked here; whether such an object exists is settled by
    // pruneTree, once all objects are read.
    o.parentId = readId(f.get("parentId"));
    // An unknown word leaves no connection; pruneTree fills in Mesh and enforceConnections then
    // checks it against the types.
    if (const JsonIn* c = f.get("connection"); c && c->is_string())
        o.connection = fromWord<Connection>(c->get_ref<const std::string&>());
    f.number("angle", o.angle, -L::kMaxLength, L::kMaxLength);
    f.optNumber("loadShare", o.loadShare, 0, 1);
    f.number("x", o.x, -L::kMaxLength, L::kMaxLength);
    f.number("y", o.y, -L::kMaxLength, L::kMaxLength);

    const bool involute = type == ObjectType::Gear || type == ObjectType::Internal ||
                          type == ObjectType::Rack || type == ObjectType::Planetary;
    if (involute) {
        f.number("module", o.module, L::kModuleMin, L::kModuleMax);
        f.angle("pressureAngle", o.pressureAngle, L::kPressureAngleMin, L::kPressureAngleMax);
    }
    if (type != ObjectType::Chain)
        f.number("thickness", o.thickness, L::kThicknessMin, L::kMaxLength);
    if (type == ObjectType::Gear || type == ObjectType::Internal) {
        f.integer("N", o.N, type == ObjectType::Gear ? L::kGearTeethMin : L::kInternalTeethMin,
                  L::kGearTeethMax);
        f.number("shift", o.shift, L::kShiftMin, L::kShiftMax);
        f.number("backlash", o.backlash, 0, L::kBacklashMax);
        o.screws = readScrews(orNull(f.get("screws")));
        if (type == ObjectType::Gear) o.hole = readBore(orNull(f.get("hole")), o.hole);
        if (type == ObjectType::Internal) f.size("rim", o.rim, L::kRimMin, L::kMaxLength);
    } else if (type == ObjectType::Rack) {
        f.integer("teeth", o.teeth, L::kRackTeethMin, L::kRackTeethMax);
        f.size("bodyHeight", o.bodyHeight, L::kBodyHeightMin, L::kMaxLength);
        // Older racks said `endless` instead of naming their ends.
        const JsonIn* endless = f.get("endless");
        // A display that is present wins even when its word is unknown, and the default Fade then
        // stays. Without it, endless set to true gives Fade and any other value of it gives
        // Length. Both are fetched every time, so the old key is not carried on in extra.
        const JsonIn* display = f.get("display");
        const bool hasDisplay = display && !display->is_null();
        f.choice("display", o.display);
        if (!hasDisplay && endless)
            o.display =
                (endless->is_boolean() && endless->get<bool>()) ? RackEnds::Fade : RackEnds::Length;
        f.optNumber("endMargin", o.endMargin, 0, L::kMaxLength);
    } else if (type == ObjectType::Planetary) {
        f.integer("sunN", o.sunN, L::kSunTeethMin, L::kSunTeethMax);
        f.integer("planetN", o.planetN, L::kPlanetTeethMin, L::kPlanetTeethMax);
        f.integer("ringN", o.ringN, L::kRingTeethMin, L::kRingTeethMax);
        f.integer("planets", o.planets, L::kPlanetsMin, L::kPlanetsMax);
        f.number("backlash", o.backlash, 0, L::kBacklashMax);
        f.boolean("autoShift", o.autoShift);
        f.size("rim", o.rim, L::kRimMin, L::kMaxLength);
        o.roles = readRoles(orNull(f.get("roles")));
        o.sunHole = readBore(orNull(f.get("sunHole")), o.sunHole);
        o.planetHole = readBore(orNull(f.get("planetHole")), o.planetHole);
        o.ringScrews = readScrews(orNull(f.get("ringScrews")));
    } else {  // chain, belt
        if (type == ObjectType::Chain) {
            f.text("chain", o.chain);
            f.optNumber("chamfer", o.chamfer, 0, L::kChamferMax, true);
        } else {
            f.text("belt", o.belt);
        }
        const JsonIn* wheels = f.get("wheels");
        for (size_t i = 0; i < 2; ++i) {
            // A missing or short array hands readWheel a null, which returns the default of that
            // wheel, so one given wheel is enough. Entries after the second are not looked at.
            const JsonIn& w =
                wheels && wheels->is_array() && wheels->size() > i ? (*wheels)[i] : orNull(nullptr);
            o.wheels[i] = readWheel(w, o.wheels[i], type, i == 0 ? "wheel A " : "wheel B ");
        }
        f.number("distanceTarget", o.distanceTarget, L::kDistanceMin, L::kMaxLength);
    }
    o.helix = readHelix(orNull(f.get("helix")), isWheelSet(type));
    // Comes last, as each read above marks a key. Fields of another type, such as a module on a
    // belt, are kept here.
    o.extra = f.rest();
    return o;
}

Settings readSettings(const JsonIn& v) {
    Settings s;
    Fields f(v);
    f.choice("unitSystem", s.unitSystem);
    // A scale of zero or below is passed over without a note and the default 4 stays; a positive
    // one that is too small is raised to the minimum instead. The get in the condition marks the
    // key either way.
    if (const JsonIn* j = f.get("scale"); !(j && j->is_number() && !(j->get<double>() > 0)))
        f.number("scale", s.scale, L::kScaleMin, L::kScaleMax);
    f.number("curveTolerance", s.curveTolerance, 0, L::kCurveToleranceMax);
    f.choice("theme", s.theme);
    f.choice("visibility", s.visibility);
    f.boolean("grid", s.grid);
    f.boolean("guides", s.guides);
    f.boolean("labels", s.labels);
    f.boolean("centerMarks", s.centerMarks);
    f.boolean("curveTypes", s.curveTypes);
    f.boolean("bezierNodes", s.bezierNodes);
    f.boolean("lineOfAction", s.lineOfAction);
    f.boolean("lostMotion", s.lostMotion);
    f.choice("projection", s.projection);
    s.extra = f.rest();
    return s;
}

std::optional<Drive> readDrive(const JsonIn& v) {
    if (!v.is_object()) return std::nullopt;
    Drive d;
    Fields f(v);
    const auto id = readId(f.get("id"));
    // A record without a usable id is dropped; other bad values in it take their defaults.
    if (!id) return std::nullopt;
    d.id = *id;
    Fields t(orNull(f.get("target")));
    // The target is not checked against the objects here; normalizeDrives later puts the first
    // drive on the root and drops any other whose target is not a member with the role Input2.
    if (auto oid = readId(t.get("objectId"))) d.target.objectId = *oid;
    if (const JsonIn* m = t.get("member");
        m && m->is_string() && (*m == "sun" || *m == "carrier" || *m == "ring"))
        d.target.member = m->get<std::string>();
    d.target.extra = t.rest();
    f.number("rpm", d.rpm, -L::kMaxSpeed, L::kMaxSpeed);
    Fields l(orNull(f.get("load")));
    l.choice("mode", d.load.mode);
    l.number("value", d.load.value, -L::kMaxLoad, L::kMaxLoad);
    d.load.extra = l.rest();
    d.extra = f.rest();
    return d;
}

bool finiteNumber(const JsonIn* j) {
    return j && j->is_number() && std::isfinite(j->get<double>());
}

std::optional<SavedView> readView(const JsonIn* v) {
    if (!v || !v->is_object()) return std::nullopt;
    SavedView view;
    Fields f(*v);
    f.choice("mode", view.mode, {"2d", "3d"});
    Fields v2(orNull(f.get("v2")));
    const JsonIn* c = v2.get("c");
    const JsonIn* k = v2.get("k");
    // Without a usable centre and a positive k there is no view at all, rather than one made of
    // defaults. finiteNumber accepts a null pointer, so it also guards the get on k that follows
    // it.
    if (!c || !c->is_array() || c->size() != 2 || !finiteNumber(&(*c)[0]) ||
        !finiteNumber(&(*c)[1]) || !finiteNumber(k) || !(k->get<double>() > 0))
        return std::nullopt;
    view.c = {(*c)[0].get<double>(), (*c)[1].get<double>()};
    view.k = k->get<double>();
    if (const JsonIn* v3 = f.get("v3"); v3 && v3->is_object()) {
        Fields g(*v3);
        const JsonIn* t = g.get("t");
        const JsonIn *y = g.get("y"), *p = g.get("p"), *d = g.get("d");
        if (t && t->is_array() && t->size() == 3 && finiteNumber(&(*t)[0]) &&
            finiteNumber(&(*t)[1]) && finiteNumber(&(*t)[2]) && finiteNumber(y) &&
            finiteNumber(p) && finiteNumber(d)) {
            view.v3 = SavedView::View3{
                {(*t)[0].get<double>(), (*t)[1].get<double>(), (*t)[2].get<double>()},
                y->get<double>(),
                p->get<double>(),
                d->get<double>()};
        }
    }
    view.extra = f.rest();
    return view;
}

// Tells of one dropped subtree, on its top object: "dropped with the 3
// objects below it: …".
void noteDropped(const DesignObject& top, std::size_t below, const std::string& why) {
    if (!tSink || !tSink->notes) return;
    // Goes past note(), which would name the object last read; the drop is told on top. With one
    // object below it reads "1 object", with none the count is left out.
    tSink->notes->add(top.id, top.name,
                      below == 0 ? "dropped: " + why
                                 : fmt::format("dropped with the {} object{} below it: {}", below,
                                               below == 1 ? "" : "s", why));
}

// Keeps only the objects the root reaches through `parentId`; everything else
// (orphans, loops, subtrees hanging from them) goes, each dropped subtree told
// on its top object. Iterative and linear.
void pruneTree(Document& doc) {
    auto& root = doc.objects.at(doc.rootId);
    // Cut before the index is built, so a parent given on the root cannot put it under another
    // object. If 1 is the root and 3 its child, a root that names 3 as its parent then closes no
    // loop.
    root.parentId.reset();
    root.connection.reset();
    std::map<ObjectId, std::vector<ObjectId>> children = childIndex(doc);
    // Everything below `from` not yet in `seen`, added to it; the count.
    const auto collect = [&](ObjectId from, std::set<ObjectId>& seen) {
        // The starting object is marked but not counted. An object is marked as it enters the
        // queue, so it enters once and the walk ends even inside a loop. Sharing seen between
        // calls keeps the telling from counting an object twice.
        std::size_t n = 0;
        std::deque<ObjectId> queue{from};
        seen.insert(from);
        while (!queue.empty()) {
            const ObjectId id = queue.front();
            queue.pop_front();
            auto it = children.find(id);
            if (it == children.end()) continue;
            for (ObjectId c : it->second)
                if (seen.insert(c).second) {
                    queue.push_back(c);
                    ++n;
                }
        }
        return n;
    };
    std::set<ObjectId> reached;
    collect(doc.rootId, reached);
    if (reached.size() < doc.objects.size() && tSink && tSink->notes) {
        // Tops first: objects whose parent is absent or not in the document.
        std::set<ObjectId> told = reached;
        for (const auto& [id, o] : doc.objects) {
            if (told.count(id)) continue;
            // This one has a parent in the document, so it is either counted below its top or left
            // for the loop pass.
            if (o.parentId && doc.objects.count(*o.parentId)) continue;
            const std::size_t below = collect(id, told);
            noteDropped(o, below,
                        o.parentId
                            ? fmt::format("its parent #{} is not in the document", *o.parentId)
                            : std::string("it has no parent"));
        }
        // What is left hangs from a loop of parents; each loop is told once,
        // on one of its members.
        for (const auto& [id, o] : doc.objects) {
            if (told.count(id)) continue;
            // Climbs until a parent repeats, which puts top on the loop. With 5 under 6, 6 under 7
            // and 7 under 6, starting at 5 visits 6 and 7, meets 6 again and stops with top at 7;
            // collect then counts 6 and 5 as below it. The at() finds every parent, as objects
            // whose parent is absent were told in the first pass.
            ObjectId top = id;
            std::set<ObjectId> path{id};
            for (auto p = o.parentId; p && !told.count(*p) && path.insert(*p).second;
                 p = doc.objects.at(*p).parentId)
                top = *p;
            // `top` is on the loop: everything below it, the loop included.
            const std::size_t below = collect(top, told);
            noteDropped(doc.objects.at(top), below, "its parents form a loop");
        }
    }
    // Waits until the notes are written, as they read names and parents of the objects removed
    // here.
    std::erase_if(doc.objects, [&](const auto& e) { return !reached.count(e.first); });
    for (auto& [id, o] : doc.objects)
        if (id != doc.rootId && !o.connection) o.connection = Connection::Mesh;
}

// Holds every connection to the rules of the types it joins: one the rules
// forbid takes the pair's default, and a child that may not hang on its parent
// at all goes with its subtree. Top down, so a dropped subtree is told once.
void enforceConnections(Document& doc) {
    // Relies on pruneTree having run: every parent exists, there is no loop, and each object but
    // the root has a connection.
    std::map<ObjectId, std::vector<ObjectId>> children = childIndex(doc);
    std::deque<ObjectId> queue{doc.rootId};
    std::vector<ObjectId> drop;
    while (!queue.empty()) {
        const ObjectId pid = queue.front();
        queue.pop_front();
        auto it = children.find(pid);
        if (it == children.end()) continue;
        const DesignObject& parent = doc.objects.at(pid);
        for (ObjectId cid : it->second) {
            DesignObject& child = doc.objects.at(cid);
            const auto allowed = allowedConnections(parent.type, child.type);
            if (allowed.empty()) {
                // Only the top is remembered; the loop after the walk gathers what hangs below it.
                drop.push_back(cid);
                continue;
            }
            queue.push_back(cid);
            // Kept before it is overwritten, because the note names the connection that was
            // refused.
            const std::optional<Connection> have = child.connection;
            if (have && std::find(allowed.begin(), allowed.end(), *have) != allowed.end()) continue;
            child.connection = defaultConnection(parent.type, child.type);
            if (tSink && tSink->notes)
                tSink->notes->add(
                    cid, child.name,
                    fmt::format("{} can't {} {}; it now joins #{} by \"{}\"",
                                withArticle(displayName(child.type)),
                                have == Connection::Mesh ? "mesh with" : "share an axle with",
                                withArticle(displayName(parent.type)), pid,
                                word(*child.connection)));
        }
    }
    for (ObjectId top : drop) {
        // No set of seen objects is needed: after pruning the index describes a tree, and dropped
        // subtrees do not overlap, as the walk never went below a dropped object.
        std::vector<ObjectId> stack{top};
        std::size_t below = 0;
        std::vector<ObjectId> gone;
        while (!stack.empty()) {
            const ObjectId id = stack.back();
            stack.pop_back();
            gone.push_back(id);
            if (auto it = children.find(id); it != children.end())
                for (ObjectId c : it->second) {
                    stack.push_back(c);
                    ++below;
                }
        }
        // Told before the erase, which ends the life of this object. Its parent is still there,
        // since the walk reached it and did not drop it.
        const DesignObject& o = doc.objects.at(top);
        if (tSink && tSink->notes)
            noteDropped(o, below,
                        fmt::format("{} can't connect to {}", withArticle(displayName(o.type)),
                                    withArticle(displayName(doc.objects.at(*o.parentId).type))));
        for (ObjectId id : gone) doc.objects.erase(id);
    }
    if (!drop.empty() && doc.selectedId && !doc.objects.count(*doc.selectedId))
        doc.selectedId = doc.rootId;
}

}  // namespace

Result<Document> normalizeDocument(const JsonIn& value) {
    return normalizeDocument(value, nullptr, false);
}

void ReadNotes::add(ObjectId id, std::string name, std::string text) {
    // Beyond the limit notes are only counted in more, so a file with countless changes cannot
    // grow the list without end.
    if (notes.size() >= kMaxNotes) {
        ++more;
        return;
    }
    notes.push_back({id, std::move(name), std::move(text)});
}

Result<Document> normalizeDocument(const JsonIn& value, ReadNotes& notes) {
    return normalizeDocument(value, &notes, false);
}

Result<Document> normalizeDocument(const JsonIn& value, ReadNotes* notes, bool consumable) {
    NoteSink sink{notes, 0, {}, consumable};
    // The previous sink is put back by the destructor of restore, so each return below, and an
    // exception too, leaves tSink without a pointer to the local sink, which is gone by then.
    NoteSink* const outer = tSink;
    tSink = &sink;
    struct Restore {
        NoteSink* outer;
        ~Restore() { tSink = outer; }
    } restore{outer};
    if (!value.is_object()) return Error{"The text is not a design document."};
    Fields top(value);
    const JsonIn* objects = top.get("objects");
    if (!objects || !objects->is_object()) return Error{"The document has no objects."};
    // Counted before a single object is read, so an oversized document costs no further work.
    if (objects->size() > L::kMaxObjects)
        return Error{"The document has more than " + std::to_string(L::kMaxObjects) + " objects."};
    const JsonIn* rootId = top.get("rootId");
    if (!rootId || rootId->is_null()) return Error{"The document names no root object."};

    Document doc;
    doc.settings = readSettings(orNull(top.get("settings")));
    doc.version = 1;
    // The file's number is not used; the get only keeps the key out of extra.
    top.get("version");

    for (auto it = objects->begin(); it != objects->end(); ++it) {
        const auto id = idFromKey(it.key());
        const JsonIn& v = it.value();
        // Set ahead of the checks, so a note on a dropped entry carries its id and name; 0 stands
        // in when the key is no id.
        sink.id = id.value_or(0);
        sink.name.clear();
        if (v.is_object())
            if (auto n = v.find("name"); n != v.end() && n->is_string()) sink.name = *n;
        if (!id) {
            note(fmt::format("the object under \"{}\" dropped: that is not an object id",
                             it.key().substr(0, 40)));
            continue;
        }
        if (!v.is_object()) {
            note("dropped: it is not a record");
            continue;
        }
        auto type = v.find("type");
        if (type == v.end() || !type->is_string()) {
            note("dropped: it names no type");
            continue;
        }
        const auto known = fromWord<ObjectType>(type->get_ref<const std::string&>());
        if (!known) {
            note(fmt::format("dropped: its type \"{}\" is unknown",
                             type->get_ref<const std::string&>().substr(0, 40)));
            continue;
        }
        // emplace keeps the object read first when two keys mean the same id, as "7" and "07" do.
        doc.objects.emplace(*id, readObject(v, *known, *id));
    }
    sink.id = 0;
    sink.name.clear();
    const auto root = readId(rootId);
    if (!root || !doc.objects.count(*root)) return Error{"The document's root object is missing."};
    doc.rootId = *root;
    pruneTree(doc);
    enforceConnections(doc);

    ObjectId nextId = 0;
    top.integer("nextId", nextId, ObjectId{0}, L::kMaxId + 1);
    // Ends above every id in use: a file that says 3 while object 9 exists gives 10. The map
    // cannot be empty here, as the root was found in it and neither step above removes it.
    doc.nextId = std::max(nextId, doc.objects.rbegin()->first + 1);

    if (const JsonIn* drives = top.get("drives"); drives && drives->is_array()) {
        std::set<std::int64_t> ids;
        // The insert comes after the validity test, so an invalid drive takes no id; of two drives
        // with one id the first is kept.
        for (const auto& d : *drives)
            if (auto drive = readDrive(d); drive && ids.insert(drive->id).second)
                doc.drives.push_back(std::move(*drive));
    }
    if (doc.drives.empty()) doc.drives = {Drive{}};
    std::int64_t nextDriveId = 0;
    top.integer("nextDriveId", nextDriveId, std::int64_t{0}, L::kMaxId + 1);
    std::int64_t largest = 0;
    for (const auto& d : doc.drives) largest = std::max(largest, d.id);
    // New drives made by normalizeDrives take their ids from here, so this has to be settled
    // before that call.
    doc.nextDriveId = std::max(nextDriveId, largest + 1);

    if (const JsonIn* sel = top.get("selectedId"); sel && !sel->is_null()) {
        const auto id = readId(sel);
        // A selection that names no remaining object falls back to the root; a missing or null one
        // selects nothing.
        doc.selectedId = id && doc.objects.count(*id) ? *id : doc.rootId;
    }
    doc.view = readView(top.get("view"));
    doc.extra = top.rest();
    // Needs the final root, the objects left after pruning with their roles, and the next drive
    // id.
    normalizeDrives(doc);
    return doc;
}

Result<Document> readDocument(std::string_view text) {
    auto json = parseJson(text);
    if (!json) return Error{json.error()};
    // The parsed tree is a local of this function, so its unknown keys may be moved into the
    // document.
    return normalizeDocument(*json, nullptr, true);
}

Result<Document> readDocument(std::string_view text, ReadNotes& notes) {
    auto json = parseJson(text);
    if (!json) return Error{json.error()};
    return normalizeDocument(*json, &notes, true);
}

}  // namespace tw::model
