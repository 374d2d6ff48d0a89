// Exchange formats for CAD and slicers: STEP with exact surfaces, and 3MF.
// Each writer lives in a shared module of its own (OpenCASCADE for STEP,
// lib3mf for 3MF) that the program loads only when that format is written, so
// no other command pays for loading those large libraries.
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

/// What the 3MF module takes: the bodies as the mesh exports place them.
struct ThreeMfJob {
    const std::vector<Body>* bodies = nullptr;
    bool imperial = false;
};

struct ThreeMfFile {
    std::string data;
    std::string error;
};

/// The entry points the modules export (C names, looked up with dlsym).
using StepWriterEntry = void (*)(const StepJob&, StepFile&);
using ThreeMfWriterEntry = void (*)(const ThreeMfJob&, ThreeMfFile&);
inline constexpr const char* kStepModule = "toothwright-step.so";
inline constexpr const char* kStepEntry = "toothwrightWriteStep";
inline constexpr const char* kThreeMfModule = "toothwright-3mf.so";
inline constexpr const char* kThreeMfEntry = "toothwrightWrite3mf";

/// A function of one of the program's modules, found beside the executable (the
/// build folder) or in ../lib/toothwright/modules from it (an installed program); null
/// with `error` set when the module or the function cannot be loaded.
void* moduleEntry(const char* module, const char* entry, std::string& error);

/// The STEP (AP214) file of the shapes' solids, one named solid per part, laid
/// side by side as the STL export lays them; "Nothing to export." when none has
/// a solid.
Result<std::string> writeStep(const std::vector<ExportShape>& shapes,
                              const MeshExportOptions& options, double* deviation = nullptr);

/// The 3MF package of bodies already placed: one named mesh object per body.
Result<std::string> threeMfOf(const std::vector<Body>& bodies, bool imperial);

/// The 3MF of the shapes' solids, laid out as the STL export lays them.
Result<std::string> write3mf(const std::vector<ExportShape>& shapes,
                             const MeshExportOptions& options = {});

}  // namespace tw::output
