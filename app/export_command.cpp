// `toothwright export`: reading the options, laying the document out and writing the file.
#include "app/export_command.h"

#include <charconv>
#include <filesystem>

#include <fmt/format.h>
#include <cmath>
#include <iostream>

#include "app/document_files.h"
#include "app/file_io.h"
#include "app/report.h"
#include "mechanics/kinematics.h"
#include "model/limits.h"
#include "output/gather.h"
#include "output/sheet_export.h"

namespace tw::app {

namespace {

// Hands back the exit status 1, so a check can report and leave in one return statement. The
// sentence goes to standard error, apart from anything written to standard output.
int fail(const std::string& sentence) {
    std::cerr << "toothwright: " << escapeControls(sentence) << '\n';
    return 1;
}

// Lower-cased, without the dot, or empty when the last path component has no dot: "out/Gear.STL"
// gives "stl", while "v1.2/gear" gives nothing because its last dot stands before the last slash.
std::string extensionOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // std::tolower is undefined for negative values, which a plain char holding a UTF-8 byte can
    // be, hence the cast to unsigned char first.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// "600x400": two lengths in mm, each above 0 and below 100 m.
std::optional<std::pair<double, double>> sizeOf(const std::string& text) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    double v[2];
    const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
    for (int i = 0; i < 2; ++i) {
        size_t used = 0;
        try {
            v[i] = std::stod(parts[i], &used);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // stod stops quietly at the first character it can't use, so the count must match the
        // whole part: "400mm" uses 3 of 5 characters and is refused, as is the "400x3" of
        // "600x400x3". The negated range test also turns away NaN, for which both comparisons are
        // false.
        if (used != parts[i].size() || !(v[i] > 0 && v[i] <= 100000)) return std::nullopt;
    }
    return std::pair{v[0], v[1]};
}

// Takes over from runExport once the selection and settings are applied to doc, so it must not be
// called with a document that skipped those steps.
int runLayoutExport(const ExportRequest& r, model::Document doc, std::string format) {
    output::LayoutRequest request;
    request.plate = r.layout == "plate";
    // With neither a format nor an output name, runExport has already settled on svg; a plate
    // turns that into stl here, and a sheet keeps svg.
    if (r.format.empty() && extensionOf(r.out).empty()) format = request.plate ? "stl" : "svg";
    const std::string size =
        request.plate ? r.plate.value_or("220x220") : r.sheet.value_or("600x400");
    const auto wh = sizeOf(size);
    if (!wh)
        return fail(fmt::format("\"{}\" is not a {} size: give two lengths in mm, like {}.", size,
                                request.plate ? "plate" : "sheet",
                                request.plate ? "220x220" : "600x400"));
    request.sheet = output::SheetPlan{wh->first, wh->second, r.gap.value_or(2)};
    request.kerf = r.kerf.value_or(0);
    // Empty both for "all" and when nothing was chosen, since parseSelect clears select for "all".
    request.root = r.select;

    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    std::vector<double> thetas;
    // Parts are laid out with the drives at time 0; the request's time is used only for the
    // assembled train in runExport.
    mechanics::advanceDrives(doc, thetas, 0, 1);
    const output::Scene scene{doc, geo, kin, thetas};
    auto result = output::buildLayoutExport(scene, format, request);
    if (!result) return fail(result.error());
    const std::string out = r.out.empty() ? result->result.name : r.out;
    if (auto err = writeFileAtomic(out, result->result.data)) return fail(err->message);
    // A use of 0.634 on one sheet prints as "1 sheet, 63% of the sheet area used".
    std::cout << fmt::format("{}: {} {}{}, {}% of the {} area used\n", out, result->sheets,
                             request.plate ? "plate" : "sheet", result->sheets == 1 ? "" : "s",
                             std::lround(100 * result->use), request.plate ? "plate" : "sheet");
    return 0;
}

}  // namespace

// Accepts "all" or a decimal object id. Each form undoes the other, so the last successful call
// decides; on failure the request is left as it was.
bool parseSelect(const std::string& text, ExportRequest& request) {
    if (text == "all") {
        request.selectAll = true;
        request.select.reset();
        return true;
    }
    model::ObjectId id = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    // from_chars stops at the first non-digit, so "12a" parses as 12 but leaves ptr short of end
    // and is refused. Overflow comes back in ec, and kMaxId itself is still allowed.
    if (ec != std::errc() || ptr != end || text.empty() || id <= 0 || id > model::limits::kMaxId)
        return false;
    request.select = id;
    request.selectAll = false;
    return true;
}

// Settles the format and the selection first, then applies the overrides, and only then chooses
// between the layout path and the assembled train, so both paths see the same prepared document.
int runExport(const ExportRequest& r) {
    auto read = loadDocumentFile(r.file);
    if (!read) return fail(read.error());
    model::Document doc = std::move(*read);

    // An explicit format wins over the extension and is taken as typed; only the extension has
    // been lower-cased.
    std::string format = r.format.empty() ? extensionOf(r.out) : r.format;
    if (format == "stp") format = "step";
    if (r.out.empty() && format.empty()) format = "svg";
    // An output name without an extension, "-" included, leaves the format empty and ends here
    // unless a format was given.
    if (format != "svg" && format != "dxf" && format != "stl" && format != "obj" &&
        format != "3mf" && format != "step")
        return fail(fmt::format(
            "cannot tell the format of \"{}\": use --format svg, dxf, stl, obj, 3mf or step.",
            r.out));
    // Meshes and solids are parts, not the drawing of the train.
    const bool mesh = format != "svg" && format != "dxf";
    if (r.select) {
        if (!doc.objects.count(*r.select))
            return fail(fmt::format("{}: there is no object #{}.", r.file, *r.select));
        doc.selectedId = *r.select;
    } else if (mesh && !r.selectAll && r.layout.empty()) {
        // A plate lays out every part when none is chosen; a single mesh needs one.
        return fail("Select an object first.");
    }
    // Options that were not given leave the document's own settings in force. The overrides touch
    // only the copy loaded for this run.
    if (r.guides) doc.settings.guides = *r.guides;
    if (r.marks) doc.settings.centerMarks = *r.marks;
    if (r.labels) doc.settings.labels = *r.labels;
    if (r.tolerance) doc.settings.curveTolerance = *r.tolerance;

    if (r.layout.empty() && (r.sheet || r.plate || r.gap || r.kerf))
        return fail("--sheet, --plate, --gap and --kerf go with --layout sheet or --layout plate.");
    // doc and format are moved from here, so nothing after this line may run for a layout.
    if (!r.layout.empty()) return runLayoutExport(r, std::move(doc), std::move(format));

    mechanics::GeometryCache cache;
    const mechanics::Geo geo = mechanics::computeLayout(doc, cache);
    const mechanics::Kin kin = mechanics::placeObjects(doc, geo);
    std::vector<double> thetas;
    mechanics::advanceDrives(doc, thetas, r.time, 1);
    const output::Scene scene{doc, geo, kin, thetas};
    // Drawings show the whole train unless one object is asked for; meshes are
    // always one part, the selected one.
    const auto scope = r.select ? output::Scope::Selected : output::Scope::All;
    const auto result = output::buildExport(scene, format, scope, r.selectAll);
    if (!result) return fail(result.error());
    const std::string out = r.out.empty() ? result->name : r.out;
    // Only a file named with -o is ever replaced; the proposed name is not.
    std::error_code ec;
    // symlink_status doesn't follow links, so even a dangling link under the proposed name counts
    // as existing. If the lookup itself fails, the type is not not_found either, and the export
    // refuses rather than risk replacing something.
    if (r.out.empty() &&
        std::filesystem::symlink_status(out, ec).type() != std::filesystem::file_type::not_found)
        return fail(fmt::format("\"{}\" already exists: name the file to replace with -o.", out));
    if (auto err = writeFileAtomic(out, result->data)) return fail(err->message);
    return 0;
}

}  // namespace tw::app
