// The work budget: charges count against the job open on this thread and stop
// it past a limit with the sentence that names what and how much; without a
// job nothing is refused. Faces whose rings cross are refused before the
// tessellator, which would otherwise run for minutes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/start_guard.h"
#include "model/work_budget.h"
#include "output/mesh.h"

using namespace tw::model::budget;
namespace fs = std::filesystem;

TEST(WorkBudget, AJobIsRefusedPastItsLimitWithTheAmountAndTheLimit) {
    Job job("This export");
    charge(Work::MeshTriangles, kMaxMeshTriangles - 10);
    EXPECT_EQ(job.spent(Work::MeshTriangles), kMaxMeshTriangles - 10);
    charge(Work::ChainLinks, kMaxChainLinks);  // each kind counts apart
    try {
        charge(Work::MeshTriangles, 2'000'000);
        FAIL() << "not refused";
    } catch (const TooLarge& e) {
        EXPECT_EQ(e.work(), Work::MeshTriangles);
        EXPECT_EQ(e.amount(), kMaxMeshTriangles + 2'000'000 - 10);
        EXPECT_STREQ(e.what(),
                     "This export would have at least 7 million triangles; the limit is 5 million. "
                     "Raise the curve tolerance or export fewer parts.");
    }
}

TEST(WorkBudget, JobsNestAndNothingIsCountedOutsideOne) {
    EXPECT_NO_THROW(charge(Work::FlattenedPoints, kMaxFlattenedPoints * 10));
    Job outer("This picture");
    charge(Work::RackTeeth, kMaxRackTeeth);
    {
        Job inner("This export");
        EXPECT_NO_THROW(charge(Work::RackTeeth, kMaxRackTeeth));
        EXPECT_EQ(outer.spent(Work::RackTeeth), kMaxRackTeeth);
    }
    EXPECT_THROW(charge(Work::RackTeeth, 1), TooLarge);
    // A job on another thread counts on its own.
    std::thread([] {
        Job other("This report");
        EXPECT_NO_THROW(charge(Work::RackTeeth, kMaxRackTeeth));
    }).join();
}

TEST(WorkBudget, SentencesNameTheWorkTheAmountAndTheLimit) {
    struct Case {
        const char* subject;
        Work work;
        std::uint64_t amount;
        const char* sentence;
    };
    for (const Case& c : {
             Case{"This picture", Work::PicturePixels, 16384ull * 16384,
                  "This picture would have 268 million pixels; the limit is 40 million. Ask for a "
                  "smaller picture."},
             Case{"This sweep", Work::SweepSteps, 120'000'000,
                  "This sweep would have 120 million steps (angles times moving parts); the limit "
                  "is 2 million. Ask for fewer angles."},
             Case{"This export", Work::ExportBytes, 600ull << 20,
                  "This export would be 600 MB; the limit is 256 MB. Export fewer parts."},
             Case{"This drawing", Work::ChainLinks, 314'961,
                  "This drawing would have 315 thousand chain links and belt teeth; the limit is "
                  "200 thousand. Shorten the chains and belts, or export fewer of them."},
         }) {
        EXPECT_EQ(tooLargeSentence(c.subject, c.work, c.amount, false), c.sentence);
        try {
            require(c.subject, c.work, c.amount);
            ADD_FAILURE() << "not refused: " << c.sentence;
        } catch (const TooLarge& e) {
            EXPECT_STREQ(e.what(), c.sentence);
        }
    }
    EXPECT_NO_THROW(require("This picture", Work::PicturePixels, 1280 * 820));
}

TEST(WorkBudget, AFaceWhoseRingsCrossIsRefusedAndASoundOneIsNot) {
    using tw::output::Vec3;
    // A square, and a bow tie: the same corners in a crossing order.
    const std::vector<Vec3> pos{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(tw::output::triangulateFace(pos, {{0, 1, 2, 3}}, true).size(), 2u);
    EXPECT_THROW(tw::output::triangulateFace(pos, {{0, 1, 3, 2}}, true), Refused);
    // A hole that pokes out through the boundary.
    std::vector<Vec3> holed = pos;
    for (const Vec3 p :
         {Vec3{0.5, 0.5, 0}, Vec3{1.5, 0.5, 0}, Vec3{1.5, 0.7, 0}, Vec3{0.5, 0.7, 0}})
        holed.push_back(p);
    EXPECT_THROW(tw::output::triangulateFace(holed, {{0, 1, 2, 3}, {7, 6, 5, 4}}, true), Refused);
    // A many-toothed star: no crossing, and many edges side by side.
    std::vector<Vec3> star;
    std::vector<std::uint32_t> ring;
    for (int i = 0; i < 4000; ++i) {
        const double a = 2 * M_PI * i / 4000, r = i % 2 ? 100 : 99;
        star.push_back({r * std::cos(a), r * std::sin(a), 0});
        ring.push_back(static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(tw::output::triangulateFace(star, {ring}, true).size(), 3998u);
}

// A start that died leaves its note: the next start keeps the slot's document
// aside as a file, empties the slot and says so; a start that finished leaves
// the slot alone.
TEST(StartGuard, TheStartAfterOneThatDiedKeepsTheDocumentAsideAndStartsAfresh) {
    const fs::path dir = fs::temp_directory_path() / ("tw_guard_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    {
        tw::app::KeyValueStore store((dir / "config").string());
        (void)store.set(tw::app::kDocumentSlot, "{\"the\":\"last document\"}");
        // A start that reaches its first frame.
        const auto first = tw::app::guardStart(store, (dir / "data").string());
        EXPECT_FALSE(first.lastStartDied);
        EXPECT_TRUE(store.get(tw::app::kStartNoteSlot));
        tw::app::startFinished(store);
        EXPECT_FALSE(store.get(tw::app::kStartNoteSlot));
        // A start that dies: its note stays in the file.
        tw::app::guardStart(store, (dir / "data").string());
    }
    tw::app::KeyValueStore store((dir / "config").string());
    const auto next = tw::app::guardStart(store, (dir / "data").string());
    EXPECT_TRUE(next.lastStartDied);
    ASSERT_TRUE(next.recoveryFile);
    EXPECT_EQ(fs::path(*next.recoveryFile).parent_path(), dir / "data");
    std::ifstream in(*next.recoveryFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"the\":\"last document\"}");
    EXPECT_FALSE(store.get(tw::app::kDocumentSlot));
    EXPECT_NE(tw::app::recoveryMessage(next).find(*next.recoveryFile), std::string::npos);
    // The data folder cannot be made: the document stays in the store, apart.
    (void)store.set(tw::app::kDocumentSlot, "again");
    std::ofstream(dir / "blocked") << "a file, not a folder";
    const auto blocked = tw::app::guardStart(store, (dir / "blocked" / "data").string());
    EXPECT_TRUE(blocked.lastStartDied);
    EXPECT_FALSE(blocked.recoveryFile);
    EXPECT_EQ(store.get(tw::app::kRecoveredSlot), "again");
    EXPECT_FALSE(store.get(tw::app::kDocumentSlot));
    fs::remove_all(dir);
}

TEST(WorkBudget, AJobStoppedJustPastItsLimitSaysSoWithoutAFalseFigure) {
    Job job("This report");
    charge(Work::OutlineSegments, kMaxOutlineSegments);
    try {
        charge(Work::OutlineSegments, 12);
        FAIL() << "not refused";
    } catch (const TooLarge& e) {
        EXPECT_STREQ(e.what(),
                     "This report would have more than the limit of 4 million outline segments. "
                     "Draw or export fewer parts, or parts with fewer teeth.");
    }
}
