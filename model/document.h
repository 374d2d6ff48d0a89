// The design document: settings, drives and the tree of design objects, as
// plain records that map one to one onto their JSON form. Every record keeps
// the keys it does not know in `extra` and writes them back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_text.h"
#include "model/result.h"
#include "model/words.h"

namespace tw::model {

using ObjectId = std::int64_t;

inline constexpr double kPi = std::numbers::pi;

struct Settings {
    UnitSystem unitSystem = UnitSystem::Metric;
    double scale = 4;
    double curveTolerance = 0.002;
    Theme theme = Theme::Blueprint;
    Visibility visibility = Visibility::All;
    bool grid = true;
    bool guides = true;
    bool labels = true;
    bool centerMarks = true;
    bool curveTypes = false;
    bool bezierNodes = false;
    bool lineOfAction = false;
    bool lostMotion = true;
    Projection projection = Projection::Axonometric;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const Settings&, const Settings&) = default;
};

struct DriveTarget {
    ObjectId objectId = 1;
    std::optional<std::string> member;  // "sun", "carrier", "ring" or none
    JsonIn extra;                       // keys we do not know, written back as they came
    friend bool operator==(const DriveTarget&, const DriveTarget&) = default;
};

struct DriveLoad {
    LoadMode mode = LoadMode::Torque;
    double value = 1;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const DriveLoad&, const DriveLoad&) = default;
};

struct Drive {
    std::int64_t id = 1;
    DriveTarget target;
    double rpm = 6;
    DriveLoad load;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const Drive&, const Drive&) = default;
};

struct SavedView {
    std::string mode = "2d";
    std::array<double, 2> c{0, 0};  // v2.c: centre of the visible world, mm
    double k = 0.25;                // v2.k: mm per screen pixel
    struct View3 {
        std::array<double, 3> t{0, 0, 0};
        double y = 0, p = 0, d = 0;
        friend bool operator==(const View3&, const View3&) = default;
    };
    std::optional<View3> v3;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const SavedView&, const SavedView&) = default;
};

struct Helix {
    HelixForm form = HelixForm::Spur;
    double angle = 20 * kPi / 180;
    Hand hand = Hand::Right;
    std::optional<double> gap;  // groove of the form "double"; none = automatic
    JsonIn extra;               // keys we do not know, written back as they came
    friend bool operator==(const Helix&, const Helix&) = default;
};

struct Screws {
    int count = 0;
    double r = 0;
    double d = 3;
    double angle = 0;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const Screws&, const Screws&) = default;
};

struct Hub {
    HubSide side = HubSide::None;
    double d = 0;
    double w = 0;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const Hub&, const Hub&) = default;
};

struct KeySize {
    double b = 0;
    double t2 = 0;
    friend bool operator==(const KeySize&, const KeySize&) = default;
};

/// A centre bore; each type uses some of the fields, absent ones take the
/// defaults of boreDefaults-style accessors at the consumer.
struct Bore {
    BoreType type = BoreType::Round;
    std::optional<double> d;
    std::optional<double> flat;
    std::optional<double> af;
    bool keyAuto = false;        // `key` written as "auto"
    std::optional<KeySize> key;  // explicit key size; none = from the table
    std::optional<std::string> size;
    std::optional<int> count;
    std::optional<double> bcd;
    std::optional<double> bore;
    std::optional<double> clearance;
    std::optional<double> angle;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const Bore&, const Bore&) = default;
};

struct Wheel {
    int N = 18;
    double D = 30;  // flat-belt pulley diameter (belt wheels only)
    Bore hole;
    Screws screws;
    Hub hub;       // chain wheels only
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const Wheel&, const Wheel&) = default;
};

struct Roles {
    Role sun = Role::Input;
    Role carrier = Role::Output;
    Role ring = Role::Fixed;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const Roles&, const Roles&) = default;
};

/// One design object. The record holds the fields of every type; only those of
/// its `type` are read and written.
struct DesignObject {
    ObjectId id = 0;
    ObjectType type = ObjectType::Gear;
    std::string name;
    std::optional<ObjectId> parentId;
    std::optional<Connection> connection;  // none on the root
    double angle = 0;
    std::optional<double> loadShare;
    double x = 0;
    double y = 0;

