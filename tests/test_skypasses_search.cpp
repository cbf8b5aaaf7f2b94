// The pass search of skypasses: the search with bounds gives exactly what the every-second scan
// gives, where the bounds are tightest and over real element sets of every orbit class.
#include <gtest/gtest.h>

#include "tests/pass_compare.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/lookfile.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace {

using search::Pass;
using search::SatelliteResult;
using search::SearchSettings;
using search::Span;

using satellite::kPi;
const std::string kSample = std::string(SATELLITE_SOURCE_DIR) + "/tests/fixtures/skypasses/sample.tle";

struct Entry {
  std::string name;
  satellite::Satellite sat;
};

std::vector<Entry> readSample() {
  std::ifstream in(kSample, std::ios::binary);
  std::vector<Entry> entries;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    EXPECT_EQ(item.error, "") << item.line;
    auto sat = satellite::tryTLEToSatExactEpoch(item.line1, item.line2, "wgs72");
    EXPECT_TRUE(sat.ok()) << sat.error;
    entries.push_back({item.name, sat.value});
  });
  return entries;
}

const Entry& find(const std::vector<Entry>& entries, std::int64_t satnum) {
  for (const Entry& e : entries)
    if (e.sat.satnum == satnum) return e;
  throw std::runtime_error("no such satellite in the sample");
}

search::Seconds at(const std::string& stamp) {
  const auto t = catalogue::parseTimeStamp(stamp);
  EXPECT_TRUE(t.ok()) << stamp;
  return t.value;
}

satellite::Observer observer(double latDeg, double lonDeg, double altM) {
  return satellite::MakeObserver(latDeg * kPi / 180, lonDeg * kPi / 180, altM / 1000);
}

SatelliteResult search(const satellite::Satellite& sat, const satellite::Observer& obs, Span span,
                       double minEl, bool exhaustive) {
  satellite::Satellite working = sat;
  SearchSettings settings;
  settings.minElevation = minEl;
  settings.exhaustive = exhaustive;
  return search::findPasses(working, obs, span, settings);
}

using pass_compare::expectSameResult;

// Real element sets of every orbit class (low, medium with half-day resonance, geostationary with
// one-day resonance, highly elliptical, decaying) under observers and spans that stress the bounds.
TEST(SkypassesSearch, BoundsGiveTheEverySecondPasses) {
  struct Scenario {
    const char* what;
    const char* start;
    double hours, lat, lon, altM, minEl;
  };
  const Scenario scenarios[] = {
      {"Paris, 48 h from the catalogue's date", "2023-11-19 00:00:00", 48, 48.8566, 2.3522, 35, 10},
      {"89 degrees north, down to the horizon", "2023-11-20 06:00:00", 24, 89, 10, 0, 0},
      {"Cape Town, high passes only, a satellite decays", "2023-11-22 00:00:00", 48, -33.9, 18.4, 1500, 30},
      {"equator at the equinox, below the horizon, geostationary eclipses", "2024-03-20 00:00:00", 24, 0, -30,
       0, -5},
  };
  const std::vector<Entry> entries = readSample();
  ASSERT_GE(entries.size(), 30u);
  for (const Scenario& s : scenarios) {
    const Span span{at(s.start), static_cast<std::int64_t>(s.hours * 3600) + 1};
    const satellite::Observer obs = observer(s.lat, s.lon, s.altM);
    std::int64_t evaluations = 0, everySecond = 0, passes = 0;
    for (const Entry& e : entries) {
      const SatelliteResult fast = search(e.sat, obs, span, s.minEl, false);
      const SatelliteResult every = search(e.sat, obs, span, s.minEl, true);
      expectSameResult(fast, every, std::string(s.what) + ", " + e.name);
      evaluations += fast.evaluations;
      everySecond += every.evaluations;
      passes += static_cast<std::int64_t>(every.passes.size());
      EXPECT_EQ(every.evaluations, every.exhaustiveEvaluations);
    }
    EXPECT_GT(passes, 20) << s.what;
    EXPECT_LT(evaluations * 10, everySecond) << s.what;  // decayed sets are scanned every second
  }
}

