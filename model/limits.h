// The ranges a value may take: what the properties panel lets a user enter.
// Documents from outside are brought into these ranges when read, so no stored
// number can size a loop or an allocation beyond what the panel allows. Where
// the panel sets no maximum (lengths, distances, margins) the bound is 100 m,
// far beyond any real design.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numbers>

namespace tw::model::limits {

inline constexpr double kDeg = std::numbers::pi / 180.0;

inline constexpr double kMaxLength = 100000.0;  // mm
inline constexpr double kMaxAngle = 1e6;        // rad: any finite angle, kept finite
inline constexpr double kMaxSpeed = 1e6;        // rpm
inline constexpr double kMaxLoad = 1e12;        // N·m or W
inline constexpr std::int64_t kMaxId = 1'000'000'000'000;
/// Most objects a document may hold: far more than any train, few enough that
/// reading one stays within seconds and a few hundred megabytes.
inline constexpr std::size_t kMaxObjects = 100'000;

inline constexpr int kGearTeethMin = 4, kInternalTeethMin = 12, kGearTeethMax = 400;
inline constexpr double kModuleMin = 0.05, kModuleMax = 100;
inline constexpr double kPressureAngleMin = 10 * kDeg, kPressureAngleMax = 35 * kDeg;
inline constexpr double kShiftMin = -1, kShiftMax = 2;
inline constexpr double kBacklashMax = 5;
inline constexpr double kRimMin = 0.5;
inline constexpr double kThicknessMin = 0.1;
inline constexpr int kRackTeethMin = 1, kRackTeethMax = 1000;
inline constexpr double kBodyHeightMin = 0.5;
inline constexpr int kSunTeethMin = 4, kSunTeethMax = 300;
inline constexpr int kPlanetTeethMin = 4, kPlanetTeethMax = 300;
inline constexpr int kRingTeethMin = 12, kRingTeethMax = 400;
inline constexpr int kPlanetsMin = 1, kPlanetsMax = 12;
inline constexpr int kChainTeethMin = 6, kChainTeethMax = 200;
inline constexpr int kBeltTeethMin = 8, kBeltTeethMax = 300;
inline constexpr double kFlatWheelMin = 2;
inline constexpr double kDistanceMin = 1;
inline constexpr double kChamferMax = 45 * kDeg;
inline constexpr double kHelixAngleMin = 1 * kDeg, kHelixAngleMax = 45 * kDeg;
inline constexpr int kScrewCountMax = 24;
inline constexpr int kNutCountMin = 1, kNutCountMax = 24;
inline constexpr double kScaleMin = 0.001, kScaleMax = 1000;
inline constexpr double kCurveToleranceMax = 1;

}  // namespace tw::model::limits
