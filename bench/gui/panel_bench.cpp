// The properties panel on the 100-object reference design, with GTK and the
// stage's drawing: typing a value into a field of the selected gear up to the
// next drawn frame (commit, edit, refresh, the panel's values, layout of the
// widgets and one frame painted); selecting an object of another type up to
// the next frame, with its sections made for the first time or kept from
// before; selecting one of the same type (values refreshed only); and the
// building of each type's sections alone. Needs a display: run it under
// xvfb-run.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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

// The seconds of work from `start` to the next frame GTK paints in `window`,
// after `change` has run: GTK's frame clock waits for its slot of the
// display's refresh before it paints, and that wait is left out.
double workToFrame(Gtk::Window& window, std::chrono::steady_clock::time_point start,
                   const std::function<void()>& change) {
    using Clock = std::chrono::steady_clock;
    struct Marks {
        bool painted = false;
        Clock::time_point framed, done;
    } marks;
    GdkFrameClock* clock = nullptr;
    gulong before = 0, after = 0;
    const auto watch = [&] {
        if (clock || !window.get_realized()) return;
        clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        before = g_signal_connect_swapped(
            clock, "before-paint", G_CALLBACK(+[](Marks* m) { m->framed = Clock::now(); }), &marks);
        after = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Marks* m) {
                                             m->painted = true;
                                             m->done = Clock::now();
                                         }),
                                         &marks);
    };
    watch();
    // A window shown for the first time has its clock only once realized.
    sigc::connection realized = window.signal_realize().connect(watch, true);
    change();
    watch();
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    std::chrono::duration<double> work{};
    if (marks.painted) {
        work = marks.done - start;
    } else {
        const auto idle = Clock::now();
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
        while (!marks.painted) Gtk::Main::iteration(true);
        work = (idle - start) + (marks.done - marks.framed);
    }
    realized.disconnect();
    g_signal_handler_disconnect(clock, before);
    g_signal_handler_disconnect(clock, after);
    return work.count();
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
        // Each benchmark says what is made ahead; nothing is made behind its back.
        panel.setPrepareAhead(false);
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
    // A click on an object in the list up to the next frame: the sections
    // made or shown again, the values refreshed, the panel laid out and painted
    // by GTK, and the stage painted with its new highlight. GTK's frame clock
    // waits for its slot of the display's refresh before it paints; that wait
    // is left out, so the answer is the seconds of work (callgrind: '*selectToFrame*').
    [[gnu::noinline]] double selectToFrame(model::ObjectId id) {
        std::chrono::duration<double> work{
            workToFrame(window, std::chrono::steady_clock::now(), [&] { controller.select(id); })};
        // The window's stage paints through the desktop program's hook, which
        // this desk leaves out: its frame is painted here, as after a typed value.
        const auto stage = std::chrono::steady_clock::now();
        frame();
        work += std::chrono::steady_clock::now() - stage;
        return work.count();
    }
    // The same without drawing: what building the sections costs (callgrind: '*selectAndLayOut*').
    [[gnu::noinline]] void selectAndLayOut(model::ObjectId id) {
        controller.select(id);
        settle();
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
    // Every section built again from nothing and laid out, the old ones freed
    // (callgrind: '*rebuildSections*').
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

// Clicks come well over a frame apart, and what the frame left for idle time
// (old widgets freed) is done in between.
void waitAsAPersonDoes() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Desk::settle();
}

// Alternates between a gear and a chain set whose sections were made before:
// every selection shows the other kept set, reads its values and lays the panel
// out, up to the next frame.
void BM_SelectOtherTypeKept(benchmark::State& state) {
    Desk& d = desk();
    const model::ObjectId gear = firstOf(d.controller.document(), model::ObjectType::Gear);
    model::ObjectId chain = 0;
    for (const auto& [id, o] : d.controller.document().objects)
        if (o.type == model::ObjectType::Chain) chain = id;
    if (!chain) throw std::runtime_error("mixed-100.tw has no chain set");
    bool toGear = false;
    for (auto _ : state) {
        waitAsAPersonDoes();
        state.SetIterationTime(d.selectToFrame((toGear = !toGear) ? gear : chain));
    }
}
BENCHMARK(BM_SelectOtherTypeKept)->Unit(benchmark::kMillisecond)->UseManualTime();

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

// An object of each type and one of another type to come from. The 100-object
// design has no rack: the rack is the one ending the reduction train, which
// stands in for it meanwhile.
struct TypeCase {
    model::ObjectId id = 0, before = 0;
    bool rack = false;
};

TypeCase typeCase(benchmark::State& state, Desk& d) {
    const model::ObjectType type = model::kObjectTypes[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(model::word(type)));
    TypeCase t;
    t.rack = type == model::ObjectType::Rack;
    if (t.rack)
        d.controller.replaceDocument(design("reduction-rack.tw"),
                                     {.resetHistory = true, .fit = true});
    const model::Document& doc = d.controller.document();
    for (const auto& [oid, o] : doc.objects)
        if (oid != doc.rootId) (o.type == type ? t.id : t.before) = oid;
    if (!t.id || !t.before)
        state.SkipWithError("the design lacks an object of this type or of another");
    return t;
}

void endTypeCase(const TypeCase& t, Desk& d) {
    if (!t.rack) return;
    d.controller.replaceDocument(design("mixed-100.tw"), {.resetHistory = true, .fit = true});
    Desk::settle();
}

