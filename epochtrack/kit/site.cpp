// Observer site on the WGS-72 ellipsoid and the topocentric look angle (south-east-up frame).
#include <cmath>

#include "epochtrack/kit/kit.hpp"

namespace epochtrack::kit {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943295;  // pi / 180

// WGS-72 ellipsoid.
constexpr double kEquatorialRadiusKm = 6378.135;
constexpr double kEccentricitySquared = 0.006694317778266723;  // f (2 - f), f = 1 / 298.26

constexpr double kEarthRotationRadPerS = 7.292115855228083e-5;

}  // namespace

Site makeSite(double latitudeDeg, double longitudeDeg, double altitudeKm) {
  return {latitudeDeg * kDegToRad, longitudeDeg * kDegToRad, altitudeKm};
}

LookAngle lookAngle(const Site& site, const Position& position) {
  // Local mean sidereal time: the site's angle from the vernal equinox at the position's instant.
  double theta = std::fmod(satellite::gstime(position.julianDate) + site.longitudeRad, kTwoPi);
  double sinTheta = std::sin(theta);
  double cosTheta = std::cos(theta);
  double sinLat = std::sin(site.latitudeRad);
  double cosLat = std::cos(site.latitudeRad);

  // Site position on the ellipsoid (radius of curvature in the prime vertical = a c) and its
  // velocity from the Earth's rotation, both inertial.
  double c = 1.0 / std::sqrt(1.0 - kEccentricitySquared * sinLat * sinLat);
  double s = (1.0 - kEccentricitySquared) * c;
  double equatorialKm = (kEquatorialRadiusKm * c + site.altitudeKm) * cosLat;
  double siteX = equatorialKm * cosTheta;
  double siteY = equatorialKm * sinTheta;
  double siteZ = (kEquatorialRadiusKm * s + site.altitudeKm) * sinLat;
  double siteVx = -kEarthRotationRadPerS * siteY;
  double siteVy = kEarthRotationRadPerS * siteX;

  const satellite::Vector3& r = position.positionKm;
  const satellite::Vector3& v = position.velocityKmPerS;
  double rx = r.X - siteX;
  double ry = r.Y - siteY;
  double rz = r.Z - siteZ;
  double vx = v.X - siteVx;
  double vy = v.Y - siteVy;
  double vz = v.Z;

  double south = sinLat * cosTheta * rx + sinLat * sinTheta * ry - cosLat * rz;
  double east = -sinTheta * rx + cosTheta * ry;
  double up = cosLat * cosTheta * rx + cosLat * sinTheta * ry + sinLat * rz;

  LookAngle look;
  look.rangeKm = std::sqrt(rx * rx + ry * ry + rz * rz);
  look.azimuthRad = std::atan2(east, -south);
  if (look.azimuthRad < 0) {
    look.azimuthRad += kTwoPi;
    // A tiny negative angle rounds up to 2pi itself; the true angle lies just below it.
    if (look.azimuthRad >= kTwoPi) look.azimuthRad = std::nextafter(kTwoPi, 0.0);
  } else if (look.azimuthRad == 0) {
    look.azimuthRad = 0.0;  // no -0 (due north would print as "-0.000")
  }
  // Rounding can carry |up| a last bit past the range straight overhead or underfoot.
  double sinElevation = up / look.rangeKm;
  if (sinElevation > 1.0) sinElevation = 1.0;
  if (sinElevation < -1.0) sinElevation = -1.0;
  look.elevationRad = std::asin(sinElevation);
  look.rangeRateKmPerS = (rx * vx + ry * vy + rz * vz) / look.rangeKm;
  return look;
}

}  // namespace epochtrack::kit
