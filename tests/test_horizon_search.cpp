// The pass search over a horizon by azimuth and through the atmosphere's refraction: the search
// with bounds and the exhaustive search against an every-second scan written here, which tests
// each second's apparent elevation against the threshold at that second's own azimuth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/lookfile.hpp"
#include "satellite/satellite.hpp"
#include "search/horizon.hpp"
#include "search/search.hpp"
#include "tests/pass_compare.hpp"

namespace {

using satellite::kPi;
constexpr double kDeg = 180 / kPi;
const std::string kSample = std::string(SATELLITE_SOURCE_DIR) + "/tests/fixtures/skypasses/sample.tle";

std::vector<satellite::Satellite> readSample() {
  std::ifstream in(kSample, std::ios::binary);
  std::vector<satellite::Satellite> sets;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    auto sat = satellite::tryTLEToSatExactEpoch(item.line1, item.line2, "wgs72");
    EXPECT_TRUE(sat.ok()) << sat.error;
    sets.push_back(sat.value);
  });
  return sets;
}

search::Seconds at(const std::string& stamp) {
  const auto t = catalogue::parseTimeStamp(stamp);
  EXPECT_TRUE(t.ok()) << stamp;
  return t.value;
}

std::shared_ptr<const search::Horizon> horizonOf(const std::string& text) {
  std::istringstream in(text);
  satellite::Result<search::Horizon> h = search::readHorizon(in, "horizon");
  EXPECT_TRUE(h.ok()) << h.error;
  return std::make_shared<const search::Horizon>(std::move(h.value));
}

// One run of seconds up, as the scan below finds it.
struct UpRun {
  search::Seconds aos = 0, culmination = 0, los = 0;
  double aosEl = 0, culminationEl = 0, losEl = 0;  // reported (apparent) degrees
  double aosAz = 0, culminationAz = 0, losAz = 0;  // degrees
};

// Every second of the span: up where the apparent elevation is at or above the larger of the
// minimum elevation and the horizon at that second's azimuth; the culmination the earliest second
// of the greatest elevation.
std::vector<UpRun> scan(const satellite::Satellite& set, const satellite::Observer& obs, search::Span span,
                      const search::SearchSettings& settings) {
  satellite::Satellite working = set;
  search::SecondEvaluator evaluator(working, obs, span);
  std::vector<UpRun> runs;
  bool up = false;
  double bestEl = 0;
  for (std::int64_t k = 0; k < span.count; ++k) {
    const search::SecondEvaluator::Evaluation e = evaluator.at(k);
    if (!e.ok) break;
    const double geometric = e.look.El * kDeg;
    const double azimuth = e.look.Az * kDeg;
    const double apparent = settings.refraction ? search::apparentElevation(geometric, *settings.refraction) : geometric;
    double threshold = settings.minElevation;
    if (settings.horizon) threshold = std::max(threshold, settings.horizon->elevationAt(azimuth));
    const search::Seconds t = span.start + k;
    if (apparent >= threshold) {
      if (!up) {
        runs.push_back(UpRun{t, t, t, apparent, apparent, apparent, azimuth, azimuth, azimuth});
        bestEl = geometric;
      }
      if (geometric > bestEl) {
        bestEl = geometric;
        runs.back().culmination = t;
        runs.back().culminationEl = apparent;
        runs.back().culminationAz = azimuth;
      }
      runs.back().los = t;
      runs.back().losEl = apparent;
      runs.back().losAz = azimuth;
    }
    up = apparent >= threshold;
  }
  return runs;
}

search::SatelliteResult find(const satellite::Satellite& set, const satellite::Observer& obs, search::Span span,
                             search::SearchSettings settings, bool exhaustive) {
  satellite::Satellite working = set;
  settings.exhaustive = exhaustive;
  return search::findPasses(working, obs, span, settings);
}

void expectRuns(const std::vector<UpRun>& runs, const search::SatelliteResult& found, const std::string& what) {
  ASSERT_EQ(found.passes.size(), runs.size()) << what;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const search::PassEvents& e = found.passes[i].events;
    const UpRun& r = runs[i];
    const std::string where = what + " pass " + std::to_string(i);
    EXPECT_EQ(e.acquisition.time, r.aos) << where;
    EXPECT_EQ(e.culmination.time, r.culmination) << where;
    EXPECT_EQ(e.loss.time, r.los) << where;
    EXPECT_EQ(e.acquisition.elevation, r.aosEl) << where;
    EXPECT_EQ(e.culmination.elevation, r.culminationEl) << where;
    EXPECT_EQ(e.loss.elevation, r.losEl) << where;
    EXPECT_EQ(e.acquisition.azimuth, r.aosAz) << where;
    EXPECT_EQ(e.culmination.azimuth, r.culminationAz) << where;
    EXPECT_EQ(e.loss.azimuth, r.losAz) << where;
  }
}

