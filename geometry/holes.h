// Centre bores and screw-hole rings of a wheel, as closed loops in the wheel's
// own frame. A bore is drawn at its nominal size; keyways take their key from
// the DIN 6885 table and nut traps their pocket from the ISO 4032 nut table.
// holeSet decides what fits inside the limits a wheel gives (its teeth, its rim,
// its neighbouring holes) and leaves out, with a word saying which, whatever
// would break into something else. The input records here are the plain
// geometric side of the document's bore and screw-hole records: fields the
// document may leave out are optional and take their defaults here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/path.h"
#include "model/words.h"

namespace tw::geometry {

/// Bore kinds, in the order of the panel's choice list: the document's own.
using BoreType = model::BoreType;

/// The document word of a bore type ("none", "round", "dflat", ...).
std::string_view boreTypeName(BoreType t);
/// The bore type for a document word; an unknown word is BoreType::None.
BoreType boreTypeFromName(std::string_view name);

/// A parallel key: width b, height h, shaft groove depth t1, hub groove depth t2 (mm).
struct KeySize {
    double b = 0;
    double h = 0;
    double t1 = 0;
    double t2 = 0;
    friend bool operator==(const KeySize&, const KeySize&) = default;
};

/// One row of the ISO 4032 nut table: across flats s, height m, bolt clearance hole (mm).
struct NutSize {
    std::string_view size;
    double s = 0;
    double m = 0;
    double clearance = 0;
};

/// The nut sizes, smallest first (the order of the nut size choice list).
const std::array<NutSize, 9>& nutTable();
/// The table row of a size key; "M3" for a key not in the table.
const NutSize& nutForSize(std::string_view size);

/// The DIN 6885 key for a shaft of diameter d (first row below 6 mm, last from 130 mm).
KeySize keyForShaft(double d);

/// A centre bore. Absent optionals take the defaults of the bore kind (most of
/// them relative to d); non-finite numbers count as absent.
struct BorePlan {
    BoreType type = BoreType::None;
    std::optional<double> d;      // diameter (round, dflat, doubleD, keyway; hex/square default)
    std::optional<double> flat;   // dflat: across the D (0.85·d); doubleD: across flats (0.7·d)
    std::optional<double> af;     // hex, square: across flats (d)
    std::optional<KeySize> key;   // keyway: absent = from the table by d; b and t2 are used
    std::string size;             // nutTrap: nut size key ("M3" when empty or unknown)
    std::optional<double> count;  // nutTrap: pockets on the bolt circle (1; limited to 1 … 24)
    std::optional<double> bcd;    // nutTrap: bolt circle diameter (0 = one nut at the centre)
    std::optional<double> bore;   // nutTrap: centre bore diameter with a bolt circle (none)
    std::optional<double> clearance;  // nutTrap: per side around the nut (0.2)
    std::optional<double> angle;      // rotation, radians (0)
};

/// A ring of equal screw holes; a count of 0 means none.
struct ScrewRing {
    double count = 0;  // rounded; limited to 0 … 24
    double r = 0;      // bolt circle radius
    double d = 3;      // hole diameter
    double angle = 0;  // direction of the first hole
};

struct BoreShape {
    CurvePath loops;
    double extent = 0;           // largest distance of the bore from the centre
    std::optional<KeySize> key;  // keyways: the key the slot was cut for
    bool overlapping = false;    // nut traps: pockets run into each other or into the bore
};

/// The loops of a centre bore in the wheel's frame.
BoreShape boreShape(const BorePlan& bore);

/// What a wheel allows its holes. An outer limit that is given but not above 0
/// (a wheel too small to hold anything) leaves every hole out.
struct HoleLimits {
    std::optional<double> rMax;  // no hole reaches beyond this radius; absent = no limit
    double rMin = 0;             // screw holes stay outside this radius
    double wall = 0.8;           // least material between holes
};

struct ScrewBand {
    double rIn = 0;
    double rOut = 0;
    friend bool operator==(const ScrewBand&, const ScrewBand&) = default;
};

struct HoleSet {
    CurvePath loops;                     // the bore's loops, then one circle per screw hole
    double extent = 0;                   // largest radius reached by a kept hole
    double centre = 0;                   // the kept bore's extent
    std::optional<ScrewBand> screwBand;  // the ring the kept screw holes occupy
    std::optional<KeySize> key;          // the kept keyway's key
    std::vector<std::string> dropped;    // "hole" and/or "screws": left out for want of room
    std::uint64_t serial = 0;  // given once by the geometry cache when it stores the record
};

/// The bore and screw ring that fit within the limits; the rest is reported in `dropped`.
HoleSet holeSet(const BorePlan& bore, const ScrewRing& screws, const HoleLimits& limits);

}  // namespace tw::geometry
