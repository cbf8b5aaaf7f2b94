// The footprint of a satellite: the line on the WGS-84 ellipsoid from which it stands on the
// horizon (geodetic elevation 0), the edge of the ground from which it can be seen.
#pragma once

#include <array>
#include <vector>

#include "satellite/satellite.hpp"

namespace skyweb {

// Bearings of the footprint's points, degrees apart (the first point repeated at the end).
inline constexpr int kFootprintBearingStep = 5;

// The footprint of a satellite above the sub-satellite point `subPoint` (geodetic, rad, its
// altitude km): one point [latitude, longitude] (degrees, longitude -180 to 180) for every
// kFootprintBearingStep degrees of bearing from the sub-satellite point, clockwise from north,
// the first repeated last. Each point lies on the ellipsoid on the curve
// lat, lon = destination(subPoint, bearing, d) (the spherical destination formula applied to the
// geodetic coordinates: a parametrisation of a path on the surface), at the d in (0, pi/2] where the
// satellite's elevation above the point's horizon (the plane normal to the ellipsoid there,
// satellite::MakeObserver and EarthFixedToTopocentric) is 0, found by bisection to 1e-12 rad.
// Empty for a satellite at or below the surface.
std::vector<std::array<double, 2>> footprint(const satellite::Geodetic& subPoint);

}  // namespace skyweb
