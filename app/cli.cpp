// The command line. With a subcommand the program runs headless and never
// loads a GUI library; without one it hands over to the desktop program.
#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <tuple>

#include <fmt/format.h>
#include <iostream>

#include "app/document_files.h"
#include "app/export_command.h"
#include "app/file_io.h"
#include "app/render_command.h"
#include "app/report.h"
#include "app/share_code.h"
#include "model/document.h"
#include "model/limits.h"
#include "model/read_notes.h"
#include "model/work_budget.h"

namespace tw::app {

namespace {

// Turns an argument list into one run of a subcommand and an exit status. runCli binds the options
// to local variables, parses, settles the checks that need no document, and then starts the chosen
// command through asJob, which turns a refused budget or exhausted memory into an ordinary
// failure. The commands here share one pattern: load or decode, stop at the first error, and print
// or write only once the result is complete. Results go to standard output and failure sentences
// to standard error, so output can be piped. The commands here return 0 on success and 1 on
// failure, while arguments that do not parse give 2.
constexpr const char* kVersion = "0.1.0";

// Returns the failure status itself, so a caller can report and leave in one statement. The
// sentence may quote file names or arguments, which is why it goes through escapeControls before
// it reaches the terminal.
int fail(const std::string& sentence) {
    std::cerr << "toothwright: " << escapeControls(sentence) << '\n';
    return 1;
}

// Runs one command as a job of the work budget: past a limit, or should memory
// run out all the same, it ends with one sentence instead of a signal.
template <class F>
int asJob(std::string subject, F&& run) {
    try {
        // The job is built inside the try block, so a refusal thrown by its constructor or
        // anywhere in the command reaches the handlers below. By the time a handler prints, the
        // job has already been destroyed.
        model::budget::Job job(std::move(subject));
        return run();
    } catch (const model::budget::Refused& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        return fail("there is not enough memory to finish this command.");
    }
}

int cmdNew(const std::string& out) {
    // The write returns a value only when it failed; an empty result means the document was
    // written.
    if (auto err = writeFileAtomic(out, model::documentText(model::defaultDocument())))
        return fail(err->message);
    return 0;
}

// An object id as --select takes it: a whole number an object can have.
std::optional<model::ObjectId> objectIdArg(const std::string& text) {
    model::ObjectId id = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    // from_chars stops at the first character that is not part of the number, so "12abc" yields 12
    // with ptr at "a" and is refused because ptr is not at the end. A number too large for the
    // type sets ec, and "0" fails the lower bound.
    if (ec != std::errc() || ptr != end || text.empty() || id < 1 || id > model::limits::kMaxId)
        return std::nullopt;
    return id;
}

std::string badIdSentence(const std::string& text, bool all) {
    // The text is cut to 40 bytes before it is escaped, so the cut cannot fall inside an escape
    // sequence. Pass true for `all` only where the option also accepts "all", as export does.
    return fmt::format("--select takes {}an object id (a whole number from 1 to {}), not \"{}\".",
                       all ? "\"all\" or " : "", model::limits::kMaxId,
                       escapeControls(text.substr(0, 40)));
}

int cmdCheck(const std::string& path) {
    model::ReadNotes notes;
    // The same notes object goes to the loader and then to checkText, so the printed check can
    // include what came up while reading.
    auto doc = loadDocumentFile(path, notes);
    if (!doc) return fail(doc.error());
    std::cout << checkText(*doc, &notes);
    return 0;
}

int cmdShare(const std::string& path) {
    auto doc = loadDocumentFile(path);
    if (!doc) return fail(doc.error());
    auto address = importableShareAddress(*doc);
    if (!address) return fail(address.error());
    std::cout << *address << '\n';
    return 0;
}

// A long design's code does not fit in one command-line argument, so the
// code may also come from a file or, given as "-", from standard input.
std::optional<Result<std::string>> importSource(const std::string& arg) {
    // There are three outcomes: no value means the argument is itself the code, a value holding an
    // error means a source was named but could not be used, and a value holding text is the code
    // that was read.
    if (arg == "-") {
        std::string text;
        char buf[65536];
        // The last block is usually short, which makes read() fail although bytes arrived, so
        // gcount() decides too. With 70000 bytes the first pass takes 65536, the second takes 4464
        // after a failed read, and the third finds 0 and ends the loop.
        while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) {
            text.append(buf, static_cast<std::size_t>(std::cin.gcount()));
            // Tested after each block, so endless input stops at most one buffer past the limit
            // instead of filling memory.
            if (text.size() > kMaxInputBytes)
                return Result<std::string>(Error{"standard input is too long for a share code."});
        }
        return Result<std::string>(std::move(text));
    }
    std::error_code ec;
    // An argument with a colon is taken as an address and not looked up on disk. The error_code
    // overload returns false instead of throwing, for instance when a long code is not a possible
    // file name.
    if (arg.find(':') == std::string::npos && std::filesystem::is_regular_file(arg, ec))
        return readFile(arg);
    return std::nullopt;
}

int cmdImport(const std::string& arg, const std::string& out) {
    std::string code = arg;
    if (auto source = importSource(arg)) {
        // Two layers are unwrapped: the optional says a source was named, the result inside says
        // whether reading it worked.
        if (!*source) return fail(source->error());
        code = std::move(**source);
    }
    auto doc = readShareLink(code);
    // The outer value is missing for an empty code and the inner one for a code that cannot be
    // decoded. Both are tested before the write, so a failed import leaves the output file alone.
    if (!doc) return fail("the share code is empty.");
    if (!*doc) return fail(std::string(kShareLinkError));
    if (auto err = writeFileAtomic(out, model::documentText(**doc))) return fail(err->message);
    return 0;
}

int cmdReport(const std::string& path, bool json, double time,
              std::optional<model::ObjectId> select, const std::vector<double>& sweep) {
    model::ReadNotes notes;
    auto doc = loadDocumentFile(path, notes);
    if (!doc) return fail(doc.error());
    // A sweep takes precedence: when angles are given, the time and the selection have no effect
    // on the output.
    if (!sweep.empty()) {
        // NaN compares false with both ends of a range, so a range check on the option need not
        // stop it.
        for (const double a : sweep)
            if (!std::isfinite(a)) return fail("the sweep angles must be finite numbers.");
        // The cost is angles times objects, claimed before the sweep is built. An empty document
        // counts as one object, so 500 angles still cost 500 steps. The cast comes first so that
        // the product is computed in 64 bits.
        model::budget::require("This sweep", model::budget::Work::SweepSteps,
                               static_cast<std::uint64_t>(sweep.size()) *
                                   std::max<std::size_t>(1, doc->objects.size()));
        const Sweep out = buildSweep(*doc, sweep);
        if (json)
            std::cout << model::writeJson(out.toJson(), model::JsonLayout::File) << '\n';
        else
            std::cout << out.toText(doc->settings.unitSystem);
        return 0;
    }
    // runCli has checked only that the id is well formed; whether it names an object can be known
    // only after loading.
    if (select && !doc->objects.count(*select))
        return fail(fmt::format("{}: there is no object #{}.", path, *select));
    // With --json a selection does not take this path but is passed to the full report below.
    if (select && !json) {
        for (const std::string& line : selectionHud(*doc, *select, time))
            std::cout << escapeControls(line) << '\n';
        return 0;
    }
    const Report report = buildReport(*doc, ReportOptions{time, select, &notes});
    if (json) {
        std::cout << model::writeJson(report.toJson(), model::JsonLayout::File) << '\n';
    } else {
        std::cout << report.toText(doc->settings.unitSystem);
    }
    return 0;
}

}  // namespace