// Before each timed step: an object of another type is selected and every kept
// set of rows is let go, so the next selection finds none made for its shape.
// The old widgets are freed here too, as the idle time after a frame does.
void comeFromAnotherType(benchmark::State& state, Desk& d, const TypeCase& t) {
    state.PauseTiming();
    d.controller.select(t.before);
    Desk::settle();
    d.panel.forgetKeptRows();
    Desk::settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Desk::settle();
    state.ResumeTiming();
}

// What a person waits for when the selection moves to an object of a type
// whose rows have not been made yet (the first of its kind since start-up, when
// nothing made them ahead): its sections built, placed and laid out, the panel
// drawn and the stage painted.
void BM_SelectOtherType(benchmark::State& state) {
    Desk& d = desk();
    const TypeCase t = typeCase(state, d);
    if (!t.id || !t.before) return;
    for (auto _ : state) {
        comeFromAnotherType(state, d, t);
        state.SetIterationTime(d.selectToFrame(t.id));
    }
    endTypeCase(t, d);
}
BENCHMARK(BM_SelectOtherType)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same selection once the idle time after the last change has made the
// rows of each type in the document ahead (the first object of each type; the
// one selected here is the last, whose rows may have another shape).
void BM_SelectOtherTypePrepared(benchmark::State& state) {
    Desk& d = desk();
    const TypeCase t = typeCase(state, d);
    if (!t.id || !t.before) return;
    for (auto _ : state) {
        comeFromAnotherType(state, d, t);
        state.PauseTiming();
        d.panel.prepareRowsNow();
        Desk::settle();
        state.ResumeTiming();
        state.SetIterationTime(d.selectToFrame(t.id));
    }
    endTypeCase(t, d);
}
BENCHMARK(BM_SelectOtherTypePrepared)
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The sections of one object of each type built from nothing (its object,
// holes and 3D rows), placed and laid out, without drawing: the part of the
// selection above that grows with the rows.
void BM_BuildSections(benchmark::State& state) {
    Desk& d = desk();
    const TypeCase t = typeCase(state, d);
    if (!t.id || !t.before) return;
    GdkWindow* window = d.window.get_window()->gobj();
    for (auto _ : state) {
        comeFromAnotherType(state, d, t);
        // GTK lays the window out on its frame clock and paints on the same
        // tick; with its updates held the layout still runs but nothing is
        // painted, so drawing the new rows is left to the selection above.
        gdk_window_freeze_updates(window);
        d.selectAndLayOut(t.id);
        state.PauseTiming();
        gdk_window_thaw_updates(window);
        Desk::settle();
        state.ResumeTiming();
    }
    endTypeCase(t, d);
}
BENCHMARK(BM_BuildSections)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A forced render, as on a switch between 2D and 3D: every section made again
// from nothing (the drive blocks and connection rows too) and the old widgets
// freed, without painting.
void BM_RebuildEverySection(benchmark::State& state) {
    Desk& d = desk();
    const TypeCase t = typeCase(state, d);
    if (!t.id || !t.before) return;
    d.controller.select(t.id);
    Desk::settle();
    for (auto _ : state) d.rebuildSections();
    endTypeCase(t, d);
}
BENCHMARK(BM_RebuildEverySection)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's pieces made and shown with the 100-object design, as the
// desktop program opens it, with or without the panel.
struct Opening {
    app::ManualClock clock;
    Gtk::Window window;
    Gtk::Box root{Gtk::ORIENTATION_HORIZONTAL};
    gui::StageArea stage;
    gui::StageView view{stage};
    std::unique_ptr<gui::PropertiesPanel> panel;
    std::unique_ptr<app::Controller> controller;

    Opening(bool withPanel, const model::Document& doc) {
        window.set_default_size(1280, 820);
        if (withPanel) {
            panel = std::make_unique<gui::PropertiesPanel>(nullptr);
            root.pack_start(*panel, Gtk::PACK_SHRINK);
        }
        root.pack_start(stage, Gtk::PACK_EXPAND_WIDGET);
        window.add(root);
        controller = std::make_unique<app::Controller>(
            clock, app::Frontend{&view, nullptr, panel.get(), nullptr}, nullptr);
        if (panel) {
            panel->attach(*controller);
            panel->setPrepareAhead(false);
        }
        controller->replaceDocument(doc, {.resetHistory = true, .fit = true});
        controller->start();
    }
};

// The panel's share of the start-up: the window's pieces made, the design
// read into them and the window shown, up to its first frame painted by GTK,
// with the panel (its sections built for the selected object) and without.
// The stage's own painting goes through the desktop program's hook, left out
// of both, so the difference of the two is the panel's.
void BM_WindowToFirstFrame(benchmark::State& state) {
    const bool withPanel = state.range(0) != 0;
    state.SetLabel(withPanel ? "with panel" : "without panel");
    desk();  // the style sheet installed, as at start-up, and GTK warmed up alike for both
    const model::Document doc = design("mixed-100.tw");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Opening opening(withPanel, doc);
        state.SetIterationTime(
            workToFrame(opening.window, start, [&] { opening.window.show_all(); }));
        opening.window.hide();
        Desk::settle();
    }
}
BENCHMARK(BM_WindowToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    Gtk::Main kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
