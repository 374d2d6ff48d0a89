// The application controller against a manual clock, recording views and the
// fake shell: the undo history and its merging, view settings outside it, the
// refresh sequence and its listeners, the frame step (its cap and the speed
// easing), drive angles across documents, the autosave and view-class slots,
// start-up, and the file actions run on the real controller.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>

#include "app/controller.h"
#include "app/share_code.h"
#include "app/share_link.h"
#include "fakes.h"
#include "train_fixtures.h"

using namespace tw;
using namespace tw::app;

namespace fs = std::filesystem;

namespace {

using Log = std::vector<std::string>;

struct RecordingView2d : View2d {
    Log& log;
    std::array<double, 3> at{0, 0, 0.25};
    bool restorable = true;
    explicit RecordingView2d(Log& l) : log(l) {}
    void sync(const SceneState&) override { log.push_back("2d.sync"); }
    void step(double) override { log.push_back("2d.step"); }
    void frame(const SceneState&) override { log.push_back("2d.frame"); }
    void setUnitSystem(bool imperial) override {
        log.push_back(imperial ? "units.imperial" : "units.metric");
    }
    std::array<double, 3> pose() const override { return at; }
    bool restore(double cx, double cy, double k) override {
        log.push_back("2d.restore");
        if (!restorable || !(k > 0)) return false;
        at = {cx, cy, k};
        return true;
    }
    void fitAll(bool) override { log.push_back("2d.fit"); }
};

struct RecordingView3d : View3d {
    Log& log;
    explicit RecordingView3d(Log& l) : log(l) {}
    void sync(const SceneState&) override { log.push_back("3d.sync"); }
    void enter() override { log.push_back("3d.enter"); }
    void frame(double, const SceneState&) override { log.push_back("3d.frame"); }
    model::SavedView::View3 camera() const override { return {{1, 2, 3}, 0.5, 0.25, 400}; }
    void restore(const model::SavedView::View3&) override { log.push_back("3d.restore"); }
};

struct RecordingPanel : Panel {
    Log& log;
    explicit RecordingPanel(Log& l) : log(l) {}
    void render(bool force) override { log.push_back(force ? "panel.force" : "panel"); }
};

struct RecordingWindow : AppWindow {
    Log& log;
    std::string flags;
    std::optional<bool> stopped;
    int huds = 0;
    int reveals = 0;
    explicit RecordingWindow(Log& l) : log(l) {}
    void setViewFlags(const model::ViewFlags& f) override {
        flags = model::viewClassText(f);
        log.push_back("flags");
    }
    void setManualTheme(std::string_view) override { log.push_back("manual"); }
    void showViewMode(bool threeD, bool) override { log.push_back(threeD ? "show.3d" : "show.2d"); }
    void setStopped(bool s) override { stopped = s; }
    void setHud(const mechanics::HudLines&) override { ++huds; }
    void reveal() override { ++reveals; }
    void showMessage(std::string_view title, std::string_view) override {
        log.push_back("message." + std::string(title));
    }
};

// One controller with every part recording into one log, and a store of its own.
class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() {
        dir = fs::temp_directory_path() /
              ("tw_controller_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        store.emplace(dir.string());
    }
    ~ControllerTest() override { fs::remove_all(dir); }

    Controller& make(bool with3d = false) {
        c.reset();
        (void)store->remove(kDocumentSlot);  // each controller starts from the default document
        c.emplace(clock, Frontend{&view2d, with3d ? &view3d : nullptr, &panel, &window}, &*store);
        c->start();
        log.clear();
        return *c;
    }
    int teeth() const { return c->document().objects.at(1).N; }
    void setTeeth(int n, std::optional<std::string_view> key = "f:1:N") {
        c->edit(key, [n](model::Document& d) { d.objects.at(1).N = n; });
    }
    int undoAll() {
        int steps = 0;
        while (c->undo()) ++steps;
        return steps;
    }

    fs::path dir;
    std::optional<KeyValueStore> store;
    ManualClock clock{10000};
    Log log;
    RecordingView2d view2d{log};
    RecordingView3d view3d{log};
    RecordingPanel panel{log};
    RecordingWindow window{log};
    std::optional<Controller> c;
};

// A root planetary set and a second one on its axle, each with its ring as a
// second input: three drives.
model::Document threeDrives() {
    model::Document d = tw::testing::trainWithRoot(model::ObjectType::Planetary);
    tw::testing::hang(d, model::ObjectType::Planetary, 1, model::Connection::Axle);
    model::setRole(d, 1, "ring", tw::model::Role::Input2);
    model::setRole(d, 2, "ring", tw::model::Role::Input2);
    return d;
}

}  // namespace

