// The rows the panel shows for each object type, its holes and its 3D
// properties: labels, edit keys, limits and drag ranges against the table of
// rows, then edits typed into those rows against the document they leave.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "mechanics/geometry_cache.h"
#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "model/editing.h"
#include "views/object_rows.h"
#include "views/panel_texts.h"

using namespace tw;
using views::RowKind;
using views::RowPlan;

namespace {

// Radians in one degree. The model holds angles in radians, so cases multiply by this to set an
// angle and num divides by it to print one.
constexpr double kDeg = model::kPi / 180;

// A driver gear (N15, module 2) with one child of each type hanging on it.
struct Train {
    // geo and kin are derived from doc and are not updated by edits to it. After changing doc,
    // call relayout before reading limits, placements or warnings, or they still describe the
    // earlier document.
    model::Document doc = model::defaultDocument();
    mechanics::GeometryCache cache;
    mechanics::Geo geo;
    mechanics::Kin kin;
    std::map<std::string, model::ObjectId> ids;

    Train() {
        for (model::ObjectType type : model::kObjectTypes) {
            auto id = model::addChildObject(doc, doc.rootId, type);
            EXPECT_TRUE(id) << type;
            if (id) ids[std::string(model::word(type))] = *id;
        }
        relayout();
    }
    void relayout() {
        geo = mechanics::computeLayout(doc, cache);
        kin = mechanics::placeObjects(doc, geo);
    }
    model::DesignObject& obj(const std::string& type) { return doc.objects.at(ids.at(type)); }
    views::RowContext ctx(model::ObjectId id) const { return {&doc, &geo, &kin, id}; }
};

// Angles are converted to degrees for display and other quantities print as stored. A limit of
// 1000000 radians therefore appears as 57295779.5131 in the expected rotation rows.
std::string num(double v, mechanics::Quantity q) {
    return mechanics::formatNumber(q == mechanics::Quantity::Angle ? v / kDeg : v, 4);
}

// One line per row a person works with: label, edit key, limits, drag range, buttons.
std::vector<std::string> describe(const std::vector<RowPlan>& rows, const views::RowContext& c) {
    std::vector<std::string> out;
    for (const RowPlan& r : rows) {
        std::string line;
        switch (r.kind) {
            case RowKind::Note:
            case RowKind::Warning:
                continue;
            case RowKind::SubHeading:
                out.push_back("## " + r.label);
                continue;
            case RowKind::Button:
                out.push_back("[" + r.buttons.at(0).text + "] " + r.key);
                continue;
            case RowKind::Number:
                line = fmt::format("{} {} [{}…{}]", r.label, r.key,
                                   r.min ? num(r.min(c), r.quantity) : "-",
                                   r.max ? num(r.max(c), r.quantity) : "-");
                if (r.integer) line += " int";
                if (r.drag)
                    if (auto d = r.drag(c))
                        line += fmt::format(" drag {}…{}{}", num(d->min, r.quantity),
                                            num(d->max, r.quantity), d->logarithmic ? " log" : "");
                break;
            case RowKind::Choice:
            case RowKind::List:
                line = fmt::format("{} {} ({})", r.label, r.key, r.choices.size());
                break;
            case RowKind::Tick:
            case RowKind::Text:
                line = r.label + " " + r.key;
                break;
        }
        for (const views::RowButton& b : r.buttons) line += " +" + b.text;
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::string>;

struct RowsCase {
    const char* name;
    const char* type;
    std::function<void(model::DesignObject&)> setup;
    std::function<std::vector<RowPlan>(const model::Document&, const mechanics::Geo&,
                                       model::ObjectId)>
        section;
    Lines expected;
};

const auto kObject = views::objectSectionRows;
const auto kHoles = views::holeSectionRows;
const auto k3d = views::threeDSectionRows;
// For cases that test the default object as addChildObject leaves it.
const auto kNothing = [](model::DesignObject&) {};

const Lines kScrewRows(const std::string& title) {
    const std::string k = "screws:{id}:" + title;
    return {"## " + title, "Number of holes: " + k + " [0…24] int drag 0…12",
            "Bolt circle radius: " + k + " [0…100000] drag 1…60",
            "Hole diameter: " + k + " [0…100000] drag 1…20",
            "Rotation: " + k + " [-57295779.5131…57295779.5131] drag -180…180"};
}

std::vector<RowsCase> rowCases() {
    const std::string hk = "hole:{id}:Center hole";
    const auto holeType = [](model::BoreType type) {
        return [type](model::DesignObject& o) { o.hole.type = type; };
    };
    const Lines typeRow = {"## Center hole", "Type: " + hk + " (8)"};
    const auto centre = [&](Lines more) {
        Lines l = typeRow;
        l.insert(l.end(), more.begin(), more.end());
        const Lines screws = kScrewRows("Screw holes");
        l.insert(l.end(), screws.begin(), screws.end());
        return l;
    };
    const std::string rot = "Rotation: " + hk + " [-57295779.5131…57295779.5131] drag -180…180";
    return {
        {"gear",
         "gear",
         kNothing,
         kObject,
         {"Name (optional): f:{id}:name", "Number of teeth (N): f:{id}:N [4…400] int drag 4…200",
          "Module (M): f:{id}:module [0.05…100] drag 0.2…12 log",
          "Pitch diameter (D): f:{id}:D [1…100000]",
          "Pressure angle (PA): f:{id}:pa [10…35] drag 14.5…30",
          "Profile shift (x): f:{id}:shift [-1…2] drag -0.5…1.2 +No undercut",
          "Backlash: f:{id}:backlash [0…5] drag 0…1"}},
        // Meshing around the 15-tooth driver, the ring needs at least 16 teeth.
        {"internal",
         "internal",
         kNothing,
         kObject,
         {"Name (optional): f:{id}:name", "Number of teeth (N): f:{id}:N [16…400] int drag 16…200",
          "Module (M): f:{id}:module [0.05…100] drag 0.2…12 log",
          "Pitch diameter (D): f:{id}:D [1…100000]",
          "Pressure angle (PA): f:{id}:pa [10…35] drag 14.5…30",
          "Profile shift (x): f:{id}:shift [-1…2] drag -0.5…1.2 +No undercut",
          "Backlash: f:{id}:backlash [0…5] drag 0…1",
          "Rim thickness: f:{id}:rim [0.5…100000] drag 1…30"}},
        {"rack fading",
         "rack",
         kNothing,
         kObject,
         {"Name (optional): f:{id}:name", "Rack ends: f:{id}:rackDisplay (3)",
          "End margin: f:{id}:endMargin [0…100000] drag 0…200 +Auto",
          "Module (M): f:{id}:module [0.05…100] drag 0.2…12 log",
          "Pressure angle (PA): f:{id}:pa [10…35] drag 14.5…30",
          "Body height: f:{id}:bodyHeight [0.5…100000] drag 1…40"}},
        {"rack of a fixed length",
         "rack",
         [](model::DesignObject& o) { o.display = model::RackEnds::Length; },
         kObject,
         {"Name (optional): f:{id}:name", "Rack ends: f:{id}:rackDisplay (3)",
          "Length (teeth): f:{id}:teeth [1…1000] int drag 1…200",
          "Module (M): f:{id}:module [0.05…100] drag 0.2…12 log",
          "Pressure angle (PA): f:{id}:pa [10…35] drag 14.5…30",
          "Body height: f:{id}:bodyHeight [0.5…100000] drag 1…40"}},
        {"planetary",
         "planetary",
         kNothing,
         kObject,
         {"Name (optional): f:{id}:name", "Module (M): f:{id}:module [0.05…100] drag 0.2…12 log",
          "Pressure angle (PA): f:{id}:pa [10…35] drag 14.5…30",
          "Sun gear (SN): f:{id}:sunN [4…300] int drag 4…200",
          "Planet gears (PN): f:{id}:planetN [4…300] int drag 4…200",
          "Ring gear (RN): f:{id}:ringN [12…400] int drag 12…200",
          "Number of planets: f:{id}:planets [1…12] int drag 1…8",
          "Auto profile shift: f:{id}:autoShift", "Backlash: f:{id}:backlash [0…5] drag 0…1",
          "Ring rim: f:{id}:rim [0.5…100000] drag 1…30", "## Planetary setup",
          "Sun Gear: f:{id}:roles (4)", "Planet Carrier: f:{id}:roles (4)",
          "Ring Gear: f:{id}:roles (4)"}},
        {"chain",
         "chain",
         kNothing,
         kObject,
         {"Name (optional): f:{id}:name", "Chain: f:{id}:chain (9)",
          "Primary wheel (PN): f:{id}:w0N [6…200] int drag 6…120",
          "Secondary wheel (SN): f:{id}:w1N [6…200] int drag 6…120", "[Swap wheels] f:{id}:swap",
          "Wheel distance (D): f:{id}:distanceTarget [1…100000] drag 20…1000"}},
        {"toothed belt",
         "belt",
         kNothing,
         kObject,
         {"Name (optional): f:{id}:name", "Belt: f:{id}:belt (8)",
          "Primary wheel (PN): f:{id}:w0N [8…300] int drag 8…120",
          "Secondary wheel (SN): f:{id}:w1N [8…300] int drag 8…120", "[Swap wheels] f:{id}:swap",
          "Wheel distance (D): f:{id}:distanceTarget [1…100000] drag 20…1000"}},
        {"flat belt",
         "belt",
         [](model::DesignObject& o) { o.belt = "FLAT"; },
         kObject,
         {"Name (optional): f:{id}:name", "Belt: f:{id}:belt (8)",
          "Primary wheel Ø: f:{id}:w0D [2…100000] drag 5…400",
          "Secondary wheel Ø: f:{id}:w1D [2…100000] drag 5…400", "[Swap wheels] f:{id}:swap",
          "Wheel distance (D): f:{id}:distanceTarget [1…100000] drag 20…1000"}},

        // Holes: every hole type of the gear's centre hole, then the other types' editors.
        {"no centre hole", "gear", holeType(model::BoreType::None), kHoles, centre({})},
        {"round hole", "gear", holeType(model::BoreType::Round), kHoles,
         centre({"Diameter: " + hk + " [0…100000] drag 1…60"})},
        {"D-flat hole", "gear", holeType(model::BoreType::DFlat), kHoles,
         centre({"Diameter: " + hk + " [0…100000] drag 1…60", "Across the D: " + hk + " [0…100000]",
                 rot})},
        {"double-D hole", "gear", holeType(model::BoreType::DoubleD), kHoles,
         centre({"Diameter: " + hk + " [0…100000] drag 1…60", "Across flats: " + hk + " [0…100000]",
                 rot})},
        {"keyway", "gear", holeType(model::BoreType::Keyway), kHoles,
         centre({"Diameter: " + hk + " [0…100000] drag 1…60", rot})},
        {"hex hole", "gear", holeType(model::BoreType::Hex), kHoles,
         centre({"Across flats: " + hk + " [0…100000] drag 1…40", rot})},
        {"square hole", "gear", holeType(model::BoreType::Square), kHoles,
         centre({"Across flats: " + hk + " [0…100000] drag 1…40", rot})},
        {"nut traps", "gear", holeType(model::BoreType::NutTrap), kHoles,
         centre({"Nut size: " + hk + " (9)", "Count: " + hk + " [1…24] int drag 1…24",
                 "Bolt circle Ø: " + hk + " [0…100000]", "Centre bore Ø: " + hk + " [0…100000]",
                 "Clearance: " + hk + " [0…100000]", rot})},
        {"internal gear holes", "internal", kNothing, kHoles, kScrewRows("Rim screw holes")},
        {"rack holes", "rack", kNothing, kHoles, {}},
        {"planetary holes", "planetary",
         [](model::DesignObject& o) {
             o.sunHole.type = model::BoreType::Round;
             o.planetHole.type = model::BoreType::None;
         },
         kHoles,
         [] {
             Lines l = {"## Sun gear hole", "Type: hole:{id}:Sun gear hole (8)",
                        "Diameter: hole:{id}:Sun gear hole [0…100000] drag 1…60",
                        "## Planet gear holes", "Type: hole:{id}:Planet gear holes (8)"};
             for (const auto& s : kScrewRows("Ring gear screw holes")) l.push_back(s);
             return l;
         }()},
        {"chain wheel holes", "chain",
         [](model::DesignObject& o) { o.wheels[1].hole.type = model::BoreType::None; }, kHoles,
         [] {
             Lines l = {"## Primary wheel hole", "Type: hole:{id}:Primary wheel hole (8)",
                        "Diameter: hole:{id}:Primary wheel hole [0…100000] drag 1…60"};
             for (const auto& s : kScrewRows("Primary wheel screw holes")) l.push_back(s);
             l.push_back("## Secondary wheel hole");
             l.push_back("Type: hole:{id}:Secondary wheel hole (8)");
             for (const auto& s : kScrewRows("Secondary wheel screw holes")) l.push_back(s);
             return l;
         }()},

        // 3D rows: each tooth form, the chain's hubs, the belt.
        {"spur gear in 3D",
         "gear",
         kNothing,
         k3d,
         {"Tooth form: f:{id}:helix:form (4)",
          "Face width: f:{id}:thickness [0.1…100000] drag 1…80"}},
        {"helical gear in 3D",
         "gear",
         [](model::DesignObject& o) { o.helix.form = model::HelixForm::Helical; },
         k3d,
         {"Tooth form: f:{id}:helix:form (4)", "Helix angle: f:{id}:helix:angle [1…45] drag 0…45",
          "Hand: f:{id}:helix:hand (2)", "Face width: f:{id}:thickness [0.1…100000] drag 1…80"}},
        // A double helix of face width 6: the groove drags up to the face width.
        {"double helical gear in 3D",
         "gear",
         [](model::DesignObject& o) { o.helix.form = model::HelixForm::Double; },
         k3d,
         {"Tooth form: f:{id}:helix:form (4)", "Helix angle: f:{id}:helix:angle [1…45] drag 0…45",
          "Hand: f:{id}:helix:hand (2)", "Groove width: f:{id}:helix:gap [0…100000] drag 0…6 +Auto",
          "Face width: f:{id}:thickness [0.1…100000] drag 1…80"}},
        {"herringbone planetary in 3D",
         "planetary",
         [](model::DesignObject& o) { o.helix.form = model::HelixForm::Herringbone; },
         k3d,
         {"Tooth form: f:{id}:helix:form (4)", "Helix angle: f:{id}:helix:angle [1…45] drag 0…45",
          "Hand (sun): f:{id}:helix:hand (2)",
          "Face width (all): f:{id}:thickness [0.1…100000] drag 1…80"}},
        {"chain without hubs in 3D",
         "chain",
         kNothing,
         k3d,
         {"Tooth chamfer: f:{id}:chamfer [0…45] drag 0…45 +Auto", "## Primary wheel hub",
          "Hub: hub:{id}:0:side (3)", "## Secondary wheel hub", "Hub: hub:{id}:1:side (3)"}},
        {"belt in 3D",
         "belt",
         kNothing,
         k3d,
         {"Face width (all): f:{id}:thickness [0.1…100000] drag 1…80"}},
    };
}

}  // namespace

TEST(ObjectRows, EachTypeHoleKindAndToothFormHasItsRows) {
    for (const RowsCase& rc : rowCases()) {
        SCOPED_TRACE(rc.name);
        // A fresh Train for each case keeps one setup from leaking into the next. The layout is
        // redone after setup because the section functions and the limits read geo as well as the
        // document.
        Train t;
        rc.setup(t.obj(rc.type));
        t.relayout();
        const model::ObjectId id = t.ids.at(rc.type);
        EXPECT_EQ(describe(rc.section(t.doc, t.geo, id), t.ctx(id)), rc.expected);
    }
}

TEST(ObjectRows, ChainHubRowsFollowTheWheelsLimits) {
    Train t;
    const model::ObjectId id = t.ids.at("chain");
    t.obj("chain").wheels[0].hub.side = model::HubSide::One;
    t.relayout();
    const auto rows = views::threeDSectionRows(t.doc, t.geo, id);
    const auto lines = describe(rows, t.ctx(id));
    const auto& g = t.geo.objects.at(id);
    const std::string maxD = mechanics::formatNumber(2 * g.hubLimits[0].rMax, 4);
    const std::string body = mechanics::formatNumber(g.body, 4);
    const Lines expected = {"Tooth chamfer: f:{id}:chamfer [0…45] drag 0…45 +Auto",
                            "## Primary wheel hub",
                            "Hub: hub:{id}:0:side (3)",
                            fmt::format("Hub Ø: hub:{{id}}:0:d [0…{}] drag 0…{}", maxD, maxD),
                            fmt::format("Hub width: hub:{{id}}:0:w [{}…100000] drag 0…60", body),
                            "## Secondary wheel hub",
                            "Hub: hub:{id}:1:side (3)"};
    EXPECT_EQ(lines, expected);
    ASSERT_GT(g.hubLimits[0].rMax, 0);
    // The hub width shows at least the toothed body: the wheel is never thinner at its hub.
    for (const RowPlan& r : rows)
        if (r.label == views::texts::kHubWidth) {
            EXPECT_DOUBLE_EQ(r.number(t.ctx(id)), g.body);
        }
}

TEST(ObjectRows, ModuleRowShowsDiametralPitchInImperialUnits) {
    Train t;
    t.doc.settings.unitSystem = model::UnitSystem::Imperial;
    const model::ObjectId id = t.ids.at("gear");
    const auto rows = views::objectSectionRows(t.doc, t.geo, id);
    const RowPlan* module = nullptr;
    for (const RowPlan& r : rows)
        if (r.label == views::texts::kDiametralPitch) module = &r;
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(module->view);
    EXPECT_EQ(module->view->unit, "1/in");
    EXPECT_DOUBLE_EQ(module->view->toDisplay(2), 12.7);
    // "+" makes the teeth larger: P = 12.7 steps down to 11.7, module 25.4 / 11.7.
    EXPECT_NEAR(module->step(2, +1, false, t.ctx(id)), 25.4 / 11.7, 1e-12);
    // P ≤ 5 steps by 0.2 and never goes below 0.5.
    EXPECT_NEAR(module->step(25.4 / 4, -1, false, t.ctx(id)), 25.4 / 4.2, 1e-12);
    EXPECT_NEAR(module->step(25.4 / 0.6, +1, false, t.ctx(id)), 25.4 / 0.5, 1e-12);
    // The metric steps: by 0.1 below 1, 0.2 below 2, else 1, rounded to 2 decimals, at least 0.05.
    t.doc.settings.unitSystem = model::UnitSystem::Metric;
    const auto metric = views::objectSectionRows(t.doc, t.geo, id);
    const RowPlan& m = metric.at(2);
    ASSERT_EQ(m.label, views::texts::kModule);
    const struct {
        double from;
        int dir;
        double to;
    } steps[] = {{0.5, 1, 0.6}, {1.0, 1, 1.2}, {1.9, 1, 2.1}, {2, 1, 3},
                 {3, -1, 2},    {2, -1, 1.8},  {1, -1, 0.9},  {0.1, -1, 0.05}};
    for (const auto& s : steps)
        EXPECT_NEAR(m.step(s.from, s.dir, false, t.ctx(id)), s.to, 1e-12) << s.from << " " << s.dir;
}

namespace {

/// What a person does to one row: types a value (Enter or Shift+Enter), picks a word, or presses a
/// button.
struct Action {
    // Only one of value, word and button is meant to be filled. The value is optional because 0 is
    // a real entry, as in the case that removes the screw holes; an empty word or button means it
    // is not used.
    std::optional<double> value;
    bool shift = false;
    std::string word;
    std::string button;
};
Action typed(double v, bool shift = false) {
    return {v, shift, "", ""};
}
Action picked(std::string word) {
    return {std::nullopt, false, std::move(word), ""};
}
Action pressed(std::string button) {
    return {std::nullopt, false, "", std::move(button)};
}
model::Screws screws(int count, double r, double d) {
    model::Screws s;
    s.count = count;
    s.r = r;
    s.d = d;
    return s;
}

struct EditCase {
    const char* name;
    const char* type;
    std::function<void(model::DesignObject&)> setup;
    std::function<std::vector<RowPlan>(const model::Document&, const mechanics::Geo&,
                                       model::ObjectId)>
        section;
    std::string label;
    Action act;
    std::function<void(const Train& before, const Train& after, model::ObjectId id)> check;
};

// Applies an action to the first row with the label, as the panel's widget would.
void apply(Train& t, const EditCase& e) {
    const model::ObjectId id = t.ids.at(e.type);
    // The rows are built from the state before the edit, as a person would see them. When a label
    // occurs twice, as the hub side does for the two wheels, the first match is used, which is the
    // primary wheel.
    const auto rows = e.section(t.doc, t.geo, id);
    for (const RowPlan& r : rows) {
        if (r.label != e.label) continue;
        const views::RowContext c = t.ctx(id);
        // The button is tried first, then the value, then the word. Each branch returns, so the
        // failure after the loop is reached only when no row has the label. A fatal assertion here
        // ends apply alone; the case's check still runs.
        if (!e.act.button.empty()) {
            for (const views::RowButton& b : r.buttons)
                if (b.text == e.act.button) return b.apply(t.doc, c);
            FAIL() << "no button " << e.act.button;
        }
        if (e.act.value) {
            ASSERT_TRUE(r.setNumber);
            // The field clamps before it sets, as views::FieldLogic does.
            double v = *e.act.value;
            // Rounding to a whole number, halves upwards, comes before clamping. With 10 typed for
            // the ring gear the lower limit of 16 wins. If the limits ever crossed, the upper one
            // would win because it is applied last.
            if (r.integer) v = std::floor(v + 0.5);
            if (r.min) v = std::max(v, r.min(c));
            if (r.max) v = std::min(v, r.max(c));
            // Shift travels with the value because the same number means different edits: on the
            // pitch diameter it decides whether the teeth or the module gives way.
            return r.setNumber(t.doc, c, v, {.shift = e.act.shift});
        }
        ASSERT_TRUE(r.setWord);
        return r.setWord(t.doc, c, e.act.word);
    }
    FAIL() << "no row " << e.label;
}

const model::DesignObject& at(const Train& t, model::ObjectId id) {
    return t.doc.objects.at(id);
}

std::vector<EditCase> editCases() {
    using T = const Train&;
    using Id = model::ObjectId;
    namespace X = views::texts;
    const std::string sx(X::kSunTeeth), px(X::kPlanetTeeth), rx(X::kRingTeeth);
    return {
        {"sun teeth carry the ring", "planetary", kNothing, kObject, sx, typed(15),
         [](T, T a, Id id) {
             EXPECT_EQ(at(a, id).sunN, 15);
             EXPECT_EQ(at(a, id).ringN, 15 + 2 * at(a, id).planetN);
         }},
        {"planet teeth carry the ring", "planetary", kNothing, kObject, px, typed(10),
         [](T b, T a, Id id) {
             EXPECT_EQ(at(a, id).planetN, 10);
             EXPECT_EQ(at(a, id).ringN, at(b, id).sunN + 20);
         }},
        {"ring teeth carry the sun", "planetary", kNothing, kObject, rx, typed(40),
         [](T, T a, Id id) {
             EXPECT_EQ(at(a, id).ringN, 40);
             EXPECT_EQ(at(a, id).sunN, 40 - 2 * at(a, id).planetN);
         }},
        {"a ring that leaves the sun under 4 teeth changes nothing", "planetary", kNothing, kObject,
         rx, typed(20), [](T b, T a, Id id) { EXPECT_EQ(at(a, id), at(b, id)); }},
        {"Enter on the pitch diameter changes the teeth", "gear", kNothing, kObject,
         std::string(X::kPitchDiameter), typed(40),
         [](T b, T a, Id id) {
             EXPECT_EQ(at(a, id).N, 20);
             EXPECT_EQ(at(a, id).module, at(b, id).module);
         }},
        {"Shift+Enter on the pitch diameter changes the mesh group's module", "gear", kNothing,
         kObject, std::string(X::kPitchDiameter), typed(45, true),
         [](T b, T a, Id id) {
             EXPECT_EQ(at(a, id).N, at(b, id).N);
             const double m = 45.0 / at(b, id).N;
             EXPECT_NEAR(at(a, id).module, m, 1e-12);
             EXPECT_NEAR(at(a, a.doc.rootId).module, m, 1e-12);  // the driver it meshes with
         }},
        {"Shift+Enter on the teeth keeps the pitch diameter", "gear", kNothing, kObject,
         std::string(X::kTeeth), typed(30, true),
         [](T b, T a, Id id) {
             EXPECT_EQ(at(a, id).N, 30);
             EXPECT_NEAR(at(a, id).module * 30, at(b, id).module * at(b, id).N, 1e-9);
         }},
        {"an internal gear's teeth are clamped above its pinion's", "internal", kNothing, kObject,
         std::string(X::kTeeth), typed(10), [](T, T a, Id id) { EXPECT_EQ(at(a, id).N, 16); }},
        {"the module goes to the whole mesh group", "gear", kNothing, kObject,
         std::string(X::kModule), typed(3),
         [](T, T a, Id id) {
             EXPECT_EQ(at(a, id).module, 3);
             EXPECT_EQ(at(a, a.doc.rootId).module, 3);
         }},
        {"the pressure angle goes to the whole mesh group", "rack", kNothing, kObject,
         std::string(X::kPressureAngle), typed(25 * kDeg),
         [](T, T a, Id id) {
             EXPECT_NEAR(at(a, id).pressureAngle, 25 * kDeg, 1e-12);
             EXPECT_NEAR(at(a, a.doc.rootId).pressureAngle, 25 * kDeg, 1e-12);
         }},
        {"No undercut gives the least shift", "gear", [](model::DesignObject& o) { o.N = 10; },
         kObject, std::string(X::kShift), pressed("No undercut"),
         // 1 − 10·sin²20° / 2 = 0.41518…, to 3 decimals.
         [](T, T a, Id id) { EXPECT_DOUBLE_EQ(at(a, id).shift, 0.415); }},
        {"Auto unsets the end margin", "rack", [](model::DesignObject& o) { o.endMargin = 12; },
         kObject, std::string(X::kEndMargin), pressed("Auto"),
         [](T, T a, Id id) { EXPECT_FALSE(at(a, id).endMargin); }},
        {"Swap wheels reverses the wheels", "chain",
         [](model::DesignObject& o) { o.wheels[0].N = 25; }, kObject, "", pressed("Swap wheels"),
         [](T b, T a, Id id) {
             EXPECT_EQ(at(a, id).wheels[0], at(b, id).wheels[1]);
             EXPECT_EQ(at(a, id).wheels[1], at(b, id).wheels[0]);
         }},
        {"a role goes through the role rules", "planetary", kNothing, kObject,
         "Planet Carrier:", picked("fixed"),
         [](T b, T a, Id id) {
             EXPECT_EQ(at(a, id).roles.carrier, tw::model::Role::Fixed);
             // The ring gave up "fixed": one fixed member and one output remain.
             const model::Roles& r = at(a, id).roles;
             EXPECT_EQ(r.ring, at(b, id).roles.carrier);
         }},
        {"a new hole type keeps the diameter", "gear", [](model::DesignObject& o) { o.hole.d = 8; },
         kHoles, "Type:", picked("keyway"),
         [](T, T a, Id id) {
             EXPECT_EQ(at(a, id).hole.type, model::BoreType::Keyway);
             EXPECT_EQ(at(a, id).hole.d, 8);
         }},
        {"a new hole type without a diameter takes 5", "gear",
         [](model::DesignObject& o) {
             o.hole = model::Bore();
             o.hole.type = model::BoreType::None;
         },
         kHoles, "Type:", picked("hex"),
         [](T, T a, Id id) {
             EXPECT_EQ(at(a, id).hole.type, model::BoreType::Hex);
             EXPECT_EQ(at(a, id).hole.d, 5);
         }},
        {"0 screw holes removes them", "gear",
         [](model::DesignObject& o) { o.screws = screws(4, 7, 2); }, kHoles,
         std::string(X::kHoleCount), typed(0),
         [](T, T a, Id id) { EXPECT_EQ(at(a, id).screws.count, 0); }},
        {"the tooth form spreads over the mesh group", "gear", kNothing, k3d,
         std::string(X::kToothForm), picked("helical"),
         [](T, T a, Id id) {
             EXPECT_EQ(at(a, id).helix.form, model::HelixForm::Helical);
             EXPECT_EQ(at(a, a.doc.rootId).helix.form, model::HelixForm::Helical);
             EXPECT_NE(at(a, id).helix.hand,
                       at(a, a.doc.rootId).helix.hand);  // hands alternate over the mesh
         }},
        {"a hub side fills in its diameter and width", "chain", kNothing, k3d, std::string(X::kHub),
         picked("both"),
         [](T b, T a, Id id) {
             const model::Hub& h = at(a, id).wheels[0].hub;
             const auto& g = b.geo.objects.at(id);
             EXPECT_EQ(h.side, model::HubSide::Both);
             const double r = std::min(
                 g.hubLimits[0].rMax, std::max(g.hubLimits[0].rMin + 2, 1.8 * g.hubLimits[0].rMin));
             EXPECT_LE(std::fabs(h.d - 2 * r), 0.25 + 1e-9);
             EXPECT_EQ(std::fmod(h.d * 2, 1.0), 0.0);  // to 0.5 mm
             EXPECT_GT(h.w, g.body);
         }},
    };
}

}  // namespace

TEST(ObjectRows, EditsLeaveTheDocumentAsTheRowsSay) {
    for (const EditCase& e : editCases()) {
        SCOPED_TRACE(e.name);
        Train before;
        e.setup(before.obj(e.type));
        before.relayout();
        // Built and set up a second time so the two share no state; equal construction order also
        // makes the id taken from before valid in after.
        Train after;
        e.setup(after.obj(e.type));
        after.relayout();
        apply(after, e);
        e.check(before, after, before.ids.at(e.type));
    }
}

// Placement on the default 15-tooth gear of module 2: root radius 2·(7.5 − 1.25) = 12.5, a 5 mm
// bore. Margin g = max(0.8, 0.4·2) = 0.8; outer = 12.5 − 1.6 − 0.8 = 10.1; inner = 2.5 + 0.8 = 3.3;
// band 6.8, radius 3.3 + 3.4 = 6.7, diameter min(3, 6.12) = 3.
TEST(ObjectRows, ProposedScrewPlacement) {
    const views::ScrewPlacement p = views::proposeScrews(2, 12.5, 2.5);
    EXPECT_NEAR(p.outer, 10.1, 1e-12);
    EXPECT_NEAR(p.inner, 3.3, 1e-12);
    EXPECT_NEAR(p.band, 6.8, 1e-12);
    EXPECT_NEAR(p.r, 6.7, 1e-12);
    EXPECT_NEAR(p.d, 3, 1e-12);
    // Module 5: g = 2; a narrow band gives holes of 0.9 × band; no band gives none.
    const views::ScrewPlacement narrow = views::proposeScrews(5, 14, 4);
    // Here the outer edge is 14 − 4 − 2 = 8 and the inner 4 + 2 = 6, leaving a band of 2. Nine
    // tenths of it is 1.8, below the cap of 3 that decided the first example.
    EXPECT_NEAR(narrow.band, (14 - 4 - 2) - (4 + 2), 1e-12);
    EXPECT_NEAR(narrow.d, 0.9 * 2, 1e-12);
    // The edges cross in this case: 3 − 1.6 − 0.8 = 0.6 lies inside 2.5 + 0.8 = 3.3. The band is
    // reported as 0 rather than as a negative width.
    EXPECT_EQ(views::proposeScrews(2, 3, 2.5).band, 0);
    EXPECT_EQ(views::proposeScrews(2, 3, 2.5).d, 0);

    // Through the layout: the gear's proposal comes from its own root circle and bore, and
    // raising the count from 0 puts the holes there; the geometry then keeps them.
    Train t;
    const model::ObjectId id = t.ids.at("gear");
    const auto& g = t.geo.objects.at(id);
    const auto q = views::screwPlacement(t.obj("gear"), g, "screws");
    ASSERT_TRUE(q);
    EXPECT_NEAR(q->outer, g.gear->rf - 1.6 - 0.8, 1e-12);
    EXPECT_NEAR(q->inner, g.holes[0]->centre + 0.8, 1e-12);
    // Starts from no holes with a radius of 0, which would be useless if kept. Raising the count
    // from 0 must therefore replace it with the proposal.
    model::Screws s = screws(0, 0, 3);
    views::setScrewCount(s, 4, *q);
    EXPECT_EQ(s.count, 4);
    EXPECT_DOUBLE_EQ(s.r, q->r);
    EXPECT_DOUBLE_EQ(s.d, q->d);
    t.obj("gear").screws = s;
    t.relayout();
    // Nothing in the dropped list means that the layout accepted the proposed holes, so the
    // proposal and the geometry's own fit test agree.
    EXPECT_TRUE(t.geo.objects.at(id).holes[0]->dropped.empty());
    // A ring that still fits stays where it is; a smaller proposal shrinks the holes.
    model::Screws kept = screws(4, q->inner + 1, 1.5);
    views::setScrewCount(kept, 6, *q);
    EXPECT_DOUBLE_EQ(kept.r, q->inner + 1);
    EXPECT_DOUBLE_EQ(kept.d, 1.5);
    // The rim of an internal gear: between its root circle + 0.8·m and its outer circle.
    const model::ObjectId ring = t.ids.at("internal");
    const auto& rg = t.geo.objects.at(ring);
    const auto rq = views::screwPlacement(t.obj("internal"), rg, "screws");
    ASSERT_TRUE(rq);
    // The rim's material starts outside the tooth roots, so the clearance of 0.8 × 2 = 1.6 and the
    // margin of 0.8 are added at the inner edge. The same 2.4 is taken off at the outer edge.
    EXPECT_NEAR(rq->inner, rg.ring->rf + 1.6 + 0.8, 1e-12);
    EXPECT_NEAR(rq->outer, rg.ring->rOut - 1.6 - 0.8, 1e-12);
}

TEST(ObjectRows, ScrewsThatDoNotFitShowTheWarning) {
    Train t;
    const model::ObjectId id = t.ids.at("gear");
    t.obj("gear").screws = screws(6, 10, 3);  // 10 + 1.5 reaches past rf − 0.8·m = 10.9
    t.relayout();
    // These rows are kept and asked again after the screws change. The warning stays in the list
    // and only its visible function decides whether it shows.
    const auto rows = views::holeSectionRows(t.doc, t.geo, id);
    const auto warning = std::find_if(rows.begin(), rows.end(), [](const RowPlan& r) {
        return r.kind == RowKind::Warning && r.label == views::texts::kScrewsDontFit;
    });
    // Stops the test before the end iterator would be dereferenced when the warning row is absent.
    ASSERT_NE(warning, rows.end());
    EXPECT_TRUE(warning->visible(t.ctx(id)));
    // Now 7 + 1 = 8 stays within 10.9. The relayout is needed before asking again, because the
    // context hands the row the laid-out geometry as well as the document.
    t.obj("gear").screws = screws(6, 7, 2);
    t.relayout();
    EXPECT_FALSE(warning->visible(t.ctx(id)));
}
