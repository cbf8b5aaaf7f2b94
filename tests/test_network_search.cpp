// The search over a network of stations: each station's passes are exactly those of the search over
// that station alone (itself checked against the every-second scan in test_skypasses_search), on
// every orbit class, at stations near and far from each other, at passes of one second, and up to a
// propagation failure; and the stations a satellite never comes near are never evaluated.
#include <gtest/gtest.h>

#include "tests/pass_compare.hpp"

#include <cmath>
#include <fstream>
#include <tuple>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/lookfile.hpp"
#include "satellite/satellite.hpp"
#include "search/network_search.hpp"
#include "search/search.hpp"

namespace {

using search::Pass;
using search::SatelliteResult;
using search::SearchSettings;
using search::Span;
using search::Station;

using satellite::kPi;
const std::string kSample = std::string(SATELLITE_SOURCE_DIR) + "/tests/fixtures/skypasses/sample.tle";

std::vector<satellite::Satellite> readSample() {
  std::ifstream in(kSample, std::ios::binary);
  std::vector<satellite::Satellite> sats;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    auto sat = satellite::tryTLEToSatExactEpoch(item.line1, item.line2, "wgs72");
    EXPECT_TRUE(sat.ok()) << sat.error;
    sats.push_back(sat.value);
  });
  return sats;
}

const satellite::Satellite& find(const std::vector<satellite::Satellite>& sats, std::int64_t satnum) {
  for (const satellite::Satellite& s : sats)
    if (s.satnum == satnum) return s;
  throw std::runtime_error("no such satellite in the sample");
}

search::Seconds at(const std::string& stamp) {
  const auto t = catalogue::parseTimeStamp(stamp);
  EXPECT_TRUE(t.ok()) << stamp;
  return t.value;
}

Station station(const std::string& name, double latDeg, double lonDeg, double altM, double minEl) {
  return Station{name, satellite::MakeObserver(latDeg * kPi / 180, lonDeg * kPi / 180, altM / 1000), minEl, nullptr};
}

SatelliteResult alone(const satellite::Satellite& sat, const Station& s, Span span, bool exhaustive = false) {
  satellite::Satellite working = sat;
  SearchSettings settings;
  settings.minElevation = s.minElevation;
  settings.exhaustive = exhaustive;
  return search::findPasses(working, s.observer, span, settings);
}

search::NetworkResult together(const satellite::Satellite& sat, const std::vector<Station>& stations, Span span,
                               bool exhaustive = false) {
  satellite::Satellite working = sat;
  SearchSettings settings;
  settings.exhaustive = exhaustive;
  const search::StationIndex index(stations);
  return search::findNetworkPasses(working, stations, index, span, settings);
}

using pass_compare::expectSameResult;

// A network of stations close together (one place at two minimum elevations, a neighbour 5 km
// off), far apart (every continent, the poles), below the horizon and near the zenith.
std::vector<Station> network() {
  return {station("Paris", 48.8566, 2.3522, 35, 10),    station("Paris low", 48.8566, 2.3522, 35, 0),
          station("Orly", 48.7262, 2.3652, 89, 10),     station("Toulouse", 43.6047, 1.4442, 150, 5),
          station("North pole", 89.9, 10, 0, 0),        station("Cape Town", -33.9, 18.4, 1500, 30),
          station("Equator", 0, -30, 0, -5),            station("Sydney", -33.8688, 151.2093, 58, 10),
          station("Honolulu", 21.3, -157.9, 5, 80),     station("McMurdo", -77.85, 166.67, 10, 10),
          station("Quito", -0.18, -78.47, 2850, 15)};
}

TEST(NetworkSearch, EachStationGetsItsOwnSearchsPasses) {
  const std::vector<satellite::Satellite> sats = readSample();
  ASSERT_GE(sats.size(), 30u);
  const std::vector<Station> stations = network();
  for (const char* start : {"2023-11-19 00:00:00", "2024-03-20 00:00:00"}) {
    const Span span{at(start), 48 * 3600 + 1};
    std::size_t passes = 0;
    for (const satellite::Satellite& sat : sats) {
      const search::NetworkResult net = together(sat, stations, span);
      ASSERT_EQ(net.stations.size(), stations.size());
      for (std::size_t j = 0; j < stations.size(); ++j) {
        expectSameResult(net.stations[j], alone(sat, stations[j], span),
                   std::string(start) + " " + std::to_string(sat.satnum) + " over " + stations[j].name);
        passes += net.stations[j].passes.size();
      }
    }
    EXPECT_GT(passes, 1000u) << start;
  }
}

