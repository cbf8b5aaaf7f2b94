// Standard magnitudes and apparent magnitudes: the formula on hand-derived geometries, the readers
// of both forms, and the brightest second of real passes against every-second evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "magnitude/magnitude.hpp"
#include "search/brightest.hpp"
#include "search/search.hpp"
#include "tests/printf_probes.hpp"

namespace {

using satellite::Vector3;

const std::string kList = std::string(SATELLITE_SOURCE_DIR) + "/data/qs.mag";
const std::string kCatalogue = std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/active-2023-11.txt";

// Geometries whose magnitude follows by hand: the satellite at (7000, 0, 0) km, the observer on
// the x axis below it, the Sun 1.5e8 km away along a chosen direction from the satellite.
TEST(ApparentMagnitude, HandDerivedGeometries) {
  const double standard = 3.0;
  const Vector3 sat{7000, 0, 0};
  const double far = 1.5e8;
  struct Case {
    const char* what;
    Vector3 observer;
    Vector3 sun;
    double expected;
  };
  const Case cases[] = {
      // The Sun straight behind the observer: full phase at 1000 km is the standard magnitude.
      {"full phase, 1000 km", {6000, 0, 0}, {7000 - far, 0, 0}, 3.0},
      // The Sun at right angles: (1 + cos 90) / 2 = 1/2, -2.5 log10(1/2) = 0.75257.
      {"half phase, 1000 km", {6000, 0, 0}, {7000, far, 0}, 3.0 + 0.7525749891599529},
      // Twice the range: 5 log10(2) = 1.50515.
      {"full phase, 2000 km", {5000, 0, 0}, {7000 - far, 0, 0}, 3.0 + 1.5051499783199060},
      // Both: 2.25772.
      {"half phase, 2000 km", {5000, 0, 0}, {7000, 0, -far}, 3.0 + 1.5051499783199060 + 0.7525749891599529},
      // 120 degrees: (1 - 1/2) / 2 = 1/4, -2.5 log10(1/4) = 1.50515.
      {"phase 120 degrees, 1000 km",
       {6000, 0, 0},
       {7000 + far / 2, far * std::sqrt(3.0) / 2, 0},
       3.0 + 1.5051499783199060},
  };
  for (const Case& c : cases) {
    const magnitude::PhaseGeometry g = magnitude::phaseGeometry(sat, c.observer, c.sun);
    EXPECT_NEAR(magnitude::apparentMagnitude(standard, g.rangeKm, g.cosPhase), c.expected, 1e-9) << c.what;
  }
  EXPECT_EQ(magnitude::formatMagnitude(-2.04), "-2.0");
  EXPECT_EQ(magnitude::formatMagnitude(-0.04), "0.0");
  EXPECT_EQ(magnitude::formatMagnitude(14.25), "14.2");  // 14.25 is exact: half to even
}

// The one decimal of the mag and age_days columns is printf's "%.1f" to the byte (but for the
// sign of a value that rounds to zero): halfway-looking decimals, random values of every size,
// and the values printf alone writes.
TEST(MagnitudeText, AgreesWithPrintf) {
  for (double v : printf_probes::values({0.05, -0.05, 0.25, -0.25}, -300000, 300000, 100.0, 0.05, -6.0, 8.0)) {
    const std::string expected = printf_probes::printed("%.1f", v);
    ASSERT_EQ(magnitude::formatMagnitude(v), expected == "-0.0" ? "0.0" : expected) << v;
  }
}

// In the umbra a satellite has no magnitude; lit, magnitudeAt is the formula in Earth-fixed axes.
TEST(ApparentMagnitude, UmbraAndTheSkyOfAnObserver) {
  const double jd = 2460268.0;  // 2023-11-19 12:00 UT
  const satellite::SunPosition sun = satellite::SunAt(jd);
  const double norm = std::sqrt(sun.position.X * sun.position.X + sun.position.Y * sun.position.Y +
                                sun.position.Z * sun.position.Z);
  const Vector3 toSun{sun.position.X / norm, sun.position.Y / norm, sun.position.Z / norm};
  const satellite::Observer paris = satellite::MakeObserver(0.8527, 0.0411, 0.035);
  // 7000 km from the centre straight away from the Sun: deep in the umbra.
  EXPECT_FALSE(magnitude::magnitudeAt(1.0, paris, {-7000 * toSun.X, -7000 * toSun.Y, -7000 * toSun.Z}, jd));
  // Towards the Sun: lit, and the value is the formula's for the Earth-fixed geometry.
  const Vector3 lit{7000 * toSun.X, 7000 * toSun.Y, 7000 * toSun.Z};
  const std::optional<double> m = magnitude::magnitudeAt(1.0, paris, lit, jd);
  ASSERT_TRUE(m);
  const double gmst = satellite::gstime(jd);
  const magnitude::PhaseGeometry g =
      magnitude::phaseGeometry(satellite::InertialToEarthFixed(lit, gmst), paris.position,
                               satellite::InertialToEarthFixed(sun.position, gmst));
  EXPECT_EQ(*m, magnitude::apparentMagnitude(1.0, g.rangeKm, g.cosPhase));
  EXPECT_GT(g.rangeKm, 600);
}

struct Read {
  magnitude::Table table;
  std::vector<std::string> skipped;
  bool ok = false;
};

Read readText(const std::string& text) {
  std::istringstream in(text);
  Read r;
  r.ok = magnitude::readMagnitudes(in, "m", r.table, [&](const std::string& s) { r.skipped.push_back(s); });
  return r;
}

// Good and bad lines of both forms: what is kept, and the message of each line skipped.
TEST(MagnitudeReader, GoodAndBadLines) {
  struct Case {
    const char* what;
    std::string text;
    std::map<std::int64_t, double> kept;
    std::vector<std::string> skipped;
  };
  const std::string header = "00001 d Desig...  Name.......... Mag.  Sz1 Sz2 Sz3 RCS Comments 39732\r\n";
  const std::string longLine(2000, '7');
  const Case cases[] = {
      {"the list: header, CR LF, a decayed object, blank magnitude, header again at the end",
       header + "00005   58 2B     Vanguard 1      9.5  0.2 0.0 0.0 .12\r\n" +
           "25544   98 67A    ISS            -2.0 30.0 20.0  0.0 402\r\n" +
           "00006 d 58 3B     Sputnik 3 r          3.0\r\n" +
           "99999 d Desig...  Name.......... Mag.  Sz1 Sz2 Sz3 RCS Comments\r\n",
       {{5, 9.5}, {25544, -2.0}},
       {}},
      {"the list: a name running into the magnitude's columns",
       "40049   14 33AR   SL-24 Plat 33AR                  4.2\n"
       "40048   14 33AQ   SL-24 Db 33AQ   5.8\n",
       {{40048, 5.8}},
       {}},
      {"the list: Alpha-5, bad number, bad magnitude, implausible, too long, short line, blank line",
       "A0056   24 1A     NEW ONE         6.5\n"
       "ABCDE   24 1A     BAD NUMBER      6.5\n"
       "00007   24 1A     BAD MAG         x.y\n"
       "00008   24 1A     TOO BRIGHT    -45.0\n" +
           longLine + "\n" + "00009\n\n",
       {{100056, 6.5}},
       {"m:2: skipped: not a catalogue number: \"ABCDE\"", "m:3: skipped: not a magnitude: \"x.y\"",
        "m:4: skipped: magnitude outside -30 to 30: \"-45.0\"", "m:5: skipped: line longer than 1024 characters"}},
      {"CSV: nine digits, Alpha-5, empty magnitude, a later line wins",
       "satnum,std_mag\r\n25544,-1.3\r\n123456789,7.25\r\nZ9999,+4\r\n20580,\r\n25544,-2.0\r\n",
       {{25544, -2.0}, {123456789, 7.25}, {339999, 4.0}},
       {}},
      {"CSV: ten digits, one field, three fields, not a number",
       "satnum,std_mag\n1234567890,1.0\n25544\n5,1,2\n6,bright\n7,nan\n8,3.5\n",
       {{8, 3.5}},
       {"m:2: skipped: not a catalogue number: \"1234567890\"",
        "m:3: skipped: expected two fields, satnum,std_mag", "m:4: skipped: expected two fields, satnum,std_mag",
        "m:5: skipped: not a magnitude: \"bright\"", "m:6: skipped: not a magnitude: \"nan\""}},
      {"CSV: another header", "satnum,mag\n5,1.0\n", {{5, 1.0}}, {"m:1: skipped: expected the header satnum,std_mag"}},
      {"empty", "", {}, {}},
  };
  for (const Case& c : cases) {
    const Read r = readText(c.text);
    EXPECT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.skipped, c.skipped) << c.what;
    EXPECT_EQ(r.table.size(), c.kept.size()) << c.what;
    for (const auto& [satnum, value] : c.kept) EXPECT_EQ(r.table.find(satnum), value) << c.what << " " << satnum;
  }
}

