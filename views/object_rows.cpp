// The rows of each object type, its holes and its 3D properties.
#include "views/object_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "geometry/external_gear.h"
#include "geometry/pulley.h"
#include "geometry/sprocket.h"
#include "model/editing.h"
#include "model/limits.h"
#include "views/panel_model.h"
#include "views/panel_texts.h"

namespace tw::views {

namespace T = texts;
namespace lim = model::limits;
using mechanics::Quantity;
using model::DesignObject;
using model::Document;
using model::ObjectId;
using std::string;

namespace {

// Radians in one degree. The model's angles are in radians: multiply by it for limits written in
// degrees, divide by it to show degrees.
constexpr double kDeg = model::kPi / 180;
// What a getter answers when there is no value to show, such as a bore that cannot be reached or a
// rack margin not yet worked out.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Looked up afresh at each call. The rows keep only the id, so an object that has gone gives null
// here instead of a dangling pointer.
const DesignObject* RowContext::object() const {
    if (!doc) return nullptr;
    auto it = doc->objects.find(id);
    return it == doc->objects.end() ? nullptr : &it->second;
}

// Null without a geometry or when it holds nothing for this object. Callers each have their own
// fallback, such as a width of 0, an empty text or a hidden row.
const mechanics::ObjectGeometry* RowContext::geometry() const {
    if (!geo) return nullptr;
    auto it = geo->objects.find(id);
    return it == geo->objects.end() ? nullptr : &it->second;
}

// Without a document the default units apply, so formatting still works.
mechanics::UnitContext RowContext::units() const {
    if (!doc) return {};
    return {doc->settings.unitSystem, doc->settings.scale, {}};
}

// Fills in the id: "f:{id}:module" with object 7 becomes "f:7:module". The search goes on behind
// the digits just written, and the 4 is the length of "{id}".
std::string editKey(std::string_view key, ObjectId id) {
    string k(key);
    const string idText = std::to_string(id);
    for (std::size_t at = k.find("{id}"); at != string::npos;
         at = k.find("{id}", at + idText.size()))
        k.replace(at, 4, idText);
    return k;
}

// A fingerprint of the row list's structure. Two lists with equal strings have the same kinds,
// labels, keys, choice values and button texts in the same order. Values, limits and visibility
// are not part of it, as they are read through the row's functions.
std::string rowsShape(const std::vector<RowPlan>& rows) {
    string shape;
    for (const RowPlan& r : rows) {
        // The control characters end the label, the key and the row, so that text moving from one
        // field to the next gives another string.
        shape += std::to_string(static_cast<int>(r.kind)) + r.label + '\x1f' + r.key + '\x1f';
        for (const RowChoice& c : r.choices) shape += c.value + ',';
        for (const RowButton& b : r.buttons) shape += b.text + ',';
        shape += '\x1e';
    }
    return shape;
}

// ---------------------------------------------------------------------------
// Screw holes, hole types and hubs

ScrewPlacement proposeScrews(double m, double bound, double floor) {
    // Finds the ring-shaped band between floor and bound where screw holes have room, and puts the
    // holes in its middle. With m = 2, bound = 20 and floor = 4 the wall g is 0.8, the band runs
    // from 4.8 to 17.6, r is 11.2 and d is 3.
    ScrewPlacement p;
    const double g = std::max(0.8, 0.4 * m);
    p.outer = bound - 0.8 * m - g;
    p.inner = std::max(0.0, floor) + g;
    // A bound too close to the floor gives a band of 0, not a negative one. Then r is the inner
    // edge and d is 0, and setScrewCount carries that 0 into the screws.
    p.band = std::max(0.0, p.outer - p.inner);
    p.r = p.inner + p.band / 2;
    p.d = std::min(3.0, 0.9 * p.band);
    return p;
}

std::optional<ScrewPlacement> screwPlacement(const DesignObject& o,
                                             const mechanics::ObjectGeometry& g,
                                             std::string_view which) {
    // A missing hole set counts as a centre hole of radius 0, so the band may then begin right at
    // the wall around the axis.
    const auto centre = [](const std::shared_ptr<const geometry::HoleSet>& h) {
        return h ? h->centre : 0.0;
    };
    // The names in which are the ones screwEditor passes on and holeSetOf reads: "screws",
    // "ringScrews", "wheel0" and "wheel1". A name that does not go with the object's type ends in
    // nullopt, as does geometry that is not there.
    if (which == "screws" && o.type == model::ObjectType::Gear) {
        if (!g.gear) return std::nullopt;
        return proposeScrews(o.module, g.gear->rf, centre(g.holes[0]));
    }
    // On a ring the screws sit in the rim, outside the teeth. The floor is therefore the root
    // circle plus 0.8 modules, and the bound is the outer radius.
    if (which == "screws" && o.type == model::ObjectType::Internal) {
        if (!g.ring) return std::nullopt;
        return proposeScrews(o.module, g.ring->rOut, g.ring->rf + 0.8 * o.module);
    }
    if (which == "ringScrews" && o.type == model::ObjectType::Planetary) {
        if (!g.set || !g.set->ring) return std::nullopt;
        return proposeScrews(o.module, g.set->ring->rOut, g.set->ring->rf + 0.8 * o.module);
    }
    // The -1 marks a name that is no wheel. It has to be turned away before i is used as an index
    // below.
    const int i = which == "wheel0" ? 0 : which == "wheel1" ? 1 : -1;
    if (i < 0) return std::nullopt;
    // A pitch divided by pi is the module of a gear with the same tooth spacing, so a chain of
    // pitch 12.7 counts as a module of about 4.04.
    if (o.type == model::ObjectType::Chain && g.chain && g.sprockets[i])
        return proposeScrews(g.chain->p / model::kPi, g.sprockets[i]->rf, centre(g.holes[i]));
    if (o.type == model::ObjectType::Belt && g.belt && g.pulleys[i]) {
        // A flat belt has no tooth pitch to go by, so 5 takes its place, which gives a module of
        // about 1.59.
        const double m = (g.flat ? 5.0 : g.belt->p) / model::kPi;
        const geometry::PulleyProfile& w = *g.pulleys[i];
        // A pulley without a root radius is measured by its R instead.
        return proposeScrews(m, w.rf > 0 ? w.rf : w.R, centre(g.holes[i]));
    }
    return std::nullopt;
}

// Sets the count and brings the other screw values into the band of p. The diameter may shrink but
// never grows past the proposal, and a radius that still fits is kept, so changing the count does
// not undo a radius the user chose.
void setScrewCount(model::Screws& s, int count, const ScrewPlacement& p) {
    s.count = std::clamp(count, 0, lim::kScrewCountMax);
    // A diameter of 0 means none was chosen yet and takes the proposed one. With a proposal of 3,
    // a stored 4 becomes 3 and a stored 2 stays.
    const double d = std::min(s.d > 0 ? s.d : p.d, p.d);
    s.d = d;
    // The whole hole must lie in the band, not just its centre. With d = 3 and a band from 4.8 to
    // 17.6, a radius of 16.5 reaches 18 and is replaced by the proposed one, while 16 reaches 17.5
    // and stays.
    const bool fits = s.r > 0 && s.r - d / 2 >= p.inner && s.r + d / 2 <= p.outer;
    if (!fits) s.r = p.r;
}

// Changes the shape and leaves the other sizes alone, so going back to an earlier type finds its
// values again. The diameter is filled in only when none is stored; a stored 0 counts as a value.
void setHoleType(model::Bore& hole, model::BoreType type) {
    hole.type = type;
    if (!hole.d) hole.d = 5;
}

double defaultHubWidth(const geometry::ChainRow& row, double body) {
    // A collar one pitch wider than the toothed body: room for a grub screw.
    return body + row.p;
}

void setHubSide(model::Hub& hub, model::HubSide side, double rMin, double rMax, double body,
                double defaultWidth) {
    // Choosing no hub returns before the sizes are touched, so d and w are still there when a side
    // is chosen again.
    hub.side = side;
    if (side == model::HubSide::None) return;
    // Rounds to the nearest half millimetre: 18.2 becomes 18 and 18.3 becomes 18.5.
    const auto half = [](double v) { return std::round(v * 2) / 2; };
    // Only a hub without a diameter gets a proposal. With rMin = 5 and rMax = 12 the radius is 9
    // and d is 18. With rMax = 8.9 the radius is 8.9, and 17.8 would round up to 18, past the
    // limit, so it is rounded down to 17.5.
    if (!(hub.d > 0)) {
        const double r = std::min(rMax, std::max(rMin + 2, 1.8 * rMin));
        double d = half(2 * r);
        if (d > 2 * rMax) d = std::floor(4 * rMax) / 2;  // rounding must not push it into the chain
        hub.d = std::max(0.0, d);
    }
    // A width that does not stand out beyond the body would give no collar, so it is replaced. A
    // body of 6 and a default of 18.7 give 18.5; a stored width above the body is kept.
    if (!(hub.w > body)) hub.w = half(std::max(body, defaultWidth));
}

namespace {

// ---------------------------------------------------------------------------
// Row builders

using Get = std::function<double(const RowContext&)>;

// Wraps a fixed number as a getter, since limits are functions of the context like the values.
Get constant(double v) {
    return [v](const RowContext&) { return v; };
}

/// The object of the context, or a default one (getters never see a missing object in use).
const DesignObject& obj(const RowContext& c) {
    // One default object serves all calls that find none. It is shared, so nothing may be written
    // through the reference.
    static const DesignObject none;
    const DesignObject* o = c.object();
    return o ? *o : none;
}

// The base of the number rows. An empty set leaves the row without a setter; callers that pass {}
// put in their own setNumber, because they write to more than one field or reach the field another
// way.
RowPlan numberRow(string label, string key, Quantity q, Get get,
                  std::function<void(DesignObject&, double)> set) {
    RowPlan r;
    r.kind = RowKind::Number;
    r.label = std::move(label);
    r.key = std::move(key);
    r.quantity = q;
    r.number = std::move(get);
    if (set)
        r.setNumber = [set = std::move(set)](Document& d, const RowContext& c, double v,
                                             FieldFlags) {
            // The edit goes into the document handed in, found by id there, and not into the one
            // the context reads from. An object that is gone is passed over.
            if (auto it = d.objects.find(c.id); it != d.objects.end()) set(it->second, v);
        };
    // Lengths get an upper limit here. For other quantities the caller sets its own limits.
    if (q == Quantity::Length) r.max = constant(lim::kMaxLength);
    return r;
}

// A length with a fixed lower limit and drag range. The drag range is only what dragging covers;
// the limits min and max may be wider.
RowPlan lengthRow(string label, string key, double min, DragRange drag, Get get,
                  std::function<void(DesignObject&, double)> set) {
    RowPlan r = numberRow(std::move(label), std::move(key), Quantity::Length, std::move(get),
                          std::move(set));
    r.min = constant(min);
    r.drag = [drag](const RowContext&) { return std::optional<DragRange>(drag); };
    return r;
}

// A whole-number row. Values still travel as double, so the setters cast back to int.
RowPlan intRow(string label, string key, int min, int max, DragRange drag, Get get,
               std::function<void(DesignObject&, double)> set) {
    RowPlan r = numberRow(std::move(label), std::move(key), Quantity::Plain, std::move(get),
                          std::move(set));
    r.integer = true;
    r.min = constant(min);
    r.max = constant(max);
    r.drag = [drag](const RowContext&) { return std::optional<DragRange>(drag); };
    return r;
}

// An angle row, held in radians. Dragging covers half a turn either way, while min and max are set
// apart from that by kMaxAngle.
RowPlan angleRow(string label, string key, Get get,
                 std::function<void(DesignObject&, double)> set) {
    RowPlan r = numberRow(std::move(label), std::move(key), Quantity::Angle, std::move(get),
                          std::move(set));
    r.drag = [](const RowContext&) {
        return std::optional<DragRange>(DragRange{-180 * kDeg, 180 * kDeg, false, 0.5 * kDeg});
    };
    r.min = constant(-lim::kMaxAngle);
    r.max = constant(lim::kMaxAngle);
    return r;
}

// A row of text without key or value. Callers whose words depend on the context pass an empty
// label and set text afterwards.
RowPlan note(string text, RowKind kind = RowKind::Note) {
    RowPlan r;
    r.kind = kind;
    r.label = std::move(text);
    return r;
}

// A row that picks one word out of a list. What get returns has to be one of the choices' values
// for the current choice to be found, so the getters go through model::word or a table's key.
RowPlan choiceRow(RowKind kind, string label, string key, std::vector<RowChoice> choices,
                  std::function<string(const RowContext&)> get, WordSetter set) {
    RowPlan r;
    r.kind = kind;
    r.label = std::move(label);
    r.key = std::move(key);
    r.choices = std::move(choices);
    r.word = std::move(get);
    r.setWord = std::move(set);
    return r;
}

// The object's name, stored as typed, an empty one included.
RowPlan textRow(string label, string key) {
    RowPlan r;
    r.kind = RowKind::Text;
    r.label = std::move(label);
    r.key = std::move(key);
    r.word = [](const RowContext& c) { return obj(c).name; };
    r.setWord = [](Document& d, const RowContext& c, const string& v) {
        if (auto it = d.objects.find(c.id); it != d.objects.end()) it->second.name = v;
    };
    return r;
}

string s(std::string_view v) {
    return string(v);
}

bool imperialOf(const Document& doc) {
    return doc.settings.unitSystem == model::UnitSystem::Imperial;
}

// The document holds the module in millimetres in both unit systems. Imperial changes only the
// label, the view and the steps, so getter, limits and setter all deal in modules.
RowPlan moduleRow(bool imperial) {
    RowPlan r = numberRow(s(imperial ? T::kDiametralPitch : T::kModule), "f:{id}:module",
                          Quantity::Plain, [](const RowContext& c) { return obj(c).module; }, {});
    // The diametral pitch is 25.4 / m, and the same division leads back: module 2.54 shows as 10,
    // and 10 typed in gives 2.54.
    if (imperial)
        r.view =
            FieldView{[](double m) { return 25.4 / m; }, [](double p) { return 25.4 / p; }, "1/in"};
    else
        r.view = FieldView{[](double m) { return m; }, [](double m) { return m; }, "mm"};
    // These are limits on the module, not on the number shown. In the imperial view the smallest
    // module is the largest pitch.
    r.min = constant(lim::kModuleMin);
    r.max = constant(lim::kModuleMax);
    r.drag = [](const RowContext&) {
        return std::optional<DragRange>(DragRange{0.2, 12, true, 0});
    };
    r.tooltip = s(T::kModuleTip);
    // Takes and returns a module, even where the step is counted in diametral pitch. Module 2.54
    // is P = 10, one step up gives P = 9.5 and so a module of about 2.67.
    r.step = [imperial](double m, int dir, bool, const RowContext&) {
        if (imperial) {
            const double p = 25.4 / m;
            // Coarse pitches move in finer steps, since a given change in P alters the tooth size
            // far more there. The floor of 0.5 keeps the division away from zero.
            const double step = p <= 5 ? 0.2 : p <= 10 ? 0.5 : 1;
            return 25.4 / std::max(0.5, p - dir * step);  // "+" lowers P: larger teeth
        }
        // The comparisons differ between up and down so that steps meet at the borders: from 2 it
        // goes up to 3 and down to 1.8, and from 3 back to 2. With the same test both ways, one
        // step down from 2 would land on 1.
        double next = m;
        if (dir > 0)
            next = m + (m < 1 ? 0.1 : m < 2 ? 0.2 : 1);
        else
            next = m - (m > 2 ? 1 : m > 1 ? 0.2 : 0.1);
        // Rounding to hundredths removes the residue of adding 0.1 or 0.2 over and over, and the
        // floor keeps the module above zero.
        return std::max(0.05, std::round(next * 100) / 100);
    };
    // Meshing gears need the same module, so the value is set on the mesh group and not on this
    // object alone.
    r.setNumber = [](Document& d, const RowContext& c, double v, FieldFlags) {
        if (d.objects.count(c.id)) model::setOnMeshGroup(d, c.id, model::MeshValue::Module, v);
    };
    return r;
}

// Like the module, the pressure angle belongs to the whole mesh group, as teeth of different
// angles do not run together. It is held in radians and its limits are too.
RowPlan pressureAngleRow() {
    RowPlan r = numberRow(s(T::kPressureAngle), "f:{id}:pa", Quantity::Angle,
                          [](const RowContext& c) { return obj(c).pressureAngle; }, {});
    r.min = constant(lim::kPressureAngleMin);
    r.max = constant(lim::kPressureAngleMax);
    r.drag = [](const RowContext&) {
        return std::optional<DragRange>(DragRange{14.5 * kDeg, 30 * kDeg, false, 0.5 * kDeg});
    };
    // Half a degree for a step, five degrees with Shift.
    r.step = [](double v, int dir, bool shift, const RowContext&) {
        return v + dir * (shift ? 5 : 0.5) * kDeg;
    };
    r.setNumber = [](Document& d, const RowContext& c, double v, FieldFlags) {
        if (d.objects.count(c.id))
            model::setOnMeshGroup(d, c.id, model::MeshValue::PressureAngle, v);
    };
    return r;
}

RowPlan backlashRow(std::string_view tip) {
    RowPlan r = numberRow(
        s(T::kBacklash), "f:{id}:backlash", Quantity::Length,
        [](const RowContext& c) { return obj(c).backlash; },
        [](DesignObject& o, double v) { o.backlash = v; });
    r.min = constant(0);
    r.max = constant(lim::kBacklashMax);
    // The drag range grows with the tooth size: for module 2 it ends at 1 mm. Typed values are
    // held by kBacklashMax instead.
    r.drag = [](const RowContext& c) {
        return std::optional<DragRange>(DragRange{0, 0.5 * obj(c).module, false, 0});
    };
    r.tooltip = s(tip);
    return r;
}

/// Shown while the object has slanted teeth: its diameters are not the normal module's.
RowPlan helixWarning() {
    // The row is added whatever the tooth form is, and visible decides for each context. The
    // warning can so come and go without the list being built again.
    RowPlan r = note("", RowKind::Warning);
    r.text = [](const RowContext& c) {
        const DesignObject& o = obj(c);
        return fmt::format(fmt::runtime(T::kHelixWarning),
                           T::lookup(T::kFormNames, model::word(o.helix.form)),
                           mechanics::formatNumber(o.helix.angle / kDeg, 1) + "°");
    };
    // Wheel sets are left out whatever form they store, since their section offers no tooth form
    // to change.
    r.visible = [](const RowContext& c) {
        const DesignObject& o = obj(c);
        return o.helix.form != model::HelixForm::Spur && !model::isWheelSet(o.type);
    };
    return r;
}

void gearRows(std::vector<RowPlan>& rows, const DesignObject& o, bool imperial) {
    // The limits and the drag range given here are only placeholders, replaced just below by ones
    // that ask teethRange for this object.
    RowPlan teeth = intRow(s(T::kTeeth), "f:{id}:N", 0, lim::kGearTeethMax, {},
                           [](const RowContext& c) { return double(obj(c).N); }, {});
    // Unlike the getters that go through obj, the limits read the document directly, so the
    // context must have one when they are called.
    teeth.min = [](const RowContext& c) { return double(model::teethRange(*c.doc, c.id).min); };
    teeth.max = [](const RowContext& c) { return double(model::teethRange(*c.doc, c.id).max); };
    teeth.drag = [](const RowContext& c) {
        return std::optional<DragRange>(
            DragRange{double(model::teethRange(*c.doc, c.id).min), 200, false, 1});
    };
    teeth.tooltip = s(T::kTeethTip);
    // The count is cut to a whole number, and Shift is handed on because setTeeth has two ways to
    // treat the rest of the gear.
    teeth.setNumber = [](Document& d, const RowContext& c, double v, FieldFlags f) {
        setTeeth(d, c.id, static_cast<int>(v), f.shift);
    };
    rows.push_back(std::move(teeth));
    rows.push_back(moduleRow(imperial));

    RowPlan diameter = numberRow(s(T::kPitchDiameter), "f:{id}:D", Quantity::Length,
                                 [](const RowContext& c) {
                                     // The pitch diameter is worked out, not stored: the
                                     // transverse module times the teeth. Straight teeth of module
                                     // 2 give 40 for 20 teeth; slanted teeth give more, as their
                                     // transverse module is larger than the normal one.
                                     const DesignObject& ob = obj(c);
                                     return model::transverse(ob).m * ob.N;
                                 },
                                 {});
    diameter.min = constant(1);
    diameter.tooltip = s(T::kPitchDiameterTip);
    // There is no diameter field to write, so setPitchDiameter has to reach the wanted value
    // through the gear's other values. Shift changes how it does so.
    diameter.setNumber = [](Document& d, const RowContext& c, double v, FieldFlags f) {
        setPitchDiameter(d, c.id, v, f.shift);
    };
    rows.push_back(std::move(diameter));
    rows.push_back(note(s(imperial ? T::kShiftEnterPitch : T::kShiftEnterModule)));
    rows.push_back(pressureAngleRow());

    RowPlan shift = numberRow(
        s(T::kShift), "f:{id}:shift", Quantity::Plain,
        [](const RowContext& c) { return obj(c).shift; },
        [](DesignObject& ob, double v) { ob.shift = v; });
    // The limits hold for typed values; dragging covers the narrower range from -0.5 to 1.2.
    shift.min = constant(lim::kShiftMin);
    shift.max = constant(lim::kShiftMax);
    shift.decimals = 3;
    shift.drag = [](const RowContext&) {
        return std::optional<DragRange>(DragRange{-0.5, 1.2, false, 0});
    };
    shift.buttons.push_back(
        {s(T::kNoUndercut), s(T::kNoUndercutTip), "f:{id}:shift",
         [](Document& d, const RowContext& c) {
             auto it = d.objects.find(c.id);
             if (it == d.objects.end()) return;
             DesignObject& ob = it->second;
             // noUndercutShift is asked with the transverse pressure angle, in degrees. Its answer
             // belongs to the transverse module, so dividing by the cosine of the helix angle
             // turns it into the normal coefficient that shift holds. For straight teeth that
             // cosine is 1.
             const model::Transverse t = model::transverse(ob);
             const double x = geometry::noUndercutShift(ob.N, t.alpha / kDeg) / std::cos(t.beta);
             // Rounded to the three decimals the row shows, so 0.41512 becomes 0.415. Clamping
             // comes last so that the stored value keeps to the limits.
             ob.shift = std::clamp(std::round(x * 1000) / 1000, lim::kShiftMin, lim::kShiftMax);
         }});
    rows.push_back(std::move(shift));
    rows.push_back(backlashRow(T::kBacklashTip));
    // Only an internal gear has a rim here. The planetary set adds its own row for the ring's.
    if (o.type == model::ObjectType::Internal)
        rows.push_back(lengthRow(
            s(T::kRimThickness), "f:{id}:rim", lim::kRimMin, {1, 30, false, 0},
            [](const RowContext& c) { return obj(c).rim; },
            [](DesignObject& ob, double v) { ob.rim = v; }));
}

// The rack's visible stretch from the kinematics, or null when there is none for this object. The
// pointer leads into c.kin and must not be kept beyond it.
const geometry::RackWindow* rackWindowOf(const RowContext& c) {
    if (!c.kin) return nullptr;
    auto it = c.kin->states.find(c.id);
    return it == c.kin->states.end() || !it->second.rack ? nullptr : &it->second.rack->window;
}

void rackRows(std::vector<RowPlan>& rows, const DesignObject& o, bool imperial) {
    rows.push_back(choiceRow(
        RowKind::Choice, s(T::kRackEnds), "f:{id}:rackDisplay",
        {{"fade", s(T::kFade), s(T::kFadeTip)},
         {"cut", s(T::kCut), s(T::kCutTip)},
         {"length", s(T::kLength), s(T::kLengthTip)}},
        [](const RowContext& c) { return string(model::word(obj(c).display)); },
        [](Document& d, const RowContext& c, const string& v) {
            // A word that is no known value gives an empty result and leaves the rack as it was.
            const auto ends = model::fromWord<model::RackEnds>(v);
            if (auto it = d.objects.find(c.id); it != d.objects.end() && ends)
                it->second.display = *ends;
        }));
    // Which rows follow depends on the ends chosen when the list is built. Changing them changes
    // the keys too, and with them the result of rowsShape.
    if (o.display == model::RackEnds::Length) {
        rows.push_back(intRow(
            s(T::kLengthTeeth), "f:{id}:teeth", lim::kRackTeethMin, lim::kRackTeethMax,
            {1, 200, false, 1}, [](const RowContext& c) { return double(obj(c).teeth); },
            [](DesignObject& ob, double v) { ob.teeth = static_cast<int>(v); }));
    } else {
        RowPlan margin = lengthRow(
            s(T::kEndMargin), "f:{id}:endMargin", 0, {0, 200, false, 0},
            [](const RowContext& c) {
                const DesignObject& ob = obj(c);
                // A margin the user set wins. Otherwise the one worked out for the current window
                // is shown, without being stored, and NaN stands for no window at all.
                if (ob.endMargin) return *ob.endMargin;
                const geometry::RackWindow* w = rackWindowOf(c);
                return w ? w->autoMargin : kNaN;
            },
            [](DesignObject& ob, double v) { ob.endMargin = v; });
        // Shows how many teeth the window holds, which follows from the margin and cannot be
        // edited here.
        margin.suffix = [](const RowContext& c) {
            const geometry::RackWindow* w = rackWindowOf(c);
            return w ? fmt::format("{} teeth", w->teeth) : string();
        };
        margin.tooltip = s(T::kEndMarginTip);
        // Auto empties the stored margin instead of writing a number, so the getter goes back to
        // the worked-out one and keeps following it.
        margin.buttons.push_back({s(T::kAuto), s(T::kEndMarginAutoTip), "f:{id}:endMargin",
                                  [](Document& d, const RowContext& c) {
                                      if (auto it = d.objects.find(c.id); it != d.objects.end())
                                          it->second.endMargin.reset();
                                  }});
        rows.push_back(std::move(margin));
    }
    // The same rows as for a gear, so a change on the rack reaches the gears that mesh with it.
    rows.push_back(moduleRow(imperial));
    rows.push_back(pressureAngleRow());
    rows.push_back(lengthRow(
        s(T::kBodyHeight), "f:{id}:bodyHeight", lim::kBodyHeightMin, {1, 40, false, 0},
        [](const RowContext& c) { return obj(c).bodyHeight; },
        [](DesignObject& ob, double v) { ob.bodyHeight = v; }));
}

void planetaryRows(std::vector<RowPlan>& rows, bool imperial) {
    rows.push_back(moduleRow(imperial));
    rows.push_back(pressureAngleRow());
    // One entry for each tooth count: its label, the end of its edit key, the name
    // setPlanetaryTeeth knows it by, its limits and the field to read.
    struct Member {
        std::string_view label, key, member;
        int min, max;
        double dragMin;
        int DesignObject::*field;
    };
    constexpr Member kTeethRows[] = {
        {T::kSunTeeth, "sunN", "sun", lim::kSunTeethMin, lim::kSunTeethMax, 4, &DesignObject::sunN},
        {T::kPlanetTeeth, "planetN", "planet", lim::kPlanetTeethMin, lim::kPlanetTeethMax, 4,
         &DesignObject::planetN},
        {T::kRingTeeth, "ringN", "ring", lim::kRingTeethMin, lim::kRingTeethMax, 12,
         &DesignObject::ringN}};
    for (const Member& m : kTeethRows) {
        // The doubled braces come out of the format as single ones: "sunN" gives "f:{id}:sunN",
        // whose {id} is left for editKey to fill in.
        RowPlan r = intRow(
            s(m.label), fmt::format("f:{{id}}:{}", m.key), m.min, m.max, {m.dragMin, 200, false, 1},
            [field = m.field](const RowContext& c) { return double(obj(c).*field); }, {});
        // The counts depend on each other, so the field is read directly but written through the
        // model.
        r.setNumber = [member = string(m.member)](Document& d, const RowContext& c, double v,
                                                  FieldFlags) {
            // The coupled count follows; a count that would take another past its limits changes
            // nothing.
            if (d.objects.count(c.id))
                model::setPlanetaryTeeth(d, c.id, member, static_cast<int>(v));
        };
        rows.push_back(std::move(r));
    }
    rows.push_back(intRow(
        s(T::kPlanets), "f:{id}:planets", lim::kPlanetsMin, lim::kPlanetsMax, {1, 8, false, 1},
        [](const RowContext& c) { return double(obj(c).planets); },
        [](DesignObject& ob, double v) { ob.planets = static_cast<int>(v); }));
    // Built as a number row, then turned into a tick: the value is 1 or 0, and anything but 0
    // switches it on.
    RowPlan tick = numberRow(
        s(T::kAutoShift), "f:{id}:autoShift", Quantity::Plain,
        [](const RowContext& c) { return obj(c).autoShift ? 1.0 : 0.0; },
        [](DesignObject& ob, double v) { ob.autoShift = v != 0; });
    tick.kind = RowKind::Tick;
    rows.push_back(std::move(tick));
    rows.push_back(backlashRow(T::kBacklashSetTip));
    rows.push_back(lengthRow(
        s(T::kRingRim), "f:{id}:rim", lim::kRimMin, {1, 30, false, 0},
        [](const RowContext& c) { return obj(c).rim; },
        [](DesignObject& ob, double v) { ob.rim = v; }));
    rows.push_back(note(s(T::kPlanetarySetup), RowKind::SubHeading));
    const std::vector<RowChoice> roles = {{"input", s(T::kRoleInput), s(T::kRoleInputTip)},
                                          {"fixed", s(T::kRoleFixed), ""},
                                          {"input2", s(T::kRoleDrive), s(T::kRoleDriveTip)},
                                          {"output", s(T::kRoleOutput), s(T::kRoleOutputTip)}};
    // One row for each member, all offering the same roles and sharing one edit key, because
    // setting one member's role may affect the others.
    for (const T::Named& m : T::kMemberNames) {
        const string member(m.key);
        rows.push_back(choiceRow(
            RowKind::Choice, string(m.text) + ":", "f:{id}:roles", roles,
            [member](const RowContext& c) {
                // A name other than "sun" or "carrier" is read as the ring.
                const model::Roles& r = obj(c).roles;
                return string(model::word(member == "sun"       ? r.sun
                                          : member == "carrier" ? r.carrier
                                                                : r.ring));
            },
            [member](Document& d, const RowContext& c, const string& v) {
                const auto role = model::fromWord<model::Role>(v);
                // The role goes through setRole and not straight into the field, so the model can
                // keep the three roles consistent.
                if (d.objects.count(c.id) && role) model::setRole(d, c.id, member, *role);
            }));
    }
}

string wheelWord(int i) {
    return i == 0 ? "Primary" : "Secondary";
}

// The row edits the distance the user wants, while the suffix shows the distance the geometry came
// to. The two can differ, as a chain or toothed belt has a whole number of links or teeth.
RowPlan distanceRow(std::string_view tip) {
    RowPlan r = lengthRow(
        s(T::kWheelDistance), "f:{id}:distanceTarget", lim::kDistanceMin, {20, 1000, false, 0},
        [](const RowContext& c) { return obj(c).distanceTarget; },
        [](DesignObject& ob, double v) { ob.distanceTarget = v; });
    r.decimals = 2;
    r.tooltip = s(tip);
    r.suffix = [](const RowContext& c) {
        const mechanics::ObjectGeometry* g = c.geometry();
        return g ? mechanics::formatQuantity(g->d, Quantity::Length, c.units(), 2) : string();
    };
    return r;
}

RowPlan swapRow() {
    RowPlan r;
    r.kind = RowKind::Button;
    r.key = "f:{id}:swap";
    r.buttons.push_back(
        {s(T::kSwapWheels), "", "f:{id}:swap", [](Document& d, const RowContext& c) {
             // The whole wheels change places, so tooth count, diameter, hole, screws and hub move
             // together.
             if (auto it = d.objects.find(c.id); it != d.objects.end())
                 std::swap(it->second.wheels[0], it->second.wheels[1]);
         }});
    return r;
}

// Two rows with keys ending in "w0N" and "w1N". The smallest count is also where the drag range
// begins, and i is captured by value since the rows outlive the loop.
void wheelTeethRows(std::vector<RowPlan>& rows, int min, int max, double dragMax) {
    for (int i = 0; i < 2; ++i)
        rows.push_back(intRow(
            s(i == 0 ? T::kPrimaryWheelN : T::kSecondaryWheelN), fmt::format("f:{{id}}:w{}N", i),
            min, max, {double(min), dragMax, false, 1},
            [i](const RowContext& c) { return double(obj(c).wheels[i].N); },
            [i](DesignObject& ob, double v) { ob.wheels[i].N = static_cast<int>(v); }));
}

bool flatBelt(const DesignObject& o) {
    return geometry::beltRow(o.belt).profile == geometry::BeltProfile::Flat;
}

// The list is made from the chain table, so a new entry there appears here by itself. Each
// choice's value is the table key that the object stores.
void chainRows(std::vector<RowPlan>& rows) {
    std::vector<RowChoice> chains;
    for (const geometry::ChainRow& row : geometry::chainTable())
        chains.push_back({string(row.key),
                          fmt::format("{} — p {}", row.name, mechanics::formatNumber(row.p, 2)),
                          ""});
    rows.push_back(choiceRow(
        RowKind::List, s(T::kChain), "f:{id}:chain", std::move(chains),
        [](const RowContext& c) { return string(geometry::chainRow(obj(c).chain).key); },
        [](Document& d, const RowContext& c, const string& v) {
            if (auto it = d.objects.find(c.id); it != d.objects.end()) it->second.chain = v;
        }));
    wheelTeethRows(rows, lim::kChainTeethMin, lim::kChainTeethMax, 120);
    rows.push_back(swapRow());
    rows.push_back(distanceRow(T::kChainDistanceTip));
}

void beltRows(std::vector<RowPlan>& rows, const DesignObject& o) {
    std::vector<RowChoice> belts;
    for (const geometry::BeltRow& row : geometry::beltTable())
        belts.push_back({string(row.key), string(row.name), ""});
    rows.push_back(choiceRow(
        RowKind::List, s(T::kBelt), "f:{id}:belt", std::move(belts),
        [](const RowContext& c) { return string(geometry::beltRow(obj(c).belt).key); },
        [](Document& d, const RowContext& c, const string& v) {
            if (auto it = d.objects.find(c.id); it != d.objects.end()) it->second.belt = v;
        }));
    // Flat wheels are given by diameter and toothed ones by tooth count. Each has its own field,
    // so changing the belt's profile leaves the other values in place.
    const bool flat = flatBelt(o);
    if (flat) {
        for (int i = 0; i < 2; ++i)
            rows.push_back(lengthRow(
                s(i == 0 ? T::kPrimaryWheelD : T::kSecondaryWheelD),
                fmt::format("f:{{id}}:w{}D", i), lim::kFlatWheelMin, {5, 400, false, 0},
                [i](const RowContext& c) { return obj(c).wheels[i].D; },
                [i](DesignObject& ob, double v) { ob.wheels[i].D = v; }));
    } else {
        wheelTeethRows(rows, lim::kBeltTeethMin, lim::kBeltTeethMax, 120);
    }
    rows.push_back(swapRow());
    rows.push_back(distanceRow(flat ? T::kFlatDistanceTip : T::kToothedDistanceTip));
}

// ---------------------------------------------------------------------------
// Hole editors

void holeEditor(std::vector<RowPlan>& rows, const string& title, const model::Bore& current,
                std::function<model::Bore*(DesignObject&)> bind) {
    // Builds the rows for one bore. Its type when the list is built decides which sizes are
    // offered, and bind finds the same bore again in whichever document is read or edited. The
    // title in the key keeps two holes of one object apart; the rows of one hole share the key.
    const string key = "hole:{id}:" + title;
    // Lets the one bind serve for reading as well. The cast is only there to call it, and what
    // comes out is const again.
    const auto cbind = [bind](const RowContext& c) -> const model::Bore* {
        return bind(const_cast<DesignObject&>(obj(c)));
    };
    rows.push_back(note(title, RowKind::SubHeading));
    std::vector<RowChoice> types;
    for (const T::Named& t : T::kHoleTypes) types.push_back({string(t.key), string(t.text), ""});
    rows.push_back(choiceRow(
        RowKind::List, s(T::kHoleType), key, std::move(types),
        [cbind](const RowContext& c) {
            const model::Bore* b = cbind(c);
            return string(model::word(b ? b->type : model::BoreType::None));
        },
        [bind](Document& d, const RowContext& c, const string& v) {
            const auto type = model::fromWord<model::BoreType>(v);
            // Goes through setHoleType so that a diameter is there for the shapes that need one.
            if (auto it = d.objects.find(c.id); it != d.objects.end() && type)
                if (model::Bore* b = bind(it->second)) setHoleType(*b, *type);
        }));
    // Adds a row for an optional size of the bore and returns a pointer to it for finishing
    // touches. The pointer lasts only until the next row is added, as the vector may then move its
    // rows.
    const auto length = [&](std::string_view label, std::optional<double> model::Bore::*field,
                            std::function<double(const model::Bore&)> start,
                            std::optional<DragRange> drag, Quantity q = Quantity::Length) {
        RowPlan r = numberRow(s(label), key, q,
                              [cbind, field, start](const RowContext& c) {
                                  const model::Bore* b = cbind(c);
                                  if (!b) return kNaN;
                                  // An unset size shows its starting value without storing it, so
                                  // it goes on following whatever that start is derived from until
                                  // the user edits it.
                                  return (b->*field).value_or(start(*b));
                              },
                              {});
        r.setNumber = [bind, field](Document& d, const RowContext& c, double v, FieldFlags) {
            if (auto it = d.objects.find(c.id); it != d.objects.end())
                if (model::Bore* b = bind(it->second)) b->*field = v;
        };
        // Sizes cannot be negative, but an angle can, so the rotation row sets its own limits.
        if (q == Quantity::Length) r.min = constant(0);
        if (drag) r.drag = [drag](const RowContext&) { return drag; };
        rows.push_back(std::move(r));
        return &rows.back();
    };
    const model::BoreType type = current.type;
    // The 5 must be the same as in the diameter row and in setHoleType. Otherwise the proposed
    // flats would belong to another diameter than the one shown.
    const auto dOf = [](const model::Bore& b) { return b.d.value_or(5); };
    if (type == model::BoreType::Round || type == model::BoreType::DFlat ||
        type == model::BoreType::DoubleD || type == model::BoreType::Keyway)
        length(
            T::kDiameter, &model::Bore::d, [](const model::Bore&) { return 5.0; },
            DragRange{1, 60, false, 0});
    // One flat proposes 0.85 of the diameter and two propose 0.7, so a 10 mm hole gives 8.5 or 7.
    // Both shapes use the same field, and a value once stored carries over from one to the other.
    if (type == model::BoreType::DFlat)
        length(
            T::kAcrossD, &model::Bore::flat, [dOf](const model::Bore& b) { return 0.85 * dOf(b); },
            std::nullopt);
    if (type == model::BoreType::DoubleD)
        length(
            T::kAcrossFlats, &model::Bore::flat,
            [dOf](const model::Bore& b) { return 0.7 * dOf(b); }, std::nullopt);
    // Hexagon and square are measured across flats in a field of their own, apart from the
    // diameter of the round shapes.
    if (type == model::BoreType::Hex || type == model::BoreType::Square)
        length(
            T::kAcrossFlats, &model::Bore::af, [](const model::Bore&) { return 6.0; },
            DragRange{1, 40, false, 0});
    if (type == model::BoreType::NutTrap) {
        std::vector<RowChoice> nuts;
        for (const geometry::NutSize& n : geometry::nutTable())
            nuts.push_back({string(n.size),
                            fmt::format("{} (s {})", n.size, mechanics::formatNumber(n.s, 2)), ""});
        rows.push_back(choiceRow(
            RowKind::List, s(T::kNutSize), key, std::move(nuts),
            [cbind](const RowContext& c) {
                const model::Bore* b = cbind(c);
                // An unset size counts as M3. The lookup answers with a size from the table, so
                // that the list can find it.
                return b ? string(geometry::nutForSize(b->size.value_or("M3")).size) : string("M3");
            },
            [bind](Document& d, const RowContext& c, const string& v) {
                if (auto it = d.objects.find(c.id); it != d.objects.end())
                    if (model::Bore* b = bind(it->second)) b->size = v;
            }));
        // The count is a whole number, while the length helper above writes optional doubles, so
        // this row is built by hand.
        RowPlan count =
            intRow(s(T::kCount), key, lim::kNutCountMin, lim::kNutCountMax, {1, 24, false, 1},
                   [cbind](const RowContext& c) {
                       const model::Bore* b = cbind(c);
                       return b ? double(b->count.value_or(1)) : kNaN;
                   },
                   {});
        count.setNumber = [bind](Document& d, const RowContext& c, double v, FieldFlags) {
            if (auto it = d.objects.find(c.id); it != d.objects.end())
                if (model::Bore* b = bind(it->second)) b->count = static_cast<int>(v);
        };
        rows.push_back(std::move(count));
        // The tooltip is set through the returned pointer at once, before the next row can move
        // it.
        length(
            T::kBoltCircle, &model::Bore::bcd, [](const model::Bore&) { return 0.0; }, std::nullopt)
            ->tooltip = s(T::kBoltCircleTip);
        length(
            T::kCentreBore, &model::Bore::bore, [](const model::Bore&) { return 0.0; },
            std::nullopt);
        length(
            T::kClearance, &model::Bore::clearance, [](const model::Bore&) { return 0.2; },
            std::nullopt);
    }
    // Turning a round hole changes nothing to be seen, and without a hole there is nothing to
    // turn. The other types, the nut trap among them, can be rotated.
    if (type != model::BoreType::None && type != model::BoreType::Round) {
        RowPlan* r = length(
            T::kRotation, &model::Bore::angle, [](const model::Bore&) { return 0.0; },
            DragRange{-180 * kDeg, 180 * kDeg, false, 0.5 * kDeg}, Quantity::Angle);
        r->min = constant(-lim::kMaxAngle);
        r->max = constant(lim::kMaxAngle);
    }
    if (type == model::BoreType::Keyway) rows.push_back(note(s(T::kKeyNote)));
}

// The holes that belong to a screw editor's name. Anything but "ringScrews" and "wheel1" means the
// first set, which covers "screws" and "wheel0".
std::shared_ptr<const geometry::HoleSet> holeSetOf(const RowContext& c, const string& which) {
    const mechanics::ObjectGeometry* g = c.geometry();
    if (!g) return nullptr;
    if (which == "ringScrews") return g->ringHoles;
    if (which == "wheel1") return g->holes[1];
    return g->holes[0];
}

void screwEditor(std::vector<RowPlan>& rows, const string& title, const string& which,
                 std::function<model::Screws*(DesignObject&)> bind) {
    // Builds the rows for one circle of screw holes. The name in which leads to the matching
    // geometry, and bind leads to the stored screws.
    const string key = "screws:{id}:" + title;
    const auto cbind = [bind](const RowContext& c) -> const model::Screws* {
        return bind(const_cast<DesignObject&>(obj(c)));
    };
    rows.push_back(note(title, RowKind::SubHeading));
    RowPlan count = intRow(s(T::kHoleCount), key, 0, lim::kScrewCountMax, {0, 12, false, 1},
                           [cbind](const RowContext& c) {
                               const model::Screws* sc = cbind(c);
                               return sc ? double(sc->count) : kNaN;
                           },
                           {});
    count.tooltip = s(T::kHoleCountTip);
    // The place for the holes is worked out from the context's object and its geometry, which
    // belong together, and the result is written into the document being edited.
    count.setNumber = [bind, which](Document& d, const RowContext& c, double v, FieldFlags) {
        const DesignObject* before = c.object();
        const mechanics::ObjectGeometry* g = c.geometry();
        auto it = d.objects.find(c.id);
        if (it == d.objects.end()) return;
        model::Screws* sc = bind(it->second);
        if (!sc) return;
        const std::optional<ScrewPlacement> p =
            before && g ? screwPlacement(*before, *g, which) : std::nullopt;
        // Without a placement there is no band to fit into. Only the count changes then, still
        // held between 0 and the limit, and the sizes stay as they are.
        if (p)
            setScrewCount(*sc, static_cast<int>(v), *p);
        else
            sc->count = std::clamp(static_cast<int>(v), 0, lim::kScrewCountMax);
    };
    rows.push_back(std::move(count));

    // Steps in millimetres for both unit systems. Imperial moves by 1/64 inch, about 0.4 mm, or
    // 1/16 inch with Shift; metric by 0.1 mm or 1 mm.
    const auto screwStep = [](double v, int dir, bool shift, const RowContext& c) {
        const bool imperial = c.doc && imperialOf(*c.doc);
        const double step = imperial ? (shift ? 25.4 / 16 : 25.4 / 64) : (shift ? 1 : 0.1);
        return v + dir * step;
    };
    // Returns the finished row for the caller to add, since the radius row still needs its
    // tooltip.
    const auto length = [&](std::string_view label, double model::Screws::*field, DragRange drag) {
        RowPlan r = numberRow(s(label), key, Quantity::Length,
                              [cbind, field](const RowContext& c) {
                                  const model::Screws* sc = cbind(c);
                                  return sc ? sc->*field : kNaN;
                              },
                              {});
        r.setNumber = [bind, field](Document& d, const RowContext& c, double v, FieldFlags) {
            if (auto it = d.objects.find(c.id); it != d.objects.end())
                if (model::Screws* sc = bind(it->second)) sc->*field = v;
        };
        r.min = constant(0);
        r.decimals = 2;
        r.drag = [drag](const RowContext&) { return std::optional<DragRange>(drag); };
        r.step = screwStep;
        return r;
    };
    // Radius and diameter are stored as entered. It is a change of the count that fits them into
    // the band again.
    RowPlan radius = length(T::kBoltRadius, &model::Screws::r, {1, 60, false, 0});
    radius.tooltip = s(T::kBoltRadiusTip);
    rows.push_back(std::move(radius));
    rows.push_back(length(T::kHoleDiameter, &model::Screws::d, {1, 20, false, 0}));
    RowPlan rotation = angleRow(s(T::kRotation), key,
                                [cbind](const RowContext& c) {
                                    const model::Screws* sc = cbind(c);
                                    return sc ? sc->angle : kNaN;
                                },
                                {});
    rotation.setNumber = [bind](Document& d, const RowContext& c, double v, FieldFlags) {
        if (auto it = d.objects.find(c.id); it != d.objects.end())
            if (model::Screws* sc = bind(it->second)) sc->angle = v;
    };
    rows.push_back(std::move(rotation));
    RowPlan warn = note(s(T::kScrewsDontFit), RowKind::Warning);
    // Shown when the geometry lists "screws" among what it dropped from this hole set. The word is
    // the same for ring and wheels, as each has a set of its own.
    warn.visible = [which](const RowContext& c) {
        const auto h = holeSetOf(c, which);
        return h && std::find(h->dropped.begin(), h->dropped.end(), "screws") != h->dropped.end();
    };
    rows.push_back(std::move(warn));
}

// ---------------------------------------------------------------------------
// 3D rows

string sharedBy(const DesignObject& o) {
    // Names who shares the tooth form, for the texts in helixRows.
    return s(o.type == model::ObjectType::Planetary ? T::kWholeSet : T::kEveryMeshingGear);
}

void hubRows(std::vector<RowPlan>& rows, const DesignObject& o, int i) {
    // Ends in a colon so that the field's name can follow: wheel 0 gives "hub:{id}:0:side" once
    // the name is added.
    const string hubKey = fmt::format("hub:{{id}}:{}:", i);
    rows.push_back(
        note(fmt::format(fmt::runtime(T::kWheelHub), wheelWord(i)), RowKind::SubHeading));
    rows.push_back(choiceRow(
        RowKind::Choice, s(T::kHub), hubKey + "side",
        {{"none", s(T::kHubNone), s(T::kHubNoneTip)},
         {"one", s(T::kHubOne), s(T::kHubOneTip)},
         {"both", s(T::kHubBoth), s(T::kHubBothTip)}},
        [i](const RowContext& c) { return string(model::word(obj(c).wheels[i].hub.side)); },
        [i](Document& d, const RowContext& c, const string& v) {
            const auto side = model::fromWord<model::HubSide>(v);
            auto it = d.objects.find(c.id);
            if (it == d.objects.end() || !side) return;
            // The limits come from the last geometry. Without one they are the defaults and the
            // body is 0.
            const mechanics::ObjectGeometry* g = c.geometry();
            const auto lims = g ? g->hubLimits[i] : mechanics::ObjectGeometry::HubLimits{};
            const double body = g ? g->body : 0;
            // A chain wheel's collar is proposed one pitch wider than the body. Without a chain
            // the proposal is the body width itself.
            const double width = g && g->chain ? defaultHubWidth(*g->chain, body) : body;
            setHubSide(it->second.wheels[i].hub, *side, lims.rMin, lims.rMax, body, width);
        }));
    // Without a hub its sizes have no rows. They stay stored and come back with the side.
    if (o.wheels[i].hub.side != model::HubSide::One && o.wheels[i].hub.side != model::HubSide::Both)
        return;
    // The largest diameter depends on the wheel and its chain, so it is asked for anew by the
    // limit, the drag range and the suffix. It is 0 while there is no geometry.
    const auto maxD = [i](const RowContext& c) {
        const mechanics::ObjectGeometry* g = c.geometry();
        return g ? 2 * g->hubLimits[i].rMax : 0.0;
    };
    RowPlan d = numberRow(
        s(T::kHubDiameter), hubKey + "d", Quantity::Length,
        [i](const RowContext& c) { return obj(c).wheels[i].hub.d; },
        [i](DesignObject& ob, double v) { ob.wheels[i].hub.d = v; });
    d.decimals = 2;
    d.min = constant(0);
    d.max = maxD;
    d.drag = [maxD](const RowContext& c) {
        return std::optional<DragRange>(DragRange{0, maxD(c), false, 0});
    };
    d.suffix = [maxD](const RowContext& c) {
        return "max " + mechanics::formatQuantity(maxD(c), Quantity::Length, c.units(), 2);
    };
    d.tooltip = s(T::kHubDiameterTip);
    rows.push_back(std::move(d));
    const auto body = [](const RowContext& c) {
        const mechanics::ObjectGeometry* g = c.geometry();
        return g ? g->body : 0.0;
    };
    RowPlan w = numberRow(
        s(T::kHubWidth), hubKey + "w", Quantity::Length,
        [i, body](const RowContext& c) { return std::max(body(c), obj(c).wheels[i].hub.w); },
        [i](DesignObject& ob, double v) { ob.wheels[i].hub.w = v; });
    w.decimals = 2;
    w.min = body;
    w.drag = [](const RowContext&) { return std::optional<DragRange>(DragRange{0, 60, false, 0}); };
    w.tooltip = s(T::kHubWidthTip);
    rows.push_back(std::move(w));
    RowPlan holes = note(s(T::kHubHolesNote));
    // Shown only when the geometry really has a hub on this wheel, which choosing a side alone
    // does not tell.
    holes.visible = [i](const RowContext& c) {
        const mechanics::ObjectGeometry* g = c.geometry();
        return g && g->hubs[i].has_value();
    };
    rows.push_back(std::move(holes));
}

void helixRows(std::vector<RowPlan>& rows, const DesignObject& o) {
    // Turns a set of helix changes into an edit of the object. Fields left empty in ch ask for no
    // change, so each row fills in just its own, and applyHelix brings the change to whatever
    // shares the teeth.
    const auto helixEdit = [](model::HelixChanges ch) -> ObjectEdit {
        return [ch](Document& d, const RowContext& c) {
            if (d.objects.count(c.id)) model::applyHelix(d, c.id, ch);
        };
    };
    rows.push_back(choiceRow(
        RowKind::Choice, s(T::kToothForm), "f:{id}:helix:form",
        {{"spur", s(T::kSpur), s(T::kSpurTip)},
         {"helical", s(T::kHelical), s(T::kHelicalTip)},
         {"double", s(T::kDouble), s(T::kDoubleTip)},
         {"herringbone", s(T::kHerringbone), s(T::kHerringboneTip)}},
        [](const RowContext& c) { return string(model::word(obj(c).helix.form)); },
        [helixEdit](Document& d, const RowContext& c, const string& v) {
            model::HelixChanges ch;
            ch.form = model::fromWord<model::HelixForm>(v);
            // An unknown word would leave the change empty, so nothing is applied at all.
            if (!ch.form) return;
            helixEdit(ch)(d, c);
        }));
    const string shared = sharedBy(o);
    // Straight teeth have neither angle nor hand, so these rows exist only for the slanted forms.
    if (o.helix.form != model::HelixForm::Spur) {
        RowPlan angle = numberRow(s(T::kHelixAngle), "f:{id}:helix:angle", Quantity::Angle,
                                  [](const RowContext& c) { return obj(c).helix.angle; }, {});
        angle.min = constant(lim::kHelixAngleMin);
        angle.max = constant(lim::kHelixAngleMax);
        angle.drag = [](const RowContext&) {
            return std::optional<DragRange>(DragRange{0, 45 * kDeg, false, 0.5 * kDeg});
        };
        angle.tooltip = fmt::format(fmt::runtime(T::kHelixAngleTip), shared);
        angle.setNumber = [helixEdit](Document& d, const RowContext& c, double v, FieldFlags) {
            model::HelixChanges ch;
            ch.angle = v;
            helixEdit(ch)(d, c);
        };
        rows.push_back(std::move(angle));
        // In a planetary set the stored hand is the sun's. Gears that mesh on the outside have
        // opposite hands, so the label has to say whose it is.
        rows.push_back(choiceRow(
            RowKind::Choice, s(o.type == model::ObjectType::Planetary ? T::kHandSun : T::kHand),
            "f:{id}:helix:hand", {{"right", s(T::kRight), ""}, {"left", s(T::kLeft), ""}},
            [](const RowContext& c) { return string(model::word(obj(c).helix.hand)); },
            [helixEdit](Document& d, const RowContext& c, const string& v) {
                model::HelixChanges ch;
                ch.hand = model::fromWord<model::Hand>(v);
                if (!ch.hand) return;
                helixEdit(ch)(d, c);
            }));
    }
    // Of the four forms only the double helix has a groove between its halves.
    if (o.helix.form == model::HelixForm::Double) {
        RowPlan gap = numberRow(s(T::kGrooveWidth), "f:{id}:helix:gap", Quantity::Length,
                                [](const RowContext& c) { return model::grooveWidth(obj(c)); }, {});
        gap.min = constant(0);
        gap.drag = [](const RowContext& c) {
            // The groove can be dragged up to the face width; the floor of 1 keeps the range from
            // closing on very thin gears.
            return std::optional<DragRange>(
                DragRange{0, std::max(1.0, obj(c).thickness), false, 0});
        };
        gap.setNumber = [helixEdit](Document& d, const RowContext& c, double v, FieldFlags) {
            model::HelixChanges ch;
            // The field is an optional inside an optional. The outer one says that the gap
            // changes, the inner one holds the width, and an empty inner one means automatic.
            ch.gap = std::optional<double>(v);
            helixEdit(ch)(d, c);
        };
        model::HelixChanges automatic;
        automatic.gap.emplace();  // set, to none: the groove follows the face width again
        gap.buttons.push_back(
            {s(T::kAuto), s(T::kGrooveAutoTip), "f:{id}:helix:gap", helixEdit(automatic)});
        rows.push_back(std::move(gap));
    }
    rows.push_back(note(fmt::format(fmt::runtime(T::kToothFormNote), shared)));
}

RowPlan faceWidthRow(const DesignObject& o) {
    // A planetary set or a belt drive has one width for all its wheels, and the label says so.
    const bool all = o.type == model::ObjectType::Planetary || o.type == model::ObjectType::Belt;
    RowPlan r = lengthRow(
        s(all ? T::kFaceWidthAll : T::kFaceWidth), "f:{id}:thickness", lim::kThicknessMin,
        {1, 80, false, 0}, [](const RowContext& c) { return obj(c).thickness; },
        [](DesignObject& ob, double v) { ob.thickness = v; });
    r.tooltip = s(T::kFaceWidthTip);
    return r;
}

}  // namespace

// The rows of the object's own section, empty when the id is unknown. The object is used only to
// choose the rows; their functions capture no reference to it and read the values later through
// the context. When the type, belt profile, rack ends or unit system changes, the list has to be
// built again.
std::vector<RowPlan> objectSectionRows(const Document& doc, const mechanics::Geo&, ObjectId id) {
    std::vector<RowPlan> rows;
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return rows;
    const DesignObject& o = it->second;
    const bool imperial = imperialOf(doc);
    rows.push_back(textRow(s(T::kName), "f:{id}:name"));
    if (o.type == model::ObjectType::Gear || o.type == model::ObjectType::Internal)
        gearRows(rows, o, imperial);
    else if (o.type == model::ObjectType::Rack)
        rackRows(rows, o, imperial);
    else if (o.type == model::ObjectType::Planetary)
        planetaryRows(rows, imperial);
    else if (o.type == model::ObjectType::Chain)
        chainRows(rows);
    else if (o.type == model::ObjectType::Belt)
        beltRows(rows, o);
    rows.push_back(helixWarning());
    return rows;
}

// The rows for holes and screws, with a hole editor and a screw editor for each part that can have
// them. A rack matches no branch and gets none.
std::vector<RowPlan> holeSectionRows(const Document& doc, const mechanics::Geo&, ObjectId id) {
    std::vector<RowPlan> rows;
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return rows;
    const DesignObject& o = it->second;
    if (o.type == model::ObjectType::Gear) {
        holeEditor(rows, s(T::kCenterHole), o.hole, [](DesignObject& ob) { return &ob.hole; });
        screwEditor(rows, s(T::kScrewHoles), "screws", [](DesignObject& ob) { return &ob.screws; });
    } else if (o.type == model::ObjectType::Internal) {
        // An internal gear is open in the middle, so it has screws in its rim but no centre hole.
        screwEditor(rows, s(T::kRimScrewHoles), "screws",
                    [](DesignObject& ob) { return &ob.screws; });
    } else if (o.type == model::ObjectType::Planetary) {
        holeEditor(rows, s(T::kSunHole), o.sunHole, [](DesignObject& ob) { return &ob.sunHole; });
        holeEditor(rows, s(T::kPlanetHoles), o.planetHole,
                   [](DesignObject& ob) { return &ob.planetHole; });
        // The name must be "ringScrews" here: it makes both the placement and the warning look at
        // the ring and not at the sun's hole.
        screwEditor(rows, s(T::kRingScrewHoles), "ringScrews",
                    [](DesignObject& ob) { return &ob.ringScrews; });
    } else if (model::isWheelSet(o.type)) {
        // The names "wheel0" and "wheel1" made here are the ones screwPlacement and holeSetOf
        // compare with.
        for (int i = 0; i < 2; ++i) {
            holeEditor(rows, fmt::format(fmt::runtime(T::kWheelHole), wheelWord(i)),
                       o.wheels[i].hole, [i](DesignObject& ob) { return &ob.wheels[i].hole; });
            screwEditor(rows, fmt::format(fmt::runtime(T::kWheelScrewHoles), wheelWord(i)),
                        fmt::format("wheel{}", i),
                        [i](DesignObject& ob) { return &ob.wheels[i].screws; });
            if (o.type == model::ObjectType::Chain) {
                RowPlan hub = note("");
                // The text tests for the hub itself as well, since it may be asked for while the
                // row is hidden. The radius is doubled to show a diameter.
                hub.text = [i](const RowContext& c) {
                    const mechanics::ObjectGeometry* g = c.geometry();
                    if (!g || !g->hubs[i]) return string();
                    return fmt::format(fmt::runtime(T::kHubReachNote),
                                       mechanics::formatQuantity(2 * g->hubs[i]->r,
                                                                 Quantity::Length, c.units(), 2));
                };
                hub.visible = [i](const RowContext& c) {
                    const mechanics::ObjectGeometry* g = c.geometry();
                    return g && g->hubs[i].has_value();
                };
                rows.push_back(std::move(hub));
            }
        }
    }
    return rows;
}

// The rows for the solid shape. Chains, belts and toothed gears part ways here, because only the
// last can have slanted teeth.
std::vector<RowPlan> threeDSectionRows(const Document& doc, const mechanics::Geo&, ObjectId id) {
    std::vector<RowPlan> rows;
    auto it = doc.objects.find(id);
    if (it == doc.objects.end()) return rows;
    const DesignObject& o = it->second;
    // Sprockets are straight and their thickness follows from the chain, so this branch returns
    // before the tooth form and face width rows. The body width is shown as a note only.
    if (o.type == model::ObjectType::Chain) {
        rows.push_back(note(s(T::kChainSpurNote)));
        RowPlan body = note("");
        body.text = [](const RowContext& c) {
            const mechanics::ObjectGeometry* g = c.geometry();
            if (!g || !g->chain) return string();
            return fmt::format(fmt::runtime(T::kChainBodyNote),
                               mechanics::formatQuantity(g->body, Quantity::Length, c.units(), 2),
                               g->chain->name);
        };
        rows.push_back(std::move(body));
        RowPlan chamfer = numberRow(
            s(T::kToothChamfer), "f:{id}:chamfer", Quantity::Angle,
            [](const RowContext& c) { return obj(c).chamfer.value_or(10 * kDeg); },
            [](DesignObject& ob, double v) { ob.chamfer = v; });
        chamfer.min = constant(0);
        chamfer.max = constant(lim::kChamferMax);
        chamfer.drag = [](const RowContext&) {
            return std::optional<DragRange>(DragRange{0, 45 * kDeg, false, 0.5 * kDeg});
        };
        chamfer.tooltip = s(T::kChamferTip);
        chamfer.buttons.push_back({s(T::kAuto), s(T::kChamferAutoTip), "f:{id}:chamfer",
                                   [](Document& d, const RowContext& c) {
                                       if (auto i = d.objects.find(c.id); i != d.objects.end())
                                           i->second.chamfer.reset();
                                   }});
        rows.push_back(std::move(chamfer));
        for (int i = 0; i < 2; ++i) hubRows(rows, o, i);
        return rows;
    }
    // A belt drive has no tooth form to choose either, but unlike a chain it does take a face
    // width.
    if (o.type == model::ObjectType::Belt) {
        rows.push_back(note(s(T::kBeltSpurNote)));
    } else {
        helixRows(rows, o);
        rows.push_back(helixWarning());
    }
    rows.push_back(faceWidthRow(o));
    return rows;
}

}  // namespace tw::views