// Passes of one and two seconds at one station of the network (its minimum elevation the
// culmination's elevation, then the higher of its neighbours'), next to stations that see more.
TEST(NetworkSearch, PassesOfOneSecondAmongOtherStations) {
  const std::vector<satellite::Satellite> sats = readSample();
  const satellite::Satellite& iss = find(sats, 25544);
  const Span span{at("2023-11-19 00:00:00"), 48 * 3600 + 1};
  const Station paris = station("Paris", 48.8566, 2.3522, 35, 10);
  const SatelliteResult reference = alone(iss, paris, span, true);
  ASSERT_GE(reference.passes.size(), 3u);
  int checked = 0;
  for (const Pass& p : reference.passes) {
    const search::PassPoint top = p.events.culmination;
    auto elevationAt = [&](search::Seconds t) {
      const Station everything = station("Paris", 48.8566, 2.3522, 35, -90);
      return alone(iss, everything, Span{t, 1}, true).passes.at(0).events.culmination.elevation;
    };
    const double second = std::max(elevationAt(top.time - 1), elevationAt(top.time + 1));
    for (double minEl : {top.elevation, second}) {
      std::vector<Station> stations = network();
      stations.push_back(station("Grazing", 48.8566, 2.3522, 35, minEl));
      const search::NetworkResult net = together(iss, stations, span);
      const SatelliteResult grazing = alone(iss, stations.back(), span, true);
      expectSameResult(net.stations.back(), grazing, "grazing at " + std::to_string(minEl));
      bool found = false;
      for (const Pass& g : net.stations.back().passes) found = found || g.events.culmination.time == top.time;
      EXPECT_TRUE(found) << minEl;
      ++checked;
    }
  }
  EXPECT_GE(checked, 6);
}

// A decaying element set: every station's search stops at the every-second scan's failing second,
// a pass under way there (at -90 degrees, always) stopped by it.
TEST(NetworkSearch, FailureStopsEveryStationAtTheSameSecond) {
  const std::vector<satellite::Satellite> sats = readSample();
  const satellite::Satellite& low = find(sats, 52018);
  const Span span{at("2023-11-22 00:00:00"), 48 * 3600 + 1};
  std::vector<Station> stations = network();
  stations.push_back(station("Everything", 10, 20, 0, -90));
  const search::NetworkResult net = together(low, stations, span);
  for (std::size_t j = 0; j < stations.size(); ++j) {
    const SatelliteResult& r = net.stations[j];
    expectSameResult(r, alone(low, stations[j], span), stations[j].name);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.failureTime, at("2023-11-23 20:15:57"));  // the every-second scan's, as printed
  }
  ASSERT_EQ(net.stations.back().passes.size(), 1u);
  EXPECT_TRUE(net.stations.back().passes[0].stopped);
}

// --exhaustive scans every second of every station: the same passes.
TEST(NetworkSearch, ExhaustiveGivesTheSamePasses) {
  const std::vector<satellite::Satellite> sats = readSample();
  const Span span{at("2023-11-19 00:00:00"), 12 * 3600 + 1};
  const std::vector<Station> stations = {station("Paris", 48.8566, 2.3522, 35, 10),
                                         station("Sydney", -33.8688, 151.2093, 58, 0)};
  for (std::int64_t satnum : {25544, 900}) {
    const satellite::Satellite& sat = find(sats, satnum);
    const search::NetworkResult fast = together(sat, stations, span);
    const search::NetworkResult every = together(sat, stations, span, true);
    for (std::size_t j = 0; j < stations.size(); ++j) {
      expectSameResult(fast.stations[j], every.stations[j], stations[j].name);
      EXPECT_EQ(every.stations[j].evaluations, span.count);
    }
  }
}

