// satellite: the revised SGP4/SDP4 orbit model (AIAA paper 2006-6753, "Revisiting Spacetrack
// Report #3") with its deep-space branch, the WGS-72 old, WGS-72 and WGS-84 gravity models, and the
// time and coordinate conversions that turn a propagated position into an observer's look angles.
//
// Free functions over plain records. Angles are radians and lengths kilometres at this interface;
// inside the model lengths are earth radii and times minutes. Every quantity is an IEEE double and
// every expression is evaluated in the order the reference model writes it (no fused multiply-add,
// no reassociation), so results agree with the reference to the last bit.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace satellite {

// ---------------------------------------------------------------------------------------------
// Shared types

// A vector in the model's true-equator mean-equinox inertial frame: km, or km/s for velocities.
struct Vector3 {
  double X = 0;
  double Y = 0;
  double Z = 0;
};

// A place on the Earth: radians, north and east positive.
struct LatLong {
  double Latitude = 0;
  double Longitude = 0;
};

// Where a satellite stands in an observer's sky.
struct LookAngles {
  double Az = 0;  // azimuth, radians from north through east, 0 to 2pi
  double El = 0;  // elevation above the horizon, radians
  double Rg = 0;  // range, km
};

// Position (km) and velocity (km/s) of one propagation step.
struct PosVel {
  Vector3 position;
  Vector3 velocity;
};

// pi, the double nearest to it (the model's own value, written once for the library and its users).
inline constexpr double kPi = 3.141592653589793;

// A value, or the one-line text of why it could not be had. `error` is empty on success. The one
// result type of the library and of the programs built on it.
template <typename T>
struct Result {
  T value{};
  std::string error;
  bool ok() const { return error.empty(); }
};

// The Result of an error: `error`, the one-line text of why (not empty).
template <typename T>
Result<T> failure(std::string error) {
  Result<T> r;
  r.error = std::move(error);
  return r;
}

// The name Result had in earlier releases of this header, kept for the code written against it.
template <typename T>
using ParseResult = Result<T>;

// ---------------------------------------------------------------------------------------------
// Gravity models (gravity.cpp)

// Name of a gravity model: exactly "wgs72old", "wgs72" or "wgs84", compared byte for byte.
using Gravity = std::string;

// The names of the gravity models, in the order above.
inline constexpr std::string_view kGravityModelNames[] = {"wgs72old", "wgs72", "wgs84"};

// Constants of one gravity model.
struct GravConst {
  double mu = 0;             // gravitational parameter of the Earth, km^3/s^2
  double radiusearthkm = 0;  // equatorial radius, km (the model's unit of length)
  double xke = 0;            // sqrt(mu / radiusearthkm^3), earth radii^(3/2) per minute
  double tumin = 0;          // minutes per canonical time unit, 1 / xke
  double j2 = 0;             // second zonal harmonic
  double j3 = 0;             // third zonal harmonic
  double j4 = 0;             // fourth zonal harmonic
  double j3oj2 = 0;          // j3 / j2
};

// The constants of the named model; an unknown name gives the error "<name>is not a valid gravity
// model" (the name and the text without a blank between them, as the reference model words it).
Result<GravConst> tryGetGravConst(const Gravity& name);

// ---------------------------------------------------------------------------------------------
// The satellite record

