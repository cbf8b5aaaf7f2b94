// The bounds of the pass search (search/bounds.hpp) against every-second evaluation of real element
// sets: no bound is ever exceeded by the propagated motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "satellite/satellite.hpp"
#include "search/bounds.hpp"
#include "search/search.hpp"
#include "search/station_search.hpp"

namespace {

namespace bounds = search::bounds;

using satellite::kPi;
const std::string kCatalogue = std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/active-2023-11.txt";

// Real sets of every class from the bundled catalogue: low (ISS, a decaying cubesat), medium
// (GLONASS), geostationary, Molniya (MERIDIAN 7), the most eccentric (CXO, MMS 1 at e = 0.915), ARASE,
// and a Starlink raising its orbit (a negative drag term).
const std::int64_t kSatnums[] = {25544, 52018, 32275, 41942, 40296, 25867, 40482, 41896, 58052};

std::vector<satellite::Satellite> readSets() {
  std::ifstream in(kCatalogue, std::ios::binary);
  std::vector<satellite::Satellite> sets;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    if (!item.error.empty()) return;
    auto sat = satellite::tryTLEToSatExactEpoch(item.line1, item.line2, "wgs72");
    if (!sat.ok()) return;
    if (std::find(std::begin(kSatnums), std::end(kSatnums), sat.value.satnum) != std::end(kSatnums))
      sets.push_back(sat.value);
  });
  return sets;
}

// Every second of a span, as the search evaluates it, with the bounds formed there.
struct Second {
  satellite::PosVel inertial;     // km and km/s
  satellite::Vector3 earthFixed;  // position, km
  bounds::Sight sight;
  bounds::Motion motion;
  double elRad = 0;
};

std::vector<Second> everySecond(const satellite::Satellite& set, const satellite::Observer& obs,
                                search::Span span) {
  satellite::Satellite working = set;
  search::SecondEvaluator eval(working, obs, span);
  const double t1 = eval.minutesSinceEpoch(span.start);
  const double t2 = eval.minutesSinceEpoch(span.start + span.count - 1);
  const bounds::Drift drift = bounds::driftBounds(set, t1, t2);
  EXPECT_TRUE(drift.valid) << set.satnum;
  EXPECT_TRUE(bounds::secularFaultsExcluded(set, t1, t2)) << set.satnum;
  std::vector<Second> out;
  for (std::int64_t k = 0; k < span.count; ++k) {
    const auto e = eval.at(k);
    EXPECT_TRUE(e.ok) << set.satnum;
    Second s;
    s.inertial = e.state;
    s.earthFixed = satellite::InertialToEarthFixed(e.state.position, e.gmst);
    s.sight = bounds::sightAt(obs, e.state, e.cosGmst, e.sinGmst);
    s.motion = bounds::motionBounds(e.state, working.whichconst, drift);
    s.elRad = e.look.El;
    out.push_back(s);
  }
  return out;
}

double distance(const satellite::Vector3& a, const satellite::Vector3& b) {
  return std::sqrt((a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y) + (a.Z - b.Z) * (a.Z - b.Z));
}

class SearchBounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sets_ = new std::vector<satellite::Satellite>(readSets()); }
  static void TearDownTestSuite() { delete sets_; }
  static std::vector<satellite::Satellite>* sets_;
};
std::vector<satellite::Satellite>* SearchBounds::sets_ = nullptr;

const search::Seconds kStart = 1700352000;  // 2023-11-19 00:00:00 UTC
const satellite::Observer kObserver = satellite::MakeObserver(69.6 * kPi / 180, 18.9 * kPi / 180, 0);