int runCli(int argc, char** argv, const CliHooks& hooks) {
    CLI::App app{"Toothwright: design and simulate involute gear trains.", "toothwright"};
    app.set_version_flag("--version", std::string("toothwright ") + kVersion);
    // Zero subcommands is accepted by the parser, so that case falls through to the last line of
    // this function.
    app.require_subcommand(0, 1);
    app.footer(
        "With no subcommand, or with document paths instead of one (toothwright FILE...), the\n"
        "desktop program starts; it opens the first document and ignores the rest.");

    // The parser keeps references to the option variables and fills them during parse, so they
    // must live in this scope until the command has run.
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
    std::string reportSelect;
    reportCmd->add_option("--select", reportSelect, "Show the heads-up lines for this object");
    std::vector<double> reportSweep;
    reportCmd
        ->add_option("--sweep", reportSweep, "Run lost motion through these drive-1 angles (rad)")
        ->delimiter(',')
        ->check(CLI::Range(-1e9, 1e9));

    std::string shareFile;
    auto* shareCmd = app.add_subcommand("share", "Print the share address of a document");
    shareCmd->add_option("FILE", shareFile, "Document file (.tw, .tw3 or legacy)")->required();

    std::string importCode, importOut;
    auto* importCmd = app.add_subcommand("import", "Decode a share code or link into a document");
    importCmd
        ->add_option("CODE", importCode,
                     "Share code or address, a file holding one, or - for standard input")
        ->required();
    importCmd->add_option("-o,--output", importOut, "Document file to write (.tw)")->required();

    ExportRequest exportRequest;
    auto* exportCmd = app.add_subcommand(
        "export",
        "Write a drawing (SVG, DXF), a mesh (STL, OBJ, 3MF) or a solid (STEP) of a document");
    exportCmd->add_option("FILE", exportRequest.file, "Document file")->required();
    // The option handle is kept because an output given as an empty string and one not given at
    // all both leave the field empty; only count() tells them apart.
    auto* exportOut = exportCmd->add_option("-o,--output", exportRequest.out,
                                            "File to write, - for standard output (default: the "
                                            "proposed name, here)");
    exportCmd->add_option("--format", exportRequest.format, "svg, dxf, stl, obj, 3mf or step")
        ->check(CLI::IsMember({"svg", "dxf", "stl", "obj", "3mf", "step"}));
    std::string exportSelect;
    exportCmd->add_option("--select", exportSelect,
                          "Export this object alone (an id), or all parts (all)");
    // These stay empty when the option is absent, a third state besides "on" and "off" that is
    // carried into the request after parsing.
    std::string exportGuides, exportMarks, exportLabels;
    // The tuples hold pointers, so the loop's copies still bind each option to the strings
    // declared above.
    for (auto [name, target, help] :
         {std::tuple{"--guides", &exportGuides, "Guide circles: on or off"},
          std::tuple{"--marks", &exportMarks, "Centre marks: on or off"},
          std::tuple{"--labels", &exportLabels, "Labels: on or off"}})
        exportCmd->add_option(name, *target, help)->check(CLI::IsMember({"on", "off"}));
    exportCmd->add_option("--tolerance", exportRequest.tolerance, "Curve tolerance in mm")
        ->check(CLI::Range(0.0001, 1.0));
    exportCmd->add_option("--time", exportRequest.time, "Pose after S seconds at full speed")
        ->check(CLI::Range(0.0, 1e9));
    exportCmd
        ->add_option(
            "--layout", exportRequest.layout,
            "Lay every part out flat: on cut sheets (svg, dxf) or print plates (stl, obj, 3mf)")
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
    std::string renderSelect;
    renderCmd->add_option("--select", renderSelect, "Show this object as selected");

    try {
        // Help and version requests arrive as exceptions derived from ParseError, so their
        // handlers must come first or they would be reported as usage errors.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "toothwright: " << e.what() << " (see toothwright --help)\n";
        return 2;
    }

    if (newCmd->parsed()) return asJob("This document", [&] { return cmdNew(newOut); });
    if (checkCmd->parsed()) return asJob("This document", [&] { return cmdCheck(checkFile); });
    if (exportCmd->parsed() && exportOut->count() > 0) {
        const std::string& out = exportRequest.out;
        // This must precede the back() call below, which is undefined on an empty string.
        if (out.empty()) return fail("the output file name is empty.");
        std::error_code ec;
        // A trailing slash is refused even when no such folder exists, so "parts/" fails here; a
        // missing path without one passes.
        if (out.back() == '/' || std::filesystem::is_directory(out, ec))
            return fail(fmt::format("cannot write {}: it is a folder.", out));
    }
    if (exportCmd->parsed()) {
        if (!exportSelect.empty() && !parseSelect(exportSelect, exportRequest))
            return fail(badIdSentence(exportSelect, true));
        const auto onOff = [](const std::string& v) -> std::optional<bool> {
            if (v.empty()) return std::nullopt;
            return v == "on";
        };
        exportRequest.guides = onOff(exportGuides);
        exportRequest.marks = onOff(exportMarks);
        exportRequest.labels = onOff(exportLabels);
        return asJob("This export", [&] { return runExport(exportRequest); });
    }
    if (reportCmd->parsed()) {
        std::optional<model::ObjectId> select;
        // The id is parsed within the condition, so a malformed one fails before the document is
        // read, and an absent option leaves the selection empty.
        if (!reportSelect.empty() && !(select = objectIdArg(reportSelect)))
            return fail(badIdSentence(reportSelect, false));
        return asJob("This report", [&] {
            return cmdReport(reportFile, reportJson, reportTime, select, reportSweep);
        });
    }
    if (shareCmd->parsed()) return asJob("This document", [&] { return cmdShare(shareFile); });
    if (importCmd->parsed())
        return asJob("This document", [&] { return cmdImport(importCode, importOut); });
    if (renderCmd->parsed()) {
        // An empty std::function tests false, and calling it would throw, so a missing hook ends
        // the command here.
        if (!hooks.drawPicture) return fail("this build cannot render pictures.");
        if (!renderSelect.empty() && !(renderRequest.select = objectIdArg(renderSelect)))
            return fail(badIdSentence(renderSelect, false));
        return asJob("This picture", [&] { return runRender(renderRequest, hooks.drawPicture); });
    }
    return fail("no subcommand given (see --help).");
}

}  // namespace tw::app