struct Site {
  const char* what;
  double lat, lon, altM, minEl;
  const char* horizon;  // the file's text; empty: none
  bool refraction;
  search::Atmosphere air{};  // with refraction
};

// A flat horizon, a city street (walls of 50 degrees but along the street), a valley with a wall
// of 40 degrees, a mountain top whose horizon lies below zero, a tree, and trees and roofs of 8 to
// 25 degrees all round; with and without refraction.
const Site kSites[] = {
    {"flat horizon at 5 degrees", 48.8566, 2.3522, 35, 0, "0 5\n", false},
    {"city street running east-west", 48.8566, 2.3522, 35, 0,
     "0 50\n80 50\n86 4\n94 4\n100 50\n260 50\n266 6\n274 6\n280 50\n", false},
    {"valley with a 40-degree wall to the south", 46.5, 7.9, 800, 5, "0 3\n90 3\n110 40\n250 40\n270 3\n",
     false},
    {"mountain top, horizon below zero", 45.83, 6.86, 4800, -5, "0 -2.2\n90 -1.5\n180 -2.6\n270 -1.9\n",
     false},
    {"a tree to the west, refraction", 69.6, 18.9, 10, 0, "0 0\n250 0\n255 30\n260 0\n", true},
    {"no horizon, refraction, minimum 0", 69.6, 18.9, 10, 0, "", true},
    {"valley, refraction", -33.9, 18.4, 1500, 2, "0 3\n90 3\n110 40\n250 40\n270 3\n", true},
    {"trees and roofs all round, refraction of cold dense air",
     51.5,
     -0.1,
     20,
     0,
     "0 12\n30 20\n45 8\n90 15\n120 25\n160 10\n200 18\n250 9\n300 22\n340 14\n",
     true,
     {1150, -25}},
};

TEST(HorizonSearch, BoundsAndExhaustiveGiveTheEverySecondRuns) {
  const std::vector<satellite::Satellite> sets = readSample();
  ASSERT_GE(sets.size(), 30u);
  const search::Span span{at("2023-11-19 00:00:00"), 24 * 3600 + 1};
  for (const Site& site : kSites) {
    search::SearchSettings settings;
    settings.minElevation = site.minEl;
    if (*site.horizon) settings.horizon = horizonOf(site.horizon);
    if (site.refraction) settings.refraction = site.air;
    const satellite::Observer obs = search::makeObserver(site.lat, site.lon, site.altM);
    std::size_t passes = 0;
    for (const satellite::Satellite& set : sets) {
      const std::string what = std::string(site.what) + ", " + std::to_string(set.satnum);
      const std::vector<UpRun> runs = scan(set, obs, span, settings);
      const search::SatelliteResult fast = find(set, obs, span, settings, false);
      const search::SatelliteResult every = find(set, obs, span, settings, true);
      expectRuns(runs, fast, what);
      expectRuns(runs, every, what);
      pass_compare::expectSameResult(fast, every, what);
      passes += runs.size();
    }
    EXPECT_GT(passes, 20u) << site.what;
  }
}

// A flat horizon is the minimum elevation: the same passes, bit for bit, and the same evaluations.
TEST(HorizonSearch, FlatHorizonIsTheMinimumElevation) {
  const std::vector<satellite::Satellite> sets = readSample();
  const search::Span span{at("2023-11-19 00:00:00"), 24 * 3600 + 1};
  const satellite::Observer obs = search::makeObserver(48.8566, 2.3522, 35);
  search::SearchSettings flat;
  flat.minElevation = 7.5;
  search::SearchSettings horizon;
  horizon.minElevation = 0;
  horizon.horizon = horizonOf("123 7.5\n");
  for (const satellite::Satellite& set : sets) {
    const search::SatelliteResult a = find(set, obs, span, flat, false);
    const search::SatelliteResult b = find(set, obs, span, horizon, false);
    pass_compare::expectSameResult(a, b, std::to_string(set.satnum));
    EXPECT_EQ(a.evaluations, b.evaluations) << set.satnum;
  }
}

