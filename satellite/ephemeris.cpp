// The Moon and the Sun as apparent places (J. Meeus, "Astronomical Algorithms", 2nd ed., chapters
// 22, 25 and 47), Terrestrial Time from UTC, and the turn to Earth-fixed axes.
#include "satellite/ephemeris.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace satellite {

namespace {

using satellite::kPi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg2Rad = kPi / 180;
constexpr double kArcsec2Rad = kDeg2Rad / 3600;
constexpr double kJ2000 = 2451545.0;        // 2000 January 1 12:00 TT, Julian date
constexpr double kUnixEpochJd = 2440587.5;  // 1970 January 1 00:00 UTC, Julian date
constexpr double kTtMinusTaiSeconds = 32.184;

// An angle in degrees reduced to [0, 360).
double reduced(double deg) {
  double r = std::fmod(deg, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

double sinDeg(double deg) {
  return std::sin(deg * kDeg2Rad);
}
double cosDeg(double deg) {
  return std::cos(deg * kDeg2Rad);
}

// Julian centuries of TT from J2000.0 (Meeus 22.1).
double centuries(double jde) {
  return (jde - kJ2000) / 36525;
}

// The leap seconds' table: the UTC second since 1970 from which TAI - UTC holds, and its value
// (Debian's leap-seconds.list gives NTP seconds since 1900: 2208988800 more).
struct LeapSecond {
  std::int64_t from;
  int taiMinusUtc;
};
constexpr LeapSecond kLeapSeconds[] = {
    {63072000, 10},   // 1972 January 1
    {78796800, 11},   // 1972 July 1
    {94694400, 12},   // 1973 January 1
    {126230400, 13},  // 1974 January 1
    {157766400, 14},  // 1975 January 1
    {189302400, 15},  // 1976 January 1
    {220924800, 16},  // 1977 January 1
    {252460800, 17},  // 1978 January 1
    {283996800, 18},  // 1979 January 1
    {315532800, 19},  // 1980 January 1
    {362793600, 20},  // 1981 July 1
    {394329600, 21},  // 1982 July 1
    {425865600, 22},  // 1983 July 1
    {489024000, 23},  // 1985 July 1
    {567993600, 24},  // 1988 January 1
    {631152000, 25},  // 1990 January 1
    {662688000, 26},  // 1991 January 1
    {709948800, 27},  // 1992 July 1
    {741484800, 28},  // 1993 July 1
    {773020800, 29},  // 1994 July 1
    {820454400, 30},  // 1996 January 1
    {867715200, 31},  // 1997 July 1
    {915148800, 32},  // 1999 January 1
    {1136073600, 33},  // 2006 January 1
    {1230768000, 34},  // 2009 January 1
    {1341100800, 35},  // 2012 July 1
    {1435708800, 36},  // 2015 July 1
    {1483228800, 37},  // 2017 January 1
};

// One term of Table 47.A: the multiples of D, M, M', F and the coefficients of Sigma l and Sigma r.
struct LongitudeDistanceTerm {
  int d, m, mp, f;
  double l, r;
};
// One term of Table 47.B: the multiples and the coefficient of Sigma b.
struct LatitudeTerm {
  int d, m, mp, f;
  double b;
};

// Table 47.A: d, m, m', f, coefficient of sin (Sigma l, 1e-6 degree), of cos (Sigma r, 1e-3 km).
constexpr LongitudeDistanceTerm kTable47A[] = {
    {0, 0, 1, 0, 6288774, -20905355},
    {2, 0, -1, 0, 1274027, -3699111},
    {2, 0, 0, 0, 658314, -2955968},
    {0, 0, 2, 0, 213618, -569925},
    {0, 1, 0, 0, -185116, 48888},
    {0, 0, 0, 2, -114332, -3149},
    {2, 0, -2, 0, 58793, 246158},
    {2, -1, -1, 0, 57066, -152138},
    {2, 0, 1, 0, 53322, -170733},
    {2, -1, 0, 0, 45758, -204586},
    {0, 1, -1, 0, -40923, -129620},
    {1, 0, 0, 0, -34720, 108743},
    {0, 1, 1, 0, -30383, 104755},
    {2, 0, 0, -2, 15327, 10321},
    {0, 0, 1, 2, -12528, 0},
    {0, 0, 1, -2, 10980, 79661},
    {4, 0, -1, 0, 10675, -34782},
    {0, 0, 3, 0, 10034, -23210},
    {4, 0, -2, 0, 8548, -21636},
    {2, 1, -1, 0, -7888, 24208},
    {2, 1, 0, 0, -6766, 30824},
    {1, 0, -1, 0, -5163, -8379},
    {1, 1, 0, 0, 4987, -16675},
    {2, -1, 1, 0, 4036, -12831},
    {2, 0, 2, 0, 3994, -10445},
    {4, 0, 0, 0, 3861, -11650},
    {2, 0, -3, 0, 3665, 14403},
    {0, 1, -2, 0, -2689, -7003},
    {2, 0, -1, 2, -2602, 0},
    {2, -1, -2, 0, 2390, 10056},
    {1, 0, 1, 0, -2348, 6322},
    {2, -2, 0, 0, 2236, -9884},
    {0, 1, 2, 0, -2120, 5751},
    {0, 2, 0, 0, -2069, 0},
    {2, -2, -1, 0, 2048, -4950},
    {2, 0, 1, -2, -1773, 4130},
    {2, 0, 0, 2, -1595, 0},
    {4, -1, -1, 0, 1215, -3958},
    {0, 0, 2, 2, -1110, 0},
    {3, 0, -1, 0, -892, 3258},
    {2, 1, 1, 0, -810, 2616},
    {4, -1, -2, 0, 759, -1897},
    {0, 2, -1, 0, -713, -2117},
    {2, 2, -1, 0, -700, 2354},
    {2, 1, -2, 0, 691, 0},
    {2, -1, 0, -2, 596, 0},
    {4, 0, 1, 0, 549, -1423},
    {0, 0, 4, 0, 537, -1117},
    {4, -1, 0, 0, 520, -1571},
    {1, 0, -2, 0, -487, -1739},
    {2, 1, 0, -2, -399, 0},
    {0, 0, 2, -2, -381, -4421},
    {1, 1, 1, 0, 351, 0},
    {3, 0, -2, 0, -340, 0},
    {4, 0, -3, 0, 330, 0},
    {2, -1, 2, 0, 327, 0},
    {0, 2, 1, 0, -323, 1165},
    {1, 1, -1, 0, 299, 0},
    {2, 0, 3, 0, 294, 0},
    {2, 0, -1, -2, 0, 8752},
};

// Table 47.B: d, m, m', f, coefficient of sin (Sigma b, 1e-6 degree).
constexpr LatitudeTerm kTable47B[] = {
    {0, 0, 0, 1, 5128122},
    {0, 0, 1, 1, 280602},
    {0, 0, 1, -1, 277693},
    {2, 0, 0, -1, 173237},
    {2, 0, -1, 1, 55413},
    {2, 0, -1, -1, 46271},
    {2, 0, 0, 1, 32573},
    {0, 0, 2, 1, 17198},
    {2, 0, 1, -1, 9266},
    {0, 0, 2, -1, 8822},
    {2, -1, 0, -1, 8216},
    {2, 0, -2, -1, 4324},
    {2, 0, 1, 1, 4200},
    {2, 1, 0, -1, -3359},
    {2, -1, -1, 1, 2463},
    {2, -1, 0, 1, 2211},
    {2, -1, -1, -1, 2065},
    {0, 1, -1, -1, -1870},
    {4, 0, -1, -1, 1828},
    {0, 1, 0, 1, -1794},
    {0, 0, 0, 3, -1749},
    {0, 1, -1, 1, -1565},
    {1, 0, 0, 1, -1491},
    {0, 1, 1, 1, -1475},
    {0, 1, 1, -1, -1410},
    {0, 1, 0, -1, -1344},
    {1, 0, 0, -1, -1335},
    {0, 0, 3, 1, 1107},
    {4, 0, 0, -1, 1021},
    {4, 0, -1, 1, 833},
    {0, 0, 1, -3, 777},
    {4, 0, -2, 1, 671},
    {2, 0, 0, -3, 607},
    {2, 0, 2, -1, 596},
    {2, -1, 1, -1, 491},
    {2, 0, -2, 1, -451},
    {0, 0, 3, -1, 439},
    {2, 0, 2, 1, 422},
    {2, 0, -3, -1, 421},
    {2, 1, -1, 1, -366},
    {2, 1, 0, 1, -351},
    {4, 0, 0, 1, 331},
    {2, -1, 1, 1, 315},
    {2, -2, 0, -1, 302},
    {0, 0, 1, 3, -283},
    {2, 1, 1, -1, -229},
    {1, 1, 0, -1, 223},
    {1, 1, 0, 1, 223},
    {0, 1, -2, -1, -220},
    {2, 1, -1, -1, -220},
    {1, 0, 1, 1, -185},
    {2, -1, -2, -1, 181},
    {0, 1, 2, 1, -177},
    {4, 0, -2, -1, 176},
    {4, -1, -1, -1, 166},
    {1, 0, 1, -1, -164},
    {4, 0, 1, -1, 132},
    {1, 0, -1, -1, -119},
    {4, -1, 0, -1, 115},
    {2, -2, 0, 1, 107},
};

// The eccentricity factor of a term whose multiple of M is m: E for |m| = 1, E^2 for |m| = 2.
double eccentricityFactor(int m, double E) {
  if (m == 1 || m == -1) return E;
  if (m == 2 || m == -2) return E * E;
  return 1;
}

}  // namespace

int TaiMinusUtc(std::int64_t unixSeconds) {
  int value = kLeapSeconds[0].taiMinusUtc;
  for (const LeapSecond& leap : kLeapSeconds)
    if (unixSeconds >= leap.from) value = leap.taiMinusUtc;
  return value;
}

double TerrestrialJulianDate(double jdUtc) {
  // The UTC second of the date; a millisecond more so that a date a few microseconds short of a
  // leap second's start (a Julian date's rounding) counts from it.
  const double unixSeconds = std::floor((jdUtc - kUnixEpochJd) * 86400 + 1e-3);
  const double clamped = std::clamp(unixSeconds, -1e15, 1e15);
  const int leap = TaiMinusUtc(static_cast<std::int64_t>(clamped));
  return jdUtc + (kTtMinusTaiSeconds + leap) / 86400;
}

double Nutation::equationOfEquinoxes() const {
  return deltaPsi * std::cos(trueObliquity);
}

Nutation NutationAt(double jde) {
  const double T = centuries(jde);
  // Longitude of the ascending node of the Moon's mean orbit, mean longitudes of the Sun and Moon.
  const double Omega = 125.04452 - 1934.136261 * T;
  const double L = 280.4665 + 36000.7698 * T;
  const double Lp = 218.3165 + 481267.8813 * T;
  const double deltaPsi =
      -17.20 * sinDeg(Omega) - 1.32 * sinDeg(2 * L) - 0.23 * sinDeg(2 * Lp) + 0.21 * sinDeg(2 * Omega);
  const double deltaEpsilon =
      9.20 * cosDeg(Omega) + 0.57 * cosDeg(2 * L) + 0.10 * cosDeg(2 * Lp) - 0.09 * cosDeg(2 * Omega);
  // Meeus 22.2, arcseconds after 23 deg 26'.
  const double epsilon0 = 21.448 - 46.8150 * T - 0.00059 * T * T + 0.001813 * T * T * T;
  Nutation n;
  n.deltaPsi = deltaPsi * kArcsec2Rad;
  n.deltaEpsilon = deltaEpsilon * kArcsec2Rad;
  n.meanObliquity = (23 + 26.0 / 60) * kDeg2Rad + epsilon0 * kArcsec2Rad;
  n.trueObliquity = n.meanObliquity + n.deltaEpsilon;
  return n;
}

LunarTerms MoonTerms(double jde) {
  const double T = centuries(jde);
  const double T2 = T * T, T3 = T2 * T, T4 = T3 * T;
  LunarTerms t;
  t.Lp = reduced(218.3164477 + 481267.88123421 * T - 0.0015786 * T2 + T3 / 538841 - T4 / 65194000);
  t.D = reduced(297.8501921 + 445267.1114034 * T - 0.0018819 * T2 + T3 / 545868 - T4 / 113065000);
  t.M = reduced(357.5291092 + 35999.0502909 * T - 0.0001536 * T2 + T3 / 24490000);
  t.Mp = reduced(134.9633964 + 477198.8675055 * T + 0.0087414 * T2 + T3 / 69699 - T4 / 14712000);
  t.F = reduced(93.2720950 + 483202.0175233 * T - 0.0036539 * T2 - T3 / 3526000 + T4 / 863310000);
  const double A1 = reduced(119.75 + 131.849 * T);
  const double A2 = reduced(53.09 + 479264.290 * T);
  const double A3 = reduced(313.45 + 481266.484 * T);
  const double E = 1 - 0.002516 * T - 0.0000074 * T2;

  double sigmaL = 0, sigmaR = 0, sigmaB = 0;
  for (const LongitudeDistanceTerm& term : kTable47A) {
    const double a = term.d * t.D + term.m * t.M + term.mp * t.Mp + term.f * t.F;
    const double e = eccentricityFactor(term.m, E);
    sigmaL += term.l * e * sinDeg(a);
    sigmaR += term.r * e * cosDeg(a);
  }
  for (const LatitudeTerm& term : kTable47B) {
    const double a = term.d * t.D + term.m * t.M + term.mp * t.Mp + term.f * t.F;
    sigmaB += term.b * eccentricityFactor(term.m, E) * sinDeg(a);
  }
  // The additive terms: Venus (A1), Jupiter (A2) and the flattening of the Earth (L' - F).
  sigmaL += 3958 * sinDeg(A1) + 1962 * sinDeg(t.Lp - t.F) + 318 * sinDeg(A2);
  sigmaB += -2235 * sinDeg(t.Lp) + 382 * sinDeg(A3) + 175 * sinDeg(A1 - t.F) + 175 * sinDeg(A1 + t.F) +
            127 * sinDeg(t.Lp - t.Mp) - 115 * sinDeg(t.Lp + t.Mp);
  t.sigmaL = sigmaL;
  t.sigmaR = sigmaR;
  t.sigmaB = sigmaB;
  return t;
}

EclipticPlace MoonGeocentric(double jde) {
  const LunarTerms t = MoonTerms(jde);
  EclipticPlace p;
  p.longitude = reduced(t.Lp + t.sigmaL / 1000000) * kDeg2Rad;
  p.latitude = (t.sigmaB / 1000000) * kDeg2Rad;
  p.distanceKm = 385000.56 + t.sigmaR / 1000;
  return p;
}

ApparentPlace EquatorialPlace(double longitude, double latitude, double distanceKm, double epsilon) {
  // Meeus 13.3 and 13.4 as a rotation of the ecliptic unit vector about the equinox by epsilon:
  // tan(alpha) = y / x = (sin(lambda) cos(eps) - tan(beta) sin(eps)) / cos(lambda), sin(delta) = z.
  const double cosB = std::cos(latitude), sinB = std::sin(latitude);
  const double cosL = std::cos(longitude), sinL = std::sin(longitude);
  const double cosE = std::cos(epsilon), sinE = std::sin(epsilon);
  const double x = cosB * cosL;
  const double y = cosB * sinL * cosE - sinB * sinE;
  const double z = cosB * sinL * sinE + sinB * cosE;
  ApparentPlace p;
  p.longitude = longitude;
  p.latitude = latitude;
  p.distanceKm = distanceKm;
  p.rightAscension = std::atan2(y, x);
  if (p.rightAscension < 0) p.rightAscension += kTwoPi;
  p.declination = std::asin(std::clamp(z, -1.0, 1.0));
  p.position = {distanceKm * x, distanceKm * y, distanceKm * z};
  return p;
}

ApparentPlace MoonApparent(double jde) {
  const EclipticPlace g = MoonGeocentric(jde);
  const Nutation n = NutationAt(jde);
  double lambda = std::fmod(g.longitude + n.deltaPsi, kTwoPi);
  if (lambda < 0) lambda += kTwoPi;
  return EquatorialPlace(lambda, g.latitude, g.distanceKm, n.trueObliquity);
}

ApparentPlace SunApparent(double jde) {
  const double T = centuries(jde);
  const double T2 = T * T;
  const double L0 = 280.46646 + 36000.76983 * T + 0.0003032 * T2;
  const double M = 357.52911 + 35999.05029 * T - 0.0001537 * T2;
  const double e = 0.016708634 - 0.000042037 * T - 0.0000001267 * T2;
  const double C = (1.914602 - 0.004817 * T - 0.000014 * T2) * sinDeg(M) + (0.019993 - 0.000101 * T) * sinDeg(2 * M) +
                   0.000289 * sinDeg(3 * M);
  const double trueLongitude = L0 + C;
  const double nu = M + C;
  const double R = 1.000001018 * (1 - e * e) / (1 + e * cosDeg(nu));
  const Nutation n = NutationAt(jde);
  const double lambda = reduced(trueLongitude - 20.4898 / 3600 / R) * kDeg2Rad + n.deltaPsi;
  double reducedLambda = std::fmod(lambda, kTwoPi);
  if (reducedLambda < 0) reducedLambda += kTwoPi;
  return EquatorialPlace(reducedLambda, 0, R * kAstronomicalUnitKm, n.trueObliquity);
}

double ApparentSiderealAngle(double jdUt, const Nutation& nutation) {
  return gstime(jdUt) + nutation.equationOfEquinoxes();
}

const char* BodyName(Body body) {
  return body == Body::Sun ? "sun" : "moon";
}

double BodyRadiusKm(Body body) {
  return body == Body::Sun ? kSunRadiusKm : kMoonRadiusKm;
}

BodyPosition BodyAt(Body body, double jdUtc) {
  const double jde = TerrestrialJulianDate(jdUtc);
  BodyPosition b;
  b.place = body == Body::Sun ? SunApparent(jde) : MoonApparent(jde);
  b.earthFixed = InertialToEarthFixed(b.place.position, ApparentSiderealAngle(jdUtc, NutationAt(jde)));
  return b;
}

double MoonIlluminatedFraction(Vector3 moon, Vector3 sun) {
  const Vector3 toEarth{-moon.X, -moon.Y, -moon.Z};
  const Vector3 toSun{sun.X - moon.X, sun.Y - moon.Y, sun.Z - moon.Z};
  const double dotProduct = toEarth.X * toSun.X + toEarth.Y * toSun.Y + toEarth.Z * toSun.Z;
  const double lengths = std::sqrt(toEarth.X * toEarth.X + toEarth.Y * toEarth.Y + toEarth.Z * toEarth.Z) *
                         std::sqrt(toSun.X * toSun.X + toSun.Y * toSun.Y + toSun.Z * toSun.Z);
  if (!(lengths > 0)) return 0;
  const double cosI = std::clamp(dotProduct / lengths, -1.0, 1.0);
  return (1 + cosI) / 2;
}

}  // namespace satellite
