// The Moon and the Sun as apparent places for transits: the Moon from the truncated ELP-2000/82
// lunar theory and the Sun of low accuracy of J. Meeus, "Astronomical Algorithms" (2nd ed., 1998,
// chapters 47 and 25), nutation and obliquity of its chapter 22 (low accuracy), Terrestrial Time
// from UTC by the leap seconds' table, and the places turned to the Earth-fixed axes of the
// satellites' look angles by the apparent sidereal angle. Installed as <satellite/ephemeris.hpp>
// beside <satellite/satellite.hpp>; the Sun of the shadow model (SunAt) is a separate, simpler one.
//
// Angles are radians at this interface unless a name says degrees; lengths km; Julian dates days.
#pragma once

#include <cstdint>

#include "satellite/satellite.hpp"

namespace satellite {

// Mean radius of the Moon (km, IAU); the Sun's is kSunRadiusKm.
inline constexpr double kMoonRadiusKm = 1737.4;

// ---------------------------------------------------------------------------------------------
// Time

// TAI - UTC (s) at a UTC second since 1970 (every day 86400 s), from the leap seconds' table
// (Debian's /usr/share/zoneinfo/leap-seconds.list, 10 s from 1972 January 1 to 37 s from 2017
// January 1). Before 1972 the table's first value, 10 s (UTC then was not in whole seconds of TAI);
// after the table's last entry its last value (no leap second has been announced since 2017).
int TaiMinusUtc(std::int64_t unixSeconds);

// Julian ephemeris day (TT) of a Julian date in UTC: jdUtc + (32.184 s + TAI - UTC) / 86400.
double TerrestrialJulianDate(double jdUtc);

// ---------------------------------------------------------------------------------------------
// Nutation and obliquity (Meeus chapter 22, low accuracy: about 0.5 arcsecond in Delta psi and
// 0.1 arcsecond in Delta epsilon)

struct Nutation {
  double deltaPsi = 0;        // nutation in longitude, rad
  double deltaEpsilon = 0;    // nutation in obliquity, rad
  double meanObliquity = 0;   // epsilon0, rad (Meeus 22.2)
  double trueObliquity = 0;   // epsilon0 + Delta epsilon, rad
  double equationOfEquinoxes() const;  // apparent minus mean sidereal angle, Delta psi cos(epsilon), rad
};

//   jde  Julian ephemeris day (TT)
Nutation NutationAt(double jde);

// ---------------------------------------------------------------------------------------------
// The Moon (Meeus chapter 47)

// The mean arguments (degrees, reduced to [0, 360)) and the sums of Tables 47.A and 47.B with the
// additive terms, in the book's names and units.
struct LunarTerms {
  double Lp = 0;      // L', the Moon's mean longitude
  double D = 0;       // mean elongation
  double M = 0;       // the Sun's mean anomaly
  double Mp = 0;      // M', the Moon's mean anomaly
  double F = 0;       // argument of latitude
  double sigmaL = 0;  // Sigma l, 1e-6 degree
  double sigmaB = 0;  // Sigma b, 1e-6 degree
  double sigmaR = 0;  // Sigma r, 1e-3 km
};

//   jde  Julian ephemeris day (TT)
LunarTerms MoonTerms(double jde);

// A geocentric place on the ecliptic.
struct EclipticPlace {
  double longitude = 0;  // rad, [0, 2pi)
  double latitude = 0;   // rad
  double distanceKm = 0;
};

// The Moon's geocentric place on the ecliptic and mean equinox of date: L' + Sigma l / 1e6,
// Sigma b / 1e6, 385000.56 + Sigma r / 1000 km. About 10 arcseconds in longitude and 4 in
// latitude (the truncation).
EclipticPlace MoonGeocentric(double jde);

// An apparent place, true equator and equinox of date, seen from the Earth's centre.
struct ApparentPlace {
  double longitude = 0;       // apparent ecliptic longitude, rad, [0, 2pi)
  double latitude = 0;        // ecliptic latitude, rad
  double rightAscension = 0;  // rad, [0, 2pi)
  double declination = 0;     // rad
  double distanceKm = 0;      // geocentric distance, km
  Vector3 position;           // km, x to the true equinox, z to the true pole of date
};

// Right ascension, declination and position of an ecliptic place (longitude, latitude, distance)
// on the equator of obliquity `epsilon` (Meeus 13.3 and 13.4).
ApparentPlace EquatorialPlace(double longitude, double latitude, double distanceKm, double epsilon);

// The Moon's apparent geocentric place: MoonGeocentric with Delta psi added to the longitude,
// turned to the equator by the true obliquity (the lunar theory's positions already hold the
// light time; no aberration is added).
ApparentPlace MoonApparent(double jde);

// The Sun's apparent geocentric place (Meeus chapter 25, low accuracy, about 0.01 degree): the
// geometric longitude L0 + C and distance R (AU) of the book's formulas, corrected by the nutation in
// longitude Delta psi of NutationAt and by the aberration -20.4898" / R (Meeus 25.10), on the
// true obliquity; latitude 0.
ApparentPlace SunApparent(double jde);

// ---------------------------------------------------------------------------------------------
// In the satellites' axes

// The apparent sidereal angle (rad): the model's mean sidereal angle gstime(jdUt) plus the
// equation of the equinoxes of `nutation`. UT1 is taken as UTC, as for the satellites.
double ApparentSiderealAngle(double jdUt, const Nutation& nutation);

enum class Body { Sun, Moon };

// "sun" or "moon".
const char* BodyName(Body body);

// The radius of the body's disc, km.
double BodyRadiusKm(Body body);

// A body's apparent place at one instant, in the Earth-fixed axes of InertialToEarthFixed (x to
// the Greenwich meridian, z to the pole; polar motion neglected) and as a place of date.
struct BodyPosition {
  Vector3 earthFixed;  // geocentric, km
  ApparentPlace place;
};

// The apparent place of `body` at a Julian date in UTC: TT from the leap seconds, the place of
// date, turned about the pole by the apparent sidereal angle. The topocentric place of an
// observer is earthFixed - observer.position (the Moon's parallax is about a degree).
BodyPosition BodyAt(Body body, double jdUtc);

// The illuminated fraction of the Moon's disc seen from the Earth's centre, (1 + cos i) / 2 with
// i the phase angle Sun - Moon - Earth (Meeus 48.1), the angle found from the geocentric positions
// (km, one frame) of the Moon and the Sun: 0 new, 1 full.
double MoonIlluminatedFraction(Vector3 moon, Vector3 sun);

}  // namespace satellite