TEST_F(ControllerTest, EditsUnderOneKeyMergeWithinTheMergeTime) {
    struct Case {
        std::optional<std::string_view> key;
        double gapMs;
        int steps;
    };
    for (const Case& k : {Case{"f:1:N", 1000, 1}, Case{"f:1:N", 2000, 3},
                          Case{std::nullopt, 1000, 3}, Case{std::nullopt, 0, 3}}) {
        make();
        for (int n : {16, 17, 18}) {
            setTeeth(n, k.key);
            clock.advance(k.gapMs);
        }
        EXPECT_EQ(undoAll(), k.steps) << k.gapMs;
        EXPECT_EQ(teeth(), 15);
    }
    // A pause resets the run even after a merge: 1 s, 1 s, then 2 s.
    make();
    setTeeth(16);
    clock.advance(1000);
    setTeeth(17);
    clock.advance(1000);
    setTeeth(18);
    clock.advance(2000);
    setTeeth(19);
    EXPECT_EQ(undoAll(), 2);
    // Another key breaks a run at once.
    make();
    setTeeth(16, "f:1:N");
    c->edit("f:1:module", [](model::Document& d) { d.objects.at(1).module = 3; });
    setTeeth(17, "f:1:N");
    EXPECT_EQ(undoAll(), 3);
}

TEST_F(ControllerTest, ViewSettingsStayOutsideTheHistory) {
    make();
    setTeeth(20);
    ASSERT_TRUE(c->undo());
    ASSERT_TRUE(c->canRedo());
    c->editSettings("grid", [](model::Settings& s) { s.grid = false; });
    c->editSettings("theme", [](model::Settings& s) { s.theme = model::Theme::Dark; });
    EXPECT_FALSE(c->canUndo());
    EXPECT_TRUE(c->canRedo());
    ASSERT_TRUE(c->redo());
    EXPECT_EQ(teeth(), 20);
    // The snapshot takes the current view settings.
    EXPECT_EQ(c->document().settings.theme, model::Theme::Dark);
    EXPECT_FALSE(c->document().settings.grid);
    ASSERT_TRUE(c->undo());
    EXPECT_EQ(c->document().settings.theme, model::Theme::Dark);

    // A document setting is an edit under "settings:{key}": two close ones merge.
    make();
    c->editSettings("unitSystem",
                    [](model::Settings& s) { s.unitSystem = model::UnitSystem::Imperial; });
    clock.advance(500);
    c->editSettings("unitSystem",
                    [](model::Settings& s) { s.unitSystem = model::UnitSystem::Metric; });
    clock.advance(500);
    c->editSettings("unitSystem",
                    [](model::Settings& s) { s.unitSystem = model::UnitSystem::Imperial; });
    EXPECT_EQ(c->history().undoDepth(), 1u);
    ASSERT_TRUE(c->undo());
    EXPECT_EQ(c->document().settings.unitSystem, model::UnitSystem::Metric);
}

TEST_F(ControllerTest, HistoryKeepsTheLast200StepsAndANewEditEndsRedo) {
    make();
    for (int i = 1; i <= 201; ++i)
        c->edit(std::nullopt, [i](model::Document& d) { d.objects.at(1).x = i; });
    EXPECT_EQ(c->history().undoDepth(), 200u);
    EXPECT_EQ(undoAll(), 200);
    EXPECT_EQ(c->document().objects.at(1).x, 1);  // the state before edit 1 is gone

    ASSERT_TRUE(c->redo());
    ASSERT_TRUE(c->redo());
    EXPECT_EQ(c->document().objects.at(1).x, 3);
    setTeeth(30);
    EXPECT_FALSE(c->canRedo());
    EXPECT_FALSE(c->redo());
    EXPECT_EQ(teeth(), 30);
}

