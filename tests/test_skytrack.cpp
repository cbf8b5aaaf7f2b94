// skytrack: Doppler, the rotator's plans, the records against the library's pass search and
// skypasses, the command line, and the daemon links against a fake daemon on the loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "catalogue/catalogue.hpp"
#include "common/lookfile.hpp"
#include "magnitude/magnitude.hpp"
#include "search/horizon.hpp"
#include "search/search.hpp"
#include "skytrack_run.hpp"

namespace {

using namespace skytrack_test;
using station::PlanKind;
using station::RotatorLimits;

using satellite::kPi;

// An empty field reads as 0, so tests where a missing value matters check empty() as well.
double number(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

search::Seconds at(const char* text) {
  return catalogue::parseTimeStamp(text).value;
}

// Hand-evaluated f (1 - rr/c) and f / (1 - rr/c), c = 299792.458 km/s.
TEST(SkytrackDoppler, FirstOrderShift) {
  struct Case {
    double hz, rangeRate, down, up;
  };
  const Case cases[] = {
      {145.8e6, 7.0, 145796595.644844, 145803404.434647},   // receding: heard low, sent high
      {437.8e6, -7.0, 437810222.405261, 437789777.833421},  // approaching
      {2400e6, 3.5, 2399971980.616004, 2400028019.711120},  // S band
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(radio::dopplerDownlinkHz(c.hz, c.rangeRate), c.down, 1e-5) << c.hz;
    EXPECT_NEAR(radio::dopplerUplinkHz(c.hz, c.rangeRate), c.up, 1e-5) << c.hz;
  }
}

// A pass from west-north-west through north to north-east (satellite azimuths, degrees).
struct Track {
  std::vector<double> az, el;
};
Track northernPass() {
  Track t;
  for (int k = 0; k <= 100; ++k) {
    t.az.push_back(std::fmod(300 + 1.2 * k, 360));  // 300 ... 360 = 0 ... 60
    t.el.push_back(30 * std::sin(kPi * k / 100));
  }
  return t;
}

TEST(SkytrackPlan, StopCrossingPasses) {
  const Track t = northernPass();
  struct Case {
    RotatorLimits limits;
    PlanKind kind;
    double firstAz, lastAz, topEl;  // the rotator's angles at start and end, its highest elevation
  };
  const Case cases[] = {
      {{0, 450, 90}, PlanKind::Direct, 300, 420, 30},    // the extended range runs on past 360
      {{-270, 450, 90}, PlanKind::Direct, -60, 60, 30},  // ... or starts below 0
      {{0, 360, 180}, PlanKind::Flip, 120, 240, 180},    // over the back: az + 180, 180 - el
      {{0, 360, 90}, PlanKind::CrossStop, 300, 60, 30},  // no way round: the track is lost at north
  };
  for (const Case& c : cases) {
    const station::PassPlan plan = station::planPass(1000, t.az, t.el, c.limits);
    EXPECT_EQ(plan.kind, c.kind) << c.limits.azMin << ":" << c.limits.azMax << ":" << c.limits.elMax;
    ASSERT_EQ(plan.angles.size(), t.az.size());
    EXPECT_NEAR(plan.angles.front().azimuth, c.firstAz, 1e-9);
    EXPECT_NEAR(plan.angles.back().azimuth, c.lastAz, 1e-9);
    double top = 0, step = 0;
    for (std::size_t k = 0; k < plan.angles.size(); ++k) {
      EXPECT_GE(plan.angles[k].azimuth, c.limits.azMin - 1e-9);
      EXPECT_LE(plan.angles[k].azimuth, c.limits.azMax + 1e-9);
      top = std::max(top, plan.angles[k].elevation);
      if (k > 0) step = std::max(step, std::fabs(plan.angles[k].azimuth - plan.angles[k - 1].azimuth));
    }
    EXPECT_NEAR(top, c.kind == PlanKind::Flip ? 180 - 0.0 : c.topEl, 1e-9);
    if (c.kind == PlanKind::CrossStop) {
      EXPECT_GT(step, 300);  // the turn back
      EXPECT_EQ(plan.note,
                "pass crosses the rotator's azimuth stop: track lost at 1970-01-01 00:17:30 while it "
                "turns back");
    } else {
      EXPECT_LT(step, 1.3);
    }
  }
}

TEST(SkytrackPlan, PassClearOfTheStop) {
  const std::vector<double> az = {100, 120, 140}, el = {0, 40, 0};
  const station::PassPlan plan = station::planPass(0, az, el, RotatorLimits{});
  EXPECT_EQ(plan.kind, PlanKind::Direct);
  EXPECT_TRUE(plan.note.empty());
  EXPECT_NEAR(plan.at(-5).azimuth, 100, 0);  // before: the first position
  EXPECT_NEAR(plan.at(1).elevation, 40, 0);
  EXPECT_NEAR(plan.at(9).azimuth, 140, 0);  // after: the last
  EXPECT_EQ(station::rotatorAzimuth(-90, RotatorLimits{}), 270);
  EXPECT_EQ(station::rotatorAzimuth(350, RotatorLimits{-180, 540, 90}), 350);
}

// The ISS pass over 52.0 N 4.4 E that skypasses lists for 2023-11-18 (--min-elevation 0):
// acquisition 19:35:37 at 253.240, culmination 19:41:04 at 71.501 degrees in the umbra, loss 19:46:31.
const std::string kMagnitudes = std::string(SATELLITE_SOURCE_DIR) + "/data/qs.mag";
const std::vector<std::string> kIss = {kCatalogue, "--satellite", "25544", "--location",
                                       "52.0,4.4", "--format",    "csv"};
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The ISS's element set of the bundled catalogue, as skytrack initialises it.
satellite::Satellite iss() {
  satellite::Satellite sat;
  std::ifstream file(kCatalogue);
  catalogue::readCatalogue(file, [&](catalogue::CatalogueItem&& item) {
    if (item.error.empty() && item.satnum == 25544) sat = catalogue::makeSatellite(item, "wgs72").value;
  });
  return sat;
}

TEST(SkytrackRecords, AgreeWithThePassSearchAndSkypasses) {
  const search::Seconds start = at("2023-11-18 19:30:00");
  const RunResult run =
      runStepped(with(kIss, {"--duration", "1200", "--downlink", "145.8", "--magnitudes", kMagnitudes}),
                 static_cast<double>(start));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 1201u);

  // The library's own look angles and pass search for the same set and observer.
  const satellite::Satellite sat = iss();
  const satellite::Observer observer = satellite::MakeObserver(52.0 * kPi / 180, 4.4 * kPi / 180, 0);
  satellite::Satellite working = sat;
  search::SearchSettings settings;
  settings.minElevation = 0;
  const search::SatelliteResult found = search::findPasses(working, observer, {start, 1201}, settings);
  ASSERT_EQ(found.passes.size(), 1u);
  const passes::PassEvents& e = found.passes[0].events;
  EXPECT_EQ(passes::formatTimeStamp(e.acquisition.time), "2023-11-18 19:35:37");
  EXPECT_EQ(passes::formatTimeStamp(e.loss.time), "2023-11-18 19:46:31");

  satellite::Satellite evaluated = sat;
  search::SecondEvaluator evaluator(evaluated, observer, {start, 1201});
  std::optional<std::string> first, last;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(r[kTime], passes::formatTimeStamp(start + static_cast<search::Seconds>(k)));
    const search::SecondEvaluator::Evaluation evaluation = evaluator.at(static_cast<std::int64_t>(k));
    const satellite::LookAngles look = evaluation.look;
    // The magnitude of the pass search's per-second evaluation (the ISS's standard magnitude -2.0):
    // above the horizon and outside the umbra only.
    const std::optional<double> m =
        magnitude::magnitudeAt(-2.0, observer, evaluation.state.position,
                               search::julianDate(start + static_cast<search::Seconds>(k)));
    EXPECT_EQ(r[kMag], look.El >= 0 && m ? magnitude::formatMagnitude(*m) : std::string()) << r[kTime];
    EXPECT_EQ(r[kAz], passes::formatAngle(look.Az * 180 / kPi)) << r[kTime];
    EXPECT_EQ(number(r[kEl]), number(passes::formatAngle(look.El * 180 / kPi))) << r[kTime];
    if (look.El >= 0) {
      if (!first) first = r[kTime];
      last = r[kTime];
      EXPECT_TRUE(r[kNextAos].empty() && r[kNextMaxEl].empty()) << r[kTime];
    } else if (k < 300) {
      EXPECT_EQ(r[kNextAos], "2023-11-18 19:35:37");
      EXPECT_EQ(r[kNextMaxEl], "71.501");
    }
    // The range rate against the central difference of the range (3 decimals: 1e-3 km of rounding).
    if (k > 0 && k + 1 < rows.size()) {
      EXPECT_NEAR(number(r[kRate]), (number(rows[k + 1][kRange]) - number(rows[k - 1][kRange])) / 2, 1.5e-3);
    }
    EXPECT_NEAR(number(r[kDown]), radio::dopplerDownlinkHz(145.8e6, number(r[kRate])), 1);
    EXPECT_TRUE(r[kUp].empty() && r[kRotAz].empty());
  }
  EXPECT_EQ(first, "2023-11-18 19:35:37");
  EXPECT_EQ(last, "2023-11-18 19:46:31");
  EXPECT_EQ(rows[664][kTime], "2023-11-18 19:41:04");  // culmination
  EXPECT_EQ(rows[664][kEl], "71.501");
  EXPECT_EQ(rows[664][kLight], "umbra");
  EXPECT_EQ(rows[664][kMag], "");
  EXPECT_NE(rows[370][kMag], "");  // 19:36:10, sunlit and up
}

