// Running skytrack in the test process on a stepped clock, and reading its CSV records back.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "skytrack/skytrack.hpp"

namespace skytrack_test {

inline const std::string kCatalogue =
    std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/active-2023-11.txt";

// The ISS's element set of the bundled catalogue, initialised with the "wgs72" constants.
inline satellite::Satellite iss() {
  satellite::Satellite sat;
  std::ifstream file(kCatalogue);
  catalogue::readCatalogue(file, [&](catalogue::CatalogueItem&& item) {
    if (item.error.empty() && item.satnum == 25544) sat = catalogue::makeSatellite(item, "wgs72").value;
  });
  return sat;
}

struct RunResult {
  int status = 0;
  std::string out;
  std::string err;
};

// skytrack with `args` on a clock stepping from `start` (UTC seconds), daemon replies bounded by
// `timeoutMs`.
// `realPerClock`: the real seconds of each second of the stepped clock, for the daemons'
// reconnection delays (1: a run at --speed 1; 1000: at --speed 0.001).
inline RunResult runStepped(const std::vector<std::string>& args, double start, int timeoutMs = 2000,
                            double realPerClock = 1) {
  station::SteppedClock clock(start);
  skytrack::Environment environment;
  environment.clock = &clock;
  environment.realSeconds = [&clock, start, realPerClock] { return (clock.now() - start) * realPerClock; };
  environment.daemonTimeoutMs = timeoutMs;
  environment.locationFile = "/nonexistent/location.txt";
  std::istringstream in;
  std::ostringstream out, err;
  RunResult r;
  r.status = skytrack::runSkytrack(args, in, out, err, environment);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// skytrack with `args` on the clock the program picks itself (the system's, or the simulated one
// of --start and --speed): real time passes.
inline RunResult runOwnClock(const std::vector<std::string>& args, int timeoutMs = 2000) {
  skytrack::Environment environment;
  environment.daemonTimeoutMs = timeoutMs;
  environment.locationFile = "/nonexistent/location.txt";
  std::istringstream in;
  std::ostringstream out, err;
  RunResult r;
  r.status = skytrack::runSkytrack(args, in, out, err, environment);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The CSV records as fields (the header row left out; no field holds a comma in these runs).
inline std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// Columns of the CSV records.
enum Column {
  kTime,
  kAz,
  kEl,
  kRange,
  kRate,
  kLat,
  kLon,
  kAlt,
  kLight,
  kDown,
  kUp,
  kRotAz,
  kRotEl,
  kNextAos,
  kNextMaxEl,
  kNote,
  kMag
};

}  // namespace skytrack_test