TEST_F(ControllerTest, EveryChangeRefreshesOnceAndNoOpsRecordNothing) {
    struct Case {
        const char* name;
        std::function<void(Controller&)> run;
        bool refreshes;
        int steps;  // change of the undo depth
    };
    const Case cases[] = {
        {"addChild", [](Controller& k) { k.addChild(model::ObjectType::Gear); }, true, 1},
        {"removeSelected on a child",
         [](Controller& k) {
             k.select(2);
             k.removeSelected();
         },
         true, 1},
        {"removeSelected on the root",
         [](Controller& k) {
             k.select(1);
             k.removeSelected();
         },
         false, 0},
        {"removeSelected with nothing selected",
         [](Controller& k) {
             k.select(std::nullopt);
             k.removeSelected();
         },
         false, 0},
        {"clearAll", [](Controller& k) { k.clearAll(); }, true, 1},
        {"changeType",
         [](Controller& k) {
             k.select(1);
             k.changeType(model::ObjectType::Internal);
         },
         true, 1},
        {"changeType to the same type",
         [](Controller& k) {
             k.select(1);
             k.changeType(model::ObjectType::Gear);
         },
         false, 0},
        {"grid", [](Controller& k) { k.editSettings("grid", [](auto& s) { s.grid = false; }); },
         true, 0},
        {"undo", [](Controller& k) { k.undo(); }, true, -1},
    };
    for (const Case& k : cases) {
        make();
        c->addChild(model::ObjectType::Gear);  // object 2, selected; one step to undo
        ASSERT_EQ(c->document().objects.size(), 2u);
        const auto depth = static_cast<int>(c->history().undoDepth());
        const model::Document before = c->document();
        log.clear();
        k.run(*c);
        const auto syncs = std::count(log.begin(), log.end(), "units.metric");
        EXPECT_EQ(syncs, k.refreshes ? 1 : 0) << k.name;
        EXPECT_EQ(static_cast<int>(c->history().undoDepth()) - depth, k.steps) << k.name;
        if (k.refreshes) {
            EXPECT_NE(c->document(), before) << k.name;
            // What the views were given is what the document now lays out to.
            EXPECT_EQ(c->geo().objects.size(), c->document().objects.size()) << k.name;
            EXPECT_EQ(c->kin().states.size(), c->document().objects.size()) << k.name;
            EXPECT_EQ(c->forces().byId.size(), c->document().objects.size()) << k.name;
        }
    }
}

TEST_F(ControllerTest, ChangeTypeUsesTheBankAndRefusesWithAReason) {
    make();
    c->select(1);
    c->edit("f:1:N", [](model::Document& d) { d.objects.at(1).N = 23; });
    ASSERT_TRUE(c->changeType(model::ObjectType::Belt).ok);
    ASSERT_TRUE(c->changeType(model::ObjectType::Gear).ok);
    EXPECT_EQ(teeth(), 23);  // the bank gave the gear its tooth count back
    // A refusal gives the reason and leaves no step behind.
    const auto depth = c->history().undoDepth();
    const model::Outcome refused = c->changeType(model::ObjectType::Rack);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, "The driver can't be a rack");
    EXPECT_EQ(c->history().undoDepth(), depth);
    EXPECT_EQ(c->document().objects.at(1).type, model::ObjectType::Gear);
    // So does adding a child the selection cannot carry.
    c->select(std::nullopt);
    c->addChild(model::ObjectType::Rack);  // selected now
    ASSERT_EQ(c->document().selectedId, 2);
    c->addChild(model::ObjectType::Planetary);
    EXPECT_EQ(c->document().objects.size(), 2u);
    EXPECT_EQ(c->history().undoDepth(), depth + 1);
}

TEST_F(ControllerTest, RefreshRunsInItsOrderAndListenersInTheirs) {
    make(true);
    Log heard;
    for (const char* name : {"a", "b", "c"})
        c->onChange([&heard, &log = log, name] {
            heard.push_back(name);
            log.push_back(std::string("listener.") + name);
        });
    c->edit(std::nullopt, [](model::Document& d) { d.objects.at(1).N = 17; });
    EXPECT_EQ(log, (Log{"flags", "manual", "units.metric", "2d.sync", "panel", "listener.a",
                        "listener.b", "listener.c"}));

    // In 3D the 3D view follows the 2D scene; selecting skips the layout.
    log.clear();
    c->setViewMode("3d");
    EXPECT_EQ(log, (Log{"show.3d", "3d.sync", "3d.enter", "panel.force"}));
    log.clear();
    c->select(1);
    EXPECT_EQ(log, (Log{"2d.sync", "3d.sync", "panel", "listener.a", "listener.b", "listener.c"}));
    EXPECT_EQ(c->document().selectedId, 1);
    c->select(99);  // names no object
    EXPECT_EQ(c->document().selectedId, std::nullopt);
    log.clear();
    c->setViewMode("3d");
    EXPECT_TRUE(log.empty());
}