// The speed, velocity error, curvature and jerk bounds over a span of a set, second by second: the
// Earth-fixed displacement in one second (a chord, so at most the speed), the returned velocity
// against the central difference of the position (which departs from the exact rate by a jerk / 6,
// under 1e-5 km/s here), the returned rate of sin(elevation) against its central difference, the
// second difference of sin(elevation), and the third differences of the Earth-fixed position and of
// sin(elevation) against the jerk bounds of a near-earth set: each the third derivative somewhere in
// its three seconds, in axes turning at omega from the first second's sidereal angle (the angle of
// each second from its rounded date would add centimetres of noise, more than the jerk itself), with
// 1e-8 km for the position's rounding.
void expectMotionWithinBounds(const satellite::Satellite& set, search::Span span) {
  const std::vector<Second> s = everySecond(set, kObserver, span);
  double worstSpeed = 0, worstVelocity = 0, worstRate = 0, worstCurvature = 0, worstJerk = 0, worstSightJerk = 0;
  const bool smooth = set.method != "d";
  constexpr double kEarthRotation = satellite::kEarthRotationRadPerSec;
  const double turn = satellite::gstime(search::julianDate(span.start));
  const satellite::Vector3 up{kObserver.cosLat * kObserver.cosLon, kObserver.cosLat * kObserver.sinLon,
                              kObserver.sinLat};
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const bounds::Motion& m = s[i].motion;
    ASSERT_TRUE(m.valid) << set.satnum;
    const double step = distance(s[i + 1].earthFixed, s[i].earthFixed);
    worstSpeed = std::max(worstSpeed, step / m.earthFixedSpeed);
    const satellite::Vector3& p0 = s[i - 1].inertial.position;
    const satellite::Vector3& p2 = s[i + 1].inertial.position;
    const satellite::Vector3& v = s[i].inertial.velocity;
    const satellite::Vector3 mismatch{(p2.X - p0.X) / 2 - v.X, (p2.Y - p0.Y) / 2 - v.Y, (p2.Z - p0.Z) / 2 - v.Z};
    worstVelocity = std::max(worstVelocity, (distance(mismatch, {0, 0, 0}) + 1e-5) / m.velocityError);
    const double range = s[i].sight.range;
    const double noise = bounds::sightNoise(kObserver, range * 0.9);
    const double central = (s[i + 1].sight.sinElevation - s[i - 1].sight.sinElevation) / 2;
    // The central difference departs from the rate by at most C / 2 (Taylor) and the noise; the
    // range keeps above 0.9 of itself for a second (every set here stays above 500 km).
    const double rangeRate = bounds::rangeRateBound(m, s[i].sight.rangeRate, range * 0.9, 1);
    EXPECT_LE(std::fabs(s[i + 1].sight.range - s[i].sight.range), rangeRate) << set.satnum;
    const double curvature = bounds::sightCurvature(m, range * 0.9, rangeRate);
    const double allowed = m.velocityError / range + curvature / 2 + 2 * noise;
    worstRate = std::max(worstRate, std::fabs(central - s[i].sight.rate) / allowed);
    const double second = s[i + 1].sight.sinElevation - 2 * s[i].sight.sinElevation + s[i - 1].sight.sinElevation;
    worstCurvature = std::max(worstCurvature, std::fabs(second) / (curvature + 4 * noise));
    if (smooth && i + 2 < s.size()) {
      satellite::Vector3 p[4];
      double f[4];
      for (std::size_t j = 0; j < 4; ++j) {
        p[j] = satellite::InertialToEarthFixed(s[i - 1 + j].inertial.position,
                                               turn + kEarthRotation * static_cast<double>(i - 1 + j));
        const satellite::Vector3 rel{p[j].X - kObserver.position.X, p[j].Y - kObserver.position.Y,
                                     p[j].Z - kObserver.position.Z};
        f[j] = (rel.X * up.X + rel.Y * up.Y + rel.Z * up.Z) / distance(rel, {0, 0, 0});
      }
      const satellite::Vector3 third{p[3].X - 3 * p[2].X + 3 * p[1].X - p[0].X,
                                     p[3].Y - 3 * p[2].Y + 3 * p[1].Y - p[0].Y,
                                     p[3].Z - 3 * p[2].Z + 3 * p[1].Z - p[0].Z};
      worstJerk = std::max(worstJerk, distance(third, {0, 0, 0}) / (m.jerk + 8e-8));
      const double rangeLow = range * 0.9;
      const double slope = std::fabs(s[i].sight.rate) + m.velocityError / range + 2 * curvature;
      const double jerk = bounds::sightJerk(m, rangeLow, rangeRate, 1, slope, curvature);
      worstSightJerk = std::max(worstSightJerk, std::fabs(f[3] - 3 * f[2] + 3 * f[1] - f[0]) / (jerk + 8e-12));
    }
  }
  EXPECT_LE(worstSpeed, 1) << set.satnum;
  EXPECT_LE(worstVelocity, 1) << set.satnum;
  EXPECT_LE(worstRate, 1) << set.satnum;
  EXPECT_LE(worstCurvature, 1) << set.satnum;
  EXPECT_LE(worstJerk, 1) << set.satnum;
  EXPECT_LE(worstSightJerk, 1) << set.satnum;
}

