// The Sun's geocentric position (Astronomical Almanac low-precision formulas), its elevation for an
// observer, and the conical shadow of a spherical Earth.
#include <algorithm>
#include <cmath>

#include "satellite/satellite.hpp"

namespace satellite {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg2Rad = 0.017453292519943295;  // pi / 180
constexpr double kJ2000 = 2451545.0;               // 2000 January 1 12:00 TT, Julian date

// Rounding allowance of UmbraBoundaryDistance per km of |sat| + x_u. ShadowAt's decision quantities
// (u, d and the umbra radius) are sums and products of a handful of terms each within a few units in
// the last place of |sat| or x_u, about 1e-15 of them; the bound is computed from the same values.
// A thousand times that covers both the bound's own error and how far inside a boundary a point must
// lie to be decided on the wrong side.
constexpr double kRoundingAllowance = 1e-12;

double dot(Vector3 a, Vector3 b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}
double norm(Vector3 a) {
  return std::sqrt(dot(a, a));
}

// An angle in degrees reduced to [0, 360).
double reducedDegrees(double deg) {
  double r = std::fmod(deg, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

// The quantities ShadowAt decides with, formed once so that the boundary distance works on the very
// numbers of the decision.
struct ShadowGeometry {
  double u = 0;             // depth behind the Earth along the anti-Sun axis, km
  double d = 0;             // distance from the Sun-Earth axis, km
  double umbraApex = 0;     // x_u, km behind the Earth
  double umbraSin = 0;      // sin(alpha_u)
  double umbraTan = 0;      // tan(alpha_u)
  double penumbraApex = 0;  // x_p, km on the Sun's side
  double penumbraTan = 0;   // tan(alpha_p)
  double umbraRadius() const { return (umbraApex - u) * umbraTan; }
  double penumbraRadius() const { return (penumbraApex + u) * penumbraTan; }
  bool inUmbra() const { return u > 0 && d < umbraRadius(); }
};

ShadowGeometry shadowGeometry(Vector3 sat, Vector3 sun) {
  constexpr double Re = kShadowEarthRadiusKm;
  constexpr double Rs = kSunRadiusKm;
  const double D = norm(sun);
  const Vector3 s{sun.X / D, sun.Y / D, sun.Z / D};
  ShadowGeometry g;
  g.u = -dot(sat, s);
  // The part of sat across the axis: sat minus its component along s (which is -u s).
  const Vector3 across{sat.X + g.u * s.X, sat.Y + g.u * s.Y, sat.Z + g.u * s.Z};
  g.d = norm(across);
  g.umbraApex = Re * D / (Rs - Re);
  g.umbraSin = (Rs - Re) / D;
  g.umbraTan = std::tan(std::asin(g.umbraSin));
  g.penumbraApex = Re * D / (Rs + Re);
  g.penumbraTan = std::tan(std::asin((Rs + Re) / D));
  return g;
}

}  // namespace

SunPosition SunAt(double jd) {
  const double n = jd - kJ2000;
  const double L = reducedDegrees(280.460 + 0.9856474 * n);
  const double g = reducedDegrees(357.528 + 0.9856003 * n) * kDeg2Rad;
  const double lambda = (L + 1.915 * std::sin(g) + 0.020 * std::sin(2 * g)) * kDeg2Rad;
  const double eps = (23.439 - 0.0000004 * n) * kDeg2Rad;
  const double R = 1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2 * g);

  // Unit vector on the ecliptic (latitude 0) turned to the equator by the obliquity.
  const double x = std::cos(lambda);
  const double y = std::cos(eps) * std::sin(lambda);
  const double z = std::sin(eps) * std::sin(lambda);
  SunPosition sun;
  const double km = R * kAstronomicalUnitKm;
  sun.position = {km * x, km * y, km * z};
  sun.distanceAu = R;
  sun.rightAscension = std::atan2(y, x);
  if (sun.rightAscension < 0) sun.rightAscension += kTwoPi;
  sun.declination = std::asin(std::clamp(z, -1.0, 1.0));
  return sun;
}

double SunElevation(const Observer& observer, double jd) {
  return ObserverLookAngles(observer, SunAt(jd).position, gstime(jd)).El;
}

Illumination ShadowAt(Vector3 sat, Vector3 sun) {
  const ShadowGeometry g = shadowGeometry(sat, sun);
  if (g.u <= 0) return Illumination::Sunlit;
  if (g.d < g.umbraRadius()) return Illumination::Umbra;
  if (g.d < g.penumbraRadius()) return Illumination::Penumbra;
  return Illumination::Sunlit;
}

// The umbra region U = {u > 0, d < (x_u - u) tan a} (a = alpha_u) is convex: the solid cone
// K = {d <= (x_u - u) tan a} (the nappe towards the Sun, apex at u = x_u) cut by the half-space u > 0.
// In the half-plane of the axis and a point p (d measured along the unit vector e away from the
// axis), K's generator is the line d cos a + u sin a = x_u sin a, and K lies on the side where
// q.e cos a + u_q sin a <= x_u sin a for every point q of K (since q.e <= d_q). That plane is tangent
// to K along the generator; the signed distance of p to it is
//   h(p) = d cos a + u sin a - x_u sin a = (d - (x_u - u) tan a) cos a.
// Outside, u > 0: every q of U lies behind that tangent plane, so |p - q| >= h(p) = (d - rho(u)) cos a,
//   which is >= 0 there (rho(u) the umbra radius; beyond the apex rho < 0 and h is still a lower
//   bound: the plane still separates p from K).
// Outside, u <= 0: U lies in the half-cylinder {u > 0, d < R0} (rho(u) < R0 for u > 0). For q in U,
//   |p - q| >= u_q - u > -u along the axis and |p - q| >= d - d_q > d - R0 across it (the projection
//   across the axis shortens distances): the larger of the two is a bound.
// Inside: for a point inside a convex set the distance to its boundary is the least distance to its
//   supporting planes. These are the base plane u = 0 (distance u) and the tangent planes along the
//   generators; the generator in p's own half-plane is the nearest of those (turning it by phi about
//   the axis adds d (1 - cos phi) cos a), at distance -h(p) = (rho(u) - d) cos a. The bound is exact.
double UmbraBoundaryDistance(Vector3 sat, Vector3 sun) {
  const ShadowGeometry g = shadowGeometry(sat, sun);
  const double cosA = std::sqrt(1 - g.umbraSin * g.umbraSin);
  double bound;
  if (g.inUmbra()) {
    bound = std::min(g.u, (g.umbraRadius() - g.d) * cosA);
  } else if (g.u <= 0) {
    const double baseRadius = g.umbraApex * g.umbraTan;  // R0
    bound = std::max(-g.u, g.d - baseRadius);
  } else {
    bound = (g.d - g.umbraRadius()) * cosA;
  }
  bound -= kRoundingAllowance * (norm(sat) + g.umbraApex);
  return std::max(bound, 0.0);
}

}  // namespace satellite