TEST_F(ControllerTest, FrameStepIsCappedAndEasesTheSpeed) {
    make();
    const double omega = 6 * 2 * model::kPi / 60;  // the default drive, rad/s
    c->frame(0);
    EXPECT_EQ(c->thetas()[0], 0);
    c->frame(2000);  // a stalled frame
    EXPECT_NEAR(c->thetas()[0], omega * 0.1, 1e-12);
    EXPECT_EQ(window.reveals, 1);

    // Stopping from full speed: half speed after ln 2 · 0.35 s ≈ 0.243 s.
    c->togglePlay();
    EXPECT_EQ(c->targetSpeed(), 0);
    double t = 2000;
    const double step = 1000.0 / 60;
    int frames = 0;
    double previous = c->speed();
    while (c->speed() > 0) {
        previous = c->speed();
        t += step;
        c->frame(t);
        ++frames;
        if (frames == 15) {
            EXPECT_NEAR(c->speed(), 0.5, 0.02);  // 0.25 s
        }
        ASSERT_LT(frames, 1000);
    }
    // The speed decays as e^(−t/0.35) and snaps once below 0.001, not before.
    const int expected =
        static_cast<int>(std::ceil(0.35 * std::log(1000.0) / (step / 1000) - 1e-9));
    EXPECT_EQ(frames, expected);
    EXPECT_GE(previous, 0.001);
    EXPECT_EQ(c->speed(), 0.0);
    EXPECT_TRUE(c->isStopped());
    EXPECT_EQ(window.stopped, true);

    // Stopped, the angles stand still; starting eases back to exactly 1.
    const double angle = c->thetas()[0];
    c->frame(t + step);
    EXPECT_EQ(c->thetas()[0], angle);
    c->togglePlay();
    for (int i = 2; c->speed() < 1; ++i) {
        c->frame(t + i * step);
        ASSERT_LT(i, 1000);
    }
    EXPECT_EQ(c->speed(), 1.0);
    EXPECT_EQ(window.stopped, false);

    c->freeze();
    EXPECT_TRUE(c->isStopped());
    c->resetAnimation();
    EXPECT_EQ(c->thetas()[0], 0);
}

// A window asks for display frames only while `frame` says the train moves, and
// the controller asks for them again whenever something starts it or changes
// what is shown: a still window costs nothing.
TEST_F(ControllerTest, FramesAreWantedOnlyWhileSomethingMoves) {
    make();
    int wakes = 0;
    c->wantFrames = [&wakes] { ++wakes; };
    const double step = 1000.0 / 60;
    double t = 0;
    EXPECT_TRUE(c->frame(t));  // the default drive turns

    c->togglePlay();
    EXPECT_EQ(wakes, 1);
    int frames = 0;
    while (c->frame(t += step)) ASSERT_LT(++frames, 1000);
    EXPECT_TRUE(c->isStopped());
    const int huds = window.huds;
    const double angle = c->thetas()[0];
    EXPECT_FALSE(c->frame(t += 5000));
    EXPECT_EQ(c->thetas()[0], angle);
    EXPECT_EQ(window.huds, huds + 1) << "a still frame shows the final figures at once";

    // Edits and selections ask for a frame to show their result.
    c->edit("f:drive:rpm", [](model::Document& d) { d.drives[0].rpm = 0; });
    EXPECT_EQ(wakes, 2);
    c->select(std::nullopt);
    EXPECT_EQ(wakes, 3);

    // Started again with every drive at 0 rpm: frames only while the speed eases.
    c->togglePlay();
    EXPECT_EQ(wakes, 4);
    const double restart = t + 10000;  // long after: no jump of the pause
    EXPECT_TRUE(c->frame(restart));
    EXPECT_EQ(c->speed(), 0.0);
    frames = 0;
    while (c->frame(restart + ++frames * step)) ASSERT_LT(frames, 1000);
    EXPECT_EQ(c->speed(), 1.0);
    EXPECT_EQ(c->thetas()[0], angle);
}

