// Planetary sets: a sun, equal planets on a carrier and a ring, all on one
// axis, as one design object. The geometry side finds the profile shifts that
// let one planet mesh with both sun and ring at the same working angle, the
// tooth positions the planets can take on the carrier, the holes and the
// warnings of an impossible set. The rotation side ties the three members by
// the one equation of the set, computes whichever member is the output from
// the others, and turns each planet so that it meshes with sun and ring at
// every angle, with the play of both meshes as one take of the whole set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mechanics/kinematics.h"

namespace tw::mechanics {

/// A set's geometry record and the warnings of its own geometry, in order.
struct PlanetaryGeometry {
    ObjectGeometry geometry;
    std::vector<std::string> warnings;
};

/// The geometry of a planetary set with fit tolerance `tolerance`; the set record through `cache`.
PlanetaryGeometry planetaryGeometry(const model::DesignObject& o, double tolerance,
                                    GeometryCache& cache);

/// Where the planets can sit on the carrier: whole tooth steps of 2π/(Ns + Nr).
struct PlanetAngles {
    std::vector<double> angles;
    bool equal = true;  // every planet sits exactly at i·2π/n
};
/// The planet angles of a set of sunN + ringN teeth with n planets.
PlanetAngles planetAngles(int sunN, int ringN, int n);

/// What the rotation of a set needs from the pass around it.
struct PlanetaryDrive {
    Form in;                        // the form the set receives from its connection
    const Kin* kin = nullptr;       // drives, dirs and the back-driven objects
    std::optional<DriveHand> hand;  // the object turned by hand
    std::optional<double> take;     // the set's take from lost motion
};

/// The member forms, output member, load direction, play and planets of a set.
PlanetaryState planetaryRotation(const model::Document& doc, const model::DesignObject& o,
                                 const ObjectGeometry& g, const PlanetaryDrive& drive);

/// The form of a member ("sun", "carrier" or "ring") in a set's state.
const Form& memberForm(const PlanetaryState& s, std::string_view member);

/// Live contact points in all planet meshes of a set at drive angles `thetas`.
int planetContactCount(const ObjectGeometry& g, const PlanetaryState& s,
                       const std::vector<double>& thetas, const std::vector<double>& dirs);

}  // namespace tw::mechanics