    // gear, internal (module, pressureAngle, thickness, helix shared with others)
    int N = 15;
    double module = 2;
    double pressureAngle = 20 * kPi / 180;
    double shift = 0;
    double backlash = 0;
    double rim = 6;
    double thickness = 6;
    Bore hole;
    Screws screws;
    Helix helix;

    // rack
    int teeth = 16;
    double bodyHeight = 6;
    RackEnds display = RackEnds::Fade;  // how its ends are drawn
    std::optional<double> endMargin;

    // planetary
    int sunN = 12, planetN = 9, ringN = 30, planets = 3;
    bool autoShift = true;
    Roles roles;
    Bore sunHole;
    Bore planetHole;
    Screws ringScrews;

    // chain, belt
    std::string chain = "04C";
    std::string belt = "HTD5M";
    std::array<Wheel, 2> wheels;
    double distanceTarget = 70;
    std::optional<double> chamfer;

    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const DesignObject&, const DesignObject&) = default;
};

struct Document {
    int version = 1;
    Settings settings;
    std::vector<Drive> drives;
    std::map<ObjectId, DesignObject> objects;  // ascending id order
    ObjectId rootId = 1;
    ObjectId nextId = 2;
    std::int64_t nextDriveId = 2;
    std::optional<ObjectId> selectedId;
    std::optional<SavedView> view;
    JsonIn extra;  // keys we do not know, written back as they came
    friend bool operator==(const Document&, const Document&) = default;
};

/// The six object types, in the order of the type buttons.
inline constexpr auto kObjectTypes = allOf<ObjectType>();
bool isWheelSet(ObjectType type);     // chain, belt
bool isMeshingType(ObjectType type);  // gear, internal, rack

/// A new object of `type` with every field at its default.
DesignObject createObject(ObjectType type, ObjectId id);
/// One 15-tooth spur gear at the origin, driven at 6 rpm.
Document defaultDocument();
/// Completes, migrates and checks a value read from outside.
Result<Document> normalizeDocument(const JsonIn& value);
/// Brings the drive list into its shape: drive 1 on the root, then one drive
/// per planetary member whose role is "input2".
void normalizeDrives(Document& doc);
/// The eleven view settings: saved with the document, but changing one is not an edit.
inline constexpr std::array<std::string_view, 11> kViewSettings = {
    "theme",      "visibility",  "grid",         "guides",     "labels",    "centerMarks",
    "curveTypes", "bezierNodes", "lineOfAction", "lostMotion", "projection"};
/// Whether a settings key is one of the view settings.
bool isViewSetting(std::string_view key);
/// Copies the eleven view settings from `source` into `target`.
void copyViewSettings(Document& target, const Document& source);
/// The objects whose parent is `id`, in ascending id order.
std::vector<ObjectId> childrenOf(const Document& doc, ObjectId id);
/// Children of every object at once, for walks over the whole tree.
std::map<ObjectId, std::vector<ObjectId>> childIndex(const Document& doc);

/// The JSON form of a document, keys in the order of a new document.
Json toJson(const Document& doc);
Json toJson(const DesignObject& obj);
/// Document text in the file layout (with a final newline) or the compact layout.
std::string documentText(const Document& doc, JsonLayout layout = JsonLayout::File);
/// Parses and normalises document text; the error says what and where.
Result<Document> readDocument(std::string_view text);

// Derived values.
std::string_view displayName(ObjectType type);
std::string teethTag(const DesignObject& obj);

struct Transverse {
    double m = 0;      // transverse module
    double alpha = 0;  // transverse pressure angle
    double x = 0;      // transverse shift
    double beta = 0;   // helix angle used (0 for spur)
};
Transverse transverse(const DesignObject& obj);
double grooveWidth(const DesignObject& obj);
/// The hand of a planetary member ("sun", "planet", "ring").
Hand memberHand(const DesignObject& obj, std::string_view member);

}  // namespace tw::model