TEST_F(ControllerTest, FramesDrawTheViewOfTheModeAndTheHudTenTimesASecond) {
    make(true);
    for (int i = 0; i < 60; ++i) c->frame(i * 1000.0 / 60);
    EXPECT_EQ(std::count(log.begin(), log.end(), "2d.frame"), 60);
    EXPECT_EQ(std::count(log.begin(), log.end(), "2d.step"), 60);
    EXPECT_EQ(window.huds, 10);
    c->setViewMode("3d");
    log.clear();
    c->frame(1000);
    EXPECT_EQ(log, (Log{"2d.step", "3d.frame"}));
}

TEST_F(ControllerTest, DriveAnglesAcrossDocuments) {
    make();
    for (int i = 0; i <= 10; ++i) c->frame(i * 50.0);
    const double first = c->thetas().at(0);
    ASSERT_GT(first, 0);
    c->edit(std::nullopt, [](model::Document& d) { d = threeDrives(); });
    ASSERT_EQ(c->document().drives.size(), 3u);
    EXPECT_EQ(c->thetas(), (std::vector<double>{first, 0, 0}));
    // Undo keeps the angles, cut to the one drive.
    c->undo();
    EXPECT_EQ(c->thetas(), (std::vector<double>{first}));
    c->replaceDocument(threeDrives(), {});
    EXPECT_EQ(c->thetas(), (std::vector<double>{0, 0, 0}));
    EXPECT_TRUE(c->canUndo());  // a replacement without reset is one undo step
}

// Two default gears with 0.2 mm of backlash: the child's band is 0.01333 rad
// of drive 1 either side. The frame step carries the play memory along.
TEST_F(ControllerTest, FrameStepCarriesLostMotion) {
    make();
    model::Document doc = model::defaultDocument();
    doc.objects.at(1).backlash = 0.2;
    tw::testing::hang(doc, model::ObjectType::Gear, 1).backlash = 0.2;
    c->replaceDocument(doc, {.resetHistory = true});
    auto phase = [&] { return c->slack().value().phases.at(2); };
    double t = 0;
    for (int i = 0; i < 60; ++i) c->frame(t += 1000.0 / 60);
    const double lim = c->thetas()[0] - phase();
    EXPECT_NEAR(lim, 0.01333, 5e-5);  // on the loaded flank, at the edge of the band

    // Reversed, the child stands until drive 1 has turned back across the band.
    c->edit(std::nullopt, [](model::Document& d) { d.drives[0].rpm = -6; });
    const double reversedAt = c->thetas()[0];
    const double standing = phase();
    bool stood = false, followed = false;
    for (int i = 0; i < 10; ++i) {
        c->frame(t += 1000.0 / 60);
        const double theta = c->thetas()[0];
        EXPECT_NEAR(phase(), std::min(standing, theta + lim), 1e-9) << i;
        stood |= theta < reversedAt && phase() == standing;
        followed |= theta < reversedAt - 2 * lim;
    }
    EXPECT_TRUE(stood);
    EXPECT_TRUE(followed);

    // Lost motion off: every mesh back on its loaded flank, the memory gone.
    c->editSettings("lostMotion", [](model::Settings& s) { s.lostMotion = false; });
    EXPECT_TRUE(c->play().empty());
    EXPECT_FALSE(c->slack().has_value());
}

TEST_F(ControllerTest, AutosaveSlotIsWrittenAfterTheEditsSettle) {
    make();
    setTeeth(21);
    clock.advance(300);
    setTeeth(22);
    clock.advance(399);
    EXPECT_EQ(store->get(kDocumentSlot), std::nullopt) << "the first wait was restarted";
    clock.advance(1);
    auto saved = model::readDocument(store->get(kDocumentSlot).value());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->objects.at(1).N, 22);
    ASSERT_TRUE(saved->view.has_value());  // the view is captured with it

    // Hiding the window writes at once.
    setTeeth(23);
    c->windowHidden();
    EXPECT_EQ(model::readDocument(*store->get(kDocumentSlot))->objects.at(1).N, 23);

    // The next start opens what the slot holds, once this one has drawn its first frame.
    c->firstFrameDrawn();
    KeyValueStore reread(dir.string());
    Controller next(clock, {}, &reread);
    EXPECT_EQ(next.document().objects.at(1).N, 23);
}

TEST_F(ControllerTest, UnusableAutosaveSlotGivesTheDefaultDocument) {
    for (const char* slot : {"{\"objects\": 5", "not json at all", "[1, 2]",
                             "{\"objects\":{\"1\":{\"type\":\"gear\",\"N\":\"many\"}},"
                             "\"rootId\":\"x\"}"}) {
        ASSERT_FALSE(store->set(kDocumentSlot, slot));
        make();
        EXPECT_EQ(c->document(), model::defaultDocument()) << slot;
        EXPECT_TRUE(c->started());
    }
}

