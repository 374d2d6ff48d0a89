// The user manual: its chapters, its quotes of the program's own texts (panel
// labels, menu items, warnings), its validity as HTML, its figures, and, under
// a virtual display, the manual as the program shows it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/menu.h"
#include "mechanics/geometry_cache.h"
#include "mechanics/layout.h"
#include "model/document.h"
#include "model/editing.h"
#include "tests/command_output.h"

namespace fs = std::filesystem;
using tw::testing::run;

namespace {

// A file that cannot be opened gives an empty string and no error; callers notice through their
// own counts and comparisons.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Read once and kept for the whole run. The regex iterators hold positions inside this string, so
// begin() and end() must come from one lasting object, not from a fresh copy per call.
const std::string& page() {
    static const std::string text = readFile(fs::path(TW_MANUAL_SOURCE) / "help.html");
    return text;
}

// The texts of every element `<tag class="cls">…</tag>` of the page, entities decoded.
std::vector<std::string> marked(const std::string& tag, const std::string& cls,
                                bool keepVars = false) {
    std::vector<std::string> out;
    // The match is lazy and ends at the first closing tag. The dot does not match a line break, so
    // an element must stand on one line, with class as its only attribute, to be found. The tag
    // and class go into the pattern unescaped.
    const std::regex re("<" + tag + " class=\"" + cls + "\">(.*?)</" + tag + ">");
    for (auto it = std::sregex_iterator(page().begin(), page().end(), re);
         it != std::sregex_iterator(); ++it) {
        std::string text = (*it)[1];
        // Inner tags are dropped before entities are decoded; the other way round, a decoded "<"
        // could be taken for the start of a tag. With keepVars the tags stay, because the warnings
        // test needs the <var> marks.
        if (!keepVars) text = std::regex_replace(text, std::regex("<[^>]*>"), "");
        // "&amp;" comes last so that nothing is decoded twice: "&amp;lt;" ends as the text "&lt;"
        // and not as "<".
        for (auto [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
            text = std::regex_replace(text, std::regex(entity), c);
        out.push_back(text);
    }
    return out;
}

// Every string literal of the panel's table of texts.
std::set<std::string> panelTexts() {
    // Reads the header as text, so labels are compared as they are spelled in the source, with any
    // escape sequences left as they are.
    const std::string header = readFile(fs::path(TW_SOURCE_DIR) / "views/panel_texts.h");
    std::set<std::string> texts;
    // A literal is a run of plain characters or of a backslash with the character after it, so an
    // escaped quote does not end it early.
    const std::regex literal("\"((?:[^\"\\\\]|\\\\.)*)\"");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), literal);
         it != std::sregex_iterator(); ++it)
        texts.insert((*it)[1]);
    return texts;
}