// The evaluation count on the usual question (48 h, 10 degrees) is deterministic; the search
// performs at most a fiftieth of the every-second scan's evaluations.
TEST(SkypassesSearch, FewerThanAFiftiethOfTheEvaluations) {
  const std::vector<Entry> entries = readSample();
  const Span span{at("2023-11-19 00:00:00"), 48 * 3600 + 1};
  const satellite::Observer obs = observer(48.8566, 2.3522, 35);
  std::int64_t evaluations = 0, everySecond = 0;
  for (const Entry& e : entries) {
    const SatelliteResult fast = search(e.sat, obs, span, 10, false);
    evaluations += fast.evaluations;
    everySecond += fast.exhaustiveEvaluations;
  }
  EXPECT_LE(evaluations * 50, everySecond) << evaluations << " of " << everySecond;
}

// The tightest cases of the bounds: a pass that reaches the minimum elevation at one second only
// (the minimum set to the culmination's own elevation, a grazing culmination), and one of exactly
// two seconds (the minimum set to the higher neighbour of the culmination); in low orbit, where the
// elevation turns fastest, and on a highly elliptical orbit near apogee, where it turns slowest.
void passesOfOneAndTwoSeconds(const satellite::Satellite& sat, const satellite::Observer& obs, int passes) {
  const Span span{at("2023-11-19 00:00:00"), 48 * 3600 + 1};
  const SatelliteResult reference = search(sat, obs, span, 10, true);
  ASSERT_FALSE(reference.passes.empty());
  int checked = 0;
  for (const Pass& p : reference.passes) {
    if (p.upAtStart || p.upAtEnd) continue;
    const search::PassPoint top = p.events.culmination;
    // Elevations of the neighbours: a one-second span with every elevation counted as up.
    auto elevationAt = [&](search::Seconds t) {
      const SatelliteResult one = search(sat, obs, Span{t, 1}, -90, true);
      return one.passes.at(0).events.culmination.elevation;
    };
    const double before = elevationAt(top.time - 1);
    const double after = elevationAt(top.time + 1);
    ASSERT_LT(before, top.elevation);
    ASSERT_LT(after, top.elevation);

    SatelliteResult fast = search(sat, obs, span, top.elevation, false);
    SatelliteResult every = search(sat, obs, span, top.elevation, true);
    expectSameResult(fast, every, "one second");
    bool found = false;
    for (const Pass& q : fast.passes)
      if (q.events.culmination.time == top.time) {
        found = true;
        EXPECT_EQ(q.events.acquisition.time, top.time);
        EXPECT_EQ(q.events.loss.time, top.time);
        EXPECT_EQ(q.sunlitSeconds + (q.light == search::Light::Umbra ? 1 : 0), 1);
      }
    EXPECT_TRUE(found);

    const double second = std::max(before, after);
    fast = search(sat, obs, span, second, false);
    every = search(sat, obs, span, second, true);
    expectSameResult(fast, every, "two seconds");
    found = false;
    for (const Pass& q : fast.passes)
      if (q.events.culmination.time == top.time) {
        found = true;
        EXPECT_EQ(q.events.loss.time - q.events.acquisition.time, 1);
        EXPECT_EQ(before > after ? q.events.acquisition.time : q.events.loss.time,
                  before > after ? top.time - 1 : top.time + 1);
      }
    EXPECT_TRUE(found);
    if (++checked == passes) break;
  }
  EXPECT_EQ(checked, passes);
}

TEST(SkypassesSearch, PassesOfOneAndTwoSeconds) {
  const std::vector<Entry> entries = readSample();
  passesOfOneAndTwoSeconds(find(entries, 25544).sat, observer(48.8566, 2.3522, 35), 3);
}

TEST(SkypassesSearch, PassesOfOneAndTwoSecondsNearApogee) {
  const std::vector<Entry> entries = readSample();
  passesOfOneAndTwoSeconds(find(entries, 41896).sat, observer(69.6, 18.9, 0), 1);  // ARASE, e = 0.70
}