// Everything the model knows about one satellite. Field names are the reference model's variable
// names. Built by ParseTLE/TLEToSat, completed once by sgp4init, advanced by sgp4.
struct Satellite {
  std::string Line1;  // first element line as handed over
  std::string Line2;  // second element line as handed over
  std::int64_t satnum = 0;
  std::int64_t Error = 0;  // status of the last propagation step: 0, or a code of sgp4
  std::string ErrorStr;    // text of the last non-zero Error
  GravConst whichconst;
  std::int64_t epochyr = 0;  // two-digit epoch year as written
  double epochdays = 0;      // epoch day of the year with fraction (1.0 = 1 January 00:00 UTC)
  // Julian date (UTC) of the epoch as the builder took it: tryTLEToSat (and the trackers' TLEToSat)
  // store the epoch's whole second, its fraction dropped; tryTLEToSatExactEpoch stores the exact
  // epoch, the day of the year with its full fraction.
  double jdsatepoch = 0;
  double ndot = 0;           // rad/min^2
  double nddot = 0;          // rad/min^3
  double bstar = 0;          // per earth radius
  double inclo = 0;          // rad
  double nodeo = 0;          // rad
  double ecco = 0;
  double argpo = 0;  // rad
  double mo = 0;     // rad
  double no = 0;     // rad/min
  double alta = 0;
  double altp = 0;
  std::string method;         // "n" near-Earth, "d" deep space
  std::string operationmode;  // always "i" after initialisation
  std::string init;           // "y" while initialising, "n" afterwards
  double gsto = 0;            // Greenwich mean sidereal time at epoch, rad
  double isimp = 0;
  double con41 = 0;
  double cc5 = 0;
  double d4 = 0;
  double argpdot = 0;  // rad/min
  double t = 0;        // minutes since epoch of the last step
  double t4cof = 0;
  double x7thm1 = 0;
  double xlcof = 0;
  double cc1 = 0;
  double d2 = 0;
  double delmo = 0;
  double omgcof = 0;
  double t2cof = 0;
  double t5cof = 0;
  double mdot = 0;  // rad/min
  double xmcof = 0;
  double aycof = 0;
  double cc4 = 0;
  double d3 = 0;
  double eta = 0;
  double sinmao = 0;
  double t3cof = 0;
  double x1mth2 = 0;
  double nodedot = 0;  // rad/min
  double nodecf = 0;
  double irez = 0;  // resonance class: 0 none, 1 one-day, 2 half-day
  double d3210 = 0;
  double d4422 = 0;
  double d5421 = 0;
  double del1 = 0;
  double didt = 0;
  double domdt = 0;
  double peo = 0;
  double pinco = 0;
  double se3 = 0;
  double sgh4 = 0;
  double si2 = 0;
  double sl3 = 0;
  double xfact = 0;
  double xgh4 = 0;
  double xi2 = 0;
  double xl3 = 0;
  double zmol = 0;
  double xli = 0;
  double d2201 = 0;
  double d3222 = 0;
  double d5220 = 0;
  double d5433 = 0;
  double del2 = 0;
  double dmdt = 0;
  double e3 = 0;
  double pgho = 0;
  double plo = 0;
  double sgh2 = 0;
  double sh2 = 0;
  double si3 = 0;
  double sl4 = 0;
  double xgh2 = 0;
  double xh2 = 0;
  double xi3 = 0;
  double xl4 = 0;
  double zmos = 0;
  double xni = 0;
  double d2211 = 0;
  double d4410 = 0;
  double d5232 = 0;
  double dedt = 0;
  double del3 = 0;
  double dnodt = 0;
  double ee2 = 0;
  double pho = 0;
  double se2 = 0;
  double sgh3 = 0;
  double sh3 = 0;
  double sl2 = 0;
  double xgh3 = 0;
  double xh3 = 0;
  double xl2 = 0;
  double xlamo = 0;
  double atime = 0;  // minutes since epoch of the stored integrator state

  // Terms every near-Earth step of sgp4 would form anew from fields that do not change between steps,
  // kept with the values they were formed from and formed again when those differ (or are NaN): the
  // sine and cosine of inclo, and pow(xke / no, 2/3). Nothing else reads them.
  double stepInclo = std::numeric_limits<double>::quiet_NaN();
  double stepSinio = 0, stepCosio = 0;
  double stepNo = std::numeric_limits<double>::quiet_NaN();
  double stepXke = std::numeric_limits<double>::quiet_NaN();
  double stepAoTerm = 0;
};

// ---------------------------------------------------------------------------------------------
// Element-set parsing (helpers.cpp)

// The numeric fields of a two-line element set, in the units of the element set
// (degrees, revolutions per day and its derivatives, B* per earth radius).
struct ElementFields {
  std::int64_t satnum = 0;
  std::int64_t epochyr = 0;  // two digits, 0 to 99
  double epochdays = 0;      // day of the year with fraction
  double ndot = 0;           // rev/day^2, divided by two
  double nddot = 0;          // rev/day^3, divided by six
  double bstar = 0;          // per earth radius
  double inclo = 0;          // deg
  double nodeo = 0;          // deg
  double ecco = 0;
  double argpo = 0;  // deg
  double mo = 0;     // deg
  double no = 0;     // rev/day
};

