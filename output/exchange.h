// Exchange formats for CAD and slicers: STEP with exact surfaces, and 3MF.
// Solids that are straight extrusions are written as STEP by the engine
// (output/step_text.cpp); the others are built by a module of their own,
// through OpenCASCADE, which the program loads only when such a solid is
// written, so no other command pays for loading its large libraries. The
// 3MF package is the engine's own (output/three_mf.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "output/export_shape.h"
#include "output/stl_obj.h"

namespace tw::output {

/// One part for the STEP writer: its solid (or chain wheel) in the part's own
/// frame, its face width and the name its solid carries.
struct StepPart {
    std::string name;
    SolidPlan solid;                       // when `sprocket` is empty
    std::optional<SprocketPlan> sprocket;  // chain wheels
    double thickness = 0;                  // face width, mm
    double dx = 0, dz = 0;                 // where the mesh exports move the part to
};

struct StepJob {
    std::vector<StepPart> parts;
    bool imperial = false;    // the file's unit is the inch
    double tolerance = 0.01;  // how far a swept face may stray from the true helix, mm
    bool laidOut = true;      // side by side on z = 0; false: each in its own frame
};

/// What the STEP module hands back: the file, or the sentence that refuses it.
struct StepFile {
    std::string data;
    std::string error;
    double deviation = 0;  // the largest distance of a swept face from the true helix, mm
};

/// The entry points the modules export (C names, looked up with dlsym).
using StepWriterEntry = void (*)(const StepJob&, StepFile&);
inline constexpr const char* kStepModule = "toothwright-step.so";
inline constexpr const char* kStepEntry = "toothwrightWriteStep";

/// A function of one of the program's modules, found beside the executable (the
/// build folder) or in ../lib/toothwright/modules from it (an installed program); null
/// with `error` set when the module or the function cannot be loaded.
void* moduleEntry(const char* module, const char* entry, std::string& error);

/// The STEP (AP214) file of the shapes' solids, one named solid per part, laid
/// side by side as the STL export lays them; "Nothing to export." when none has
/// a solid.
Result<std::string> writeStep(const std::vector<ExportShape>& shapes,
                              const MeshExportOptions& options, double* deviation = nullptr);

/// The 3MF package of bodies already placed: one named mesh object per body,
/// in millimetres or inches (output/three_mf.cpp).
Result<std::string> threeMfOf(const std::vector<Body>& bodies, bool imperial);

/// The 3MF of the shapes' solids, laid out as the STL export lays them.
Result<std::string> write3mf(const std::vector<ExportShape>& shapes,
                             const MeshExportOptions& options = {});

}  // namespace tw::output