// The bundled list: 4145 objects with a magnitude, no line skipped; the examples its notes name; a
// later file wins; an unreadable file is an error. (Its notes count 4146: they take the last
// character of "CHUANG XIN 1-04", a name that runs into column 33, for a magnitude of 4.)
TEST(MagnitudeReader, TheBundledListAndFiles) {
  magnitude::Table table;
  std::vector<std::string> skipped;
  ASSERT_EQ(magnitude::readMagnitudeFile(kList, table, [&](const std::string& s) { skipped.push_back(s); }), "");
  EXPECT_TRUE(skipped.empty()) << skipped.front();
  EXPECT_EQ(table.size(), 4145u);
  EXPECT_FALSE(table.find(40137));  // CHUANG XIN 1-04
  EXPECT_EQ(table.find(25544), -2.0);
  EXPECT_EQ(table.find(20580), 1.5);
  EXPECT_EQ(table.find(5), 9.5);
  EXPECT_FALSE(table.find(40049));
  // The largest of the three dimensions, where the list gives any: HST 13.3 x 4.3 m, Snapshot
  // 11.6 x 1.5, GGSE 4 0.3 with the third blank; the ISS and Echo 1 Deb C have none.
  EXPECT_EQ(table.dimension(20580), 13.3);
  EXPECT_EQ(table.dimension(1314), 11.6);
  EXPECT_EQ(table.dimension(2828), 0.3);
  EXPECT_FALSE(table.dimension(25544));
  EXPECT_FALSE(table.dimension(51));

  const std::filesystem::path later = std::filesystem::temp_directory_path() / "magnitude-test-later.csv";
  std::ofstream(later) << "satnum,std_mag\n25544,-1.0\n99999999,3.0\n";
  magnitude::Table overridden;
  overridden.merge(table);
  ASSERT_EQ(magnitude::readMagnitudeFile(later.string(), overridden, {}), "");
  EXPECT_EQ(overridden.find(25544), -1.0);
  EXPECT_EQ(overridden.find(99999999), 3.0);
  EXPECT_EQ(overridden.find(20580), 1.5);
  std::filesystem::remove(later);

  EXPECT_EQ(magnitude::readMagnitudeFile("no-such-file.mag", table, {}), "cannot open no-such-file.mag");
  EXPECT_EQ(magnitude::readMagnitudeFile(SATELLITE_SOURCE_DIR, table, {}),
            std::string("cannot read ") + SATELLITE_SOURCE_DIR);
}