// Six hours of each set from the catalogue's day.
TEST_F(SearchBounds, MotionStaysWithinItsBounds) {
  ASSERT_EQ(sets_->size(), std::size(kSatnums));
  for (const satellite::Satellite& set : *sets_) expectMotionWithinBounds(set, {kStart, 6 * 3600});
}

// A set with a negative drag term (STARLINK-30575, B* -0.068) 22 days after the catalogue's day,
// hours before the model's decay (2023-12-11 17:21:28): the sizes of its drag polynomials' terms
// add up to more than the bounds from the epoch take (the terms have both signs; the model's
// semi-major axis has changed by a few percent only), so the drift is bounded over the span
// itself, and the motion stays within the bounds formed so.
TEST_F(SearchBounds, DriftOverTheWindowFarFromTheEpoch) {
  const auto raising = std::find_if(sets_->begin(), sets_->end(), [](const auto& s) { return s.satnum == 58052; });
  ASSERT_NE(raising, sets_->end());
  const search::Span span{kStart + 22 * 86400 + 10 * 3600, 3 * 3600};
  satellite::Satellite working = *raising;
  search::SecondEvaluator eval(working, kObserver, span);
  const double t1 = eval.minutesSinceEpoch(span.start);
  const double t2 = eval.minutesSinceEpoch(span.start + span.count - 1);
  const bounds::TempaRange range = bounds::tempaRange(*raising, t1, t2);
  EXPECT_GT(range.low, 0.9);  // the model's axis scale stays near 1
  EXPECT_LT(range.high, 1.1);
  EXPECT_TRUE(bounds::driftBounds(*raising, t1, t2).valid);
  expectMotionWithinBounds(*raising, span);
}

// The bounds over a window (within) on the eccentric sets, over windows of a minute to two hours on
// either side of seconds all over six hours: the Earth-fixed and inertial displacements in one
// second within the window stay below the window's speeds, and the second difference of the
// Earth-fixed position below its acceleration. Near apogee of a Molniya orbit the window's speed is
// a fraction of the orbit's, which is what makes the bound worth having (far out, on CXO and MMS,
// the Earth's turning under the satellite keeps the Earth-fixed speed up).
TEST_F(SearchBounds, WindowBoundsHoldOverTheirWindow) {
  std::int64_t eccentric = 0;
  double tightest = 1;  // the smallest window speed against the orbit's
  for (const satellite::Satellite& set : *sets_) {
    if (set.ecco < 0.05) continue;
    ++eccentric;
    const std::vector<Second> s = everySecond(set, kObserver, {kStart, 6 * 3600});
    const auto n = static_cast<std::int64_t>(s.size());
    double worst = 0;
    for (std::int64_t i = 0; i < n; i += 97) {
      for (double length : {60.0, 600.0, 7200.0}) {
        const bounds::Motion w = bounds::within(s[i].motion, length);
        ASSERT_TRUE(w.valid) << set.satnum;
        tightest = std::min(tightest, w.earthFixedSpeed / s[i].motion.earthFixedSpeed);
        const auto reach = static_cast<std::int64_t>(length);
        for (std::int64_t j = std::max<std::int64_t>(1, i - reach); j < std::min(n - 1, i + reach); ++j) {
          const double fixedStep = distance(s[j + 1].earthFixed, s[j].earthFixed);
          const double inertialStep = distance(s[j + 1].inertial.position, s[j].inertial.position);
          const satellite::Vector3& a = s[j - 1].earthFixed;
          const satellite::Vector3& b = s[j].earthFixed;
          const satellite::Vector3& c = s[j + 1].earthFixed;
          const double second = distance({a.X + c.X - 2 * b.X, a.Y + c.Y - 2 * b.Y, a.Z + c.Z - 2 * b.Z}, {0, 0, 0});
          worst = std::max({worst, fixedStep / w.earthFixedSpeed, inertialStep / w.inertialSpeed,
                            second / w.acceleration});
        }
      }
    }
    EXPECT_LE(worst, 1) << set.satnum;
  }
  EXPECT_EQ(eccentric, 4);  // MERIDIAN 7, CXO, MMS 1, ARASE
  EXPECT_LT(tightest, 0.5);
}