// The hardest real sets of every class from the bundled catalogue (the five of eccentricity above
// 0.9, a Molniya orbit, a geostationary and a medium orbit, a low one, a decaying one) over an
// observer at the north pole, where low orbits pass at every revolution near the horizon, and the
// eccentric ones also from 69.6 N down to the horizon.
TEST(SkypassesSearch, HardestRealSetsFromThePoleAndTheNorth) {
  const std::string path = std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/active-2023-11.txt";
  const std::vector<std::int64_t> eccentric = {25867, 40482, 40483, 40484, 40485};
  const std::vector<std::int64_t> others = {40296, 41942, 32275, 25544, 52018};
  std::vector<Entry> sets;
  std::ifstream in(path, std::ios::binary);
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    auto sat = satellite::tryTLEToSatExactEpoch(item.line1, item.line2, "wgs72");
    if (!sat.ok()) return;
    const std::int64_t n = sat.value.satnum;
    if (std::count(eccentric.begin(), eccentric.end(), n) || std::count(others.begin(), others.end(), n))
      sets.push_back({item.name, sat.value});
  });
  ASSERT_EQ(sets.size(), eccentric.size() + others.size());
  const Span span{at("2023-11-19 00:00:00"), 24 * 3600 + 1};
  const satellite::Observer pole = observer(90, 0, 0);
  const satellite::Observer north = observer(69.6, 18.9, 0);
  for (const Entry& e : sets) {
    SatelliteResult fast = search(e.sat, pole, span, 10, false);
    expectSameResult(fast, search(e.sat, pole, span, 10, true), "pole, " + e.name);
    EXPECT_LT(fast.evaluations * 20, fast.exhaustiveEvaluations) << e.name;
    if (std::count(eccentric.begin(), eccentric.end(), e.sat.satnum)) {
      fast = search(e.sat, north, span, 0, false);
      expectSameResult(fast, search(e.sat, north, span, 0, true), "69.6 N, " + e.name);
      EXPECT_LT(fast.evaluations * 100, fast.exhaustiveEvaluations) << e.name;  // searched with bounds
    }
  }
}

// A geostationary satellite in view for the whole span is one pass, up at both ends, found with a
// handful of evaluations.
TEST(SkypassesSearch, GeostationaryUpForTheWholeSpan) {
  const std::vector<Entry> entries = readSample();
  const satellite::Satellite& geo = find(entries, 41942).sat;  // HISPASAT 36W-1, 30 degrees west
  const Span span{at("2023-11-19 00:00:00"), 48 * 3600 + 1};
  const satellite::Observer obs = observer(48.8566, 2.3522, 35);
  const SatelliteResult fast = search(geo, obs, span, 10, false);
  expectSameResult(fast, search(geo, obs, span, 10, true), "geostationary");
  ASSERT_EQ(fast.passes.size(), 1u);
  EXPECT_TRUE(fast.passes[0].upAtStart);
  EXPECT_TRUE(fast.passes[0].upAtEnd);
  EXPECT_EQ(fast.passes[0].events.loss.time - fast.passes[0].events.acquisition.time, 48 * 3600);
  EXPECT_LT(fast.evaluations * 100, fast.exhaustiveEvaluations);
}

