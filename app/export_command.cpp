#include "app/export_command.h"

#include <charconv>
#include <filesystem>

#include <fmt/format.h>
#include <iostream>

#include "app/document_files.h"
#include "app/file_io.h"
#include "mechanics/kinematics.h"
#include "output/gather.h"

namespace tw::app {

namespace {

int fail(const std::string& sentence) {
    std::cerr << "toothwright: " << sentence << '\n';
    return 1;
}

std::string extensionOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

bool parseSelect(const std::string& text, ExportRequest& request) {
    if (text == "all") {
        request.selectAll = true;
        request.select.reset();
        return true;
    }
    model::ObjectId id = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    if (ec != std::errc() || ptr != end || text.empty() || id <= 0) return false;
    request.select = id;
    request.selectAll = false;
    return true;
}

int runExport(const ExportRequest& r) {
    auto read = loadDocumentFile(r.file);
    if (!read) return fail(read.error());
    model::Document doc = std::move(*read);

    std::string format = r.format.empty() ? extensionOf(r.out) : r.format;
    if (r.out.empty() && format.empty()) format = "svg";
    if (format != "svg" && format != "dxf" && format != "stl" && format != "obj")
        return fail(fmt::format("cannot tell the format of \"{}\": use --format svg, dxf, stl or obj.",
                                r.out));
    const bool mesh = format == "stl" || format == "obj";
    if (r.select) {
        if (!doc.objects.count(*r.select))
            return fail(fmt::format("{}: there is no object #{}.", r.file, *r.select));
        doc.selectedId = *r.select;
    } else if (mesh && !r.selectAll) {
        return fail("Select an object first.");
    }
    if (r.guides) doc.settings.guides = *r.guides;
    if (r.marks) doc.settings.centerMarks = *r.marks;
    if (r.labels) doc.settings.labels = *r.labels;
    if (r.tolerance) doc.settings.curveTolerance = *r.tolerance;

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
    if (r.out.empty() && std::filesystem::symlink_status(out, ec).type() != std::filesystem::file_type::not_found)
        return fail(fmt::format("\"{}\" already exists: name the file to replace with -o.", out));
    if (auto err = writeFileAtomic(out, result->data)) return fail(err->message);
    return 0;
}

}  // namespace tw::app