// The step toward a threshold keeps every skipped second on the evaluated second's side, so does
// the step below the horizon plane, and the culmination bounds hold at every inner second of a gap
// (the third-order one of near-earth sets with a third second before or after the gap): thresholds
// and gaps taken all over the span, many of them right at the elevation of a later second (the
// tightest case).
TEST_F(SearchBounds, HorizonsAndGapsAreNeverCrossed) {
  std::int64_t checkedPlanes = 0;  // some sets stay above the horizon for the whole span
  std::int64_t checkedConesBack = 0;
  for (const satellite::Satellite& set : *sets_) {
    const std::int64_t count = 3 * 3600;
    const std::vector<Second> s = everySecond(set, kObserver, {kStart, count});
    std::int64_t checkedSteps = 0, checkedGaps = 0, checkedCubics = 0, checkedCrude = 0, checkedCones = 0;
    for (std::int64_t i = 0; i < count; i += 7) {
      const Second& here = s[i];
      for (std::int64_t ahead : {1, 2, 5, 30, 300, 2000}) {
        if (i + ahead >= count) continue;
        for (double shift : {0.0, 1e-7, -1e-7}) {
          const double threshold = s[i + ahead].elRad + shift;
          const bool up = here.elRad >= threshold;
          const double h = bounds::thresholdHorizon(kObserver, here.motion, here.sight, here.elRad, threshold,
                                                    std::sin(threshold), up, here.motion.period);
          for (std::int64_t k = i + 1; k < count && static_cast<double>(k - i) < h; ++k)
            ASSERT_EQ(s[k].elRad >= threshold, up) << set.satnum << " from " << i << " to " << k;
          ++checkedSteps;
        }
      }
      if (here.sight.height < 0) {
        const double h = std::min(bounds::planeHorizon(here.motion, here.sight), here.motion.period);
        for (std::int64_t k = i + 1; k < count && static_cast<double>(k - i) < h; ++k)
          ASSERT_LT(s[k].elRad, 0) << set.satnum << " below the horizon plane from " << i << " to " << k;
        ++checkedPlanes;
      }
      for (std::int64_t width : {2, 3, 10, 60, 600}) {
        if (i + width >= count) continue;
        const bounds::Point a{0, here.sight, here.elRad, here.motion};
        const bounds::Point b{static_cast<double>(width), s[i + width].sight, s[i + width].elRad,
                              s[i + width].motion};
        const double upper = bounds::gapUpper(kObserver, a, b);
        for (std::int64_t k = i + 1; k < i + width; ++k)
          ASSERT_LE(std::sin(s[k].elRad), upper) << set.satnum << " gap " << i << " + " << width;
        ++checkedGaps;
        // Given a floor (here about the best of the gap's ends or above), the bound is the same where
        // it is not below the floor, and where a cruder one is returned it is below the floor and
        // still bounds every inner second.
        const double best = std::sin(std::max(here.elRad, s[i + width].elRad));
        for (double floor : {best, best + 0.01, best + 0.1, upper, std::nextafter(upper, 3.0), 2.0}) {
          const double floored = bounds::gapUpper(kObserver, a, b, nullptr, floor);
          if (floored != upper) {
            ASSERT_LT(floored, floor) << set.satnum << " gap " << i << " + " << width;
            ASSERT_GE(floored, upper) << set.satnum << " gap " << i << " + " << width;
            ++checkedCrude;
          }
        }
        // The culmination's cone: where it proves the inner seconds below a threshold, each stands
        // below it; thresholds at the highest inner elevation itself (never provable), just above
        // it, well above, and (where a stands higher than every inner second) between the two, which
        // only the bound backward from b can prove.
        double highest = -kPi;
        for (std::int64_t k = i + 1; k < i + width; ++k) highest = std::max(highest, s[k].elRad);
        for (double shift : {0.0, 1e-7, 1e-3, 0.05, (here.elRad - highest) / 2}) {
          if (!(shift >= 0)) continue;
          const double threshold = highest + shift;
          if (!bounds::gapBelow(a, b, std::sin(threshold))) continue;
          for (std::int64_t k = i + 1; k < i + width; ++k)
            ASSERT_LT(s[k].elRad, threshold) << set.satnum << " gap " << i << " + " << width << " cone";
          ++checkedCones;
          if (here.elRad >= threshold) ++checkedConesBack;  // proven from b alone, backward
        }
        if (set.method == "d") continue;
        for (std::int64_t third : std::initializer_list<std::int64_t>{-1 - width / 2, -1, width + 1, 3 * width}) {
          const std::int64_t j = i + third;
          if (j < 0 || j >= count) continue;
          const bounds::Point c{static_cast<double>(third), s[j].sight, s[j].elRad, s[j].motion};
          const double cubic = bounds::cubicUpper(kObserver, a, b, c);
          for (std::int64_t k = i + 1; k < i + width; ++k)
            ASSERT_LE(std::sin(s[k].elRad), cubic) << set.satnum << " gap " << i << " + " << width << " by " << third;
          ++checkedCubics;
        }
      }
    }
    EXPECT_GT(checkedSteps, 1000);
    EXPECT_GT(checkedGaps, 500);
    EXPECT_GT(checkedCrude, 100) << set.satnum;
    EXPECT_GT(checkedCones, 100) << set.satnum;
    if (set.method != "d") {
      EXPECT_GT(checkedCubics, 1000);
    }
  }
  EXPECT_GT(checkedPlanes, 1000);
  EXPECT_GT(checkedConesBack, 100);
}