TEST_F(ControllerTest, ViewClassSlotFollowsTheViewFlags) {
    EXPECT_EQ(readViewClass(&*store), "blueprint");
    ASSERT_FALSE(store->set(kViewClassSlot, "neon <script>"));
    EXPECT_EQ(readViewClass(&*store), "blueprint");
    make();
    c->editSettings("theme", [](model::Settings& s) { s.theme = model::Theme::Dark; });
    c->editSettings("grid", [](model::Settings& s) { s.grid = false; });
    c->editSettings("lineOfAction", [](model::Settings& s) { s.lineOfAction = true; });
    EXPECT_EQ(window.flags, "dark hide-grid hide-curves hide-nodes");
    EXPECT_EQ(store->get(kViewClassSlot), "dark hide-grid hide-curves hide-nodes");
    EXPECT_EQ(readViewClass(&*store), "dark hide-grid hide-curves hide-nodes");
}

TEST_F(ControllerTest, StartUpWaitsForTheSessionThenRestoresTheView) {
    c.emplace(clock, Frontend{&view2d, &view3d, &panel, &window}, &*store);
    std::function<void()> resume;
    c->beforeStart = [&](std::function<void()> done) { resume = std::move(done); };
    bool ready = false;
    c->whenReady([&] { ready = true; });
    c->start();
    ASSERT_TRUE(resume);
    EXPECT_FALSE(ready);
    EXPECT_FALSE(c->started());
    c->frame(0);
    EXPECT_EQ(window.reveals, 0);  // hidden until start-up has finished
    c->captureView();
    EXPECT_FALSE(c->document().view.has_value());  // nothing is captured before

    // The session brings a document whose saved view is in 3D.
    model::Document restored = model::defaultDocument();
    restored.view = model::SavedView{"3d", {5, 6}, 0.5, model::SavedView::View3{}, {}};
    c->replaceDocument(restored, {.resetHistory = true});
    log.clear();
    resume();
    EXPECT_TRUE(ready);
    EXPECT_TRUE(c->started());
    EXPECT_EQ(c->viewMode(), "3d");
    EXPECT_EQ(view2d.at, (std::array<double, 3>{5, 6, 0.5}));
    EXPECT_NE(std::find(log.begin(), log.end(), "3d.restore"), log.end());
    c->frame(20);
    EXPECT_EQ(window.reveals, 1);
    resume();  // a second answer starts nothing
    bool late = false;
    c->whenReady([&] { late = true; });
    EXPECT_TRUE(late);

    // A saved view that cannot be shown fits everything instead.
    view2d.restorable = false;
    log.clear();
    c->replaceDocument(model::defaultDocument(), {.fit = true});
    EXPECT_EQ(log.back(), "2d.fit");
}

TEST_F(ControllerTest, ViewPollTellsViewListenersAndCapturesRounded) {
    make(true);
    int heard = 0;
    c->onViewChange([&] { ++heard; });
    clock.advance(1000);
    EXPECT_EQ(heard, 0);
    view2d.at = {1.23456789, -9.87654321e-3, 0.3333333333};
    clock.advance(1000);
    EXPECT_EQ(heard, 1);
    clock.advance(3000);
    EXPECT_EQ(heard, 1);
    clock.advance(400);  // the poll asked for an autosave, which captures the view
    const auto& v = c->document().view.value();
    EXPECT_EQ(v.c[0], 1.234568);
    EXPECT_EQ(v.c[1], -0.009876543);
    EXPECT_EQ(v.k, 0.3333333);
    ASSERT_TRUE(v.v3.has_value());
    EXPECT_EQ(v.v3->d, 400);
    EXPECT_EQ(v.mode, "2d");
}

// The file actions on the real controller: the fingerprint ignores view
// changes, follows edits and undo; Don't Save comes back edited; Undo takes
// back an import.
TEST_F(ControllerTest, FingerprintFollowsEditsAndUndoNotTheView) {
    make();
    fakes::FakeShell shell;
    DocumentFiles files(*c, shell);
    EXPECT_FALSE(files.isEdited());
    c->editSettings("theme", [](model::Settings& s) { s.theme = model::Theme::Light; });
    view2d.at = {40, 50, 0.1};
    c->captureView();
    c->select(1);
    EXPECT_FALSE(files.isEdited());
    setTeeth(31);
    EXPECT_TRUE(files.isEdited());
    c->undo();
    EXPECT_FALSE(files.isEdited());
    c->redo();
    EXPECT_TRUE(files.isEdited());
}