// The element set's age: in the table's heading; flagged beyond 14 days, refused beyond --max-age.
TEST(SkytrackProgram, AgeOfTheElementSet) {
  std::vector<std::string> table = with(kIss, {"--duration", "0"});
  table[6] = "table";
  const RunResult fresh = runStepped(table, static_cast<double>(at("2023-11-20 00:00:00")));
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  // Epoch day 323.90881700 of 2023: 2023-11-19 21:48:41 UTC, 0.09 days before the start.
  EXPECT_EQ(fresh.out.rfind("Element set epoch 2023-11-19 21:48:41 UTC, age 0.1 days at the start\n", 0), 0u)
      << fresh.out;
  EXPECT_EQ(fresh.err, "");
  const RunResult stale = runStepped(with(kIss, {"--duration", "0"}), static_cast<double>(at("2023-12-19 21:48:41")));
  EXPECT_EQ(stale.status, 0);
  EXPECT_EQ(stale.err,
            "skytrack: the element set is 30.0 days from its epoch, more than 14: the predictions drift with age; "
            "use a fresh catalogue\n");
  const RunResult refused =
      runStepped(with(kIss, {"--duration", "0", "--max-age", "29"}), static_cast<double>(at("2023-12-19 21:48:41")));
  EXPECT_EQ(refused.status, 2);
  // A data error: its one line, no usage.
  EXPECT_EQ(refused.err,
            "skytrack: the element set is 30.0 days from its epoch, more than 29 (--max-age); use a fresh catalogue\n");
  EXPECT_EQ(refused.out, "");
  // 2023-11-19 21:48:41 + 1140 days (366 + 365 + 365 + 44) is 2027-01-02 21:48:41: beyond the default.
  const RunResult old =
      runStepped(with(kIss, {"--duration", "0"}), static_cast<double>(at("2027-01-02 21:48:41")));
  EXPECT_EQ(old.status, 2);
  EXPECT_EQ(old.err,
            "skytrack: the element set is 1140.0 days from its epoch, more than 365 (--max-age); use a fresh "
            "catalogue\n");
  EXPECT_EQ(old.out, "");
}

// The only element set the selection names was skipped by the reader: the message says so, where
// and why (an eccentricity that is no number here), in its one line.
TEST(SkytrackProgram, TheOnlyMatchWasSkipped) {
  const std::string path = testing::TempDir() + "/skytrack-skipped-match.tle";
  {
    std::ofstream file(path);
    file << "CALSPHERE 1\n"
            "1 00900U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994\n"
            "2 00900  90.1986  50.9788 0024933 252.5680 214.0052 13.74615144942094\n"
            "ISS (ZARYA)\n"
            "1 25544U 98067A   23323.90881700  .00011741  00000+0  21752-3 0  9999\n"
            "2 25544  51.6420 267.4612 000128x 345.4380 108.7585 15.49449436426188\n";
  }
  const RunResult r = runStepped({path, "--satellite", "25544", "--location", "52,4", "--duration", "0"}, 0);
  EXPECT_EQ(r.status, 2);
  const std::string start = "skytrack: no element set of " + path +
                            " matches --satellite 25544: the one that does, ISS (ZARYA) (line 4), was skipped: ";
  EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("000128x"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.out, "");
  std::remove(path.c_str());
}

