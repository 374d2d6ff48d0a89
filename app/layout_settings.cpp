// The sheet and plate settings: their limits (the command line's), the store,
// and the export of the running design through the shell.
#include "app/layout_settings.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/document_files.h"
#include "model/json_text.h"
#include "output/sheet_export.h"

namespace tw::app {

namespace {

// Turns the answers for a cut sheet or a print plate into an export and carries them from one run
// to the next. The plate flag runs through all of it: it picks the defaults, the presets, the
// store slot, the wording of messages and whether a kerf counts. Reading starts from the defaults,
// lays the stored values over them and applies the same check that the export makes before it
// builds a layout. A problem comes back as a sentence, and an empty optional means there was none.
constexpr double kMaxSize = 100000;  // 100 m, as `--sheet` allows
constexpr double kMaxGap = 1000;
constexpr double kMaxKerf = 10;

// The first entry must stay equal to the default width and height in LayoutSettings, 600 by 400,
// because callers are told that the default comes first. The same holds for the plates and the 220
// set in defaultLayoutSettings.
constexpr std::array<SizePreset, 6> kSheets = {{
    {"600 × 400 mm", 600, 400},
    {"300 × 200 mm", 300, 200},
    {"900 × 600 mm", 900, 600},
    {"1200 × 900 mm", 1200, 900},
    {"A4, 297 × 210 mm", 297, 210},
    {"A3, 420 × 297 mm", 420, 297},
}};

constexpr std::array<SizePreset, 5> kPlates = {{
    {"220 × 220 mm", 220, 220},
    {"180 × 180 mm", 180, 180},
    {"250 × 210 mm", 250, 210},
    {"256 × 256 mm", 256, 256},
    {"300 × 300 mm", 300, 300},
}};

std::string_view slotOf(bool plate) {
    return plate ? kPlateSlot : kSheetSlot;
}

}  // namespace

LayoutSettings defaultLayoutSettings(bool plate) {
    LayoutSettings s;
    s.plate = plate;
    if (plate) s.width = s.height = 220;
    return s;
}

std::span<const SizePreset> sizePresets(bool plate) {
    if (plate) return kPlates;
    return kSheets;
}

std::optional<std::string> checkLayoutSettings(const LayoutSettings& s) {
    const char* what = s.plate ? "plate" : "sheet";
    // The range test is written as a negated "inside" so that NaN is refused too: each comparison
    // with NaN is false, and the plain form "v <= 0 || v > kMaxSize" would let it through.
    for (double v : {s.width, s.height})
        if (!(v > 0 && v <= kMaxSize))
            return fmt::format("The {} must be wider and taller than 0 mm and at most {} mm.", what,
                               kMaxSize);
    if (!(s.gap >= 0 && s.gap <= kMaxGap))
        return fmt::format("The gap must be between 0 and {} mm.", kMaxGap);
    if (!(s.kerf >= 0 && s.kerf <= kMaxKerf))
        return fmt::format("The kerf must be between 0 and {} mm.", kMaxKerf);
    return std::nullopt;
}

LayoutSettings readLayoutSettings(const KeyValueStore* store, bool plate) {
    const LayoutSettings fallback = defaultLayoutSettings(plate);
    if (!store) return fallback;
    const auto text = store->get(slotOf(plate));
    if (!text) return fallback;
    const auto json = model::parseJson(*text);
    if (!json || !json->is_object()) return fallback;
    LayoutSettings s = fallback;
    // A key that is absent or holds something other than a number leaves the default in place, so
    // {"width": 500} on a sheet gives 500 by 400 with a gap of 2.
    auto number = [&](const char* key, double& into) {
        auto it = json->find(key);
        if (it != json->end() && it->is_number()) into = it->get<double>();
    };
    number("width", s.width);
    number("height", s.height);
    number("gap", s.gap);
    if (!plate) number("kerf", s.kerf);
    if (auto it = json->find("selectedOnly"); it != json->end() && it->is_boolean())
        s.selectedOnly = it->get<bool>();
    // A store edited by hand (or by an older program) gives no settings the
    // dialog would refuse: what it cannot use, it forgets.
    return checkLayoutSettings(s) ? fallback : s;
}

void writeLayoutSettings(KeyValueStore* store, const LayoutSettings& s) {
    if (!store) return;
    model::JsonIn json = {
        {"width", s.width}, {"height", s.height}, {"gap", s.gap}, {"selectedOnly", s.selectedOnly}};
    if (!s.plate) json["kerf"] = s.kerf;
    (void)store->set(slotOf(s.plate), model::writeJson(json, model::JsonLayout::Compact));
}

std::optional<std::string> exportLayout(const Controller& c, Shell& shell, std::string_view format,
                                        const LayoutSettings& s) {
    if (auto bad = checkLayoutSettings(s)) return bad;
    output::LayoutRequest request;
    request.plate = s.plate;
    request.sheet = output::SheetPlan{s.width, s.height, s.gap};
    request.kerf = s.plate ? 0 : s.kerf;
    const model::Document& doc = c.document();
    if (s.selectedOnly) {
        // The selected id is looked up as well as tested, so an id that no longer names an object
        // gets the same answer as no selection.
        if (!doc.selectedId || !doc.objects.count(*doc.selectedId))
            return "Select an object first.";
        request.root = doc.selectedId;
    }
    const output::Scene scene{doc, c.geo(), c.kin(), c.thetas()};
    auto result = output::buildLayoutExport(scene, std::string(format), request);
    if (!result) {
        // The layout's sentences start in lower case, to follow a file name on
        // the command line; a message box starts its own sentence.
        std::string why = result.error();
        // Only an ASCII lower-case letter is changed; a sentence that starts with a digit or a
        // quote stays as it is.
        if (!why.empty() && why[0] >= 'a' && why[0] <= 'z')
            why[0] = static_cast<char>(why[0] - 'a' + 'A');
        return why;
    }
    // From here on the data belongs to the shell, and an empty return means that the file was
    // handed over.
    shell.saveExport(encodeExportName(result->result.name), std::move(result->result.data),
                     [](ShellResult) {});
    return std::nullopt;
}

}  // namespace tw::app