TEST_F(ControllerTest, QuitWithDontSaveStartsAgainEdited) {
    make();
    fakes::FakeShell shell;
    DocumentFiles files(*c, shell);
    files.openFile({"/home/u/gearset.tw", "gearset.tw", model::documentText(c->document())});
    EXPECT_EQ(c->fileName(), "gearset");
    ASSERT_TRUE(shell.answer("session_save", model::JsonIn()));  // the one after opening
    setTeeth(27);
    files.quit();
    ASSERT_TRUE(shell.answer("ask", model::JsonIn("no")));
    const std::string session = shell.last("session_save")["json"];
    ASSERT_TRUE(shell.answer("session_save", model::JsonIn()));
    EXPECT_EQ(shell.commands().back(), "quit_now");

    // The next run: another controller and its own glue.
    KeyValueStore nextStore(dir.string());
    Controller next(clock, Frontend{&view2d, nullptr, &panel, &window}, &nextStore);
    fakes::FakeShell nextShell;
    DocumentFiles nextFiles(next, nextShell);
    next.beforeStart = [&](std::function<void()> done) { nextFiles.restoreSession(done); };
    next.start();
    EXPECT_FALSE(next.started());
    ASSERT_TRUE(nextShell.answer("session_load", model::JsonIn(session)));
    EXPECT_TRUE(next.started());
    EXPECT_EQ(next.document().objects.at(1).N, 27);
    EXPECT_TRUE(nextFiles.isEdited());
    EXPECT_EQ(nextFiles.shownName(), "gearset.tw");
    EXPECT_EQ(next.fileName(), "gearset");
    EXPECT_FALSE(next.canUndo());  // a restored session starts a fresh history
}

TEST_F(ControllerTest, UndoTakesBackAnImportAndKeepsTheViewSettings) {
    make();
    setTeeth(19);
    c->editSettings("theme", [](model::Settings& s) { s.theme = model::Theme::Dark; });
    model::Document shared = tw::testing::trainWithRoot(model::ObjectType::Rack);
    shared.settings.theme = model::Theme::Light;
    EXPECT_EQ(importShareLink(*c, shareAddress(shared)), ImportOutcome::Opened);
    EXPECT_EQ(c->document().objects.at(1).type, model::ObjectType::Rack);
    EXPECT_EQ(c->document().settings.theme, model::Theme::Dark);
    ASSERT_TRUE(c->undo());
    EXPECT_EQ(c->document().objects.at(1).type, model::ObjectType::Gear);
    EXPECT_EQ(teeth(), 19);
    ASSERT_TRUE(c->undo());
    EXPECT_EQ(teeth(), 15);
}

TEST_F(ControllerTest, NewDocumentKeepsTheViewSettingsAndForgetsTheFile) {
    make();
    c->setFileName("train");
    setTeeth(40);
    c->editSettings("theme", [](model::Settings& s) { s.theme = model::Theme::Light; });
    log.clear();
    c->newDocument();
    EXPECT_EQ(c->fileName(), std::nullopt);
    EXPECT_EQ(teeth(), 15);
    EXPECT_EQ(c->document().settings.theme, model::Theme::Light);
    EXPECT_FALSE(c->canUndo());
    EXPECT_EQ(log.back(), "2d.fit");  // a new document has no saved view
}

TEST(ManualClockTest, TimersFireInTimeOrderAndRepeat) {
    ManualClock clock;
    std::vector<std::string> fired;
    clock.startTimer(300, false,
                     [&] { fired.push_back("once@" + std::to_string(int(clock.now()))); });
    const TimerId every = clock.startTimer(
        200, true, [&] { fired.push_back("every@" + std::to_string(int(clock.now()))); });
    const TimerId cancelled = clock.startTimer(100, false, [&] { fired.push_back("never"); });
    clock.cancelTimer(cancelled);
    clock.advance(650);
    EXPECT_EQ(fired, (std::vector<std::string>{"every@200", "once@300", "every@400", "every@600"}));
    EXPECT_EQ(clock.now(), 650);
    clock.cancelTimer(every);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}