// The magnitude of a sunlit second (the ISS at 19:36:10, up and lit) is the same in the three
// formats: a number in JSON, the column before the note in the table.
TEST(SkytrackRecords, MagnitudeInEveryFormat) {
  const double start = static_cast<double>(at("2023-11-18 19:36:10"));
  const std::vector<std::string> args = with(kIss, {"--duration", "0", "--magnitudes", kMagnitudes});
  const RunResult csv = runStepped(args, start);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::string mag = csvRows(csv.out).at(0).at(kMag);
  ASSERT_NE(mag, "");
  std::vector<std::string> other = args;
  other[6] = "json";
  const RunResult json = runStepped(other, start);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["mag"].get<double>(), number(mag));
  other[6] = "table";
  const RunResult table = runStepped(other, start);
  ASSERT_EQ(table.status, 0) << table.err;
  const std::string line = table.out.substr(table.out.find("\n2023-11-18 19:36:10 ") + 1);
  EXPECT_EQ(line.substr(line.find('\n') - mag.size() - 1), " " + mag + "\n") << table.out;
  const RunResult none = runStepped(with(kIss, {"--duration", "0", "--no-magnitudes"}), start);
  EXPECT_EQ(csvRows(none.out).at(0).at(kMag), "");
}

TEST(SkytrackRecords, JsonAndTableCarryTheSameValues) {
  const double start = static_cast<double>(at("2023-11-18 19:41:04"));
  // A duration of 0 gives a single record, here the culmination, which each format then has to
  // show alike.
  const RunResult csv = runStepped(with(kIss, {"--duration", "0", "--uplink", "437.8"}), start);
  std::vector<std::string> jsonArgs = with(kIss, {"--duration", "0", "--uplink", "437.8"});
  // Index 6 is the value after --format in kIss and has to follow any change to that list.
  jsonArgs[6] = "json";
  const RunResult json = runStepped(jsonArgs, start);
  ASSERT_EQ(csv.status, 0);
  ASSERT_EQ(json.status, 0);
  const auto row = csvRows(csv.out).at(0);
  const nlohmann::json o = nlohmann::json::parse(json.out);
  EXPECT_EQ(o["time"], row[kTime]);
  EXPECT_EQ(o["el"].get<double>(), number(row[kEl]));
  EXPECT_EQ(o["range_rate_km_s"].get<double>(), number(row[kRate]));
  EXPECT_EQ(o["uplink_hz"].get<std::int64_t>(), std::stoll(row[kUp]));
  // A frequency that was not asked for is null in JSON, where CSV leaves the field empty.
  EXPECT_TRUE(o["downlink_hz"].is_null());
  EXPECT_EQ(o["light"], "umbra");
  std::vector<std::string> tableArgs = jsonArgs;
  tableArgs[6] = "table";
  const RunResult table = runStepped(tableArgs, start);
  // The line feed in front ties the match to the start of a line, so the same time inside a
  // heading would not be taken for the record.
  const std::size_t line = table.out.find("\n2023-11-18 19:41:04 ");
  ASSERT_NE(line, std::string::npos) << table.out;
  std::string text = table.out.substr(line + 1);
  // The blank added at the end lets a value in the last column match too, because the values are
  // looked up with a blank on either side. That keeps 1.5 from matching inside 71.50.
  text = text.substr(0, text.find('\n')) + " ";
  for (const Column c : {kAz, kEl, kRange, kRate, kUp})
    EXPECT_NE(text.find(" " + row[c] + " "), std::string::npos) << row[c];
}