// The four-digit year of an element set's two-digit epoch year: 57 to 99 are 1957 to 1999, 0 to
// 56 are 2000 to 2056 (the pivot of the two-line format).
std::int64_t fourDigitYear(std::int64_t epochyr);

// Non-fatal number readers: the whole text must be the number (optional sign, digits with an
// optional decimal point, optional exponent; no white space). The error text quotes the rejected
// text and gives the reason ("invalid syntax" or "value out of range").
Result<double> tryParseFloat(std::string_view strIn);
Result<std::int64_t> tryParseInt(std::string_view strIn);

// Non-fatal reader of the element-set columns: line 1 needs 61 bytes, line 2 63. Reports the first
// failing field in reading order (a short line before any field).
Result<ElementFields> tryParseElements(std::string_view line1, std::string_view line2);

// The element set in a fresh record, units as read; the error of the first failing check (the
// gravity model's name, then the fields in reading order).
Result<Satellite> tryParseTLE(std::string_view line1, std::string_view line2, const Gravity& gravConst);

// tryParseTLE, unit conversion to radians and minutes, the epoch's Julian date truncated to the
// whole second, then sgp4init in operation mode "i". The record is returned whatever sgp4init
// recorded in Error.
Result<Satellite> tryTLEToSat(std::string_view line1, std::string_view line2, const Gravity& gravConst);

// tryTLEToSat with the record initialised at the element set's exact epoch (the day of the year
// with its full fraction, not truncated to the whole second).
Result<Satellite> tryTLEToSatExactEpoch(std::string_view line1, std::string_view line2,
                                             const Gravity& gravConst);

// A UTC calendar instant whose seconds keep their fraction.
struct CalendarTime {
  std::int64_t year = 0;  // four digits, 1900 to 2099 (the Julian-date formula's range)
  std::int64_t month = 1;
  std::int64_t day = 1;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  double second = 0;  // 0 <= second < 60
};

// Non-fatal builder of a record from element values instead of element lines (an Orbit
// Mean-Elements Message's values, or a TLE whose catalogue number the columns cannot hold): the
// record tryTLEToSatExactEpoch builds from lines holding the same values, with the epoch given as
// a calendar instant. Lines stay empty.
//   fields  the values in the element set's units (ElementFields); satnum 0 to 999999999;
//           epochyr and epochdays are stored as given (they describe `epoch`, nothing reads them)
//   epoch   UTC; jdsatepoch is the Julian date of it with the seconds' fraction
// Returns the error text for an unknown gravity model; the record's own Error is sgp4init's.
Result<Satellite> tryElementsToSatExactEpoch(const ElementFields& fields, const CalendarTime& epoch,
                                                  const Gravity& gravConst);

// ---------------------------------------------------------------------------------------------
// SGP4 initialisation and propagation (sgp4.cpp)

// Initialises a freshly parsed record in place, always in operation mode "i" (the improved
// mode of the revised model), and propagates it to minute 0.
//   epoch  days since 1949 December 31 00:00 UT (jdsatepoch - 2433281.5)
PosVel sgp4init(double epoch, Satellite& satrec);

// Propagates the record to `tsince` minutes after epoch. Faults are recorded in Error/ErrorStr.
// A resonant orbit integrates from the epoch state stored by initialisation at every call.
PosVel sgp4(Satellite& satrec, double tsince);

// State of the deep-space resonance integrator between propagation steps, kept by a caller outside
// the initialised record. The integrator lands on whole multiples of 720 minutes from epoch, so
// resuming from a kept state gives the same bits as integrating from epoch, at a cost bounded by
// the time between steps instead of growing with the time since epoch. A default state (all zero)
// makes the first step start at epoch.
struct IntegratorState {
  double atime = 0;  // minutes since epoch of the last completed integrator step
  double xli = 0;    // resonance angle at atime, rad
  double xni = 0;    // mean motion at atime, rad/min
};

// sgp4 resuming the resonance integration from `state` (when dspace's restart rule allows it) and
// storing the state reached back into it. Positions and velocities are those of
// sgp4(satrec, tsince), bit for bit. The record's own integrator fields are neither read nor
// written; for other than resonant orbits `state` stays as it is.
PosVel sgp4(Satellite& satrec, double tsince, IntegratorState& state);

