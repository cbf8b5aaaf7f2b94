// Time conversions and the observer geometry of the tracker: calendar times to Julian dates,
// Greenwich sidereal angles, inertial positions to look angles and to geodetic coordinates.
// Every expression keeps the evaluation order of the reference formulas for bit-exact results.
#include <cmath>

#include "satellite/satellite.hpp"

namespace satellite {

namespace {

constexpr double kTwoPi = 6.283185307179586;
using satellite::kPi;
constexpr double kDeg2Rad = 0.017453292519943295;  // pi / 180

// Observer sphere and ellipsoid of the look-angle conversions (km).
constexpr double kEarthRadiusKm = 6378.137;
constexpr double kFlattening = 0.0033528106718309306;  // about 1 / 298.2572229
constexpr double kTwoFlattening = 0.006705621343661861;
constexpr double kMuKm3s2 = 398600.4418;

// Observer position on the sphere from the sines and cosines of the latitude and of the local
// sidereal angle (rad); alt in km.
Vector3 observerPosition(double sinLat, double cosLat, double sinTheta, double cosTheta, double alt) {
  double r = cosLat * (kEarthRadiusKm + alt);
  return {cosTheta * r, sinTheta * r, (kEarthRadiusKm + alt) * sinLat};
}

}  // namespace

Days2mdhmsResult days2mdhms(std::int64_t year, double epochDays) {
  double lmonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year % 4 == 0) lmonth[1] = 29;  // no century rule

  double dayofyr = std::floor(epochDays);
  double i = 1;
  double inttemp = 0;
  while (dayofyr > inttemp + lmonth[static_cast<int>(i) - 1] && i < 12) {
    inttemp = inttemp + lmonth[static_cast<int>(i) - 1];
    i = i + 1;
  }
  Days2mdhmsResult out{};
  out.mon = i;
  out.day = dayofyr - inttemp;
  double temp = (epochDays - dayofyr) * 24;
  out.hr = std::floor(temp);
  temp = (temp - out.hr) * 60;
  out.min = std::floor(temp);
  out.sec = (temp - out.min) * 60;
  return out;
}

double JDay(std::int64_t yearIn, std::int64_t monIn, std::int64_t dayIn, std::int64_t hrIn,
            std::int64_t minIn, std::int64_t secIn) {
  double year = static_cast<double>(yearIn);
  double mon = static_cast<double>(monIn);
  double day = static_cast<double>(dayIn);
  double hr = static_cast<double>(hrIn);
  double min = static_cast<double>(minIn);
  double sec = static_cast<double>(secIn);
  double a = std::floor(((std::floor((mon + 9) / 12) + year) * 7) * 0.25);
  double b = std::floor((mon * 275) / 9);
  double f = ((sec / 60 + min) / 60 + hr) / 24;
  return ((((367 * year - a) + b) + day) + 1721013.5) + f;
}

double gstime(double jdut1) {
  double tut1 = (jdut1 - 2451545.0) / 36525.0;
  double temp = ((-6.2e-6 * tut1) * tut1) * tut1 + (0.093104 * tut1) * tut1;
  temp = tut1 * 3164400184.812866 + temp;  // (876600 h + 8640184.812866 s) per century
  temp = temp + 67310.54841;
  temp = std::fmod((temp * kDeg2Rad) / 240, kTwoPi);  // seconds of time to radians
  if (temp < 0) temp = temp + kTwoPi;
  return temp;
}

double GSTimeFromDate(std::int64_t year, std::int64_t mon, std::int64_t day, std::int64_t hr,
                      std::int64_t min, std::int64_t sec) {
  return gstime(JDay(year, mon, day, hr, min, sec));
}

double ThetaG_JD(double jday) {
  double whole;
  double UT = std::modf(jday + 0.5, &whole);
  double TU = ((jday - UT) - 2451545.0) / 36525.0;
  double GMST = TU * (8640184.812866 + (0.093104 - 6.2e-6 * TU) * TU) + 24110.54841;
  GMST = GMST + 86636.555366976 * UT;  // sidereal seconds per solar day
  GMST = std::fmod(GMST, 86400.0);
  return (GMST * kTwoPi) / 86400;
}

Vector3 LLAToECI(LatLong obsCoords, double alt, double jday) {
  double theta = std::fmod(ThetaG_JD(jday) + obsCoords.Longitude, kTwoPi);
  return observerPosition(std::sin(obsCoords.Latitude), std::cos(obsCoords.Latitude), std::sin(theta),
                          std::cos(theta), alt);
}

LookAngles ECIToLookAngles(Vector3 eciSat, LatLong obsCoords, double obsAlt, double jday) {
  // The local sidereal angle and the sines and cosines are formed once and serve both the
  // observer position (the same values LLAToECI computes) and the rotation to the horizon frame.
  double theta = std::fmod(ThetaG_JD(jday) + obsCoords.Longitude, kTwoPi);
  double sinLat = std::sin(obsCoords.Latitude);
  double cosLat = std::cos(obsCoords.Latitude);
  double sinTheta = std::sin(theta);
  double cosTheta = std::cos(theta);
  Vector3 obs = observerPosition(sinLat, cosLat, sinTheta, cosTheta, obsAlt);

  double rx = eciSat.X - obs.X;
  double ry = eciSat.Y - obs.Y;
  double rz = eciSat.Z - obs.Z;
  double top_s = ((cosTheta * sinLat) * rx + (sinTheta * sinLat) * ry) - cosLat * rz;
  double top_e = (-sinTheta) * rx + cosTheta * ry;
  double top_z = ((cosTheta * cosLat) * rx + (sinTheta * cosLat) * ry) + sinLat * rz;

  LookAngles look;
  look.Az = std::atan(-top_e / top_s);
  if (top_s > 0) look.Az = look.Az + kPi;
  if (look.Az < 0) look.Az = look.Az + kTwoPi;
  look.Rg = std::sqrt((rx * rx + ry * ry) + rz * rz);
  look.El = std::asin(top_z / look.Rg);
  return look;
}

LLAResult ECIToLLA(Vector3 eciCoords, double gmst) {
  const double a = kEarthRadiusKm;
  const double e2 = kTwoFlattening - kFlattening * kFlattening;
  double sqx2y2 = std::sqrt(eciCoords.X * eciCoords.X + eciCoords.Y * eciCoords.Y);
  double longitude = std::atan2(eciCoords.Y, eciCoords.X) - gmst;  // not reduced
  double latitude = std::atan2(eciCoords.Z, sqx2y2);
  double C = 0;
  for (int k = 0; k < 20; ++k) {  // fixed count, no convergence test
    double sinLat = std::sin(latitude);
    C = 1 / std::sqrt(1 - (sinLat * sinLat) * e2);
    latitude = std::atan2(eciCoords.Z + ((a * C) * e2) * sinLat, sqx2y2);
  }
  LLAResult out{};
  out.altitude = sqx2y2 / std::cos(latitude) - a * C;
  out.velocity = std::sqrt(kMuKm3s2 / (a + out.altitude));
  out.ret = {latitude, longitude};
  return out;
}

}  // namespace satellite