// Whole seconds to advance after a horizon h, as the search takes them: the seconds up to
// i + ceil(h) - 1 lie inside (i, i + h).
std::size_t stepFor(double h) {
  return h > 1 ? static_cast<std::size_t>(std::min(std::ceil(h), 1e9)) : 1;
}

// For each second of `side`, the first later second on the other side (side.size() if none).
std::vector<std::size_t> nextChange(const std::vector<bool>& side) {
  std::vector<std::size_t> next(side.size(), side.size());
  for (std::size_t i = side.size() - 1; i-- > 0;) next[i] = side[i + 1] != side[i] ? i + 1 : next[i + 1];
  return next;
}

// Steps from second i to the change of side at `change`, each as long as `horizonAt` gives it.
template <class Horizon>
int stepsTo(std::size_t i, std::size_t change, Horizon horizonAt) {
  int steps = 0;
  for (std::size_t k = i; k < change; k += stepFor(horizonAt(k))) ++steps;
  return steps;
}

constexpr std::int64_t kSkySeconds = 2 * 86400;
constexpr double kOmega = satellite::kEarthRotationRadPerSec;

struct Site {
  const char* what;
  double latDeg, lonDeg, altKm;
};
const Site kSites[] = {{"Tromso", 69.6, 18.9, 0},
                       {"Vienna", 48.2, 16.4, 0.2},
                       {"the equator", 0, -30, 0},
                       {"Cape Town", -33.9, 18.4, 1.5},
                       {"89 north", 89, 10, 0}};

satellite::Observer siteObserver(const Site& site) {
  return satellite::MakeObserver(site.latDeg * kPi / 180, site.lonDeg * kPi / 180, site.altKm);
}

std::vector<bounds::SunSky> skyEverySecond(const satellite::Observer& obs) {
  std::vector<bounds::SunSky> sky;
  for (std::int64_t k = 0; k < kSkySeconds; ++k)
    sky.push_back(bounds::sunSkyAt(obs, search::julianDate(kStart + k)));
  return sky;
}

