// An observer on the WGS-84 ellipsoid and the topocentric look angles of an inertial position.
#include <cmath>

#include "satellite/satellite.hpp"

namespace satellite {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

Observer MakeObserver(double latitude, double longitude, double altitude) {
  // With the WGS-84 flattening this is about 0.00669438.
  const double e2 = kWgs84Flattening * (2 - kWgs84Flattening);  // first eccentricity squared
  Observer o;
  o.latitude = latitude;
  o.longitude = longitude;
  o.altitude = altitude;
  o.sinLat = std::sin(latitude);
  o.cosLat = std::cos(latitude);
  o.sinLon = std::sin(longitude);
  o.cosLon = std::cos(longitude);
  // N runs from 6378.137 km at the equator to about 6399.594 km at the poles; the factor 1 - e2 in
  // z brings the polar surface point back to about 6356.752 km.
  const double N = kWgs84RadiusKm / std::sqrt(1 - e2 * o.sinLat * o.sinLat);
  o.position = {(N + altitude) * o.cosLat * o.cosLon, (N + altitude) * o.cosLat * o.sinLon,
                (N * (1 - e2) + altitude) * o.sinLat};
  return o;
}

Vector3 InertialToEarthFixed(Vector3 inertial, double gmst) {
  const double c = std::cos(gmst);
  const double s = std::sin(gmst);
  // The axes turn by +gmst, so the coordinates turn by -gmst: at gmst = pi/2 an inertial (0, r, 0)
  // becomes (r, 0, 0).
  return {c * inertial.X + s * inertial.Y, -s * inertial.X + c * inertial.Y, inertial.Z};
}

Topocentric EarthFixedToTopocentric(const Observer& o, Vector3 p) {
  const double dx = p.X - o.position.X;
  const double dy = p.Y - o.position.Y;
  const double dz = p.Z - o.position.Z;
  Topocentric t;
  // East is horizontal along the parallel of latitude, so dz has no part in it.
  t.east = -o.sinLon * dx + o.cosLon * dy;
  t.north = -o.sinLat * o.cosLon * dx - o.sinLat * o.sinLon * dy + o.cosLat * dz;
  t.up = o.cosLat * o.cosLon * dx + o.cosLat * o.sinLon * dy + o.sinLat * dz;
  return t;
}

LookAngles TopocentricToLookAngles(Topocentric t) {
  // Az is still 0 in this result until the next line fills it.
  LookAngles look = TopocentricElevationAndRange(t);
  look.Az = TopocentricAzimuth(t);
  return look;
}

LookAngles TopocentricElevationAndRange(Topocentric t) {
  const double horizontal = std::sqrt(t.east * t.east + t.north * t.north);
  LookAngles look;
  look.El = std::atan2(t.up, horizontal);
  look.Rg = std::sqrt(horizontal * horizontal + t.up * t.up);
  return look;
}

double TopocentricAzimuth(Topocentric t) {
  double azimuth = std::atan2(t.east, t.north) + 0.0;  // + 0.0 turns -0 into 0
  // Due west, atan2(-1, 0) = -pi/2, becomes 3pi/2.
  if (azimuth < 0) azimuth = azimuth + kTwoPi;
  if (azimuth >= kTwoPi) azimuth = 0;  // a tiny negative angle that rounds up to 2pi
  return azimuth;
}

Geodetic EarthFixedToGeodetic(Vector3 r) {
  constexpr int kMaxSteps = 12;
  const double e2 = kWgs84Flattening * (2 - kWgs84Flattening);
  const double p = std::sqrt(r.X * r.X + r.Y * r.Y);
  Geodetic g;
  g.longitude = std::atan2(r.Y, r.X);
  // This start is already exact for a point on the ellipsoid, where z / p = (1 - e2)
  // tan(latitude).
  double latitude = std::atan2(r.Z, p * (1 - e2));
  for (int step = 0; step < kMaxSteps; ++step) {
    const double s = std::sin(latitude);
    const double N = kWgs84RadiusKm / std::sqrt(1 - e2 * s * s);
    // Adding e2 N sin(latitude) to z gives (N + h) sin(latitude), and p is (N + h) cos(latitude),
    // so their ratio no longer contains the unknown altitude.
    const double next = std::atan2(r.Z + e2 * N * s, p);
    // Exact equality is the only early exit; kMaxSteps ends the loop if rounding keeps the last
    // bits changing.
    const bool settled = next == latitude;
    latitude = next;
    if (settled) break;
  }
  const double s = std::sin(latitude);
  g.latitude = latitude;
  // Unlike p / cos(latitude) - N, this form has no division that fails at the poles: there p = 0
  // and it gives |z| - 6356.752 km.
  g.altitude = p * std::cos(latitude) + r.Z * s - kWgs84RadiusKm * std::sqrt(1 - e2 * s * s);
  return g;
}

LookAngles ObserverLookAngles(const Observer& observer, Vector3 inertial, double gmst) {
  // The angle must belong to the same instant as the inertial position.
  return TopocentricToLookAngles(EarthFixedToTopocentric(observer, InertialToEarthFixed(inertial, gmst)));
}

}  // namespace satellite
