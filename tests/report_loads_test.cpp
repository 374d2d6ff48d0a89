// The report's loads and the lost-motion sweep: what a script reads from
// `report --json` and `report --sweep`, checked against the worked examples of
// a two-gear train, and the sweep run as a real process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/report.h"
#include "model/document.h"
#include "train_fixtures.h"

using tw::model::Json;
using tw::testing::hang;
using tw::testing::trainWithRoot;

namespace {

// The reference points into the report passed in, so callers keep that Json in a named variable
// for as long as they use the result.
const Json& objectOf(const Json& report, long long id) {
    for (const Json& o : report.at("objects"))
        if (o.at("id") == id) return o;
    // With a reference to return there is no value for an absent id; the exception makes the
    // calling test fail.
    throw std::runtime_error("no object");
}

// A root meshing with a 30-tooth child, the same backlash on both wheels. The root takes id 1 and
// the hung child id 2, the ids the tests look up.
tw::model::Document twoGears(double backlash) {
    tw::model::Document doc = trainWithRoot();
    doc.objects.at(1).backlash = backlash;
    hang(doc, tw::model::ObjectType::Gear, 1).N = 30;
    doc.objects.at(2).backlash = backlash;
    return doc;
}

}  // namespace

TEST(ReportLoads, ObjectsCarryTheirLoadsAndRows) {
    const tw::app::Report record = tw::app::buildReport(twoGears(0));
    const Json report = record.toJson();
    const Json& child = objectOf(report, 2);
    const Json& loads = child.at("loads");
    // Twice the root's teeth doubles the 1 N·m input to 2 N·m.
    EXPECT_NEAR(loads.at("Tin").get<double>(), 2, 1e-12);
    EXPECT_NEAR(loads.at("Tout").get<double>(), 2, 1e-12);
    // Power is torque times angular speed: 1 N·m at 6 rpm is 2π·6/60 = 0.2π W, about 0.63 W. Only
    // the magnitude is compared, so either sign passes.
    EXPECT_NEAR(std::abs(loads.at("power").get<double>()), 0.2 * 3.14159265358979, 1e-9);
    const Json& link = loads.at("parentLink");
    EXPECT_EQ(link.at("childId"), 2);
    EXPECT_EQ(link.at("kind"), "mesh");
    // Tangential force is torque over pitch radius: 1 N·m on the root's 15 mm is 66.67 N, the same
    // as 2 N·m on the child's 30 mm.
    EXPECT_NEAR(link.at("Ft").get<double>(), 1 / 0.015, 1e-9);
    EXPECT_EQ(link.at("balanced"), false);
    // The root has no parent, so its key is present but null; the one mesh shows up under its
    // links instead.
    EXPECT_TRUE(objectOf(report, 1).at("loads").at("parentLink").is_null());
    EXPECT_EQ(objectOf(report, 1).at("loads").at("links").size(), 1u);
    EXPECT_EQ(child.at("loadRows")[0], (Json{{"heading", "Loads"}}));
    EXPECT_EQ(child.at("loadRows")[1], (Json{{"term", "Torque"}, {"value", "2 N·m"}}));

    ASSERT_EQ(report.at("drives").size(), 1u);
    EXPECT_EQ(report.at("drives")[0].at("torque"), 1.0);
    EXPECT_TRUE(report.at("drives")[0].at("required").is_null());
    EXPECT_EQ(report.at("drives")[0].at("note"), "Input: 1 N·m · 0.63 W");

    const std::string text = record.toText(tw::mechanics::UnitSystem::Metric);
    // The indent and the line end are part of the search, so layout and rounding are held as well
    // as the figure.
    EXPECT_NE(text.find("    Tangential Ft: 66.67 N\n"), std::string::npos) << text;
    EXPECT_NE(text.find("drive 1: Input: 1 N·m · 0.63 W\n"), std::string::npos) << text;
}