// The exact text of one second in the table and in CSV: the ISS at its culmination over 52.0 N
// 4.4 E (71.501 degrees in the umbra, as skypasses lists it), below a minimum elevation of 80, so
// the next pass above 80 degrees is announced; the table's columns as the reference shows them.
TEST(SkytrackRecords, TableAndCsvText) {
  const std::vector<std::string> args = {kCatalogue, "--satellite",        "25544", "--location", "52.0,4.4",
                                         "--duration", "0", "--uplink", "437.8", "--min-elevation", "80",
                                         "--format"};
  const double start = static_cast<double>(at("2023-11-18 19:41:04"));
  struct Case {
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {"table",
       "Element set epoch 2023-11-19 21:48:41 UTC, age -1.1 days at the start\n"
       "Time (UTC)                Az      El   Range km  Rate km/s      Lat       Lon    Alt km Light    "
       "Downlink Hz   Uplink Hz   Rot Az  Rot El Next AOS (UTC)       Max El   Mag  Note\n"
       "2023-11-18 19:41:04  166.195  71.501    446.139   0.053687   50.841     4.850   424.560 umbra    "
       "              437800078                  2023-11-18 21:17:45  81.097\n"},
      {"csv",
       "time,az,el,range_km,range_rate_km_s,lat,lon,alt_km,light,downlink_hz,uplink_hz,rotator_az,rotator_el,"
       "next_aos,next_max_el,note,mag\n"
       "2023-11-18 19:41:04,166.195,71.501,446.139,0.053687,50.841,4.850,424.560,umbra,,437800078,,,"
       "2023-11-18 21:17:45,81.097,,\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = runStepped(with(args, {c.format}), start);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.text);
  }
}

// The same second with --time-zone America/New_York: every stamp five hours behind UTC (standard
// time since 2023-11-05) with its offset, the time columns six characters wider and headed with
// the zone; --start read as that zone's civil time.
TEST(SkytrackRecords, TimesInAZone) {
  const std::vector<std::string> args = {kCatalogue,   "--satellite", "25544", "--location",      "52.0,4.4",
                                         "--duration", "0",           "--uplink", "437.8",        "--min-elevation",
                                         "80",         "--time-zone", "America/New_York", "--format"};
  const double start = static_cast<double>(at("2023-11-18 19:41:04"));
  const RunResult table = runStepped(with(args, {"table"}), start);
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "Element set epoch 2023-11-19 16:48:41-05:00, age -1.1 days at the start\n"
            "Time (America/New_York)         Az      El   Range km  Rate km/s      Lat       Lon    Alt km Light    "
            "Downlink Hz   Uplink Hz   Rot Az  Rot El Next AOS (America/New_York)  Max El   Mag  Note\n"
            "2023-11-18 14:41:04-05:00  166.195  71.501    446.139   0.053687   50.841     4.850   424.560 umbra    "
            "              437800078                  2023-11-18 16:17:45-05:00  81.097\n");
  const RunResult csv = runStepped(with(args, {"csv"}), start);
  EXPECT_EQ(csv.status, 0) << csv.err;
  const auto row = csvRows(csv.out).at(0);
  EXPECT_EQ(row[kTime], "2023-11-18 14:41:04-05:00");
  EXPECT_EQ(row[kNextAos], "2023-11-18 16:17:45-05:00");

  // --start in the zone: 14:41:04 in New York is the second above.
  const RunResult own = runOwnClock({kCatalogue, "--satellite", "25544", "--location", "52.0,4.4", "--start",
                                     "2023-11-18 14:41:04", "--speed", "1000", "--duration", "0", "--time-zone",
                                     "America/New_York", "--format", "csv"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(csvRows(own.out).at(0)[kTime], "2023-11-18 14:41:04-05:00");

  // An unknown zone, and a start the clocks skip: one line each, no usage.
  const RunResult unknown = runStepped({kCatalogue, "--satellite", "25544", "--location", "52.0,4.4",
                                        "--time-zone", "America/Gotham"},
                                       start);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err,
            "skytrack: --time-zone: unknown time zone \"America/Gotham\" (not in the system's time-zone "
            "database)\n");
  const RunResult skipped = runStepped({kCatalogue, "--satellite", "25544", "--location", "52.0,4.4", "--start",
                                        "2023-03-12 02:30:00", "--time-zone", "America/New_York"},
                                       start);
  EXPECT_EQ(skipped.status, 2);
  EXPECT_EQ(skipped.err,
            "skytrack: --start: 2023-03-12 02:30:00 does not exist in America/New_York: the clocks go forward "
            "from 02:00:00 to 03:00:00\n");
}

TEST(SkytrackProgram, BadCommandLinesAndSelections) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{kCatalogue, "--location", "52,4"}, "expected one of --satellite NUM and --name TEXT"},
      {{kCatalogue, "--satellite", "25544", "--name", "iss", "--location", "52,4"},
       "expected one of --satellite NUM and --name TEXT"},
      {{kCatalogue, "--satellite", "I0001", "--location", "52,4"},
       "--satellite: expected a catalogue number"},
      {{kCatalogue, "--satellite", "25544", "--location", "52,4", "--speed", "10"}, "--speed: needs --start"},
      {{kCatalogue, "--satellite", "25544", "--location", "52,4", "--rotator-limits", "0:300:90"},
       "--rotator-limits: the azimuth range must span 360 to 720 degrees"},
      {{kCatalogue, "--satellite", "25544", "--location", "52,4", "--rotctld", "host:0"},
       "--rotctld: expected HOST[:PORT]"},
      {{kCatalogue, "--satellite", "25544", "--location", "52,4", "--park", "0,100"},
       "--park elevation: 100 is out of range (0 to 90)"},
      {{kCatalogue, "--satellite", "25544", "--location", "95,4"}, "--location latitude: 95 is out of range"},
      {{kCatalogue, "--satellite", "25544"}, "no --location, and open /nonexistent/location.txt: No such file or directory"},
      {{kCatalogue, "--satellite", "1", "--location", "52,4"}, "no element set of "},
      {{kCatalogue, "--name", "iss (", "--location", "52,4"},
       "2 element sets match --name iss (: ISS (ZARYA) (25544, line 202), ISS (NAUKA) (49044, line 11317)"},
      {{"/nonexistent.txt", "--satellite", "25544", "--location", "52,4"}, "cannot read /nonexistent.txt"},
      {{kCatalogue, "--satellite", "25544", "--location", "52,4", "--magnitudes", "/nonexistent.mag"},
       "cannot open /nonexistent.mag"},
  };
  for (const Case& c : cases) {
    const RunResult r = runStepped(c.args, 0);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.rfind(std::string("skytrack: ") + c.message, 0), 0u) << r.err;
    // The usage for a command-line mistake only; a fault of a file (catalogue, magnitudes) or of the
    // selection is its one line.
    const std::string message = c.message;
    const bool catalogueFault = message.rfind("no element set", 0) == 0 ||
                                message.find("element sets match") != std::string::npos ||
                                message.rfind("cannot read", 0) == 0 || message.rfind("cannot open", 0) == 0;
    EXPECT_EQ(r.err.find("\nusage: skytrack CATALOGUE") == std::string::npos, catalogueFault) << r.err;
    if (catalogueFault) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(SkytrackProgram, UnwritableOutputEndsTheRun) {
  station::SteppedClock clock(static_cast<double>(at("2023-11-18 19:30:00")));
  skytrack::Environment environment;
  environment.clock = &clock;
  std::istringstream in;
  std::ostream closed(nullptr);  // every write fails, as on a closed pipe
  std::ostringstream err;
  EXPECT_EQ(skytrack::runSkytrack(kIss, in, closed, err, environment), 1);
  EXPECT_EQ(err.str(), "skytrack: cannot write the records\n");
}