// sgp4 on a copy of `sat` at a UTC calendar time (whole seconds).
PosVel Propagate(Satellite sat, int year, int month, int day, int hours, int minutes, int seconds);

// ---------------------------------------------------------------------------------------------
// Time conversions (conversions.cpp)

// Month, day, hour, minute and second of an element-set epoch; all whole but `sec`.
struct Days2mdhmsResult {
  double mon, day, hr, min, sec;
};

//   year       four-digit year
//   epochDays  day of the year with fraction (1.0 = 1 January 00:00)
Days2mdhmsResult days2mdhms(std::int64_t year, double epochDays);

// Julian date (days) of a calendar time; valid 1900 March 1 to 2100 February 28.
double JDay(std::int64_t year, std::int64_t mon, std::int64_t day, std::int64_t hr, std::int64_t min,
            std::int64_t sec);

// Greenwich mean sidereal angle, IAU-82 form as used by the revised SGP4 model.
//   jdut1  Julian date, UT1 (days)
// Returns radians in [0, 2pi).
double gstime(double jdut1);

// gstime of JDay of the calendar fields.
double GSTimeFromDate(std::int64_t year, std::int64_t mon, std::int64_t day, std::int64_t hr,
                      std::int64_t min, std::int64_t sec);

// Greenwich mean sidereal angle counted from the 0 h before `jday`; radians in (-2pi, 2pi).
double ThetaG_JD(double jday);

// ---------------------------------------------------------------------------------------------
// Coordinate conversions and look angles (conversions.cpp)

// Observer position (km) on a sphere of radius 6378.137 km at Julian date `jday`.
//   alt  altitude above the sphere, km
Vector3 LLAToECI(LatLong obsCoords, double alt, double jday);

// Azimuth, elevation and range of a satellite at `eciSat` (km) for an observer.
//   obsAlt  observer altitude, km;  jday  Julian date of the position
LookAngles ECIToLookAngles(Vector3 eciSat, LatLong obsCoords, double obsAlt, double jday);

// Geodetic position of an inertial point on the WGS-84-shaped ellipsoid.
struct LLAResult {
  double altitude;  // km above the ellipsoid
  double velocity;  // km/s of a circular orbit at that altitude
  LatLong ret;      // geodetic latitude and longitude (radians, longitude not reduced)
};

//   gmst  Greenwich sidereal angle at the time of the position, radians
LLAResult ECIToLLA(Vector3 eciCoords, double gmst);

// ---------------------------------------------------------------------------------------------
// Observer on the WGS-84 ellipsoid and topocentric look angles (observer.cpp)

// WGS-84 ellipsoid: equatorial radius (km) and flattening.
inline constexpr double kWgs84RadiusKm = 6378.137;
inline constexpr double kWgs84Flattening = 1.0 / 298.257223563;

// Earth's rotation rate, rad/s: the IERS value, 1.00273781191135448 turns a UT1 day (the rate of the
// Earth rotation angle, against the fixed stars). It is not the rate of the IAU-82 sidereal angle
// gstime gives: that angle is measured from the equinox, which precession moves, and turns
// 1.00273790935 times a day (876600 h + 8640184.812866 s of sidereal time a century),
// 7.2921158553e-5 rad/s, 9.7e-8 faster relatively. Code that uses this constant with gstime's
// angle says which rate it needs and how the difference is covered.
inline constexpr double kEarthRotationRadPerSec = 7.292115146706979e-5;

// An observer fixed to the Earth, with the quantities every look angle needs formed once.
struct Observer {
  double latitude = 0;   // geodetic latitude, rad, north positive
  double longitude = 0;  // rad, east positive
  double altitude = 0;   // km above the WGS-84 ellipsoid
  Vector3 position;      // Earth-fixed position, km (x to the Greenwich meridian, z to the north pole)
  double sinLat = 0, cosLat = 0, sinLon = 0, cosLon = 0;
};

// The observer at a geodetic latitude and longitude (rad) and an altitude above the WGS-84
// ellipsoid (km). Earth-fixed position from the prime-vertical radius N = a / sqrt(1 - e^2 sin^2 lat):
// x = (N + h) cos lat cos lon, y = (N + h) cos lat sin lon, z = (N (1 - e^2) + h) sin lat.
Observer MakeObserver(double latitude, double longitude, double altitude);