// A satellite that decays inside the span: its pass list ends at the last good second and the
// failure is the first second the every-second scan meets, found by the search with bounds too.
// Over 400 hours from three days before its decay the drag terms over the whole span are too large
// for bounds over it (the model's semi-major axis would shrink by more than a tenth by its end), so
// the search bounds them over hours around each evaluated second, and still skips most seconds.
TEST(SkypassesSearch, DecayingSatelliteStopsAtTheSameSecond) {
  const std::vector<Entry> entries = readSample();
  const satellite::Satellite& low = find(entries, 52018).sat;  // perigee near 240 km, high drag
  struct Case {
    const char* what;
    const char* start;
    std::int64_t hours;
    satellite::Observer obs;
    std::int64_t fewer;  // at least this many times fewer evaluations than the scan, 10 degrees
  };
  const Case cases[] = {{"decaying, 48 h", "2023-11-22 00:00:00", 48, observer(48.8566, 2.3522, 35), 1},
                        {"decaying, 400 h", "2023-11-19 00:00:00", 400, observer(69.6, 18.9, 0), 20}};
  for (const Case& c : cases) {
    const Span span{at(c.start), c.hours * 3600 + 1};
    for (double minEl : {10.0, -90.0}) {
      const SatelliteResult fast = search(low, c.obs, span, minEl, false);
      const SatelliteResult every = search(low, c.obs, span, minEl, true);
      expectSameResult(fast, every, c.what);
      ASSERT_TRUE(fast.failed);
      EXPECT_EQ(fast.failure, "mrt is less than 1.0 indicating the satellite has decayed");
      EXPECT_EQ(fast.failureTime, at("2023-11-23 20:15:57"));  // the every-second scan's, as printed
      EXPECT_LT(fast.evaluations, every.evaluations);          // the bounds were in use up to the failure
      if (minEl == 10.0) {
        EXPECT_LT(fast.evaluations * c.fewer, every.evaluations) << c.what;
      }
      if (minEl == -90.0) {  // the span up to the failure is one pass, stopped by it
        ASSERT_EQ(fast.passes.size(), 1u);
        EXPECT_TRUE(fast.passes[0].stopped);
        EXPECT_EQ(fast.passes[0].events.loss.time, fast.failureTime - 1);
      }
    }
  }
}

// A position or velocity that is not finite is a propagation failure, reported as the model's own
// codes are: OAO 2 of 2026-04-22 with a drag term of 1e308 (the catalogue readers refuse it; the
// model's element reader takes it) gets NaN from the model with no code of its own.
TEST(SkypassesSearch, StateNotFiniteIsAFailure) {
  satellite::ElementFields f;
  f.satnum = 3597;
  f.epochyr = 26;
  f.epochdays = 112.10690452;
  f.no = 14.47329776;
  f.ecco = 0.00057683;
  f.inclo = 34.9946;
  f.nodeo = 22.8053;
  f.argpo = 192.5436;
  f.mo = 167.5111;
  f.bstar = 1e308;
  const auto sat = satellite::tryElementsToSatExactEpoch(f, satellite::CalendarTime{2026, 4, 22, 2, 33, 56.550528},
                                                         "wgs72");
  ASSERT_TRUE(sat.ok()) << sat.error;
  ASSERT_EQ(sat.value.Error, 0);
  const Span span{at("2026-04-22 03:00:00"), 3601};
  satellite::Satellite raw = sat.value;
  const satellite::PosVel state = satellite::sgp4(raw, 30.0);
  ASSERT_FALSE(std::isfinite(state.position.X));  // the fault itself, unseen by the model's codes
  ASSERT_EQ(raw.Error, 0);
  for (const bool exhaustive : {false, true}) {
    const SatelliteResult r = search(sat.value, observer(50, 10, 0), span, 10, exhaustive);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.failure, search::kNotFiniteText);
    EXPECT_EQ(r.failureTime, span.start);
    EXPECT_TRUE(r.passes.empty());
  }
  satellite::Satellite working = sat.value;
  const satellite::Observer site = observer(50, 10, 0);  // the evaluator keeps a reference to it
  search::SecondEvaluator evaluator(working, site, span);
  EXPECT_FALSE(evaluator.at(0).ok);
  EXPECT_EQ(working.Error, search::kNotFiniteCode);
  EXPECT_EQ(working.ErrorStr, search::kNotFiniteText);
}