// The stations that a satellite cannot come near cost nothing: a geostationary satellite is never
// evaluated for stations on the far side of the Earth.
TEST(NetworkSearch, FarStationsAreNotEvaluated) {
  const std::vector<satellite::Satellite> sats = readSample();
  const Span span{at("2023-11-19 00:00:00"), 48 * 3600 + 1};
  // Stations around the point opposite a geostationary satellite's: below its horizon for good.
  std::size_t geostationary = 0;
  for (const satellite::Satellite& sat : sats) {
    if (!(sat.no > 0.0043 && sat.no < 0.0045) || sat.ecco > 0.01) continue;  // about one turn a day
    satellite::Satellite probe = sat;
    const satellite::Observer centre = satellite::MakeObserver(0, 0, 0);  // outlives the evaluator
    search::SecondEvaluator eval(probe, centre, span);
    const satellite::Vector3 r = eval.at(0).state.position;
    const double gmst = eval.at(0).gmst;
    const double longitude = std::atan2(r.Y, r.X) - gmst;  // the sub-satellite point's, rad
    const double far = (longitude + kPi) * 180 / kPi;
    const std::vector<Station> stations = {station("Far", 0, std::remainder(far, 360), 0, 0),
                                           station("Far north", 40, std::remainder(far + 10, 360), 0, 0),
                                           station("Far south", -40, std::remainder(far - 10, 360), 0, 0)};
    const search::NetworkResult net = together(sat, stations, span);
    for (std::size_t j = 0; j < stations.size(); ++j) {
      EXPECT_TRUE(net.stations[j].passes.empty()) << sat.satnum;
      EXPECT_EQ(net.stations[j].evaluations, 0) << sat.satnum << " " << stations[j].name;
    }
    ++geostationary;
  }
  EXPECT_GE(geostationary, 1u);
}

// The catalogue search over a network hands over the rows of every station, in the order
// acquisition, station, catalogue number; a station's rows are those of the search over it alone.
// The network's windows (6 hours' worth, shortened for its stations) cut passes, the long ones of
// high orbits at every window; the station alone is searched in one window, so that every row that
// was put together from pieces meets one that was not. Half the element sets have a magnitude.
TEST(NetworkSearch, CatalogueRowsInStationOrder) {
  const std::vector<satellite::Satellite> sats = readSample();
  std::vector<search::Target> targets;
  for (std::size_t i = 0; i < sats.size(); ++i) {
    targets.push_back(search::Target{sats[i], sats[i].satnum, std::to_string(sats[i].satnum), i});
    if (i % 2 == 0) targets.back().standardMagnitude = 1.5 + 0.25 * static_cast<double>(i % 7);
  }
  const Span span{at("2023-11-19 00:00:00"), 72 * 3600 + 1};
  const std::vector<Station> stations = network();
  search::CatalogueSettings settings;
  settings.threads = 2;
  auto collect = [&](auto&& where) {
    std::vector<search::PassRow> rows;
    search::CatalogueSinks sinks;
    sinks.rows = [&](std::vector<search::PassRow>&& batch) { rows.insert(rows.end(), batch.begin(), batch.end()); };
    const search::CatalogueSummary summary = search::searchCatalogue(targets, where, span, settings, sinks);
    return std::pair{rows, summary};
  };
  settings.windowSeconds = 6 * 3600;
  const auto [all, summary] = collect(stations);
  ASSERT_EQ(summary.stationEvaluations.size(), stations.size());
  for (std::size_t i = 1; i < all.size(); ++i) {
    const search::PassRow& a = all[i - 1];
    const search::PassRow& b = all[i];
    const auto key = [](const search::PassRow& r) {
      return std::tuple{r.pass.events.acquisition.time, r.station, r.satnum, r.position};
    };
    EXPECT_LT(key(a), key(b)) << i;
  }
  // The network's windows: equal, at least networkWindowSeconds long.
  const std::int64_t count = span.count / search::networkWindowSeconds(settings.windowSeconds, stations.size());
  const std::int64_t window = (span.count + count - 1) / count;
  settings.windowSeconds = span.count;
  std::size_t pieced = 0;  // rows over a window's end
  std::size_t bright = 0;  // rows with a magnitude
  for (std::size_t j = 0; j < stations.size(); ++j) {
    settings.search.minElevation = stations[j].minElevation;
    const auto [one, oneSummary] = collect(stations[j].observer);
    std::vector<search::PassRow> mine;
    for (const search::PassRow& r : all)
      if (r.station == j) mine.push_back(r);
    ASSERT_EQ(mine.size(), one.size()) << stations[j].name;
    for (std::size_t i = 0; i < one.size(); ++i) {
      const std::string where = stations[j].name + " row " + std::to_string(i);
      EXPECT_EQ(mine[i].satnum, one[i].satnum) << where;
      EXPECT_EQ(mine[i].note, one[i].note) << where;
      pass_compare::expectSamePass(mine[i].pass, one[i].pass, where);
      EXPECT_EQ(mine[i].pass.magnitude, one[i].pass.magnitude) << where;
      if (one[i].pass.magnitude) {
        EXPECT_EQ(mine[i].pass.magnitudeTime, one[i].pass.magnitudeTime) << where;
        ++bright;
      }
      const search::Seconds offset = one[i].pass.events.acquisition.time - span.start;
      if (one[i].pass.events.loss.time - span.start >= (offset / window + 1) * window) ++pieced;
    }
    EXPECT_EQ(summary.stationExhaustiveEvaluations[j], oneSummary.exhaustiveEvaluations);
  }
  EXPECT_GT(pieced, 50u);
  EXPECT_GT(bright, 50u);
}