// The element sets of the bundled catalogue that have a standard magnitude, as search targets.
std::vector<search::Target> targetsWithMagnitudes() {
  magnitude::Table table;
  EXPECT_EQ(magnitude::readMagnitudeFile(kList, table, {}), "");
  std::ifstream file(kCatalogue, std::ios::binary);
  std::vector<search::Target> targets;
  catalogue::readCatalogue(file, [&](catalogue::CatalogueItem&& item) {
    if (!item.error.empty() || !item.satnum || !table.find(*item.satnum)) return;
    satellite::Result<satellite::Satellite> sat = catalogue::makeSatellite(item, "wgs72");
    if (!sat.ok() || sat.value.Error != 0) return;
    targets.push_back(search::Target{sat.value, sat.value.satnum, item.name, item.position});
    targets.back().standardMagnitude = table.find(*item.satnum);
  });
  return targets;
}

// The least magnitude of a pass as every second gives it: the pass's seconds outside the umbra
// with the Sun below the twilight, each evaluated afresh.
search::Brightest everySecond(const search::Target& target, const satellite::Observer& observer,
                              const search::Pass& pass, double twilight) {
  satellite::Satellite sat = target.sat;
  const search::Seconds first = pass.events.acquisition.time;
  search::SecondEvaluator evaluator(sat, observer, {first, pass.events.loss.time - first + 1});
  search::Brightest best;
  for (search::Seconds t = first; t <= pass.events.loss.time; ++t) {
    const double jd = search::julianDate(t);
    if (!(satellite::SunElevation(observer, jd) * 180 / 3.141592653589793 < twilight)) continue;
    const search::SecondEvaluator::Evaluation e = evaluator.at(t - first);
    if (const std::optional<double> m = magnitude::magnitudeAt(*target.standardMagnitude, observer,
                                                               e.state.position, jd))
      best.offer(t - first, *m);
  }
  if (best.magnitude) best.k += first;
  return best;
}