// The Sun's elevation against its rate and curvature bounds, two days from five sites: the rate
// from the Earth's turn against central differences over 10 s (the Sun's own motion, under 2.1e-7
// rad/s, and the difference's error, C x 5 s, stay below 2.5e-7 /s), and second differences over
// 600 s against the curvature bound, which the Sun nearly reaches at its transits: there
// |f''| = omega^2 cos(lat) cos(dec), with dec near -20 degrees in November some 0.94 of the bound.
TEST(SunSkyBounds, RateAndCurvatureHold) {
  for (const Site& site : kSites) {
    const satellite::Observer obs = siteObserver(site);
    const std::vector<bounds::SunSky> sky = skyEverySecond(obs);
    const double curvature = bounds::sunSkyCurvature(obs);
    EXPECT_LE(curvature, kOmega * kOmega * std::cos(site.latDeg * kPi / 180) + 1e-10) << site.what;
    auto f = [&](std::int64_t k) { return std::sin(sky[k].elevation); };
    double worstRate = 0, worstCurvature = 0;
    for (std::int64_t k = 600; k + 600 < kSkySeconds; k += 13) {
      const double central = (f(k + 10) - f(k - 10)) / 20;
      worstRate = std::max(worstRate, std::fabs(central - sky[k].sight.rate));
      const double second = (f(k + 600) - 2 * f(k) + f(k - 600)) / (600.0 * 600.0);
      worstCurvature = std::max(worstCurvature, std::fabs(second));
    }
    EXPECT_LE(worstRate, 2.5e-7) << site.what;
    EXPECT_LE(worstCurvature, curvature) << site.what;
    if (site.latDeg < 80) {
      EXPECT_GT(worstCurvature, 0.85 * curvature) << site.what;
    }
  }
}

// The step against the twilight elevation keeps every skipped second on its side as the search
// decides it (elevation * 180 / pi < degrees), from every second of two days at five sites, for
// fixed thresholds (at Tromso the Sun culminates near 0.9 degrees: 0.85 it only grazes) and for
// thresholds exactly at the elevation of a later second (the tightest case). And it is tight: from
// any second within two hours of a change of side, at most seven steps reach it (at Tromso, where
// the Sun barely rises; four elsewhere), where steps of Bound 5 alone need up to 30 at Tromso for -6
// degrees and hundreds for 0.85.
TEST(SunSkyBounds, HorizonsAreNeverCrossedAndReachTheChangeInAFewSteps) {
  for (const Site& site : kSites) {
    const satellite::Observer obs = siteObserver(site);
    const std::vector<bounds::SunSky> sky = skyEverySecond(obs);
    auto below = [&](std::int64_t k, double deg) { return sky[k].elevation * (180 / kPi) < deg; };
    int changes = 0, worstSteps = 0;
    for (double deg : {-18.0, -6.0, 0.0, 0.85, 10.0}) {
      std::vector<bool> side;
      for (std::int64_t k = 0; k < kSkySeconds; ++k) side.push_back(below(k, deg));
      const std::vector<std::size_t> change = nextChange(side);
      auto horizonAt = [&](std::size_t k) {
        return bounds::sunHorizon(obs, sky[k], deg * kPi / 180, side[k]);
      };
      for (std::size_t i = 0; i < side.size(); ++i) {
        if (change[i] == side.size()) continue;
        ASSERT_GE(static_cast<double>(change[i] - i), horizonAt(i))
            << site.what << " " << deg << " from " << i;
        if (change[i] - i <= 7200 && i % 17 == 0)
          worstSteps = std::max(worstSteps, stepsTo(i, change[i], horizonAt));
        if (change[i] == i + 1) ++changes;
      }
    }
    for (std::int64_t i = 0; i + 1000 < kSkySeconds; i += 61) {
      for (std::int64_t ahead : {1, 2, 10, 100, 1000}) {
        const double deg = sky[i + ahead].elevation * (180 / kPi);
        const bool side = below(i, deg);
        const double h = bounds::sunHorizon(obs, sky[i], deg * kPi / 180, side);
        for (std::int64_t k = i + 1; k < kSkySeconds && static_cast<double>(k - i) < h; ++k)
          ASSERT_EQ(below(k, deg), side) << site.what << " from " << i << " to " << k;
      }
    }
    if (site.latDeg < 80) {
      EXPECT_GT(changes, 10) << site.what;
    }
    EXPECT_LE(worstSteps, 7) << site.what;
  }
}

