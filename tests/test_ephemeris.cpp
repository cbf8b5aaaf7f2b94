// The Moon and the Sun against the worked examples of J. Meeus, "Astronomical Algorithms" (2nd ed.,
// examples 25.a and 47.a, as quoted with the series in shared/ephemerides/README.md) and against
// values derived by hand (a pocket calculator) from those series for the dates of the book's
// examples 12.a, 22.a and 48.a; each comment says which.
#include <gtest/gtest.h>

#include <cmath>

#include "satellite/ephemeris.hpp"
#include "satellite/satellite.hpp"

namespace {

using satellite::Vector3;

using satellite::kPi;
constexpr double kDeg = kPi / 180;
constexpr double kArcsec = kDeg / 3600;

double norm(Vector3 v) {
  return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
}

// Example 47.a: 1992 April 12, 0h TD.
constexpr double kMoonExampleJde = 2448724.5;

TEST(MoonTerms, Example47a) {
  const satellite::LunarTerms t = satellite::MoonTerms(kMoonExampleJde);
  EXPECT_NEAR(t.Lp, 134.290182, 1e-6);
  EXPECT_NEAR(t.D, 113.842304, 1e-6);
  EXPECT_NEAR(t.M, 97.643514, 1e-6);
  EXPECT_NEAR(t.Mp, 5.150833, 1e-6);
  EXPECT_NEAR(t.F, 219.889721, 1e-6);
  // The book prints the sums rounded to whole units of 1e-6 degree and 1e-3 km.
  EXPECT_NEAR(t.sigmaL, -1127527, 1);
  EXPECT_NEAR(t.sigmaB, -3229126, 1);
  EXPECT_NEAR(t.sigmaR, -16590875, 1);
}

TEST(MoonGeocentric, Example47a) {
  const satellite::EclipticPlace p = satellite::MoonGeocentric(kMoonExampleJde);
  EXPECT_NEAR(p.longitude / kDeg, 133.162655, 1e-6);
  EXPECT_NEAR(p.latitude / kDeg, -3.229126, 1e-6);
  EXPECT_NEAR(p.distanceKm, 368409.7, 0.05);
}

// The apparent place with the low-accuracy nutation, as the book's figures for it: Delta psi
// +0.004579 degree, right ascension 134.688438, declination 13.768375 (the full nutation gives
// 134.688470 and 13.768368: the low-accuracy series is good to about 0.1 arcsecond here).
TEST(MoonApparent, Example47aWithTheLowAccuracyNutation) {
  const satellite::Nutation n = satellite::NutationAt(kMoonExampleJde);
  EXPECT_NEAR(n.deltaPsi / kDeg, 0.004579, 5e-7);
  EXPECT_NEAR(n.trueObliquity / kDeg, 23.440636, 2e-5);  // the full series' value, to 0.07"
  const satellite::ApparentPlace p = satellite::MoonApparent(kMoonExampleJde);
  EXPECT_NEAR(p.longitude / kDeg, 133.167265, 5e-5);  // with the full nutation: within 0.1"
  // By hand: the geocentric 133.162655 plus the low-accuracy Delta psi 0.004579 (each to 1e-6).
  EXPECT_NEAR(p.longitude / kDeg, 133.167234, 2e-6);
  EXPECT_NEAR(p.rightAscension / kDeg, 134.688438, 2e-6);
  EXPECT_NEAR(p.declination / kDeg, 13.768375, 2e-6);
  EXPECT_NEAR(norm(p.position), 368409.7, 0.05);
}

// The date of example 22.a, 1987 April 10, 0h TD (JDE 2446895.5, T = -0.127296372), derived by
// hand from the four terms of chapter 22 and the mean obliquity 22.2: Omega = 371.253050 degrees,
// L = -4302.300897, L' = -61045.338917, Delta psi = -3.8628", Delta epsilon = +9.4680", mean
// obliquity 23 deg 26' 27.4074".
TEST(NutationAt, Example22aDateByHand) {
  const satellite::Nutation n = satellite::NutationAt(2446895.5);
  EXPECT_NEAR(n.deltaPsi / kArcsec, -3.8628, 1e-4);
  EXPECT_NEAR(n.deltaEpsilon / kArcsec, 9.4680, 1e-4);
  EXPECT_NEAR(n.meanObliquity / kArcsec, (23 * 3600 + 26 * 60) + 27.4074, 1e-4);
  EXPECT_NEAR((n.trueObliquity - n.meanObliquity) / kArcsec, n.deltaEpsilon / kArcsec, 1e-9);
}

// The date of example 12.a, 1987 April 10, 0h UT (JD 2446895.5), by hand: the IAU 1982 mean
// sidereal time 67310.54841 s + (876600 h + 8640184.812866 s) T + 0.093104 s T^2 - 6.2e-6 s T^3,
// T = -0.127296372, is 13h 10m 46.3668s. The apparent one adds the equation of the equinoxes
// Delta psi cos(epsilon) of chapter 22 at TT = UT + 32.184 s + 23 s (the leap seconds then):
// Delta psi = -3.8628", true obliquity 23.443576 degrees, -3.5439" = -0.2363 s of time, giving
// 13h 10m 46.1306s.
TEST(ApparentSiderealAngle, Example12aDateByHand) {
  const double jdUt = 2446895.5;
  constexpr double kSecondOfTime = kPi / 43200;
  const double mean = 13 * 3600 + 10 * 60 + 46.3668;
  EXPECT_NEAR(satellite::gstime(jdUt) / kSecondOfTime, mean, 1e-4);
  const satellite::Nutation n = satellite::NutationAt(satellite::TerrestrialJulianDate(jdUt));
  const double apparent = satellite::ApparentSiderealAngle(jdUt, n) / kSecondOfTime;
  EXPECT_NEAR(apparent, 13 * 3600 + 10 * 60 + 46.1306, 2e-4);
  EXPECT_LT(apparent, mean);
}

// Example 25.a: 1992 October 13.0 TD: R = 0.99766 AU, apparent longitude 199.90895, right
// ascension 198.38083, declination -7.78507. The book's apparent place takes the nutation as its
// main term alone, -0.00478 sin(Omega') = +0.00476 degree (by hand), and the aberration as
// 0.00569 degree; here Delta psi is the four terms of chapter 22 (+0.0044525 by hand) and the
// aberration 20.4898" / R (the book's 0.00569 degree at 1 AU): the places stand 0.0003 degree
// (1.2") from the book's, inside the formulas' 0.01 degree. By hand in that form (T =
// -0.072183436): L0 = 201.807197, M = 278.993966, C = -1.897324, true longitude 199.909873,
// R = 0.9976620, apparent longitude 199.909873 - 0.0057049 + 0.0044525 = 199.908620, true
// obliquity 23.440137, right ascension 198.380506, declination -7.784994.
TEST(SunApparent, Example25a) {
  const double jde = 2448908.5;
  const satellite::ApparentPlace p = satellite::SunApparent(jde);
  const double R = p.distanceKm / satellite::kAstronomicalUnitKm;
  EXPECT_NEAR(R, 0.99766, 5e-6);
  EXPECT_NEAR(R, 0.9976620, 1e-7);
  const double geometric = p.longitude / kDeg - satellite::NutationAt(jde).deltaPsi / kDeg + 20.4898 / 3600 / R;
  EXPECT_NEAR(geometric, 199.909873, 1e-6);
  EXPECT_NEAR(p.longitude / kDeg, 199.90895, 4e-4);
  EXPECT_NEAR(p.rightAscension / kDeg, 198.38083, 4e-4);
  EXPECT_NEAR(p.declination / kDeg, -7.78507, 2e-4);
  EXPECT_NEAR(p.longitude / kDeg, 199.908620, 1e-6);
  EXPECT_NEAR(p.rightAscension / kDeg, 198.380506, 1e-6);
  EXPECT_NEAR(p.declination / kDeg, -7.784994, 1e-6);
  EXPECT_EQ(p.latitude, 0);
}

// The date of example 48.a, 1992 April 12, 0h TD, by hand: the Moon at the right ascension
// 134.688438, declination 13.768375 and distance 368409.7 km of example 47.a; the Sun by the
// formulas of chapter 25 at right ascension 20.657645, declination 8.696503, R = 1.0024972 AU.
// The phase angle between the directions from the Moon to the Earth and to the Sun is 69.0755
// degrees and the illuminated fraction (1 + cos i) / 2 = 0.678569. The Sun here differs from the
// book's formulas by about 1" (its nutation and aberration, example 25.a), which moves the
// fraction by less than 1e-5.
TEST(MoonIlluminatedFraction, Example48aDateByHand) {
  const satellite::ApparentPlace moon = satellite::MoonApparent(kMoonExampleJde);
  const satellite::ApparentPlace sun = satellite::SunApparent(kMoonExampleJde);
  EXPECT_NEAR(satellite::MoonIlluminatedFraction(moon.position, sun.position), 0.678569, 1e-5);
}

// Hand-derived: new, full, quadrature and a phase angle of 60 degrees (k = 3/4).
TEST(MoonIlluminatedFraction, HandDerivedPhases) {
  const double au = satellite::kAstronomicalUnitKm;
  struct Case {
    Vector3 moon, sun;
    double fraction;
  } cases[] = {
      {{384400, 0, 0}, {au, 0, 0}, 0},
      {{-384400, 0, 0}, {au, 0, 0}, 1},
      {{0, 384400, 0}, {au, 384400, 0}, 0.5},  // Sun and Earth seen from the Moon at right angles
      {{0, 0, 1000}, {1000 * std::sqrt(3.0), 0, 0}, 0.75},  // Earth and Sun 60 degrees apart
  };
  for (const Case& c : cases)
    EXPECT_NEAR(satellite::MoonIlluminatedFraction(c.moon, c.sun), c.fraction, 1e-12);
}

// The table's steps as Debian's /usr/share/zoneinfo/leap-seconds.list gives them (10 s from 1972,
// 26 from 1991, 27 from 1992 July 1, 37 from 2017), and TT - UTC = 32.184 s + TAI - UTC.
TEST(TerrestrialTime, LeapSecondsTable) {
  struct Case {
    std::int64_t unixSeconds;
    int taiMinusUtc;
  } cases[] = {
      {0, 10},            // 1970: before the table
      {63072000, 10},     // 1972 January 1
      {78796799, 10},     // 1972 June 30 23:59:59
      {78796800, 11},     // 1972 July 1
      {702950400, 26},    // 1992 April 12 (the Moon's example)
      {709948800, 27},    // 1992 July 1
      {1483228799, 36},   // 2016 December 31 23:59:59
      {1483228800, 37},   // 2017 January 1
      {1700400000, 37},   // 2023 November
      {4102444800, 37},   // 2100: the table's last value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(satellite::TaiMinusUtc(c.unixSeconds), c.taiMinusUtc) << c.unixSeconds;
    const double jd = 2440587.5 + static_cast<double>(c.unixSeconds) / 86400;
    EXPECT_NEAR((satellite::TerrestrialJulianDate(jd) - jd) * 86400, 32.184 + c.taiMinusUtc, 1e-4)
        << c.unixSeconds;
  }
}

// The Earth-fixed place is the place of date turned by the apparent sidereal angle: its length is
// the distance, its z the place's, and its longitude the right ascension less that angle.
TEST(BodyAt, EarthFixedIsThePlaceTurnedByTheApparentSiderealAngle) {
  const double jd = 2460268.25;  // 2023 November 19 18:00 UTC
  for (satellite::Body body : {satellite::Body::Sun, satellite::Body::Moon}) {
    const satellite::BodyPosition b = satellite::BodyAt(body, jd);
    const double jde = jd + (32.184 + 37) / 86400;
    const satellite::ApparentPlace place =
        body == satellite::Body::Sun ? satellite::SunApparent(jde) : satellite::MoonApparent(jde);
    EXPECT_NEAR(norm(b.earthFixed), place.distanceKm, 1e-6 * place.distanceKm);
    EXPECT_NEAR(b.earthFixed.Z, place.position.Z, 1e-9 * place.distanceKm);
    const double gast = satellite::ApparentSiderealAngle(jd, satellite::NutationAt(jde));
    const double longitude = std::atan2(b.earthFixed.Y, b.earthFixed.X);
    EXPECT_NEAR(std::remainder(longitude - (place.rightAscension - gast), 2 * kPi), 0, 1e-12);
  }
}

// The Moon's topocentric place: seen from the point beneath it (along the ellipsoid's normal),
// straight up at its height above that point; seen from where it stands on the geocentric
// horizon, lowered by the horizontal parallax asin(6378 km / distance) (about a degree).
TEST(BodyAt, MoonParallax) {
  const double jd = 2460268.25;
  const satellite::BodyPosition moon = satellite::BodyAt(satellite::Body::Moon, jd);
  const satellite::Geodetic below = satellite::EarthFixedToGeodetic(moon.earthFixed);
  const satellite::Observer under = satellite::MakeObserver(below.latitude, below.longitude, 0);
  const satellite::Topocentric up = satellite::EarthFixedToTopocentric(under, moon.earthFixed);
  const satellite::LookAngles look = satellite::TopocentricToLookAngles(up);
  EXPECT_NEAR(look.El / kDeg, 90, 1e-6);
  EXPECT_NEAR(look.Rg, below.altitude, 1e-6);

  // An observer on the equator 90 degrees of longitude from a Moon put on the equator.
  const double d = norm(moon.earthFixed);
  const satellite::Observer side = satellite::MakeObserver(0, kPi / 2, 0);
  const satellite::Topocentric t = satellite::EarthFixedToTopocentric(side, {d, 0, 0});
  EXPECT_NEAR(satellite::TopocentricToLookAngles(t).El, -std::atan(satellite::kWgs84RadiusKm / d), 1e-12);
  EXPECT_GT(std::atan(satellite::kWgs84RadiusKm / d) / kDeg, 0.9);
}

}  // namespace
