// satverify: checks the satellite library against the published verification set of the revised
// SGP4/SDP4 model (AIAA 2006-6753): element sets with their test windows, and reference positions
// and velocities at every listed time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "satellite/satellite.hpp"

namespace satverify {

// One element set of the verification element file, with its test window (minutes since epoch).
struct TestCase {
  std::string line1;
  std::string line2;
  double start = 0;
  double stop = 0;
  double step = 0;
};

// One reference line: minutes since epoch, position (km), velocity (km/s).
struct ReferenceRow {
  double tsince = 0;
  satellite::Vector3 r;
  satellite::Vector3 v;
};

// The reference results of one element set, headed by its satellite number.
struct ReferenceSet {
  std::int64_t satnum = 0;
  std::vector<ReferenceRow> rows;
};

using satellite::Result;

// Reads the element file's text: "#" comment lines, CR LF or LF line ends, element line 1 then
// element line 2 followed after column 69 by start, stop and step.
Result<std::vector<TestCase>> parseElementFile(std::string_view text);

// Reads the reference file's text: a header "<satnum> xx" per element set, then one line per time
// with at least seven numbers (time, x y z, xdot ydot zdot); later columns are ignored.
Result<std::vector<ReferenceSet>> parseReferenceFile(std::string_view text);

// The times at which the published test program propagates an element set: 0, then the window
// from start to stop by step (accumulated the same way), stop itself included.
std::vector<double> windowTimes(const TestCase& tc);

struct Tolerance {
  double positionKm = 1e-8;  // the reference's printed precision
  double velocityKms = 1e-9;
};

enum class Verdict { Pass, Fail, KnownDeparture };

// The comparison of one element set.
struct SetReport {
  std::int64_t satnum = 0;
  bool deepSpace = false;
  std::size_t compared = 0;                   // reference times compared
  double maxPositionKm = 0;                   // largest |r - r_ref|
  double maxVelocityKms = 0;                  // largest |v - v_ref|
  double worstTime = 0;                       // time of the largest position difference
  std::vector<std::int64_t> codesAtCompared;  // distinct codes recorded at compared times
  // Where the reference stops before the window ends: the next time of the window and the code
  // the library records there (0 when it records none).
  bool stoppedEarly = false;
  double nextTime = 0;
  std::int64_t nextCode = 0;
  std::vector<std::int64_t> codesAfterStop;  // distinct codes over the rest of the window, in order
  Verdict verdict = Verdict::Pass;
  std::string note;  // reason of a failure or of a known departure
};

// Propagates every element set at the reference times and compares. Element sets and reference
// sets are paired in file order; a pairing whose satellite numbers differ is an error.
Result<std::vector<SetReport>> verify(const std::vector<TestCase>& cases,
                                      const std::vector<ReferenceSet>& references, const Tolerance& tol);

// The report: tolerance line, one row per element set, a summary line.
std::string formatReport(const std::vector<SetReport>& reports, const Tolerance& tol);

// True when no element set failed (known departures do not fail the run).
bool allPassed(const std::vector<SetReport>& reports);

// Command line: ELEMENTS EXPECTED [--pos-tol KM] [--vel-tol KMS], or --help, or --version.
struct Options {
  std::string elementsPath;
  std::string expectedPath;
  Tolerance tol;
  bool help = false;     // --help: print the usage and stop
  bool version = false;  // --version: print "satverify <version>" and stop
};
Result<Options> parseArguments(const std::vector<std::string>& args);

// The whole program: returns the exit status (0 all within tolerance, or --help or --version done;
// 1 a set failed; 2 a usage or input error) and writes the report to `out` and errors to `err`.
int run(const std::vector<std::string>& args, std::string& out, std::string& err);

// Writes run's texts to `outFile` and `errFile` and returns the program's exit status: run's, or 1
// with "satverify: cannot write the output" on `errFile` when `out` could not be written (a full
// disk, a closed pipe) after a run that had succeeded, --help and --version included.
int finish(int status, const std::string& out, const std::string& err, std::FILE* outFile,
           std::FILE* errFile);

}  // namespace satverify