// Element set 28872 of the verification set: sub-orbital, decays about 50 minutes after its epoch
// (2005-11-29 00:28:58.939 UTC). The records run to the last second the model still gives.
TEST(SkytrackProgram, DecayEndsTheRecords) {
  const std::string path = testing::TempDir() + "skytrack_decaying.txt";
  std::ofstream(path) << "1 28872U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534\n"
                         "2 28872  96.4736 157.9986 0303955 244.0492 110.6523 16.46015938 10708\n";
  const RunResult r = runStepped({path, "--satellite", "28872", "--location", "0,0", "--format", "csv"},
                                 static_cast<double>(at("2005-11-29 00:30:00")));
  EXPECT_EQ(r.status, 1);
  const auto rows = csvRows(r.out);
  ASSERT_GT(rows.size(), 1000u);
  ASSERT_LT(rows.size(), 4000u);
  const search::Seconds failed = at(rows.back()[kTime].c_str()) + 1;
  EXPECT_EQ(r.err.rfind("skytrack: propagation failed at " + passes::formatTimeStamp(failed) + ": ", 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

// ---------------------------------------------------------------------------------------------
// A fake daemon: a loopback listener on its own thread that answers as rotctld and rigctld do, or
// fails in one chosen way, and keeps every command line it receives.

// Slow: serves, each answer 1.9 s after its command (inside a 2 s timeout).
enum class Behaviour { Serve, Refuse, Drop, Stall, Garbage, Negative, Slow };
constexpr auto kSlowAnswer = std::chrono::milliseconds(1900);

class FakeDaemon {
 public:
  // Port 0 lets the system pick a free port, which getsockname then reads back. The thread is
  // started last, in the body, because it uses members declared after thread_ that have to be
  // constructed first.
  explicit FakeDaemon(Behaviour behaviour) : behaviour_(behaviour) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Keeping the port bound stops another program from taking it. No thread is started, which the
    // destructor allows for.
    if (behaviour_ == Behaviour::Refuse) {  // the port is bound but nobody listens: refused
      return;
    }
    listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag comes first, so that join can return; the listener is closed after that, since the
  // thread may still be polling it.
  ~FakeDaemon() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  // Returns a copy made under the lock, so a test can read it while the server is still running.
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  int connections() const { return connections_; }

 private:
  // Waits in steps of 20 ms so that a stop is noticed soon. A closed connection also counts as
  // readable, and recv then reports it.
  bool waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_)
      if (poll(&p, 1, 20) > 0) return true;
    return false;
  }

  // Serves one client at a time; a new connection waits in the listen queue until the current one
  // has ended.
  void serve() {
    while (waitReadable(listener_)) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      ++connections_;
      talk(client);
      close(client);
    }
  }

  void talk(int client) {
    std::string buffer;
    while (waitReadable(client)) {
      char chunk[256];
      const ssize_t n = recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = buffer.find('\n')) != std::string::npos) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          commands_.push_back(line);
        }
        const std::string reply = answer(line);
        if (behaviour_ == Behaviour::Drop) return;
        if (behaviour_ == Behaviour::Slow) std::this_thread::sleep_for(kSlowAnswer);
        if (behaviour_ != Behaviour::Stall) send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
  }

  std::string answer(const std::string& line) {
    if (behaviour_ == Behaviour::Garbage) return "hello there\n";
    if (behaviour_ == Behaviour::Negative) return "RPRT -5\n";
    char text[128];
    // Takes the commanded angles over at once, as a rotator without travel time, so the next "p"
    // reports them. Before the first command it reports 0, 0.
    if (line.rfind("P ", 0) == 0 && std::sscanf(line.c_str(), "P %lf %lf", &az_, &el_) == 2)
      return "RPRT 0\n";
    if (line == "p") {
      std::snprintf(text, sizeof text, "%.6f\n%.6f\n", az_, el_);
      return text;
    }
    if (line.rfind("F ", 0) == 0 || line.rfind("I ", 0) == 0 || line == "S 1 VFOB") return "RPRT 0\n";
    return "RPRT -1\n";
  }

  Behaviour behaviour_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> commands_;
  double az_ = 0, el_ = 0;
};

std::string address(const FakeDaemon& d) {
  return "127.0.0.1:" + std::to_string(d.port());
}

// Each fault: one line on standard error naming the daemon and the reason, retries at a growing
// delay (1, 2, 4, ... 30 s: 8 attempts in 120 s, not 121), and records that go on unchanged.
TEST(SkytrackFaults, DaemonFaultsNeverStopTheRecords) {
  const double start = static_cast<double>(at("2023-11-18 19:36:00"));
  const std::vector<std::string> args = with(kIss, {"--duration", "120"});
  // The reference run without a daemon: a fault may not change any column ahead of the rotator's.
  const RunResult plain = runStepped(args, start);
  ASSERT_EQ(plain.status, 0);
  struct Case {
    Behaviour behaviour;
    const char* reason;
  };
  const Case cases[] = {
      {Behaviour::Refuse, ": Connection refused; retrying in "},
      {Behaviour::Drop, ": closed the connection; retrying in "},
      {Behaviour::Stall, ": no answer within 100 ms; retrying in "},
      {Behaviour::Garbage, ": answered garbage: \"hello there\" to \"P "},
      {Behaviour::Negative, ": answered \"RPRT -5\" to \"P "},
  };
  for (const Case& c : cases) {
    FakeDaemon daemon(c.behaviour);
    // The 100 is the answer time in milliseconds that the message for Stall names.
    const RunResult run = runStepped(with(args, {"--rotctld", address(daemon)}), start, 100);
    EXPECT_EQ(run.status, 0) << c.reason;
    const auto rows = csvRows(run.out), plainRows = csvRows(plain.out);
    ASSERT_EQ(rows.size(), plainRows.size()) << c.reason;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(std::vector<std::string>(rows[k].begin(), rows[k].begin() + kRotAz),
                std::vector<std::string>(plainRows[k].begin(), plainRows[k].begin() + kRotAz));
      // With no usable answer the rotator's position is unknown, and the field stays empty.
      EXPECT_TRUE(rows[k][kRotAz].empty());
    }
    std::istringstream lines(run.err);
    std::string line;
    std::vector<std::string> delays;
    while (std::getline(lines, line)) {
      EXPECT_EQ(line.rfind("skytrack: rotctld " + address(daemon) + ": ", 0), 0u) << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      delays.push_back(line.substr(line.rfind("retrying in ")));
    }
    // The attempts fall at 0, 1, 3, 7, 15, 31, 61 and 91 s. The next would come at 121 s, after
    // the end of the run, so there are eight lines.
    const std::vector<std::string> expected = {"retrying in 1 s",  "retrying in 2 s",  "retrying in 4 s",
                                               "retrying in 8 s",  "retrying in 16 s", "retrying in 30 s",
                                               "retrying in 30 s", "retrying in 30 s"};
    EXPECT_EQ(delays, expected) << run.err;
  }
}

