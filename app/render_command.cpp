// `toothwright render`: a document drawn off-screen as the window shows it,
// written as a PNG through a temporary file.
#include "app/render_command.h"

#include <fmt/format.h>
#include <charconv>
#include <iostream>

#include "app/document_files.h"
#include "app/file_io.h"
#include "app/report.h"
#include "model/work_budget.h"

namespace tw::app {

namespace {

// The sentence can quote a file name or size typed by the user, so its control characters are
// escaped before they reach the terminal.
int fail(const std::string& sentence) {
    std::cerr << "toothwright: " << escapeControls(sentence) << '\n';
    return 1;
}

bool parseSide(std::string_view text, int& out) {
    // The end check refuses trailing text such as "80px", where from_chars stops after 80; "-5"
    // parses as a number but fails the lower bound.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && out >= 1 && out <= 16384;
}

}  // namespace

std::optional<std::pair<int, int>> parseSize(std::string_view text) {
    // The split is at the first x, so "800x600x2" leaves "600x2" as the second side, which
    // parseSide refuses.
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    int w = 0, h = 0;
    if (!parseSide(text.substr(0, x), w) || !parseSide(text.substr(x + 1), h)) return std::nullopt;
    return std::pair{w, h};
}

int runRender(const RenderRequest& r, const DrawPicture& draw) {
    const auto size = parseSize(r.size);
    if (!size)
        return fail(
            fmt::format("the size \"{}\" is not WxH with each side 1 to 16384 pixels.", r.size));
    // The pixel count, 800 × 600 = 480000 for instance, is put to the budget before the document
    // is read or drawn.
    model::budget::require(
        "This picture", model::budget::Work::PicturePixels,
        static_cast<std::uint64_t>(size->first) * static_cast<std::uint64_t>(size->second));
    auto doc = loadDocumentFile(r.file);
    if (!doc) return fail(doc.error());
    // Checked here so that `draw` is not handed a selection the document lacks.
    if (r.select && !doc->objects.count(*r.select))
        return fail(fmt::format("{}: there is no object #{}.", r.file, *r.select));
    PictureRequest picture;
    picture.width = size->first;
    picture.height = size->second;
    picture.time = r.time;
    picture.select = r.select;
    const std::string png = draw(*doc, picture);
    // An empty result ends the run before writeFileAtomic is called with the output path.
    if (png.empty()) return fail("the picture could not be encoded.");
    if (auto err = writeFileAtomic(r.out, png)) return fail(err->message);
    return 0;
}

}  // namespace tw::app