// A pass that goes behind a tree and comes out again is two passes; the seconds behind the tree
// belong to neither.
TEST(HorizonSearch, APassBehindATreeIsTwoPasses) {
  const std::vector<satellite::Satellite> sets = readSample();
  const satellite::Satellite& iss = *std::find_if(sets.begin(), sets.end(), [](const auto& s) { return s.satnum == 25544; });
  const search::Span span{at("2023-11-19 00:00:00"), 24 * 3600 + 1};
  const satellite::Observer obs = search::makeObserver(48.8566, 2.3522, 35);
  search::SearchSettings open;
  open.minElevation = 0;
  const search::SatelliteResult without = find(iss, obs, span, open, false);
  ASSERT_GE(without.passes.size(), 3u);
  // The tree: 30 degrees high, 4 degrees wide, on the line of sight half way from the first
  // pass's acquisition to its culmination.
  const search::PassEvents& first = without.passes[0].events;
  satellite::Satellite working = iss;
  search::SecondEvaluator evaluator(working, obs, span);
  const auto middle = evaluator.at((first.acquisition.time + first.culmination.time) / 2 - span.start);
  const double az = middle.look.Az * kDeg;
  ASSERT_LT(middle.look.El * kDeg, 25);
  ASSERT_GT(az, 3);
  ASSERT_LT(az, 357);
  std::ostringstream tree;
  tree << az - 2 << " 0\n" << az << " 30\n" << az + 2 << " 0\n";
  search::SearchSettings behind = open;
  behind.horizon = horizonOf(tree.str());
  const search::SatelliteResult with = find(iss, obs, span, behind, false);
  std::vector<search::PassEvents> split;  // the passes within the first one's seconds
  for (const search::Pass& p : with.passes)
    if (p.events.acquisition.time >= first.acquisition.time && p.events.loss.time <= first.loss.time)
      split.push_back(p.events);
  ASSERT_EQ(split.size(), 2u);
  const search::PassEvents& before = split[0];
  const search::PassEvents& after = split[1];
  EXPECT_EQ(before.acquisition.time, first.acquisition.time);
  EXPECT_LT(before.loss.time + 1, after.acquisition.time);
  EXPECT_EQ(after.loss.time, first.loss.time);
  EXPECT_EQ(after.culmination.time, first.culmination.time);
  EXPECT_EQ(before.culmination.time, before.loss.time);  // rising until the tree hides it
  expectRuns(scan(iss, obs, span, behind), with, "behind a tree");
}

// Refraction lifts every elevation: at the horizon by about half a degree, so a pass begins
// earlier and ends later, and the culmination's reported elevation is the geometric one lifted by
// Saemundsson's formula.
TEST(HorizonSearch, RefractionLiftsThePass) {
  const std::vector<satellite::Satellite> sets = readSample();
  const satellite::Satellite& iss = *std::find_if(sets.begin(), sets.end(), [](const auto& s) { return s.satnum == 25544; });
  const search::Span span{at("2023-11-19 00:00:00"), 24 * 3600 + 1};
  const satellite::Observer obs = search::makeObserver(48.8566, 2.3522, 35);
  search::SearchSettings geometric;
  geometric.minElevation = 0;
  search::SearchSettings apparent = geometric;
  apparent.refraction = search::Atmosphere{};
  const search::SatelliteResult g = find(iss, obs, span, geometric, false);
  const search::SatelliteResult a = find(iss, obs, span, apparent, false);
  ASSERT_EQ(g.passes.size(), a.passes.size());
  for (std::size_t i = 0; i < g.passes.size(); ++i) {
    const search::PassEvents& x = g.passes[i].events;
    const search::PassEvents& y = a.passes[i].events;
    // The ISS climbs some 0.015 to 0.1 degree a second near the horizon (a low pass the slowest):
    // 29 arcminutes are 5 to 35 s.
    EXPECT_GE(x.acquisition.time - y.acquisition.time, 3) << i;
    EXPECT_LE(x.acquisition.time - y.acquisition.time, 35) << i;
    EXPECT_GE(y.loss.time - x.loss.time, 3) << i;
    EXPECT_EQ(y.culmination.time, x.culmination.time) << i;
    EXPECT_EQ(y.culmination.elevation, search::apparentElevation(x.culmination.elevation, search::Atmosphere{})) << i;
    EXPECT_GE(y.acquisition.elevation, 0) << i;
    EXPECT_LT(y.acquisition.elevation, 0.1) << i;
  }
}

}  // namespace