// The reconnection delays are real time, whatever the speed of the tracking clock: 1, 2, 4, ...
// 30 real seconds. Over 20 s of the stepped clock a refusing rotator is tried at 0, 1, 3, 7 and 15
// s where each clock second is a real one (--speed 1); at every second where each is 1000 real
// seconds (--speed 0.001, every delay over by the next second: all 21 seconds); once where each is a
// millisecond (--speed 1000: 20 ms, within the first delay).
TEST(SkytrackFaults, ReconnectionDelaysAreRealTime) {
  const double start = static_cast<double>(at("2023-11-18 19:36:00"));
  const std::vector<std::string> args = with(kIss, {"--duration", "20"});
  struct Case {
    double realPerClock;
    std::vector<std::string> delays;
  };
  Case cases[] = {
      {1, {"1 s", "2 s", "4 s", "8 s", "16 s"}},
      {1000, {"1 s", "2 s", "4 s", "8 s", "16 s"}},  // and 30 s at each of the 16 seconds left (21 in all)
      {0.001, {"1 s"}},
  };
  cases[1].delays.insert(cases[1].delays.end(), 16, "30 s");
  for (const Case& c : cases) {
    FakeDaemon daemon(Behaviour::Refuse);
    const RunResult run = runStepped(with(args, {"--rotctld", address(daemon)}), start, 100, c.realPerClock);
    EXPECT_EQ(run.status, 0) << c.realPerClock;
    std::istringstream lines(run.err);
    std::string line;
    std::vector<std::string> delays;
    while (std::getline(lines, line)) delays.push_back(line.substr(line.rfind("retrying in ") + 12));
    EXPECT_EQ(delays, c.delays) << c.realPerClock << " real seconds a clock second:\n" << run.err;
  }
}

// The rotator through a whole pass: turned to the acquisition ahead of time, commanded only while
// the satellite is up (never more than the tolerance from the target without a new command),
// parked after the pass; the radio put on split once and retuned.
TEST(SkytrackFaults, WholePassCommands) {
  FakeDaemon rotator(Behaviour::Serve), radio(Behaviour::Serve);
  const double start = static_cast<double>(at("2023-11-18 19:30:00"));
  const RunResult run = runStepped(
      with(kIss, {"--duration", "1200", "--rotctld", address(rotator), "--rigctld", address(radio), "--park",
                  "180,45", "--downlink", "145.8", "--uplink", "437.8", "--tolerance", "1"}),
      start);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto rows = csvRows(run.out);
  const search::Seconds aos = at("2023-11-18 19:35:37"), los = at("2023-11-18 19:46:31");
  std::size_t changes = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    const search::Seconds t = at(r[kTime].c_str());
    const double rotAz = number(r[kRotAz]), rotEl = number(r[kRotEl]);
    if (k > 0 && r[kRotAz] + r[kRotEl] != rows[k - 1][kRotAz] + rows[k - 1][kRotEl]) ++changes;
    if (t < aos - 180) {
      EXPECT_EQ(rotAz, 0) << r[kTime];  // not moved yet
    } else if (t < aos) {
      EXPECT_EQ(r[kRotAz], "253.240") << r[kTime];  // at the acquisition (skypasses' azimuth)
    } else if (t <= los) {
      EXPECT_LE(std::fabs(rotAz - number(r[kAz])), 1.0005) << r[kTime];
      EXPECT_LE(std::fabs(rotEl - std::max(0.0, number(r[kEl]))), 1.0005) << r[kTime];
    } else {
      EXPECT_EQ(r[kRotAz] + "," + r[kRotEl], "180.000,45.000") << r[kTime];
    }
  }
  const std::vector<std::string> commands = rotator.commands();
  std::size_t moves = 0;
  for (const std::string& c : commands) moves += c.rfind("P ", 0) == 0;
  EXPECT_EQ(moves, changes);  // every move is seen in the records, and there is no other
  EXPECT_GT(moves, 100u);
  const std::vector<std::string> tuning = radio.commands();
  ASSERT_FALSE(tuning.empty());
  EXPECT_EQ(std::count(tuning.begin(), tuning.end(), "S 1 VFOB"), 1);
  EXPECT_EQ(tuning.front().rfind("F ", 0), 0u);  // pre-tuned to the acquisition frequency
}

TEST(SkytrackFaults, StopRequestParksTheRotator) {
  FakeDaemon rotator(Behaviour::Serve);
  station::SteppedClock clock(0);
  std::atomic<bool> stop{true};
  skytrack::Environment environment;
  environment.clock = &clock;
  environment.stop = &stop;
  std::istringstream in;
  std::ostringstream out, err;
  // The clock stands at 1970: the element set's age is no limit here.
  EXPECT_EQ(skytrack::runSkytrack(with(kIss, {"--rotctld", address(rotator), "--park", "10,80", "--max-age", "1000000"}),
                                  in, out, err, environment),
            0);
  EXPECT_EQ(rotator.commands(), std::vector<std::string>{"P 10.000 80.000"});
}

// A pass over 40 N 75 W from north-west to north-east (skypasses: acquisition 2023-11-18 01:00:28
// at 282.389, loss 01:10:06 at 47.266) through rotators with and without room past the stop.
TEST(SkytrackFaults, StopCrossingPassIsPlanned) {
  struct Case {
    const char* limits;
    const char* note;
    double lowestAz, highestAz, highestEl;
  };
  // Past the stop, 47.266 becomes 407.266. Over the back the ends are 282.389 - 180 = 102.389 and
  // 47.266 + 180 = 227.266, with the elevation starting at 180. In the last case the angles are
  // not compared, just the size of the turn.
  const Case cases[] = {
      {"-180:540:90", "", 282.389, 407.266, 15.179},
      {"0:360:180", "pass followed over the back (flip)", 102.389, 227.266, 180},
      {"0:360:90", "pass crosses the rotator's azimuth stop", 0, 360, 15.179},
  };
  for (const Case& c : cases) {
    FakeDaemon rotator(Behaviour::Serve);
    // The run starts at the acquisition, and its 600 s reach past the loss, 578 s later. The small
    // tolerance keeps the rotator close to the plan.
    const RunResult run = runStepped(
        {kCatalogue, "--satellite", "25544", "--location", "40,-75", "--format", "csv", "--duration", "600",
         "--tolerance", "0.1", "--rotator-limits", c.limits, "--rotctld", address(rotator)},
        static_cast<double>(at("2023-11-18 01:00:28")));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = csvRows(run.out);
    double low = 1e9, high = -1e9, top = -1e9, step = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      // Records below the horizon are left out, as the plan's note and angles apply while the
      // satellite is up.
      if (number(rows[k][kEl]) < 0) continue;
      EXPECT_EQ(rows[k][kNote].rfind(c.note, 0), 0u) << rows[k][kNote];
      const double az = number(rows[k][kRotAz]);
      low = std::min(low, az);
      high = std::max(high, az);
      top = std::max(top, number(rows[k][kRotEl]));
      if (k > 0) step = std::max(step, std::fabs(az - number(rows[k - 1][kRotAz])));
    }
    if (std::string(c.note).empty() || c.highestEl > 90) {
      // The margin is the tolerance of 0.1 degrees plus a little for rounding.
      EXPECT_NEAR(low, c.lowestAz, 0.11) << c.limits;
      EXPECT_NEAR(high, c.highestAz, 0.3) << c.limits;
      EXPECT_NEAR(top, c.highestEl == 180 ? 180 - 0.0 : c.highestEl, 0.11) << c.limits;
      EXPECT_LT(step, 2) << c.limits;  // continuous
    } else {
      EXPECT_GT(step, 300) << c.limits;  // the turn back through the whole range
    }
  }
}