// The sky kept across element sets gives each pass the dark runs of every-second evaluation,
// whatever the order in which passes ask: spans of a few seconds to three hours, overlapping,
// touching and apart, in random order over two days at five sites, for the default twilight and
// for 0.85 degrees, which the Sun only grazes at Tromso.
TEST(SkyMemo, DarkRunsAreThoseOfEverySecond) {
  std::mt19937_64 random(20270102);
  for (const Site& site : kSites) {
    const satellite::Observer obs = siteObserver(site);
    const std::vector<bounds::SunSky> sky = skyEverySecond(obs);
    for (double deg : {-6.0, 0.85}) {
      search::detail::SkyMemo memo;
      std::uniform_int_distribution<std::int64_t> start(0, kSkySeconds - 1);
      std::uniform_int_distribution<std::int64_t> length(0, 3 * 3600);
      for (int query = 0; query < 300; ++query) {
        const std::int64_t first = start(random);
        const std::int64_t last =
            std::min(kSkySeconds - 1, first + length(random) / (query % 3 == 0 ? 600 : 1));
        std::vector<search::detail::Run> expected;
        for (std::int64_t k = first; k <= last; ++k) {
          if (!(sky[k].elevation * (180 / kPi) < deg)) continue;
          if (!expected.empty() && expected.back().last + 1 == k)
            expected.back().last = k;
          else
            expected.push_back({k, k});
        }
        std::vector<search::detail::Run> dark;
        memo.darkRuns(obs, deg, deg * kPi / 180, kStart + first, kStart + last, kStart, dark);
        ASSERT_EQ(dark.size(), expected.size()) << site.what << " " << deg << " " << first << " to " << last;
        for (std::size_t i = 0; i < dark.size(); ++i) {
          EXPECT_EQ(dark[i].first, expected[i].first) << site.what << " " << deg << " " << first;
          EXPECT_EQ(dark[i].last, expected[i].last) << site.what << " " << deg << " " << first;
        }
      }
    }
  }
}

// The step through the shadow keeps ShadowAt's umbra / not-umbra decision at every skipped second,
// from every second of six hours of each set; and from the seconds within 50 minutes of an entry or
// exit it reaches it in under half the steps that Bound 4 alone takes (the boundary distance over
// the inertial speed and the cone's turn at the satellite), a third or less on these sets. Near a
// crossing the gap closes as by Newton's steps, down to what the returned velocity's error (some
// 0.1 km/s in low orbit) leaves: a satellite that grazes the cone (52018 here) still takes dozens.
TEST_F(SearchBounds, ShadeHorizonsAreNeverCrossedAndTakeFewerSteps) {
  int changes = 0;
  for (const satellite::Satellite& set : *sets_) {
    const std::vector<Second> seconds = everySecond(set, kObserver, {kStart, 6 * 3600});
    std::vector<bounds::Shade> shade;
    std::vector<bool> umbra;
    for (std::size_t k = 0; k < seconds.size(); ++k) {
      const double jd = search::julianDate(kStart + static_cast<std::int64_t>(k));
      shade.push_back(bounds::shadeAt(seconds[k].inertial, satellite::SunAt(jd).position));
      umbra.push_back(shade[k].umbra);
      ASSERT_EQ(shade[k].umbra, shade[k].depth > 0 && shade[k].cone > 0) << set.satnum;
    }
    const std::vector<std::size_t> change = nextChange(umbra);
    auto horizonAt = [&](std::size_t k) { return bounds::shadeHorizon(seconds[k].motion, shade[k]); };
    auto firstOrder = [&](std::size_t k) {
      const bounds::Motion& m = seconds[k].motion;
      return std::min(m.period, shade[k].boundary / (m.inertialSpeed + shade[k].radius * 2.5e-7));
    };
    std::int64_t steps = 0, firstOrderSteps = 0;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
      if (change[i] == seconds.size()) continue;
      ASSERT_GE(static_cast<double>(change[i] - i), horizonAt(i)) << set.satnum << " from " << i;
      if (change[i] - i <= 3000 && i % 7 == 0) {
        steps += stepsTo(i, change[i], horizonAt);
        firstOrderSteps += stepsTo(i, change[i], firstOrder);
      }
      if (change[i] == i + 1) ++changes;
    }
    EXPECT_LE(steps * 2, firstOrderSteps) << set.satnum;
  }
  EXPECT_GT(changes, 8);
}

