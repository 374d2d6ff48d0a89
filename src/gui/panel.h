// The properties panel: the column on the left of the stage with the title,
// the animation and its drives, the object list and its buttons, the type
// buttons, the sections of the selected object and the document row; plus the
// stage tools and the info box, which the window lays over the stage. Every
// change goes to the controller as an edit with its key; the controller calls
// `render` after every change, and the panel rebuilds its sections only when
// the rebuild key changed, else it refreshes the values in place.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/listbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/togglebutton.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/frontend.h"
#include "app/store.h"
#include "src/gui/widgets.h"
#include "views/object_rows.h"

namespace tw::gui {

/// Panel width, px.
inline constexpr int kPanelWidth = 368;

/// A titled group of rows, emptied and filled again when the panel rebuilds it.
class Section : public Gtk::Box {
  public:
    Section();
    void setTitle(const std::string& title);
    template <typename W>
    W& add(std::unique_ptr<W> w) {
        W& ref = *w;
        body_.pack_start(ref, Gtk::PACK_SHRINK);
        if (auto* u = dynamic_cast<Updatable*>(&ref)) updaters_.push_back(u);
        rows_.push_back(std::move(w));
        return ref;
    }
    /// Refreshes a widget that sits inside one of the rows.
    void addUpdater(Updatable* u) { updaters_.push_back(u); }
    /// Takes every row out; they go to `graveyard`, which outlives the signal that caused this.
    void clear(std::vector<std::unique_ptr<Gtk::Widget>>& graveyard);
    void update();
    bool empty() const { return rows_.empty(); }
    /// The numeric field of a row label, if the section has one.
    NumberField* field(std::string_view label);
    /// Shows rows kept elsewhere in place of the ones shown before (none: nothing).
    void showBody(Gtk::Widget* body);
    /// Puts a body in, hidden, to be shown later.
    void keepBody(Gtk::Widget& body);
    /// Takes out a body shown before, so that it may be destroyed.
    void dropBody(Gtk::Widget& body);

  private:
    Gtk::Widget* shownBody_ = nullptr;
    Gtk::Label title_;
    Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 4};
    std::vector<std::unique_ptr<Gtk::Widget>> rows_;
    std::vector<Updatable*> updaters_;
};

class PropertiesPanel : public Gtk::Box, public app::Panel {
  public:
    explicit PropertiesPanel(app::KeyValueStore* store);
    ~PropertiesPanel() override;

    /// Builds the rows that live for the whole run; the controller must exist by now.
    void attach(app::Controller& controller);

    void render(bool force) override;
    void update();

    void toggleInfo(std::optional<bool> on = std::nullopt);
    /// Runs after the info box was shown or hidden, however that was asked for.
    std::function<void()> infoChanged;
    void toggleHelp(std::optional<bool> on = std::nullopt);
    /// Whether the embedded manual is showing.
    bool helpOpen() const { return helpShown_; }
    /// The window became wide enough for the manual sheet, or too narrow: the
    /// sheet comes back or hides as the remembered wish says.
    void setManualRoom(bool room);
    /// Shows (true) or hides the manual sheet; `ownWindow` (Shift held, or a
    /// narrow window) asks for the manual window instead. Answers whether the
    /// sheet now shows.
    std::function<bool(bool show, bool ownWindow)> showManual;
    bool infoShown() const { return infoOn_; }
    /// Selects the theme's colours ("light", "blueprint", "dark").
    void setTheme(const std::string& theme);

    /// The row of stage tools and the info box, which the window places over the stage.
    Gtk::Widget& stageTools() { return tools_; }
    Gtk::Widget& infoBox() { return info_; }

    /// Zoom modes of the stage: "all", "selection", "connection", "100%".
    std::function<void(const std::string&)> zoom;

    const std::string& lastRebuildKey() const { return key_; }
    /// The numeric field with this row label in any section, for measuring and tools.
    NumberField* field(std::string_view label);
    /// Lets go of every kept set of rows, as if no object had been selected
    /// yet, for measuring a first selection.
    void forgetKeptRows();
    /// Makes at once what the idle time after a change would make ahead: the
    /// rows of the first object of each type in the document, for measuring.
    void prepareRowsNow();
    /// Whether idle time makes those rows by itself (on unless a measurement turns it off).
    void setPrepareAhead(bool on);

  private:
    app::Controller& c() { return *controller_; }
    const model::DesignObject* selected() const;
    /// An edit of the selected object under "f:{id}:{property}".
    void editSelected(const std::string& property,
                      std::function<void(model::Document&, model::ObjectId)> change);