// A rotator that answers each command 1.9 s after it, inside the 2 s timeout, at one real second a
// tick: every second still has its record, the daemon is reported slow once and driven at its pace
// (its commands arrive and its read-back reaches the records), and nothing counts as a fault.
TEST(SkytrackFaults, SlowDaemonNeverDelaysTheRecords) {
  FakeDaemon rotator(Behaviour::Slow);
  const search::Seconds start = at("2023-11-18 19:36:00");
  const RunResult run = runOwnClock(
      with(kIss, {"--start", "2023-11-18 19:36:00", "--duration", "10", "--rotctld", address(rotator)}), 2000);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 11u) << run.out;
  for (std::size_t k = 0; k < rows.size(); ++k)
    EXPECT_EQ(rows[k][kTime], passes::formatTimeStamp(start + static_cast<search::Seconds>(k)));
  EXPECT_FALSE(rows.back()[kRotAz].empty());
  EXPECT_EQ(run.err.rfind("skytrack: rotctld " + address(rotator) + ": slow: one second's commands took ", 0), 0u)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  const std::vector<std::string> commands = rotator.commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0].rfind("P ", 0), 0u);
  EXPECT_EQ(commands[1], "p");
}

// The station as another program drives it: nothing tracked (no record, the rotator left alone),
// a satellite tracked (records, the rotator on it and read back, the state seen from outside), then
// tracking stopped (the rotator parks, the state says so).
TEST(SkytrackStation, TrackTickReadAndStop) {
  FakeDaemon rotator(Behaviour::Serve);
  station::StationSetup setup;
  setup.latitude = 52.0;
  setup.longitude = 4.4;
  setup.park = station::RotatorAngles{180, 45};
  setup.rotctld = station::Endpoint{"127.0.0.1", rotator.port()};
  std::vector<std::string> faults;
  station::Station station(setup, [&](const std::string& line) { faults.push_back(line); });
  const search::Seconds start = at("2023-11-18 19:41:00");
  const auto tick = [&](search::Seconds t) { return station.tick(t, static_cast<double>(t), 0, HUGE_VAL); };

  EXPECT_FALSE(tick(start - 1).record);
  EXPECT_FALSE(station.state().tracking);
  EXPECT_EQ(rotator.commands(), std::vector<std::string>{"p"});  // asked where it is, not moved

  station.track(station::TrackTarget{iss(), "ISS (ZARYA)", 145.8, std::nullopt, std::nullopt, std::nullopt});
  for (search::Seconds t = start; t <= start + 8; ++t) {
    const station::Tick r = tick(t);
    ASSERT_TRUE(r.record) << r.failure;
    EXPECT_EQ(r.record->state.time, t);
    ASSERT_TRUE(r.record->rotator);
    EXPECT_NEAR(r.record->rotator->azimuth, r.record->state.azimuth, 0.5005);
    EXPECT_NEAR(r.record->rotator->elevation, r.record->state.elevation, 0.5005);
  }
  station::StationState s = station.state();
  EXPECT_TRUE(s.tracking);
  EXPECT_EQ(s.label, "ISS (ZARYA)");
  EXPECT_EQ(s.satnum, 25544);
  ASSERT_TRUE(s.record && s.rotatorCommanded && s.rotatorReadBack);
  EXPECT_EQ(s.record->state.time, start + 8);
  EXPECT_NEAR(s.record->state.elevation, 71.501, 1);  // 4 s after the culmination
  EXPECT_TRUE(s.record->downlinkHz && !s.record->uplinkHz);
  EXPECT_NEAR(s.rotatorReadBack->azimuth, s.rotatorCommanded->azimuth, 5e-4);
  EXPECT_TRUE(s.hasRotator && s.rotatorConnected && !s.hasRadio);

  station.stopTracking();
  EXPECT_FALSE(tick(start + 9).record);
  s = station.state();
  EXPECT_FALSE(s.tracking);
  EXPECT_FALSE(s.record);
  EXPECT_EQ(s.rotatorCommanded, (station::RotatorAngles{180, 45}));
  const std::vector<std::string> commands = rotator.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "P 180.000 45.000"), 1);
  EXPECT_TRUE(faults.empty() && s.faults.empty());
}

// A rotator behind an in-memory port that takes 1 s for each command: a tick waits for it only
// its budget, the read-back reaches the records once the port has answered, and the slowness is
// reported once.
class SluggishRotator : public station::DaemonPort {
 public:
  bool ready(double) override { return true; }
  bool fresh() override { return std::exchange(fresh_, false); }
  bool set(const std::string&, double) override {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return true;
  }
  std::optional<std::vector<double>> get(const std::string&, std::size_t, double) override {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return std::vector<double>{12.5, 34.5};
  }
  std::optional<std::vector<std::string>> query(const std::string&, std::size_t, double) override {
    return std::nullopt;  // a rotator is asked for numbers only
  }
  void close() override {}
  bool connected() const override { return true; }
  std::string name() const override { return "rotctld memory"; }

 private:
  bool fresh_ = true;
};

