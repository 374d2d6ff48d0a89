// The command line. With a subcommand the program runs headless and never
// loads a GUI library; without one it hands over to the desktop program.
#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <optional>

#include <fmt/format.h>
#include <iostream>

#include "app/document_files.h"
#include "app/file_io.h"
#include "app/export_command.h"
#include "app/report.h"
#include "app/share_code.h"
#include "model/document.h"

namespace tw::app {

namespace {

constexpr const char* kVersion = "0.1.0";

int fail(const std::string& sentence) {
    std::cerr << "toothwright: " << sentence << '\n';
    return 1;
}

int cmdNew(const std::string& out) {
    if (auto err = writeFileAtomic(out, model::documentText(model::defaultDocument())))
        return fail(err->message);
    return 0;
}

int cmdCheck(const std::string& path) {
    auto doc = loadDocumentFile(path);
    if (!doc) return fail(doc.error());
    std::cout << checkLine(*doc) << '\n';
    return 0;
}

int cmdShare(const std::string& path) {
    auto doc = loadDocumentFile(path);
    if (!doc) return fail(doc.error());
    std::cout << shareAddress(*doc) << '\n';
    return 0;
}

int cmdImport(const std::string& code, const std::string& out) {
    auto doc = readShareLink(code);
    if (!doc) return fail("the share code is empty.");
    if (!*doc) return fail(std::string(kShareLinkError));
    if (auto err = writeFileAtomic(out, model::documentText(**doc))) return fail(err->message);
    return 0;
}

int cmdReport(const std::string& path, bool json, double time,
              std::optional<model::ObjectId> select, const std::vector<double>& sweep) {
    auto doc = loadDocumentFile(path);
    if (!doc) return fail(doc.error());
    if (!sweep.empty()) {
        for (const double a : sweep)
            if (!std::isfinite(a)) return fail("the sweep angles must be finite numbers.");
        const model::Json out = buildSweep(*doc, sweep);
        if (json)
            std::cout << model::writeJson(out, model::JsonLayout::File) << '\n';
        else
            std::cout << sweepText(out, mechanics::unitSystemFromName(doc->settings.unitSystem));
        return 0;
    }
    if (select && !doc->objects.count(*select))
        return fail(fmt::format("{}: there is no object #{}.", path, *select));
    const model::Json report = buildReport(*doc, ReportOptions{time, select});
    if (select && !json) {
        for (const model::Json& line : report.at("hud")) std::cout << line.get<std::string>() << '\n';
        return 0;
    }
    if (json) {
        std::cout << model::writeJson(report, model::JsonLayout::File) << '\n';
    } else {
        std::cout << reportText(report, mechanics::unitSystemFromName(doc->settings.unitSystem));
    }
    return 0;
}

}  // namespace

int runCli(int argc, char** argv, const CliHooks& hooks) {
    CLI::App app{"Toothwright: design and simulate involute gear trains.", "toothwright"};
    app.set_version_flag("--version", std::string("toothwright ") + kVersion);
    app.require_subcommand(0, 1);
    app.footer(
        "With no subcommand, or with document paths instead of one (toothwright FILE...), the\n"
        "desktop program starts; it opens the first document and ignores the rest.");

    std::string newOut;
    auto* newCmd = app.add_subcommand("new", "Write the default document");
    newCmd->add_option("-o,--output", newOut, "Document file to write (.tw)")->required();

    std::string checkFile;
    auto* checkCmd = app.add_subcommand("check", "Read, complete and lay out a document");
    checkCmd->add_option("FILE", checkFile, "Document file")->required();

    std::string reportFile;
    bool reportJson = false;
    double reportTime = 0;
    auto* reportCmd = app.add_subcommand("report", "Geometry and figures of every object");
    reportCmd->add_option("FILE", reportFile, "Document file")->required();
    reportCmd->add_flag("--json", reportJson, "Print JSON instead of text");
    reportCmd->add_option("--time", reportTime, "Pose after S seconds at full speed")
        ->check(CLI::Range(0.0, 1e9));
    std::optional<model::ObjectId> reportSelect;
    reportCmd->add_option("--select", reportSelect, "Show the heads-up lines for this object");
    std::vector<double> reportSweep;
    reportCmd->add_option("--sweep", reportSweep, "Run lost motion through these drive-1 angles (rad)")
        ->delimiter(',')
        ->check(CLI::Range(-1e9, 1e9));

    std::string shareFile;
    auto* shareCmd = app.add_subcommand("share", "Print the share address of a document");
    shareCmd->add_option("FILE", shareFile, "Document file (.tw, .tw3 or legacy)")->required();

    std::string importCode, importOut;
    auto* importCmd = app.add_subcommand("import", "Decode a share code or link into a document");
    importCmd->add_option("CODE", importCode, "Share code or share address")->required();
    importCmd->add_option("-o,--output", importOut, "Document file to write (.tw)")->required();

    ExportRequest exportRequest;
    auto* exportCmd = app.add_subcommand("export", "Write a drawing (SVG, DXF) or a mesh (STL, OBJ) of a document");
    exportCmd->add_option("FILE", exportRequest.file, "Document file")->required();
    exportCmd->add_option("-o,--output", exportRequest.out,
                          "File to write (default: the proposed name, here)");
    exportCmd->add_option("--format", exportRequest.format, "svg, dxf, stl or obj")
        ->check(CLI::IsMember({"svg", "dxf", "stl", "obj"}));
    exportCmd->add_option("--select", exportRequest.select, "Export this object alone");
    exportCmd->add_option("--time", exportRequest.time, "Pose after S seconds at full speed")
        ->check(CLI::Range(0.0, 1e9));
    exportCmd->add_option("--layout", exportRequest.layout,
                          "Lay every part out flat: on cut sheets (svg, dxf) or print plates (stl, obj)")
        ->check(CLI::IsMember({"sheet", "plate"}));
    exportCmd->add_option("--sheet", exportRequest.sheet, "Sheet size WxH in mm (600x400)");
    exportCmd->add_option("--plate", exportRequest.plate, "Print bed size WxH in mm (220x220)");
    exportCmd->add_option("--gap", exportRequest.gap, "Space between laid-out parts in mm (2)")
        ->check(CLI::Range(0.0, 1000.0));
    exportCmd->add_option("--kerf", exportRequest.kerf, "Width the laser cuts away in mm (0)")
        ->check(CLI::Range(0.0, 10.0));

    RenderRequest renderRequest;
    auto* renderCmd = app.add_subcommand("render", "Draw the stage off-screen to a PNG picture");
    renderCmd->add_option("FILE", renderRequest.file, "Document file")->required();
    renderCmd->add_option("-o,--output", renderRequest.out, "Picture to write (.png)")->required();
    renderCmd->add_option("--time", renderRequest.time, "Pose after S seconds at full speed")
        ->check(CLI::Range(0.0, 1e9));
    renderCmd->add_option("--size", renderRequest.size, "Picture size WxH in pixels (1280x820)");
    renderCmd->add_option("--select", renderRequest.select, "Show this object as selected");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "toothwright: " << e.what() << " (see toothwright --help)\n";
        return 2;
    }

    if (newCmd->parsed()) return cmdNew(newOut);
    if (checkCmd->parsed()) return cmdCheck(checkFile);
    if (exportCmd->parsed()) return runExport(exportRequest);
    if (reportCmd->parsed()) return cmdReport(reportFile, reportJson, reportTime, reportSelect, reportSweep);
    if (shareCmd->parsed()) return cmdShare(shareFile);
    if (importCmd->parsed()) return cmdImport(importCode, importOut);
    if (renderCmd->parsed()) {
        if (!hooks.render) return fail("this build cannot render pictures.");
        return hooks.render(renderRequest);
    }
    return fail("no subcommand given (see --help).");
}

}  // namespace tw::app