// The group bound: at seconds all over four hours of each low and medium orbit of the sample, for
// every group of a network's index (from the whole network down to single stations), no station of
// the group stands at or above its minimum elevation at any second within the group's horizon, as
// the search evaluates the elevation; and the bound does skip time (long horizons are found).
TEST(NetworkSearch, GroupBoundIsNeverCrossed) {
  const std::vector<satellite::Satellite> sats = readSample();
  const std::vector<Station> stations = {
      station("Paris", 48.86, 2.35, 35, 10),     station("Orsay", 48.70, 2.19, 60, 0),
      station("Brussels", 50.85, 4.35, 50, 10),  station("Madrid", 40.42, -3.70, 650, 20),
      station("Rome", 41.90, 12.50, 20, 5),      station("Oslo", 59.91, 10.75, 10, 10),
      station("Cairo", 30.04, 31.24, 20, -2),    station("Nairobi", -1.29, 36.82, 1800, 10),
      station("Tokyo", 35.68, 139.69, 40, 15),   station("Quito", -0.18, -78.47, 2850, 10),
      station("McMurdo", -77.85, 166.67, 10, 0), station("Honolulu", 21.31, -157.86, 5, 30)};
  const search::StationIndex index(stations);
  const Span span{at("2023-11-19 00:00:00"), 4 * 3600};
  std::int64_t checked = 0, skipped = 0;
  std::size_t orbits = 0;
  for (const satellite::Satellite& sat : sats) {
    if (sat.method == "d") continue;
    satellite::Satellite working = sat;
    search::SecondEvaluator eval(working, stations.front().observer, span);
    const search::bounds::Drift drift = search::bounds::driftBounds(
        sat, eval.minutesSinceEpoch(span.start), eval.minutesSinceEpoch(span.start + span.count - 1));
    if (!drift.valid) continue;
    ++orbits;
    struct Second {
      satellite::Vector3 position, velocity;  // Earth-fixed, km and km/s
      double radius = 0;
      search::bounds::Motion motion;
      std::vector<bool> up;  // per station
    };
    std::vector<Second> seconds;
    for (std::int64_t k = 0; k < span.count; ++k) {
      const auto e = eval.at(k);
      ASSERT_TRUE(e.ok) << sat.satnum;
      Second s;
      const satellite::Vector3& r = e.state.position;
      const satellite::Vector3& u = e.state.velocity;
      s.position = {e.cosGmst * r.X + e.sinGmst * r.Y, -e.sinGmst * r.X + e.cosGmst * r.Y, r.Z};
      const double omega = satellite::kEarthRotationRadPerSec;
      s.velocity = {e.cosGmst * u.X + e.sinGmst * u.Y + omega * s.position.Y,
                    -e.sinGmst * u.X + e.cosGmst * u.Y - omega * s.position.X, u.Z};
      s.radius = std::sqrt(r.X * r.X + r.Y * r.Y + r.Z * r.Z);
      s.motion = search::bounds::motionBounds(e.state, working.whichconst, drift);
      for (const Station& st : stations) {
        const double el = satellite::TopocentricElevationAndRange(
                              satellite::EarthFixedToTopocentric(st.observer, s.position)).El;
        s.up.push_back(el * 180 / kPi >= st.minElevation);
      }
      seconds.push_back(std::move(s));
    }
    for (std::int64_t k = 0; k < span.count; k += 13) {
      const Second& here = seconds[static_cast<std::size_t>(k)];
      for (const search::StationIndex::Node& node : index.nodes()) {
        const double h =
            search::groupHorizon(node, here.position, here.velocity, here.radius, here.motion, here.motion.period);
        if (h > 600) ++skipped;
        for (std::int64_t j = k + 1; j < span.count && static_cast<double>(j - k) < h; ++j)
          for (std::size_t i = node.first; i < node.last; ++i)
            ASSERT_FALSE(seconds[static_cast<std::size_t>(j)].up[index.order()[i]])
                << sat.satnum << " " << stations[index.order()[i]].name << " from " << k << " to " << j;
        ++checked;
      }
    }
  }
  EXPECT_GE(orbits, 3u);
  EXPECT_GT(checked, 10000);
  EXPECT_GT(skipped, 1000);
}