// An inertial position (km) in Earth-fixed axes: a rotation about the z axis by the Greenwich
// sidereal angle `gmst` (rad; gstime of the UT Julian date). Polar motion is neglected.
Vector3 InertialToEarthFixed(Vector3 inertial, double gmst);

// Topocentric east, north and up components (km) of an Earth-fixed position seen by the observer.
struct Topocentric {
  double east = 0;
  double north = 0;
  double up = 0;
};
Topocentric EarthFixedToTopocentric(const Observer& observer, Vector3 earthFixed);

// Look angles from topocentric components: azimuth atan2(east, north) in [0, 2pi) (0 when the
// point is straight up or down), elevation atan2(up, sqrt(east^2 + north^2)) in [-pi/2, pi/2],
// range the length of the vector (km).
LookAngles TopocentricToLookAngles(Topocentric t);

// The elevation and range of TopocentricToLookAngles (its azimuth left 0), and its azimuth alone:
// for callers that need the azimuth of few of the points they look at.
LookAngles TopocentricElevationAndRange(Topocentric t);
double TopocentricAzimuth(Topocentric t);

// Look angles of an inertial position (km) at Greenwich sidereal angle `gmst` (rad): the three
// steps above in turn.
LookAngles ObserverLookAngles(const Observer& observer, Vector3 inertial, double gmst);

// A point as geodetic coordinates on the WGS-84 ellipsoid.
struct Geodetic {
  double latitude = 0;   // geodetic latitude, rad, -pi/2 to pi/2
  double longitude = 0;  // rad, -pi to pi (0 on the polar axis)
  double altitude = 0;   // km above the ellipsoid, along its normal
};

// The geodetic coordinates of an Earth-fixed position (km): the inverse of MakeObserver's formula.
// Longitude atan2(y, x); with p = sqrt(x^2 + y^2), the latitude is the fixed point of
// lat = atan2(z + e^2 N(lat) sin lat, p), started at atan2(z, p (1 - e^2)) and iterated until it stops
// changing (at most 12 steps; each step shrinks the error by a factor of about e^2 h/(N + h) or less,
// so a few steps reach the last bit from the surface to beyond geostationary height); the altitude is
// h = p cos lat + z sin lat - a sqrt(1 - e^2 sin^2 lat), which holds at every latitude, poles
// included. Points within 1 km of the centre are not meaningful (the normal is undefined there).
Geodetic EarthFixedToGeodetic(Vector3 earthFixed);

// ---------------------------------------------------------------------------------------------
// The Sun and the Earth's shadow (sun.cpp)

// Astronomical unit (km, IAU 2012) and the radii of the spherical Sun and Earth of the shadow model (km).
inline constexpr double kAstronomicalUnitKm = 149597870.7;
inline constexpr double kSunRadiusKm = 696000.0;
inline constexpr double kShadowEarthRadiusKm = kWgs84RadiusKm;

// The Sun seen from the centre of the Earth.
struct SunPosition {
  Vector3 position;           // geocentric position, km
  double distanceAu = 0;      // geocentric distance, astronomical units
  double rightAscension = 0;  // rad, 0 to 2pi
  double declination = 0;     // rad, -pi/2 to pi/2
};