// The brightest second of every visible pass of the bright satellites over four observers and
// several nights, as the search finds it with its bounds (and in windows of three hours, so that
// passes are merged across them), equals the least of every second's magnitude, value and second;
// among them passes that enter or leave the Earth's shadow.
TEST(BrightestSecond, EqualsEverySecondOnRealPasses) {
  const std::vector<search::Target> targets = targetsWithMagnitudes();
  ASSERT_GT(targets.size(), 150u);
  struct Site {
    double latitude, longitude;
    search::Seconds start;
  };
  const Site sites[] = {{48.8566, 2.3522, 1700413200},    // Paris, 2023-11-19 17:00 UTC
                        {-33.87, 151.21, 1700470800},    // Sydney, 2023-11-20 09:00 UTC
                        {64.14, -21.94, 1700524800},     // Reykjavik, 2023-11-21 00:00 UTC
                        {0.0, -78.5, 1700442000}};       // Quito, 2023-11-20 01:00 UTC
  std::size_t compared = 0;
  std::size_t throughShadow = 0;
  for (const Site& site : sites) {
    const satellite::Observer observer =
        satellite::MakeObserver(site.latitude * 3.141592653589793 / 180, site.longitude * 3.141592653589793 / 180, 0);
    search::CatalogueSettings settings;
    settings.threads = 2;
    settings.visibleOnly = true;
    settings.windowSeconds = 3 * 3600;
    std::vector<search::PassRow> rows;
    search::CatalogueSinks sinks;
    sinks.rows = [&](std::vector<search::PassRow>&& batch) {
      for (search::PassRow& r : batch) rows.push_back(std::move(r));
    };
    search::searchCatalogue(targets, observer, {site.start, 6 * 3600 + 1}, settings, sinks);
    for (const search::PassRow& row : rows) {
      const auto target = std::find_if(targets.begin(), targets.end(),
                                       [&](const search::Target& t) { return t.position == row.position; });
      // Long passes (near-geostationary objects, hours in view) are left to the shorter ones' cost.
      if (row.pass.events.loss.time - row.pass.events.acquisition.time > 3 * 3600) continue;
      const search::Brightest expected = everySecond(*target, observer, row.pass, settings.search.twilight);
      ASSERT_TRUE(row.pass.magnitude) << row.name;
      EXPECT_EQ(*row.pass.magnitude, *expected.magnitude) << row.name;
      EXPECT_EQ(row.pass.magnitudeTime, expected.k) << row.name;
      ++compared;
      const std::int64_t seconds = row.pass.events.loss.time - row.pass.events.acquisition.time + 1;
      if (row.pass.sunlitSeconds > 0 && row.pass.sunlitSeconds < seconds) ++throughShadow;
    }
  }
  EXPECT_GT(compared, 200u);
  EXPECT_GT(throughShadow, 10u);
}

}  // namespace