TEST(SkytrackStation, TickWaitsForTheHardwareOnlyItsBudget) {
  std::vector<std::string> faults;
  station::StationSetup setup;
  setup.latitude = 52.0;
  setup.longitude = 4.4;
  station::Station station(setup, std::make_unique<SluggishRotator>(), nullptr,
                            [&](const std::string& line) { faults.push_back(line); });
  station.track(station::TrackTarget{iss(), "ISS (ZARYA)", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  const search::Seconds start = at("2023-11-18 19:41:00");
  const station::Tick first = station.tick(start, static_cast<double>(start), 1, 0.01);
  ASSERT_TRUE(first.record);
  EXPECT_FALSE(first.record->rotator);  // the port is still busy with the command
  std::optional<station::RotatorAngles> seen;
  for (search::Seconds t = start + 1; t <= start + 30 && !seen; ++t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = station.tick(t, static_cast<double>(t), 1, 0.01).record->rotator;
  }
  EXPECT_EQ(seen, (station::RotatorAngles{12.5, 34.5}));
  station.close();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].rfind("rotctld memory: slow: one second's commands took ", 0), 0u) << faults[0];
}

// The records carry the pass search's own values, bit for bit: look angles and range rate of its
// evaluator (a sink that keeps the records themselves).
class KeptRecords : public station::RecordSink {
 public:
  void write(const station::Record& record) override { records.push_back(record); }
  bool good() const override { return true; }
  std::vector<station::Record> records;
};

TEST(SkytrackRecords, CarryTheSearchsOwnValues) {
  const search::Seconds start = at("2023-11-18 19:30:00");
  KeptRecords kept;
  station::SteppedClock clock(static_cast<double>(start));
  skytrack::Environment environment;
  environment.clock = &clock;
  environment.sink = &kept;
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(skytrack::runSkytrack(with(kIss, {"--duration", "1200"}), in, out, err, environment), 0) << err.str();
  EXPECT_TRUE(out.str().empty());
  ASSERT_EQ(kept.records.size(), 1201u);
  satellite::Satellite sat = iss();
  const satellite::Observer observer = satellite::MakeObserver(52.0 * kPi / 180, 4.4 * kPi / 180, 0);
  search::SecondEvaluator evaluator(sat, observer, {start, 1201});
  for (std::size_t k = 0; k < kept.records.size(); ++k) {
    const station::SkyState& s = kept.records[k].state;
    const search::SecondEvaluator::Evaluation e = evaluator.at(static_cast<std::int64_t>(k));
    ASSERT_EQ(s.time, start + static_cast<search::Seconds>(k));
    EXPECT_EQ(s.look.Az, e.look.Az);
    EXPECT_EQ(s.look.El, e.look.El);
    EXPECT_EQ(s.look.Rg, e.look.Rg);
    EXPECT_EQ(s.rangeRate, evaluator.rangeRate(e));
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// --horizon: the ISS's evening pass over 52.0 N 4.4 E (acquisition 19:35:37 at azimuth 253.2
// above a flat horizon) behind a wall of 20 degrees to the west. "Up" is above the wall;
// next_aos and next_max_el are the search's with the horizon; the rotator waits where the
// satellite clears the wall and is never sent below it; a fault of the file is one line, status 2.
TEST(SkytrackHorizon, UpAboveTheWallAndTheRotatorWaitsWhereItClears) {
  const fs::path folder = fs::temp_directory_path() / ("skytrack-horizon-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string wall = (folder / "wall.txt").string();
  std::ofstream(wall) << "# a wall to the west\n0 0\n230 0\n235 20\n275 20\n280 0\n";
  FakeDaemon rotator(Behaviour::Serve);
  const search::Seconds start = at("2023-11-18 19:30:00");
  const RunResult run = runStepped(
      with(kIss, {"--duration", "1200", "--horizon", wall, "--rotctld", address(rotator), "--tolerance", "1"}),
      static_cast<double>(start));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 1201u);
  // The search's pass with the same horizon.
  const satellite::Satellite sat = iss();
  const satellite::Observer observer = satellite::MakeObserver(52.0 * kPi / 180, 4.4 * kPi / 180, 0);
  search::SearchSettings settings;
  settings.minElevation = 0;
  settings.horizon = std::make_shared<const search::Horizon>(search::readHorizonFile(wall).value);
  satellite::Satellite working = sat;
  const search::SatelliteResult found = search::findPasses(working, observer, {start, 1201}, settings);
  ASSERT_EQ(found.passes.size(), 1u);
  const passes::PassEvents& e = found.passes[0].events;
  EXPECT_GT(e.acquisition.time, at("2023-11-18 19:35:37") + 30);  // later than over a flat horizon
  EXPECT_GE(e.acquisition.elevation, 20);
  for (const auto& r : rows) {
    const search::Seconds t = at(r[kTime].c_str());
    const double az = number(r[kAz]), el = number(r[kEl]);
    const bool up = t >= e.acquisition.time && t <= e.loss.time;
    EXPECT_EQ(up, el >= std::max(0.0, settings.horizon->elevationAt(az)) - 0.0005) << r[kTime];
    if (t < e.acquisition.time) {
      EXPECT_EQ(r[kNextAos], passes::formatTimeStamp(e.acquisition.time)) << r[kTime];
      EXPECT_EQ(r[kNextMaxEl], passes::formatAngle(e.culmination.elevation)) << r[kTime];
    }
    if (t < e.acquisition.time - 180) {
      EXPECT_EQ(number(r[kRotAz]), 0) << r[kTime];  // not moved yet
    } else if (t < e.acquisition.time) {
      // Where the satellite will clear the wall, not where it rises above the plane.
      EXPECT_EQ(r[kRotAz], passes::formatAngle(e.acquisition.azimuth)) << r[kTime];
      EXPECT_EQ(r[kRotEl], passes::formatAngle(e.acquisition.elevation)) << r[kTime];
    } else if (up) {
      EXPECT_TRUE(r[kNextAos].empty()) << r[kTime];
      EXPECT_GE(number(r[kRotEl]), std::max(0.0, settings.horizon->elevationAt(number(r[kRotAz]))) - 1.0005)
          << r[kTime];
    }
  }
  // A fault of the file: its line, status 2, no record.
  std::ofstream(wall) << "0 5\n90 5\n130 2\n120 3\n";
  const RunResult bad = runStepped(with(kIss, {"--duration", "10", "--horizon", wall}), static_cast<double>(start));
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "skytrack: " + wall + ":4: azimuth 120 is not above the one before (130)\n");
  fs::remove_all(folder);
}

}  // namespace
