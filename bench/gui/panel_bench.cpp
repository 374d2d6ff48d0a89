// The properties panel on the 100-object reference design, with GTK and the
// stage's drawing: typing a value into a field of the selected gear up to the
// next drawn frame (commit, edit, refresh, the panel's values, layout of the
// widgets and one frame painted), selecting an object of another type (the
// sections rebuilt) and refreshing the panel without a rebuild. Needs a
// display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "app/clock.h"
#include "app/controller.h"
#include "model/document.h"
#include "src/gui/panel.h"
#include "src/gui/panel_style.h"
#include "src/gui/stage_area.h"
#include "src/gui/stage_view.h"
#include "views/panel_texts.h"

namespace {

using namespace tw;

model::Document design(const std::string& name) {
    std::ifstream in(TW_DESIGNS_DIR "/" + name);
    auto d = model::readDocument(std::string((std::istreambuf_iterator<char>(in)), {}));
    if (!d) throw std::runtime_error("cannot read " + name);
    return *d;
}

model::ObjectId firstOf(const model::Document& doc, model::ObjectType type,
                        model::ObjectId after = 0) {
    for (const auto& [id, o] : doc.objects)
        if (o.type == type && id != doc.rootId && id > after && o.N > 12 && o.N < 60) return id;
    throw std::runtime_error("mixed-100.tw lacks an object of a needed type");
}

// The window's pieces as the desktop program puts them together, without the window's own start-up.
struct Desk {
    app::ManualClock clock;
    Gtk::Window window;
    Gtk::Box root{Gtk::ORIENTATION_HORIZONTAL};
    gui::StageArea stage;
    gui::StageView view{stage};
    gui::PropertiesPanel panel{nullptr};
    app::Controller controller{clock, {&view, nullptr, &panel, nullptr}, nullptr};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 900, 800);
    cairo_t* cr = cairo_create(surface);

    Desk() {
        gui::installPanelStyle();
        window.set_default_size(1280, 820);
        root.pack_start(panel, Gtk::PACK_SHRINK);
        root.pack_start(stage, Gtk::PACK_EXPAND_WIDGET);
        window.add(root);
        panel.attach(controller);
        window.show_all();
        settle();
        controller.replaceDocument(design("mixed-100.tw"), {.resetHistory = true, .fit = true});
        controller.start();
        settle();
    }
    ~Desk() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Lets GTK lay out and handle what the last change queued.
    static void settle() {
        while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }
    void frame() {
        view.paint(cr, 900, 800);
        cairo_surface_flush(surface);
    }
    // One typed value committed with Enter, up to the next frame painted. Kept
    // out of line so that an instruction count can be taken of it alone
    // (valgrind --tool=callgrind --toggle-collect='*typeAndDraw*').
    [[gnu::noinline]] void typeAndDraw(gui::NumberField& field, int value) {
        field.entry().set_text(std::to_string(value));
        field.commit(false);
        settle();
        frame();
    }
    // Every section built again from nothing and laid out (callgrind: '*rebuildSections*').
    [[gnu::noinline]] void rebuildSections() {
        panel.render(true);
        settle();
    }
};

Desk& desk() {
    static Desk d;
    return d;
}

