// The controller on the 100-object reference design: one edit with its whole
// refresh (history snapshot, layout through the cache, placement, motion and
// loads; no drawing), the same edit merged into a run, an undo with its redo,
// and a frame step. The fingerprint and the share code of the same design are
// measured in share_bench.cpp.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "../tests/design_fixtures.h"
#include "app/clock.h"
#include "app/controller.h"
#include "model/document.h"

namespace {

using namespace tw;

const model::Document& mixed100() {
    static const model::Document doc = testing::loadDesign("mixed-100.tw");
    return doc;
}

// A gear of the design that is not the root, so an edit re-lays one subtree.
model::ObjectId someGear(const model::Document& doc) {
    for (const auto& [id, o] : doc.objects)
        if (o.type == model::ObjectType::Gear && id != doc.rootId && o.N > 12 && o.N < 60)
            return id;
    throw std::runtime_error("mixed-100.tw has no gear to edit");
}

// A window that takes what it is given, so the frame step builds its heads-up lines.
struct QuietWindow : app::AppWindow {
    std::size_t hudLines = 0;
    void setViewFlags(const model::ViewFlags&) override {}
    void setManualTheme(std::string_view) override {}
    void showViewMode(bool, bool) override {}
    void setStopped(bool) override {}
    void setHud(const mechanics::HudLines& hud) override { hudLines += hud.lines.size(); }
    void reveal() override {}
    void showMessage(std::string_view, std::string_view) override {}
};

struct Running {
    app::ManualClock clock;
    QuietWindow window;
    app::Controller controller{clock, {nullptr, nullptr, nullptr, &window}, nullptr};
    Running() {
        controller.replaceDocument(mixed100(), {.resetHistory = true});
        controller.start();
    }
};

// Each edit changes one gear's tooth count, so its outline and its meshes are
// rebuilt and the rest comes from the cache, as when a user edits one field.
void editBench(benchmark::State& state, bool merged) {
    Running r;
    const model::ObjectId id = someGear(r.controller.document());
    const int n = r.controller.document().objects.at(id).N;
    bool up = false;
    for (auto _ : state) {
        const int next = (up = !up) ? n + 1 : n;
        r.controller.edit(merged ? std::optional<std::string_view>("f:N") : std::nullopt,
                          [id, next](model::Document& d) { d.objects.at(id).N = next; });
    }
}

void BM_EditAndRefresh(benchmark::State& state) {
    editBench(state, false);
}
BENCHMARK(BM_EditAndRefresh)->Unit(benchmark::kMicrosecond);

void BM_EditMergedAndRefresh(benchmark::State& state) {
    editBench(state, true);
}
BENCHMARK(BM_EditMergedAndRefresh)->Unit(benchmark::kMicrosecond);

// The refresh alone, nothing changed: the floor under every edit.
void BM_Refresh(benchmark::State& state) {
    Running r;
    for (auto _ : state) r.controller.refresh();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo(benchmark::State& state) {
    Running r;
    const model::ObjectId id = someGear(r.controller.document());
    r.controller.edit(std::nullopt, [id](model::Document& d) { d.objects.at(id).N += 1; });
    for (auto _ : state) {
        r.controller.undo();
        r.controller.redo();
    }
}
BENCHMARK(BM_UndoRedo)->Unit(benchmark::kMicrosecond);

void BM_FrameStep(benchmark::State& state) {
    Running r;
    double t = 0;
    for (auto _ : state) r.controller.frame(t += 1000.0 / 60);
    benchmark::DoNotOptimize(r.window.hudLines);
}
BENCHMARK(BM_FrameStep)->Unit(benchmark::kMicrosecond);

}  // namespace