// A set with a negative drag term (STARLINK-30575, B* -0.068) over 30 days: past a few days the
// sizes of its drag polynomials' terms add up to more than the bounds from the epoch take, so the
// drift is bounded over hours around each evaluated second, up to the model's decay, which both
// modes meet at the same second.
TEST(SkypassesSearch, NegativeDragTermOverAMonth) {
  std::ifstream in(std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/active-2023-11.txt", std::ios::binary);
  satellite::Satellite raising;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    if (item.satnum != 58052) return;
    raising = satellite::tryTLEToSatExactEpoch(item.line1, item.line2, "wgs72").value;
  });
  ASSERT_EQ(raising.satnum, 58052);
  const Span span{at("2023-11-19 00:00:00"), 30 * 86400};
  const satellite::Observer obs = observer(48.2, 16.4, 0);
  const SatelliteResult fast = search(raising, obs, span, 0, false);
  const SatelliteResult every = search(raising, obs, span, 0, true);
  expectSameResult(fast, every, "negative drag term");
  ASSERT_TRUE(fast.failed);
  EXPECT_EQ(fast.failureTime, at("2023-12-11 17:21:28"));
  EXPECT_GT(fast.passes.size(), 50u);
  EXPECT_LT(fast.evaluations * 20, every.evaluations);
}

// Sunlight: a pass whose culmination has the Sun up is never visible; at night passes outside the
// umbra are, and the count of lit seconds stays within the pass.
TEST(SkypassesSearch, VisibilityFollowsTheSunAndTheShadow) {
  const std::vector<Entry> entries = readSample();
  const Span span{at("2023-11-19 00:00:00"), 48 * 3600 + 1};
  const satellite::Observer obs = observer(48.8566, 2.3522, 35);
  int noon = 0, visible = 0;
  for (const Entry& e : entries) {
    for (const Pass& p : search(e.sat, obs, span, 10, false).passes) {
      const std::int64_t seconds = p.events.loss.time - p.events.acquisition.time + 1;
      EXPECT_GE(p.sunlitSeconds, 0);
      EXPECT_LE(p.sunlitSeconds, seconds);
      if (p.visible) {
        ++visible;
        EXPECT_GT(p.sunlitSeconds, 0);
      }
      // Local noon at Paris is near 11:50 UTC in November; the Sun stands some 22 degrees up.
      const std::int64_t secondOfDay = p.events.culmination.time % 86400;
      if (std::llabs(secondOfDay - (11 * 3600 + 50 * 60)) < 3600 && seconds < 3600) {
        ++noon;
        EXPECT_GT(p.sunElevation, 10);
        EXPECT_FALSE(p.visible) << e.name;
      }
    }
  }
  EXPECT_GT(noon, 3);
  EXPECT_GT(visible, 3);
}


// An element set whose argument of perigee reads 122.e096 (1.22e98 degrees, an exponent the
// number's columns can spell): its angle swallows the secular motion in rounding, so the model's
// position stands still in inertial space while its velocity is a satellite's, and the Earth turns
// the observer under it ten times faster than the speed bound allows. Such a record is searched
// second by second. Here the minimum elevation is the elevation of second 118 exactly, near the
// zenith, so the pass starts there and not one second later.
TEST(SkypassesSearch, AnAngleOfManyTurnsIsSearchedSecondBySecond) {
  const std::string line1 = "1 02866U 67066E   23323.78525389 -.00000051  00000+0  00000+0 0  7333";
  const std::string line2 = "2 02866   0.8013 167.5588 0055967 122.e096  24.0378  1.09425166120739";
  const auto sat = satellite::tryTLEToSatExactEpoch(line1, line2, "wgs72");
  ASSERT_TRUE(sat.ok()) << sat.error;
  ASSERT_EQ(sat.value.Error, 0);
  const Span span{1700419845, 120};  // from the epoch's second
  const satellite::Observer obs =
      satellite::MakeObserver(-0.00010029569707559987, -3.0301926881265198, 1.5);  // below it at 119
  satellite::Satellite working = sat.value;
  search::SecondEvaluator evaluator(working, obs, span);
  const double minEl = evaluator.at(118).look.El * (180 / kPi);
  ASSERT_GT(minEl, 89.99);
  const SatelliteResult fast = search(sat.value, obs, span, minEl, false);
  expectSameResult(fast, search(sat.value, obs, span, minEl, true), "angle of many turns");
  ASSERT_EQ(fast.passes.size(), 1u);
  EXPECT_EQ(fast.passes[0].events.acquisition.time, span.start + 118);
  EXPECT_EQ(fast.evaluations, span.count);
}

}  // namespace