TEST(ManualPage, HasTheChaptersInOrderAndEveryLinkAndFigureResolves) {
    const std::vector<std::string> chapters = {
        "Five minutes to a first drive",
        "How a design is put together",
        "The stage",
        "Designing gears",
        "Profile shift and undercut",
        "Backlash and lost motion",
        "Holes, joints and screw holes",
        "Tooth form in 3D: helical, double helical, herringbone",
        "Accuracy",
        "Loads and forces",
        "Warnings",
        "Recipes",
        "Files, sharing and compatibility",
        "Reference card"};
    std::vector<std::string> found;
    const std::regex heading(R"re(<h2 id="[^"]+">(\d+)\. ([^<]+)</h2>)re");
    for (auto it = std::sregex_iterator(page().begin(), page().end(), heading);
         it != std::sregex_iterator(); ++it) {
        // Chapter numbers must run 1, 2, 3 without gaps: the expected number is the count found so
        // far plus one. A heading written in another shape is not matched and shows up as a
        // difference in the list below.
        EXPECT_EQ(std::stoi((*it)[1]), static_cast<int>(found.size()) + 1);
        found.push_back((*it)[2]);
    }
    EXPECT_EQ(found, chapters);

    std::set<std::string> ids;
    // The leading space keeps attributes that merely end in "id", such as data-id, from matching.
    // The re delimiter is needed because the pattern itself contains a parenthesis followed by a
    // quote.
    const std::regex id(R"re( id="([^"]+)")re");
    for (auto it = std::sregex_iterator(page().begin(), page().end(), id);
         it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(ids.insert((*it)[1]).second) << "id twice: " << (*it)[1];
    int links = 0;
    const std::regex anchor(R"re(href="#([^"]+)")re");
    for (auto it = std::sregex_iterator(page().begin(), page().end(), anchor);
         it != std::sregex_iterator(); ++it, ++links)
        EXPECT_TRUE(ids.count((*it)[1])) << "no target for #" << (*it)[1];
    // At least one link for each of the 14 chapters; the floor also catches an anchor pattern that
    // matches nothing, in which case the loop above would pass without checking anything.
    EXPECT_GE(links, 14);

    // Every figure the page shows is one the build draws.
    const std::string build = readFile(fs::path(TW_SOURCE_DIR) / "cmake/manual.cmake");
    const std::regex figure(R"re(<img src="help/([a-z_]+)\.svg")re");
    int figures = 0;
    for (auto it = std::sregex_iterator(page().begin(), page().end(), figure);
         it != std::sregex_iterator(); ++it, ++figures)
        EXPECT_NE(build.find(" " + std::string((*it)[1])), std::string::npos)
            << (*it)[1] << " is not drawn";
    EXPECT_EQ(figures, 7);
}

TEST(ManualPage, QuotesOnlyThePanelsAndTheMenusOwnLabels) {
    const std::set<std::string> texts = panelTexts();
    const auto ui = marked("span", "ui");
    // The floor keeps the test meaningful: if the markup changed and nothing matched, the loop
    // over labels would have no work and pass.
    EXPECT_GE(ui.size(), 30u);
    for (const std::string& label : ui)
        EXPECT_TRUE(texts.count(label)) << "not a panel text: " << label;

    // "File › Export › SVG – All Gears…" is the row "SVG – All Gears…" of the menu "File/Export";
    // a path alone ("View") names a menu.
    const auto menus = marked("span", "menu");
    EXPECT_GE(menus.size(), 30u);
    for (const std::string& quote : menus) {
        std::vector<std::string> parts;
        // Splits at the separator. The arrow takes three bytes in UTF-8, so the step is the
        // separator's size in bytes, 5, and not its 3 characters. For the last part the position
        // is npos, and substr cuts the huge count down to the end of the text.
        for (size_t from = 0;;) {
            const size_t at = quote.find(" › ", from);
            parts.push_back(quote.substr(from, at - from));
            if (at == std::string::npos) break;
            from = at + std::string(" › ").size();
        }
        const std::string label = parts.back();
        // All parts but the last, joined with "/", name the menu: "File › Export › X" looks for
        // the row X in "File/Export". A single part leaves this empty and is looked up as a menu
        // name instead, either a row's whole menu or the parent of a submenu.
        std::string menu;
        for (size_t i = 0; i + 1 < parts.size(); ++i) menu += (i ? "/" : "") + parts[i];
        bool known = false;
        for (const tw::app::MenuRow& row : tw::app::menuTable()) {
            if (parts.size() > 1 && row.menu == menu && row.label == label) known = true;
            if (row.menu == quote || std::string(row.menu).starts_with(label + "/"))
                known = known || parts.size() == 1;
        }
        EXPECT_TRUE(known) << "not a menu item: " << quote;
    }
}

// Designs that draw each warning the manual quotes.
std::vector<std::string> warningsOfSmallDesigns() {
    using tw::model::Document;
    std::vector<Document> designs;
    auto base = [] { return tw::model::defaultDocument(); };
    // Takes the design by value, so one base such as the ring can serve several cases without one
    // changing the next. The edit gets the root and the new child, in that order, after the child
    // has been set to mesh.
    auto withChild = [](Document d, tw::model::ObjectType type, auto edit) {
        const auto id = tw::model::addChildObject(d, d.rootId, type);
        auto& child = d.objects.at(*id);
        child.connection = tw::model::Connection::Mesh;
        edit(d.objects.at(d.rootId), child);
        return d;
    };
    // A gear of 20 degrees without profile shift is undercut below about 17 teeth, so 7 lies well
    // inside the range.
    Document undercut = base();
    undercut.objects.at(1).N = 7;
    designs.push_back(undercut);
    Document backlash = base();
    backlash.objects.at(1).backlash = 3;
    designs.push_back(backlash);
    designs.push_back(
        withChild(base(), tw::model::ObjectType::Gear, [](auto&, auto& c) { c.module = 3; }));
    designs.push_back(withChild(base(), tw::model::ObjectType::Gear, [](auto&, auto& c) {
        c.helix.form = tw::model::HelixForm::Helical;
    }));
    designs.push_back(withChild(base(), tw::model::ObjectType::Gear, [](auto& p, auto& c) {
        p.N = 8, c.N = 8, p.shift = 1.2, c.shift = 1.2;  // tips cut short: too little overlap
    }));
    Document ring = base();
    // Replaces the root gear by an internal one under the same key, so children added later still
    // hang on it. The first case keeps 20 teeth against a pinion of 15, a difference of only 5;
    // the second sets its own counts.
    ring.objects.at(1) = tw::model::createObject(tw::model::ObjectType::Internal, 1);
    ring.objects.at(1).N = 20;
    designs.push_back(
        withChild(ring, tw::model::ObjectType::Gear, [](auto&, auto& c) { c.N = 15; }));
    // A ring shifted inwards meets a pinion shifted outwards: tips hit the ring's roots.
    designs.push_back(withChild(ring, tw::model::ObjectType::Gear, [](auto& r, auto& c) {
        r.N = 40, r.shift = -1, c.N = 12, c.shift = 2;
    }));

    std::vector<std::string> warnings;
    for (const Document& d : designs) {
        // Each design gets its own cache, so no geometry is carried from one to the next. The
        // warnings are pooled without their object or design, as the test asks only whether the
        // program can give a text, not where.
        tw::mechanics::GeometryCache cache;
        for (const auto& [id, list] : tw::mechanics::computeLayout(d, cache).warnings)
            warnings.insert(warnings.end(), list.begin(), list.end());
    }
    return warnings;
}

TEST(ManualPage, QuotesWarningsThatTheProgramGives) {
    const auto quoted = marked("samp", "warning", true);
    EXPECT_GE(quoted.size(), 7u);
    const std::vector<std::string> given = warningsOfSmallDesigns();
    for (const std::string& quote : quoted) {
        // <var>…</var> stands for a figure of the design at hand.
        std::string pattern;
        // Turns the quote into a pattern: fixed text is escaped character by character, since "$&"
        // puts back what was matched after a backslash, and each <var> element becomes a number.
        // "at 1.5 of <var>2</var> mm" gives "at 1\.5 of [-0-9.]+ mm".
        size_t from = 0;
        while (true) {
            const size_t open = quote.find("<var>", from);
            const std::string fixed = quote.substr(from, open - from);
            pattern += std::regex_replace(fixed, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
            if (open == std::string::npos) break;
            // Only digits, points and minus signs count as a figure, so a unit has to stand
            // outside the <var> element. The 6 added next is the length of "</var>".
            pattern += "[-0-9.]+";
            from = quote.find("</var>", open) + 6;
        }
        const std::regex re(pattern);
        bool seen = false;
        // regex_match has to cover the whole warning, so a quote that leaves out the beginning or
        // end of the program's text does not count.
        for (const std::string& w : given) seen = seen || std::regex_match(w, re);
        EXPECT_TRUE(seen) << "the program gives no warning like: " << quote;
    }
}

TEST(ManualPage, IsValidHtml) {
    // tidy: 0 clean, 1 warnings, 2 errors.
    const std::string out =
        run(fmt::format("tidy -e -q '{}/help.html' 2>&1; echo status=$?", TW_MANUAL_SOURCE));
    // The shell appends tidy's exit status to the output, which is the text examined here. Asking
    // for 0 makes warnings fail the test as well as errors.
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
}

#ifdef TW_MANUAL_FIGURES
TEST(ManualFigures, EveryFigureRendersWithLinesOnIt) {
    int figures = 0;
    // The process id in the name keeps test processes running at the same time out of each other's
    // pictures.
    const fs::path out = fs::temp_directory_path() / fmt::format("tw-figures-{}", ::getpid());
    fs::create_directories(out);
    for (const auto& entry : fs::directory_iterator(TW_MANUAL_FIGURES)) {
        if (entry.path().extension() != ".svg") continue;
        ++figures;
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path png = out / (entry.path().stem().string() + ".png");
        // Rendered by a program we did not write; a drawing with lines leaves a
        // compressed picture far larger than an empty one.
        const std::string result =
            run(fmt::format("rsvg-convert -w 400 -b white -o '{}' '{}' 2>&1; echo status=$?",
                            png.string(), entry.path().string()));
        EXPECT_NE(result.find("status=0"), std::string::npos) << result;
        // An assertion that ends the test, because file_size throws when the file is missing.
        ASSERT_TRUE(fs::exists(png));
        EXPECT_GT(fs::file_size(png), 4000u);
    }
    // The same number as the page shows, so a drawing that no longer belongs to the page is
    // noticed as well as a lost one.
    EXPECT_EQ(figures, 7);
    fs::remove_all(out);
}

// The web-view module on its own, tried with every way out of the manual.
TEST(ManualGui, KeepsEveryNavigationAndRequestInside) {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tw-manual-probe-{}", ::getpid());
    fs::create_directories(dir);
    // The virtual display and the private session bus keep the probe apart from the desktop of
    // whoever runs the tests; -a picks a free display number, so parallel runs do not collide.
    const std::string out = run(fmt::format(
        "cd '{}' && xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- /usr/bin/python3 "
        "manual_probe.py '{}' '{}' '{}' 2>&1",
        TW_GUI_DIR, TW_MANUAL_PROBE, TW_MANUAL_MODULE, dir.string()));
    SCOPED_TRACE(out);
    // The line break before "ok" demands it at the start of a line, so a word that merely contains
    // it does not pass.
    EXPECT_NE(out.find("\nok"), std::string::npos);
    EXPECT_EQ(out.find("FAIL"), std::string::npos);
    fs::remove_all(dir);
}

// The real program: the sheet, its links, the browser, the manual window.
TEST(ManualGui, ShowsTheManualAsAPersonUsesIt) {
    const fs::path dir =
        fs::temp_directory_path() / fmt::format("tw-manual-session-{}", ::getpid());
    fs::create_directories(dir);
    const std::string out = run(fmt::format(
        "cd '{}' && xvfb-run -a -s '-screen 0 1400x900x24' dbus-run-session -- /usr/bin/python3 "
        "manual_session.py '{}' '{}' 2>&1",
        TW_GUI_DIR, TW_GUI_PROGRAM, dir.string()));
    SCOPED_TRACE(out);
    // Together with the next check this pins down when the web engine comes in: absent at the
    // start, present once the sheet is shown. Each check looks for its line anywhere in the
    // output, so their order is not tested.
    EXPECT_NE(out.find("webkit at start False"), std::string::npos);
    EXPECT_NE(out.find("sheet shown; webkit True"), std::string::npos);
    EXPECT_NE(out.find("browser got https://toothwright.org/"), std::string::npos);
    EXPECT_NE(out.find("contents link moved the page"), std::string::npos);
    EXPECT_NE(out.find("manual windows 1"), std::string::npos);
    EXPECT_NE(out.find("exit 0"), std::string::npos);
    EXPECT_NE(out.find("\nok"), std::string::npos);
    EXPECT_EQ(run("pgrep -f '[t]oothwright-gui'").find(dir.string()), std::string::npos);
    fs::remove_all(dir);
}
#endif

}  // namespace