void BM_TypeTeethToFrame(benchmark::State& state) {
    Desk& d = desk();
    const model::ObjectId gear = firstOf(d.controller.document(), model::ObjectType::Gear);
    d.controller.select(gear);
    Desk::settle();
    gui::NumberField* teeth = d.panel.field(views::texts::kTeeth);
    if (!teeth) throw std::runtime_error("no tooth field for the selected gear");
    const int n = d.controller.document().objects.at(gear).N;
    bool up = false;
    for (auto _ : state) {
        d.typeAndDraw(*teeth, (up = !up) ? n + 1 : n);
        // A person types the next value seconds later: each value is an undo
        // step of its own, and the timers the edit started run in between.
        state.PauseTiming();
        d.clock.advance(2000);
        Desk::settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TypeTeethToFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Alternates between a gear and a chain set: every selection rebuilds the sections.
void BM_SelectOtherType(benchmark::State& state) {
    Desk& d = desk();
    const model::ObjectId gear = firstOf(d.controller.document(), model::ObjectType::Gear);
    model::ObjectId chain = 0;
    for (const auto& [id, o] : d.controller.document().objects)
        if (o.type == model::ObjectType::Chain) chain = id;
    if (!chain) throw std::runtime_error("mixed-100.tw has no chain set");
    bool toGear = false;
    for (auto _ : state) {
        d.controller.select((toGear = !toGear) ? gear : chain);
        Desk::settle();
    }
}
BENCHMARK(BM_SelectOtherType)->Unit(benchmark::kMillisecond)->UseRealTime();

// Alternates between two gears: the rows keep their shape, so only their values are read again.
void BM_SelectSameType(benchmark::State& state) {
    Desk& d = desk();
    const model::ObjectId a = firstOf(d.controller.document(), model::ObjectType::Gear);
    const model::ObjectId b = firstOf(d.controller.document(), model::ObjectType::Gear, a);
    bool toA = false;
    for (auto _ : state) {
        d.controller.select((toA = !toA) ? a : b);
        Desk::settle();
    }
}
BENCHMARK(BM_SelectSameType)->Unit(benchmark::kMillisecond)->UseRealTime();

// The panel's refresh alone, as after a change that keeps the sections: every value shown again.
void BM_RefreshValues(benchmark::State& state) {
    Desk& d = desk();
    d.controller.select(firstOf(d.controller.document(), model::ObjectType::Gear));
    Desk::settle();
    for (auto _ : state) {
        d.panel.render(false);
        Desk::settle();
    }
}
BENCHMARK(BM_RefreshValues)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every section of the selected object built again from nothing (a forced
// render), one object of each type: its widgets made, laid out and the old ones
// freed, without painting the stage. The 100-object design has no rack: the
// rack is the one ending the reduction train, which stands in for it meanwhile.
void BM_BuildSections(benchmark::State& state) {
    Desk& d = desk();
    const model::ObjectType type = model::kObjectTypes[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(model::word(type)));
    const bool rack = type == model::ObjectType::Rack;
    if (rack)
        d.controller.replaceDocument(design("reduction-rack.tw"),
                                     {.resetHistory = true, .fit = true});
    model::ObjectId id = 0;
    for (const auto& [oid, o] : d.controller.document().objects)
        if (o.type == type && oid != d.controller.document().rootId) id = oid;
    if (!id) {
        state.SkipWithError("the design has no object of this type");
        return;
    }
    d.controller.select(id);
    Desk::settle();
    for (auto _ : state) d.rebuildSections();
    if (rack) {
        d.controller.replaceDocument(design("mixed-100.tw"), {.resetHistory = true, .fit = true});
        Desk::settle();
    }
}
BENCHMARK(BM_BuildSections)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first selection of an object of each type, as after start-up: the drive
// and connection rows exist, the object's own sections have never been made.
// Its rows are built, placed and laid out, without painting the stage.
void BM_FirstSelectionOfType(benchmark::State& state) {
    Desk& d = desk();
    const model::ObjectType type = model::kObjectTypes[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(model::word(type)));
    const bool rack = type == model::ObjectType::Rack;
    if (rack)
        d.controller.replaceDocument(design("reduction-rack.tw"),
                                     {.resetHistory = true, .fit = true});
    const model::Document& doc = d.controller.document();
    model::ObjectId id = 0, before = 0;
    for (const auto& [oid, o] : doc.objects)
        if (oid != doc.rootId) (o.type == type ? id : before) = oid;
    if (!id || !before) {
        state.SkipWithError("the design lacks an object of this type or of another");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        d.controller.select(before);
        Desk::settle();
        d.panel.forgetKeptRows();
        Desk::settle();
        state.ResumeTiming();
        d.controller.select(id);
        Desk::settle();
    }
    if (rack) {
        d.controller.replaceDocument(design("mixed-100.tw"), {.resetHistory = true, .fit = true});
        Desk::settle();
    }
}
BENCHMARK(BM_FirstSelectionOfType)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    Gtk::Main kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
