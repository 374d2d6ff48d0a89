// The rows of the selected object's sections, described without the toolkit:
// its own properties, its holes and shaft joints, and its 3D properties. Each
// row names its widget, label, limits, drag range, steps, buttons and the edit
// key it commits under, and reads and writes the document through functions
// that take the object's id, so one set of rows serves every object of the
// same shape. The panel turns them into widgets; tests read them directly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mechanics/kinematics.h"
#include "mechanics/layout.h"
#include "model/document.h"
#include "views/field.h"

namespace tw::views {

/// What the rows read: the document and what was worked out from it, for one object.
struct RowContext {
    const model::Document* doc = nullptr;
    const mechanics::Geo* geo = nullptr;
    const mechanics::Kin* kin = nullptr;
    model::ObjectId id = 0;

    const model::DesignObject* object() const;
    const mechanics::ObjectGeometry* geometry() const;
    mechanics::UnitContext units() const;
};

enum class RowKind { Number, Choice, List, Tick, Text, Button, Note, Warning, SubHeading };

struct RowChoice {
    std::string value;
    std::string caption;
    std::string tooltip;
};

/// A change of the document for the object of the context; the context holds
/// the state before the change (the document being changed may be a copy).
using ObjectEdit = std::function<void(model::Document&, const RowContext&)>;
using NumberSetter = std::function<void(model::Document&, const RowContext&, double, FieldFlags)>;
using WordSetter = std::function<void(model::Document&, const RowContext&, const std::string&)>;

/// A button beside a row ("Auto", "No undercut") or a button row ("Swap wheels").
struct RowButton {
    std::string text;
    std::string tooltip;
    std::string key;  // edit key, "{id}" standing for the object's id
    ObjectEdit apply;
};

struct RowPlan {
    RowKind kind = RowKind::Note;
    std::string label;  // the row label; a note's or heading's text when `text` is unset
    std::string key;    // edit key, "{id}" standing for the object's id; empty for notes
    std::string tooltip;

    // Number rows.
    mechanics::Quantity quantity = mechanics::Quantity::Plain;
    bool integer = false;
    int decimals = 4;
    std::optional<FieldView> view;
    std::function<double(const RowContext&)> min, max;
    std::function<std::optional<DragRange>(const RowContext&)> drag;
    std::function<double(double value, int dir, bool shift, const RowContext&)> step;
    std::function<std::string(const RowContext&)> suffix;

    // Choice and list rows.
    std::vector<RowChoice> choices;

    // Values: numbers (tick boxes as 0 or 1) or words.
    std::function<double(const RowContext&)> number;
    std::function<std::string(const RowContext&)> word;
    NumberSetter setNumber;
    WordSetter setWord;
    /// Choices refused at the moment, with the reason.
    std::function<std::optional<std::string>(const RowContext&, const std::string&)> disabled;

    std::vector<RowButton> buttons;  // a button row's own button is buttons[0]

    // Notes whose text follows the document, and rows shown only at times.
    std::function<std::string(const RowContext&)> text;
    std::function<bool(const RowContext&)> visible;
};

/// "{type name} properties": the rows of the object's own properties.
std::vector<RowPlan> objectSectionRows(const model::Document& doc, const mechanics::Geo& geo,
                                       model::ObjectId id);
/// "Holes & shaft joints": empty for racks (the section is then hidden).
std::vector<RowPlan> holeSectionRows(const model::Document& doc, const mechanics::Geo& geo,
                                     model::ObjectId id);
/// "{type name} 3D properties".
std::vector<RowPlan> threeDSectionRows(const model::Document& doc, const mechanics::Geo& geo,
                                       model::ObjectId id);

/// A row's edit key for object `id`.
std::string editKey(std::string_view key, model::ObjectId id);
/// What decides the widgets of a list of rows: kinds, labels, keys and choices.
/// Two lists with the same shape can share widgets, values read again.
std::string rowsShape(const std::vector<RowPlan>& rows);

/// Where new screw holes go: between the inner and the outer limit, in the middle of the free band.
struct ScrewPlacement {
    double inner = 0, outer = 0, band = 0;
    double r = 0, d = 0;
};
/// m: the module or its equivalent; bound: the radius the holes stay inside;
/// floor: the centre hole's radius, or for rims the root circle + 0.8·m.
ScrewPlacement proposeScrews(double m, double bound, double floor);
/// The placement for one of an object's screw-hole editors ("screws", "ringScrews", "wheel0",
/// "wheel1").
std::optional<ScrewPlacement> screwPlacement(const model::DesignObject& o,
                                             const mechanics::ObjectGeometry& g,
                                             std::string_view which);
/// A new screw count, moving the ring to the proposed place when it no longer fits.
void setScrewCount(model::Screws& s, int count, const ScrewPlacement& p);

/// Changes a hole's type as the editor does: `d` is kept, or set to 5 when there is none.
void setHoleType(model::Bore& hole, model::BoreType type);

/// Sets a chain wheel's hub side, filling in a diameter and a width when they are missing.
void setHubSide(model::Hub& hub, model::HubSide side, double rMin, double rMax, double body,
                double defaultWidth);
/// The hub width a chain offers when a hub is first asked for.
double defaultHubWidth(const geometry::ChainRow& row, double body);

}  // namespace tw::views