    void buildTitle();
    void buildHead();
    void buildObjects();
    void buildTools();
    void buildInfo();
    void buildDocument();
    void rebuildDrives();
    void rebuildConnection();
    void updateConnection();
    /// When a connection row shows: for the selected object and its parent's type.
    // The object and its parent's type (none for the root).
    using ConnectionWhen =
        std::function<bool(const model::DesignObject&, std::optional<model::ObjectType>)>;
    std::vector<std::pair<Gtk::Widget*, ConnectionWhen>> connectionRows_;
    /// The rows of the object, holes and 3D sections. Each set of widgets is
    /// kept by the shape of its rows: selecting an object whose rows have a
    /// shape seen before shows those widgets again, reading the new object.
    struct RowSet {
        std::vector<views::RowPlan> plans;
        Gtk::Box box{Gtk::ORIENTATION_VERTICAL, 4};
        std::vector<std::unique_ptr<Gtk::Widget>> widgets;  // after `box`: they leave it first
        std::vector<Updatable*> updaters;
        std::vector<std::pair<std::size_t, NoteLabel*>> labels;   // notes that follow the document
        std::vector<std::pair<std::size_t, Gtk::Widget*>> shown;  // rows shown only at times
        std::uint64_t used = 0;
    };
    struct BoundRows {
        std::map<std::string, std::unique_ptr<RowSet>> sets;  // by shape
        RowSet* current = nullptr;
        std::uint64_t clock = 0;
    };
    /// The kept set for these rows, made (hidden) when there is none.
    RowSet& rowSet(Section& section, BoundRows& bound, std::vector<views::RowPlan> plans);
    void placeRows(Section& section, BoundRows& bound, std::vector<views::RowPlan> plans);
    /// Makes one set of rows that the document's objects will ask for, and has
    /// GTK work out its style and sizes while it is hidden; false when none is missing.
    bool prepareOneSet();
    void schedulePrepare();
    void updateRows(BoundRows& bound);
    /// Drops every kept set (a forced rebuild).
    void forgetRows(Section& section, BoundRows& bound);
    std::unique_ptr<Gtk::Widget> rowWidget(RowSet& set, std::size_t index);
    /// What the rows read: the document, its layout and motion, and the selected object.
    views::RowContext rowContext() const;
    void editRow(const std::string& key, const views::ObjectEdit& change);
    void rebuildObject();
    /// What decides the drive blocks' and the connection rows' widgets.
    std::string driveShape() const;
    std::string connectionShape() const;
    void updateList();
    void updateInfo();
    void updateFades();

    app::KeyValueStore* store_;
    app::Controller* controller_ = nullptr;
    std::string key_;
    std::string driveShape_, connectionShape_;
    BoundRows objectRows_, holeRows_, threeDRows_;
    Gtk::Label* parentName_ = nullptr;
    std::vector<std::unique_ptr<Gtk::Widget>> graveyard_;
    std::vector<std::unique_ptr<RowSet>> setGraveyard_;
    sigc::connection graveyardIdle_;
    sigc::connection prepareTimer_;
    bool prepareAhead_ = true;
    bool drawn_ = false;
    std::optional<model::ObjectId> preparing_;  // the object whose rows are being made ahead

    Gtk::DrawingArea title_;
    Gtk::Overlay scrollOverlay_;
    Gtk::ScrolledWindow scroll_;
    Gtk::DrawingArea fadeTop_, fadeBottom_;
    Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 6};

    // Animation.
    Section animation_;
    Section drives_;
    std::vector<NoteLabel*> driveNotes_;
    // Objects.
    Section objects_;
    Gtk::Button* addNew_ = nullptr;
    Gtk::Button* remove_ = nullptr;
    Gtk::Button* clear_ = nullptr;
    Gtk::ListBox list_;
    std::vector<model::ObjectId> listIds_;
    std::vector<ListLine*> listTexts_;
    std::vector<Gtk::Label*> listMarks_;
    RadioGroup* visibility_ = nullptr;
    RadioGroup* types_ = nullptr;
    // The selected object.
    Section connection_;
    Section object_;
    Section holes_;   // filled by the rows of each type
    Section threeD_;  // filled once the 3D view lands
    Section document_;

    // Over the stage.
    Gtk::Box tools_{Gtk::ORIENTATION_HORIZONTAL, 6};
    RadioGroup* mode_ = nullptr;
    Gtk::Box tools2d_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Box tools3d_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Button* undo_ = nullptr;
    Gtk::Button* redo_ = nullptr;
    Gtk::ToggleButton help_;
    Gtk::ToggleButton infoToggle_;
    std::vector<Updatable*> toolUpdaters_;
    Gtk::Box info_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::ScrolledWindow infoScroll_;
    Gtk::Box infoBody_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::Label infoEmpty_;
    InfoList infoList_;
    Gtk::Label infoWarnings_;

    bool infoOn_ = false;
    bool helpWanted_ = false;
    bool helpShown_ = false;
    bool syncingToggles_ = false;
    std::string theme_ = "blueprint";
};

}  // namespace tw::gui