// The catalogue search over a network holds no more than the windows it is at: searched to the
// end of its first window and then cancelled, the sample's near-earth orbits over a network in which
// some station nearly always has a pass under way have been searched for two windows at most (the
// first, and the next for the passes under way at its end), not the whole span; and a network's
// windows are shorter than one observer's, as its rows come more often.
TEST(NetworkSearch, NetworkSearchesWindowByWindow) {
  const std::vector<satellite::Satellite> sats = readSample();
  std::vector<search::Target> targets;
  for (std::size_t i = 0; i < sats.size(); ++i)
    if (sats[i].method == "n")
      targets.push_back(search::Target{sats[i], sats[i].satnum, std::to_string(sats[i].satnum), i});
  ASSERT_GE(targets.size(), 10u);
  const Span span{at("2023-11-19 00:00:00"), 72 * 3600};
  // 60 stations over 50 S to 60 N, on a Fibonacci lattice.
  std::vector<Station> stations;
  for (int i = 0; i < 60; ++i) {
    const double z = std::sin(-50 * kPi / 180) + (std::sin(60 * kPi / 180) - std::sin(-50 * kPi / 180)) * (i + 0.5) / 60;
    const double turns = i * 0.6180339887498949;
    std::string name = "S";
    name += std::to_string(i);  // (not "S" + ...: GCC 12 warns falsely of an overlapping copy there)
    stations.push_back(station(name, std::asin(z) * 180 / kPi, (turns - std::floor(turns)) * 360 - 180, 0, 10));
  }
  search::CatalogueSettings settings;
  settings.threads = 2;
  int windows = 0;
  search::CatalogueSinks sinks;
  sinks.cancelled = [&] { return ++windows > 1; };
  const search::CatalogueSummary summary = search::searchCatalogue(targets, stations, span, settings, sinks);
  const std::int64_t least = search::networkWindowSeconds(settings.windowSeconds, stations.size());
  const std::int64_t window = span.count / (span.count / least);  // equal windows, at least `least`
  ASSERT_LT(window, settings.windowSeconds);
  const std::int64_t searched = 2 * window * static_cast<std::int64_t>(targets.size() * stations.size());
  EXPECT_GT(summary.exhaustiveEvaluations, 0);
  EXPECT_LE(summary.exhaustiveEvaluations, searched);
}

}  // namespace
