// The engine's side of the STEP and 3MF writers: which solids the STEP module
// must build, what goes to it, the work each file may take, and finding the
// module itself.
#include "output/exchange.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "model/work_budget.h"
#include "output/mesh.h"
#include "output/step_text.h"

namespace tw::output {

namespace {

// The folder of the running executable, or empty when it cannot be told.
std::filesystem::path programFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

// A swept face costs OpenCASCADE far more than a segment of a drawing does: a
// few hundred microseconds against well under one. Each face is counted as
// this many outline segments, so the limit leaves about 80 000 faces (some
// 500 teeth with a dozen curves each, both halves of a herringbone), which
// the module builds in well under a minute.
constexpr std::uint64_t kSegmentsPerFace = 50;

// What one outline segment of a straight extrusion comes to in its STEP file
// (two curves and their points, three edges, a side face and its bounds), with
// room to spare; charged before the file is written, so an outline too large
// to write is refused before the text is made.
constexpr std::uint64_t kStepBytesPerSegment = 2400;

constexpr double kBodyGap = 5;  // mm between neighbouring parts, as in the mesh exports

}  // namespace

void* moduleEntry(const char* module, const char* entry, std::string& error) {
    static std::mutex lock;
    static std::map<std::string, void*> loaded;
    const std::lock_guard guard(lock);
    const std::string key = std::string(module) + '\n' + entry;
    if (auto it = loaded.find(key); it != loaded.end() && it->second) return it->second;
    const auto folder = programFolder();
    std::string why = "it is not installed";
    const auto installed = folder / ".." / "lib" / "toothwright" / "modules" / module;
    for (const auto& path : {folder / module, installed}) {
        std::error_code ec;
        if (folder.empty() || !std::filesystem::exists(path, ec)) continue;
        // Kept loaded for the life of the process: its libraries register
        // handlers that must not be unloaded under them.
        // Lazily bound where its libraries allow it. Debian builds OpenCASCADE
        // to bind every function at load, so loading the STEP module is
        // mostly the dynamic linker finding some 60 000 symbols. Deep
        // binding would shorten that search, but it makes OpenCASCADE use a
        // copy of std::cout that was never set up, and crash.
        void* lib = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            why = e ? e : "it could not be loaded";
            continue;
        }
        if (void* fn = dlsym(lib, entry)) return loaded[key] = fn;
        why = fmt::format("{} lacks {}", module, entry);
    }
    error = fmt::format("this export needs the module {}, and {}.", module, why);
    return nullptr;
}

Result<std::string> writeStep(const std::vector<ExportShape>& shapes,
                              const MeshExportOptions& options, double* deviation) {
    StepJob job;
    job.imperial = options.imperial;
    job.tolerance = exportTolerance(options.curveTolerance);
    std::uint64_t faces = 0;
    double X = 0;
    for (const ExportShape& s : shapes) {
        // Chain links and belts are drawn in the 3D view only; they have no part to make.
        if (s.link || s.belt) continue;
        StepPart p;
        p.name = s.name;
        p.thickness = std::isfinite(s.thickness) ? s.thickness : defaultFaceWidth();
        std::size_t segments = 0;
        if (s.sprocket) {
            p.sprocket = s.sprocket;
            segments = s.sprocket->outline.size();
            for (const auto& h : s.sprocket->holes) segments += h.size();
        } else if (s.solid) {
            p.solid = *s.solid;
            for (const auto* path : {&s.solid->teeth, &s.solid->plain})
                for (const auto& loop : *path) segments += loop.size();
        } else {
            p.solid.teeth = s.localLoops;
            for (const auto& loop : s.localLoops) segments += loop.size();
        }
        if (segments == 0) continue;
        // Laid out where the STL export lays the part: by its mesh's extremes,
        // which the exact solid's lie within the tolerance of.
        const Mesh mesh = build(s, job.tolerance);
        if (mesh.positions.empty() || mesh.triangles.empty()) continue;
        double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, z0 = x0;
        for (const Vec3& v : mesh.positions) {
            x0 = std::min(x0, v.x);
            x1 = std::max(x1, v.x);
            z0 = std::min(z0, v.z);
        }
        p.dx = X - x0;
        p.dz = -z0;
        X += (x1 - x0) + kBodyGap;
        // Both halves of a double or herringbone body: twice the faces.
        const bool halves = !p.sprocket && (p.solid.helix.form == model::HelixForm::Double ||
                                            p.solid.helix.form == model::HelixForm::Herringbone);
        faces += segments * (halves ? 2 : 1);
        job.parts.push_back(std::move(p));
    }
    if (job.parts.empty()) return Error{kNothingToExport};
    // Straight extrusions are written here, without loading the module: its
    // libraries take longer to load than such a file takes to write.
    if (std::all_of(job.parts.begin(), job.parts.end(), plainExtrusion)) {
        model::budget::charge(model::budget::Work::ExportBytes, faces * kStepBytesPerSegment);
        if (deviation) *deviation = 0;
        return plainStep(job);
    }
    model::budget::charge(model::budget::Work::OutlineSegments, faces * kSegmentsPerFace);

    std::string error;
    const auto write =
        reinterpret_cast<StepWriterEntry>(moduleEntry(kStepModule, kStepEntry, error));
    if (!write) return Error{"STEP cannot be written: " + error};
    StepFile file;
    write(job, file);
    if (!file.error.empty()) return Error{file.error};
    model::budget::charge(model::budget::Work::ExportBytes, file.data.size());
    if (deviation) *deviation = file.deviation;
    return std::move(file.data);
}

Result<std::string> write3mf(const std::vector<ExportShape>& shapes,
                             const MeshExportOptions& options) {
    std::vector<Body> bodies;
    try {
        bodies = placeBodies(shapes, exportTolerance(options.curveTolerance));
    } catch (const model::budget::TooLarge&) {
        throw;  // the job's own sentence
    } catch (const model::budget::Refused& e) {
        return Error{e.what()};
    }
    if (bodies.empty()) return Error{kNothingToExport};
    for (const Body& b : bodies)
        if (!closedSurface(b.triangles))
            return Error{
                fmt::format("The solid of \"{}\" is not closed, so it was not exported.", b.name)};
    return threeMfOf(bodies, options.imperial);
}

}  // namespace tw::output