// The quadratic's root: hand-derived cases.
TEST(SearchBoundsFormula, SecondOrderHorizon) {
  // s + s^2 / 2 = 4 at s = -1 + 3 = 2; s^2 / 2 = 2 at s = 2; -s + s^2 / 2 = 4 at s = 4.
  EXPECT_NEAR(bounds::secondOrderHorizon(4, 1, 1), 2, 1e-8);
  EXPECT_NEAR(bounds::secondOrderHorizon(2, 0, 1), 2, 1e-8);
  EXPECT_NEAR(bounds::secondOrderHorizon(4, -1, 1), 4, 1e-8);
  EXPECT_LT(bounds::secondOrderHorizon(4, 1, 1), 2);  // taken short, never long
  EXPECT_EQ(bounds::secondOrderHorizon(0, 1, 1), 0);
  EXPECT_EQ(bounds::secondOrderHorizon(-1, -1, 1), 0);
  EXPECT_TRUE(std::isinf(bounds::secondOrderHorizon(1, -1, 0)));
}

// A network's propagator offers, for a range of seconds, the kept one nearest the target: every
// second asked for within the hour before the latest, and those asked for before that hour since the
// latest last moved on. Random asks over nine hours (steps forward and back, jumps longer than the
// seconds kept, places that wrap around), each followed by queries against that reckoning.
TEST_F(SearchBounds, KeptSecondIsTheNearestAskedFor) {
  satellite::Satellite set = sets_->front();
  const search::Span span{kStart, 9 * 3600};
  search::detail::Propagator propagator(set, span, false);
  propagator.share();
  std::mt19937_64 random(20270103);
  std::vector<std::int64_t> ring, older;  // the reckoning: asked within the hour, asked before it
  std::int64_t latest = 0;
  std::int64_t k = 0;
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  for (int ask = 0; ask < 3000; ++ask) {
    const std::int64_t move = pick(0, 99);
    k = move < 70 ? k + pick(1, 40) : move < 90 ? k - pick(1, 5000) : move < 97 ? k + pick(1, 600) : k + pick(3700, 5000);
    k = std::clamp<std::int64_t>(k, 0, span.count - 1);
    if (k > latest) {
      latest = k;
      older.clear();
    }
    ASSERT_EQ(propagator.at(k).k, k);
    (k < latest - 3600 ? older : ring).push_back(k);
    std::erase_if(ring, [&](std::int64_t s) { return s < latest - 3600; });
    for (int query = 0; query < 20; ++query) {
      const std::int64_t target = pick(std::max<std::int64_t>(0, latest - 5000), latest + 10);
      const std::int64_t reach = query % 2 == 0 ? 70 : 700;  // within a word or two, and wider
      const std::int64_t low = target - pick(0, reach);
      const std::int64_t high = target + pick(0, reach);
      std::optional<std::int64_t> after, before;
      for (const std::vector<std::int64_t>* kept : {&ring, &older})
        for (std::int64_t s : *kept) {
          if (s >= target && s <= high && (!after || s < *after)) after = s;
          if (s < target && s >= low && (!before || s > *before)) before = s;
        }
      std::optional<std::int64_t> expected = after;
      if (before && (!after || target - *before < *after - target)) expected = before;
      const search::detail::Propagated* found = propagator.kept(low, high, target);
      ASSERT_EQ(found != nullptr, expected.has_value()) << "ask " << ask << " target " << target;
      if (found) {
        ASSERT_EQ(found->k, *expected) << "ask " << ask << " target " << target << " " << low << " " << high;
      }
    }
  }
}

}  // namespace