TEST(ReportLoads, PerTypeFields) {
    tw::model::Document doc = trainWithRoot(tw::model::ObjectType::Planetary);
    hang(doc, tw::model::ObjectType::Chain, 1, tw::model::Connection::Axle);
    hang(doc, tw::model::ObjectType::Gear, 2, tw::model::Connection::Axle);
    hang(doc, tw::model::ObjectType::Rack, 3, tw::model::Connection::Mesh);
    const Json report = tw::app::buildReport(doc).toJson();
    const Json& set = objectOf(report, 1).at("loads");
    // The carrier turns at 12/42 of the sun's speed, so 1 N·m in becomes 42/12 = 3.5 N·m in size.
    EXPECT_NEAR(set.at("members").at("carrier").get<double>(), -3.5, 1e-12);
    EXPECT_EQ(set.at("outputMember"), "carrier");
    EXPECT_GT(set.at("planetForce").get<double>(), 0);
    const Json& chain = objectOf(report, 2).at("loads");
    EXPECT_NEAR(chain.at("shaftLoad").get<double>(), 2 * chain.at("tension").get<double>(), 1e-12);
    EXPECT_TRUE(chain.contains("TB"));
    const Json& rack = objectOf(report, 4).at("loads");
    // A rack is loaded by a force, not a torque, and all of it arrives through the mesh with its
    // parent gear.
    EXPECT_NEAR(rack.at("Fin").get<double>(), rack.at("parentLink").at("Ft").get<double>(), 1e-12);
    EXPECT_GT(rack.at("Fin").get<double>(), 0);
}

TEST(ReportLoads, SweepCarriesThePlayFromAngleToAngle) {
    const tw::model::Document doc = twoGears(0.2);
    // The order of the angles matters, since each starts from the play the one before left: 0.5
    // takes up one flank, 0.4 reverses, and the last moves only 0.0001.
    const tw::app::Sweep record = tw::app::buildSweep(doc, {0.5, 0.4, 0.4 + 1e-4});
    const Json sweep = record.toJson();
    EXPECT_TRUE(sweep.at("lostMotion").get<bool>());
    ASSERT_EQ(sweep.at("sweep").size(), 3u);
    auto childAt = [&](size_t i) { return sweep.at("sweep")[i].at("objects")[1]; };
    EXPECT_EQ(childAt(0).at("id"), 2);
    EXPECT_EQ(childAt(0).at("flank"), 1);
    EXPECT_EQ(childAt(1).at("flank"), -1);  // back by far more than the play: the other flank
    // A hair forwards again: the child stays where it was, floating in its play.
    EXPECT_EQ(childAt(2).at("flank"), 0);
    EXPECT_NEAR(childAt(2).at("rot").get<double>(), childAt(1).at("rot").get<double>(), 1e-12);
    const std::string text = record.toText(tw::mechanics::UnitSystem::Metric);
    // One line of text per angle, with no heading line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(ReportLoads, SweepFromTheCommandLine) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running side by side off each other's file.
    const fs::path file =
        fs::temp_directory_path() / ("tw_sweep_" + std::to_string(::getpid()) + ".tw");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // tool reads it.
    std::ofstream(file) << tw::model::documentText(twoGears(0.2));
    auto run = [&](const std::string& args) {
        std::string out;
        // Error output is merged into the captured text so that a failed check can print it.
        FILE* p = ::popen(
            (std::string(TW_TOOL) + " report " + file.string() + args + " 2>&1").c_str(), "r");
        std::array<char, 4096> buf{};
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        const int st = ::pclose(p);
        // The wait status has to be decoded; a run that did not exit normally gives -1.
        return std::make_pair(WIFEXITED(st) ? WEXITSTATUS(st) : -1, out);
    };
    const auto [status, out] = run(" --sweep 0,0.5,0.2 --json");
    // Stops here on failure, because an error message would not parse as JSON.
    ASSERT_EQ(status, 0) << out;
    const Json j = Json::parse(out);
    ASSERT_EQ(j.at("sweep").size(), 3u);
    EXPECT_EQ(j.at("sweep")[1].at("theta"), 0.5);
    // The equals sign ties a list that begins with a minus to its option.
    const auto [textStatus, text] = run(" --sweep=-0.1,0.1");
    EXPECT_EQ(textStatus, 0);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(run(" --sweep 0,x").first, 0);
    // Standard number parsing accepts "nan", so refusing it takes more than a syntax check.
    EXPECT_NE(run(" --sweep 0,nan").first, 0);
    fs::remove(file);
}