// Geocentric position of the Sun at a Julian date.
//   jd  Julian date, UT (days). The formulas take TT; the difference (about 69 s in 2024) moves the
//       Sun by less than 0.001 degree and is neglected.
// Follows the Astronomical Almanac's low-precision formulas for the Sun: with
// n = jd - 2451545.0, mean longitude L = 280.460 + 0.9856474 n, mean anomaly g = 357.528 + 0.9856003 n,
// ecliptic longitude lambda = L + 1.915 sin g + 0.020 sin 2g (latitude 0), obliquity
// eps = 23.439 - 0.0000004 n (degrees), distance R = 1.00014 - 0.01671 cos g - 0.00014 cos 2g (AU).
// Notes:
//  1. Accuracy, as the Almanac states it: 0.01 degree in right ascension and declination between 1950
//     and 2050. Against the published 2024 events: declination 0.0015 degree at the March equinox
//     (its zero 6 minutes early), the June solstice maximum 23.4354 degrees, 3 minutes early; distance
//     1.3e-5 AU short at perihelion and 1.5e-5 AU at aphelion (the formula leaves out the Moon's pull
//     on the Earth, up to 3e-5 AU, and the planets). Outside 1950 to 2050 the error grows slowly (the
//     mean elements are linear in time); the result stays defined.
//  2. Frame: the formulas give the Sun on the mean equator and equinox of date (the mean obliquity,
//     no nutation), while propagated positions are on the true equator and mean equinox of date. The
//     two frames differ by the nutation of the pole alone: to first order the rotation between them is
//     (-d_eps, d_psi sin eps, 0), its turn about the pole (d_psi cos eps, the equation of the
//     equinoxes, up to 1.1 s of time or about 17 arcsec) cancelling against the mean equinox kept by
//     the propagated frame. With |d_eps| <= 9.2" and |d_psi sin eps| <= 6.9" (their main terms go as
//     cos and sin of the Moon's node) the frames differ by at most about 10 arcsec (0.003 degree),
//     well inside the 0.01 degree of the formulas. At 42000 km that moves the shadow by about 2 km.
SunPosition SunAt(double jd);

// The Sun's elevation (rad, -pi/2 to pi/2) for an observer at a Julian date (UT): the look angles of
// SunAt(jd).position at the sidereal angle gstime(jd), as ObserverLookAngles computes them for a
// satellite (topocentric; refraction is not applied). Accurate to about 0.01 degree, 1950 to 2050.
double SunElevation(const Observer& observer, double jd);

// Lighting of a satellite by the Sun.
enum class Illumination { Sunlit, Penumbra, Umbra };

// Conical shadow of a spherical Earth (radius kShadowEarthRadiusKm) lit by a spherical Sun (radius
// kSunRadiusKm).
//   sat  geocentric satellite position, km;  sun  geocentric Sun position, km, in the same frame
// With s the unit vector to the Sun, u = -sat.s the depth behind the Earth along the anti-Sun axis and
// d the distance of `sat` from the Sun-Earth axis:
//   u <= 0 (on the Sun's side of the terminator plane): Sunlit.
//   Umbra cone: apex x_u = Re |sun| / (Rs - Re) behind the Earth, half-angle
//     alpha_u = asin((Rs - Re) / |sun|); umbra radius at depth u (x_u - u) tan(alpha_u); d below it: Umbra.
//   Penumbra cone: apex x_p = Re |sun| / (Rs + Re) on the Sun's side, half-angle
//     alpha_p = asin((Rs + Re) / |sun|); penumbra radius (x_p + u) tan(alpha_p); d below it: Penumbra;
//     otherwise Sunlit.
// Beyond the umbra's apex (u > x_u) the Sun is annular: Penumbra. The Earth's flattening (up to 21 km)
// and its atmosphere (which enlarges the shadow by some tens of km) are not modelled.
Illumination ShadowAt(Vector3 sat, Vector3 sun);

// A lower bound (km, >= 0) on the distance from `sat` to the boundary of the umbra region
// {u > 0, d < umbra radius at u} as ShadowAt decides it (u, d, x_u, alpha_u as there, R0 = x_u tan(alpha_u)
// the umbra radius at u = 0):
//   outside the umbra, u <= 0:  max(-u, d - R0)
//   outside the umbra, u > 0:   (d - umbra radius(u)) cos(alpha_u)
//   inside the umbra:           min(u, (umbra radius(u) - d) cos(alpha_u))
// less a rounding allowance of 1e-12 (|sat| + x_u) (about 1.4e-6 km near the Earth), then at least 0.
// A satellite that moves less than this (relative to the shadow) keeps ShadowAt's umbra / not-umbra
// decision: one moving at most V km/s keeps it for the next bound / V seconds.
// The shadow's axis turns with the Sun at up to 2.1e-7 rad/s (1.02 degree a day), so V is the
// satellite's inertial speed plus 2.1e-7 |sat| km/s (the change of |sun| moves the cone by far less).
double UmbraBoundaryDistance(Vector3 sat, Vector3 sun);

}  // namespace satellite
