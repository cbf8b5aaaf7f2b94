// satverify: the satellite library against the published verification set.
#include "satverify/verify.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/commandline.hpp"
#include "common/version.hpp"

namespace satverify {

namespace {

using satellite::Satellite;
using satellite::Vector3;

// The verification set was computed with the WGS-72 constants.
const satellite::Gravity kGravity = "wgs72";

// Element sets whose reference values this library does not reproduce, each with the measured
// reason. Nothing joins this list without one.
struct KnownDeparture {
  std::int64_t satnum;
  // Becomes the report's note when the set is accepted as a known departure, so it is worded to
  // follow "known departure: " in the output.
  const char* reason;
};
// An entry here outweighs the tolerance and error-code checks of compareSet for its satellite
// number. It does not excuse a set that cannot be built or whose reference times do not follow the
// window, since compareSet returns a failure for those before it consults this list.
constexpr KnownDeparture kKnownDepartures[] = {
    {23599,
     "the reference ran operation mode \"a\", whose low-inclination (Lyddane) node handling differs from "
     "the fixed \"i\" (0.92 km at 420 min, 0.96 km at most; in mode \"a\" within 8e-9 km)"},
    {33334,
     "the single reference line is a stale copy of the element set before it; the library records "
     "code 4 at minute 0"},
};

constexpr std::size_t kElementColumns = 69;  // the test window follows column 69 of line 2
// Printed reference times carry 8 decimals; a window time matches a listed time within rounding.
constexpr double kTimeMatch = 5.1e-9;

constexpr const char* kUsage = "usage: satverify ELEMENTS EXPECTED [--pos-tol KM] [--vel-tol KMS]";
// --help: the usage, then what the program does, its options and its exit statuses.
constexpr const char* kHelp =
    "usage: satverify ELEMENTS EXPECTED [--pos-tol KM] [--vel-tol KMS]\n"
    "       satverify --help | --version\n"
    "Checks the propagation library against the verification set published with the revised SGP4/SDP4\n"
    "model: each element set of ELEMENTS (the verification element file) is built with the WGS-72\n"
    "constants at its exact epoch and propagated at every time EXPECTED (the published reference\n"
    "results) lists; one row per set gives the times compared, the largest position and velocity\n"
    "differences and the error codes met, then a summary line.\n"
    "  --pos-tol KM   position tolerance, km, more than 0 (default 1e-8)\n"
    "  --vel-tol KMS  velocity tolerance, km/s, more than 0 (default 1e-9)\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "Exit status: 0 when every set is within tolerance (the known departures aside), and after --help\n"
    "or --version; 1 when a set is not, or the output cannot be written; 2 on a usage or input error.\n";
// parseArguments uses these two constants both to declare the options to the command-line splitter
// and to look their values up again, so the spelling lives in one place.
constexpr const char* kPosTolOption = "--pos-tol";
constexpr const char* kVelTolOption = "--vel-tol";
constexpr const char* kProgramName = "satverify";
constexpr const char* kCannotRead = "cannot read ";
// Second field of a reference header line: "5 xx" opens the results of satellite 5.
constexpr const char* kReferenceHeaderTag = "xx";

// The views point into the caller's text, which must outlive them. Empty lines in the middle are
// kept, so index i is always line i + 1 of the file and error messages can rely on it. A final
// newline adds no extra line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Runs of blanks and tabs count as one separator, and leading or trailing ones produce no empty
// field. The fields are views into the same text as the line.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  constexpr std::string_view kWhite = " \t";
  std::size_t at = line.find_first_not_of(kWhite);
  while (at != std::string_view::npos) {
    std::size_t end = line.find_first_of(kWhite, at);
    fields.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    // When the last field reaches the end of the line, end is npos; searching from there finds
    // nothing and so ends the loop.
    at = line.find_first_not_of(kWhite, end);
  }
  return fields;
}

// True for an empty line as well, which is what lets parseElementFile call front() right after
// this test. A carriage return is already gone by then, removed by splitLines.
bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Expects the line number counted from 1, so callers add 1 to their index, or 2 when they mean the
// line after it.
std::string lineError(const char* file, std::size_t lineNumber, std::string_view what) {
  return std::string(file) + " line " + std::to_string(lineNumber) + ": " + std::string(what);
}

using satellite::failure;

double distance(const Vector3& a, const Vector3& b) {
  double dx = a.X - b.X;
  double dy = a.Y - b.Y;
  double dz = a.Z - b.Z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Returns a pointer into the static table, valid for the whole run, or null for a satellite that
// has no entry.
const KnownDeparture* knownDeparture(std::int64_t satnum) {
  for (const auto& k : kKnownDepartures) {
    if (k.satnum == satnum) return &k;
  }
  return nullptr;
}

// Code 0 means no error and is dropped. The others stay in the order they were first met, so 0, 4,
// 4, 1 leaves 4, 1.
void addDistinct(std::vector<std::int64_t>& codes, std::int64_t code) {
  if (code != 0 && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

// An empty list gives "-" so that the codes column of the report is never blank.
std::string joinCodes(const std::vector<std::int64_t>& codes) {
  if (codes.empty()) return "-";
  std::string out;
  for (std::int64_t c : codes) {
    if (!out.empty()) out += ',';
    out += std::to_string(c);
  }
  return out;
}

// The pattern must consume exactly one double. Text beyond 63 characters would be cut off, which
// is ample for the short patterns used here.
std::string format(const char* pattern, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

// Replays one set against its reference in two phases: the listed times are compared row by row,
// then the window times the reference leaves out are propagated only for their error codes. No
// branch assigns a passing verdict; a set that triggers none of the failures keeps the one
// SetReport starts with.
SetReport compareSet(const TestCase& tc, const ReferenceSet& ref, const Tolerance& tol) {
  SetReport rep;
  rep.satnum = ref.satnum;
  auto built = satellite::tryTLEToSatExactEpoch(tc.line1, tc.line2, kGravity);
  if (!built.ok()) {
    rep.verdict = Verdict::Fail;
    rep.note = built.error;
    return rep;
  }
  // One satellite object serves all the calls below. Its Error field describes the latest sgp4
  // call, so it has to be read before the next one.
  Satellite sat = built.value;
  rep.deepSpace = sat.method == "d";

  std::vector<double> times = windowTimes(tc);
  for (const ReferenceRow& row : ref.rows) {
    // rep.compared is both the number of rows done and the index of the window time due next. The
    // reference rows must therefore be an unbroken leading run of the window: with window times 0,
    // 120, 240 a reference listing 0 and then 240 fails at its second row. The size test comes
    // first because it guards the index.
    if (rep.compared >= times.size() || std::fabs(times[rep.compared] - row.tsince) > kTimeMatch) {
      rep.verdict = Verdict::Fail;
      rep.note = "reference time " + format("%.8f", row.tsince) + " is not the window's next time";
      return rep;
    }
    // The window time itself, accumulated as the reference program did, not its printed rounding.
    satellite::PosVel pv = satellite::sgp4(sat, times[rep.compared]);
    addDistinct(rep.codesAtCompared, sat.Error);
    double dr = distance(pv.position, row.r);
    double dv = distance(pv.velocity, row.v);
    // A NaN difference counts as the largest.
    if (!(dr <= rep.maxPositionKm)) {
      rep.maxPositionKm = dr;
      rep.worstTime = row.tsince;
    }
    if (!(dv <= rep.maxVelocityKms)) rep.maxVelocityKms = dv;
    ++rep.compared;
  }

  // The reference ended before the window did. The remaining times are still propagated, to learn
  // whether the library reports an error where the reference stopped and which codes follow.
  if (rep.compared < times.size()) {
    rep.stoppedEarly = true;
    rep.nextTime = times[rep.compared];
    for (std::size_t i = rep.compared; i < times.size(); ++i) {
      satellite::sgp4(sat, times[i]);
      // Only the code at the first unlisted time decides the verdict below; later codes are
      // collected for the report.
      if (i == rep.compared) rep.nextCode = sat.Error;
      addDistinct(rep.codesAfterStop, sat.Error);
    }
  }

  // The first matching case wins and supplies the only note, so the order is a priority: known
  // departure, tolerance, error code at a listed time, unexplained stop. A set that is both out of
  // tolerance and has an error code is reported for the tolerance.
  if (const KnownDeparture* k = knownDeparture(rep.satnum)) {
    rep.verdict = Verdict::KnownDeparture;
    rep.note = k->reason;
  } else if (!(rep.maxPositionKm <= tol.positionKm) || !(rep.maxVelocityKms <= tol.velocityKms)) {
    rep.verdict = Verdict::Fail;
    // worstTime follows the position maximum, so a set that fails on velocity alone still shows
    // the time of its largest position difference.
    rep.note = "outside tolerance (largest position difference at " + format("%.8f", rep.worstTime) + " min)";
  } else if (!rep.codesAtCompared.empty()) {
    rep.verdict = Verdict::Fail;
    rep.note = "error code at a time the reference lists as good";
  } else if (rep.stoppedEarly && rep.nextCode == 0) {
    rep.verdict = Verdict::Fail;
    rep.note = "the reference stops but the library records no error code there";
  }
  return rep;
}

}  // namespace

Result<std::vector<TestCase>> parseElementFile(std::string_view text) {
  constexpr const char* kFile = "elements";
  std::vector<TestCase> cases;
  std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (isBlank(line) || line.front() == '#') continue;
    if (line.front() != '1')
      return failure<std::vector<TestCase>>(lineError(kFile, i + 1, "expected element line 1"));
    if (i + 1 >= lines.size() || lines[i + 1].empty() || lines[i + 1].front() != '2') {
      return failure<std::vector<TestCase>>(lineError(kFile, i + 2, "expected element line 2"));
    }
    std::string_view line2 = lines[i + 1];
    TestCase tc;
    tc.line1 = std::string(line);
    // Only the element columns go to the satellite library; the window is kept away from its
    // parser. A shorter line is taken whole.
    tc.line2 = std::string(line2.substr(0, kElementColumns));
    // substr throws when its start lies past the end, so a line shorter than 69 columns is given
    // an empty window instead and is then refused by the field count.
    std::vector<std::string_view> window =
        splitFields(line2.size() > kElementColumns ? line2.substr(kElementColumns) : std::string_view{});
    if (window.size() != 3) {
      return failure<std::vector<TestCase>>(
          lineError(kFile, i + 2, "expected start, stop and step after column 69"));
    }
    // The order of the pointers is the order of the fields in the file: start, stop, step.
    double* targets[] = {&tc.start, &tc.stop, &tc.step};
    for (int k = 0; k < 3; ++k) {
      auto v = satellite::tryParseFloat(window[k]);
      if (!v.ok()) return failure<std::vector<TestCase>>(lineError(kFile, i + 2, v.error));
      *targets[k] = v.value;
    }
    // A zero or negative step could keep windowTimes from ever reaching the stop time. Negating
    // the comparison also refuses a NaN step.
    if (!(tc.step > 0) || !std::isfinite(tc.start) || !std::isfinite(tc.stop)) {
      return failure<std::vector<TestCase>>(lineError(kFile, i + 2, "the step must be positive"));
    }
    cases.push_back(std::move(tc));
    ++i;
  }
  return Result<std::vector<TestCase>>{std::move(cases), {}};
}

// A header opens a new set and the rows after it go to the most recent one, so order in the file
// is what ties values to a satellite. A header with no rows is kept as a set without rows.
Result<std::vector<ReferenceSet>> parseReferenceFile(std::string_view text) {
  constexpr const char* kFile = "expected";
  std::vector<ReferenceSet> sets;
  std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string_view> fields = splitFields(lines[i]);
    if (fields.empty()) continue;
    if (fields.size() == 2 && fields[1] == kReferenceHeaderTag) {
      auto n = satellite::tryParseInt(fields[0]);
      if (!n.ok()) return failure<std::vector<ReferenceSet>>(lineError(kFile, i + 1, n.error));
      sets.push_back(ReferenceSet{n.value, {}});
      continue;
    }
    if (sets.empty()) {
      return failure<std::vector<ReferenceSet>>(lineError(kFile, i + 1, "values before the first header"));
    }
    // Seven is a minimum: further columns on a row are accepted and not read.
    if (fields.size() < 7) {
      return failure<std::vector<ReferenceSet>>(
          lineError(kFile, i + 1, "expected time, position and velocity"));
    }
    double v[7];
    for (int k = 0; k < 7; ++k) {
      auto x = satellite::tryParseFloat(fields[k]);
      if (!x.ok()) return failure<std::vector<ReferenceSet>>(lineError(kFile, i + 1, x.error));
      v[k] = x.value;
    }
    sets.back().rows.push_back(ReferenceRow{v[0], {v[1], v[2], v[3]}, {v[4], v[5], v[6]}});
  }
  return Result<std::vector<ReferenceSet>>{std::move(sets), {}};
}

// Minute 0 always comes first, whatever the window. Start 0, stop 300, step 120 gives 0, 120, 240,
// 300: the last step is shortened to land on the stop time, which also ends the loop.
std::vector<double> windowTimes(const TestCase& tc) {
  std::vector<double> times{0.0};
  double tsince = tc.start;
  // A window that does not begin at 0 is backed up one step, so that the loop's first addition
  // yields the start itself: start 120, stop 360, step 120 gives 0, 120, 240, 360. A start of 0 is
  // not backed up, because minute 0 is already in the list.
  if (std::fabs(tsince) > 1e-8) tsince = tsince - tc.step;
  while (tsince < tc.stop) {
    tsince = tsince + tc.step;
    if (tsince > tc.stop) tsince = tc.stop;
    times.push_back(tsince);
  }
  return times;
}

// Cases and references are paired by position, with the satellite number as a check. A mismatch or
// an unreadable element set means the inputs do not belong together, so it ends the whole run as
// an error, whereas a numerical disagreement only marks its own row as failed.
Result<std::vector<SetReport>> verify(const std::vector<TestCase>& cases,
                                      const std::vector<ReferenceSet>& references, const Tolerance& tol) {
  // Must hold before the loop, which uses one index for both lists.
  if (cases.size() != references.size()) {
    return failure<std::vector<SetReport>>("the element file has " + std::to_string(cases.size()) +
                                           " element sets, the reference file " +
                                           std::to_string(references.size()));
  }
  std::vector<SetReport> reports;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto fields = satellite::tryParseElements(cases[i].line1, cases[i].line2);
    if (!fields.ok())
      return failure<std::vector<SetReport>>("element set " + std::to_string(i + 1) + ": " + fields.error);
    if (fields.value.satnum != references[i].satnum) {
      return failure<std::vector<SetReport>>("element set " + std::to_string(i + 1) + " is satellite " +
                                             std::to_string(fields.value.satnum) + ", its reference " +
                                             std::to_string(references[i].satnum));
    }
    reports.push_back(compareSet(cases[i], references[i], tol));
  }
  return Result<std::vector<SetReport>>{std::move(reports), {}};
}

// Known departures count as passed, and an empty list passes too.
bool allPassed(const std::vector<SetReport>& reports) {
  return std::none_of(reports.begin(), reports.end(),
                      [](const SetReport& r) { return r.verdict == Verdict::Fail; });
}

std::string formatReport(const std::vector<SetReport>& reports, const Tolerance& tol) {
  std::string out = "tolerance: position " + format("%g", tol.positionKm) + " km, velocity " +
                    format("%g", tol.velocityKms) + " km/s (gravity model " + kGravity + ", exact epoch)\n";
  char buf[256];
  // The widths here repeat those of the row format below; change both together or the columns
  // drift apart.
  std::snprintf(buf, sizeof buf, "%7s  %-10s  %5s  %13s  %15s  %-5s  %s\n", "satnum", "model", "times",
                "max |dr| km", "max |dv| km/s", "codes", "result");
  out += buf;
  std::size_t passed = 0, failed = 0, departures = 0;
  for (const SetReport& r : reports) {
    std::string result;
    switch (r.verdict) {
      case Verdict::Pass:
        result = "ok";
        ++passed;
        break;
      case Verdict::Fail:
        result = "FAIL: " + r.note;
        ++failed;
        break;
      case Verdict::KnownDeparture:
        result = "known departure: " + r.note;
        ++departures;
        break;
    }
    // Added whatever the verdict, so a passing set also shows where its reference ended and what
    // the library reported there.
    if (r.stoppedEarly) {
      result += "; reference stops, library at " + format("%.8f", r.nextTime) + " min: code " +
                std::to_string(r.nextCode) + ", codes to the window's end " + joinCodes(r.codesAfterStop);
    }
    std::snprintf(buf, sizeof buf, "%7lld  %-10s  %5zu  %13.3e  %15.3e  %-5s  ",
                  static_cast<long long>(r.satnum), r.deepSpace ? "deep-space" : "near-Earth", r.compared,
                  r.maxPositionKm, r.maxVelocityKms, joinCodes(r.codesAtCompared).c_str());
    out += buf;
    // Appended as a string rather than through buf, whose fixed size could cut a long note short.
    out += result;
    out += '\n';
  }
  out += std::to_string(reports.size()) + " element sets: " + std::to_string(passed) + " within tolerance, " +
         std::to_string(departures) + " known departures, " + std::to_string(failed) + " failed\n";
  return out;
}

Result<Options> parseArguments(const std::vector<std::string>& args) {
  // The tools' one command-line form: --x=v or --x v, -- ending the options, --help and --version.
  const auto line = commandline::splitCommandLine(args, {kPosTolOption, kVelTolOption}, {});
  if (!line.ok()) return failure<Options>(line.error + "\n" + kUsage);
  Options opt;
  opt.help = line.value.help;
  opt.version = line.value.version;
  // Returns before the file names are counted, so --help and --version work without them.
  if (opt.help || opt.version) return Result<Options>{std::move(opt), {}};
  // The loop variable holds the very pointers of the two constants, so comparing it with
  // kPosTolOption below tells the options apart without comparing text. An option that was not
  // given leaves its default tolerance untouched.
  for (const char* option : {kPosTolOption, kVelTolOption}) {
    const auto given = line.value.values.find(option);
    if (given == line.value.values.end()) continue;
    auto v = satellite::tryParseFloat(given->second);
    if (!v.ok())
      return failure<Options>(std::string(kProgramName) + ": " + option + ": not a decimal number: \"" +
                              given->second + "\"\n" + kUsage);
    // Refuses zero, negative numbers, NaN and infinity; an infinite tolerance would let every
    // finite difference pass.
    if (!(v.value > 0) || !std::isfinite(v.value))
      return failure<Options>(std::string(option) + " must be a positive number\n" + kUsage);
    (option == kPosTolOption ? opt.tol.positionKm : opt.tol.velocityKms) = v.value;
  }
  const std::vector<std::string>& positional = line.value.positional;
  if (positional.size() != 2) return failure<Options>(kUsage);
  opt.elementsPath = positional[0];
  opt.expectedPath = positional[1];
  return Result<Options>{std::move(opt), {}};
}

namespace {

// Binary mode hands over the bytes unchanged on every platform; splitLines deals with the carriage
// returns. An empty file is not an error here.
Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure<std::string>(kCannotRead + path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return failure<std::string>(kCannotRead + path);
  return Result<std::string>{std::move(text), {}};
}

}  // namespace

// Prints nothing itself: it fills either out or err and returns the status, leaving the writing to
// finish. Each stage runs only if the one before succeeded, and a failure in any of them gives
// status 2.
int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
  constexpr int kUsageOrInputError = 2;
  auto opt = parseArguments(args);
  if (!opt.ok()) {
    err = opt.error + '\n';
    return kUsageOrInputError;
  }
  if (opt.value.help) {
    out = kHelp;
    return 0;
  }
  if (opt.value.version) {
    out = std::string(kProgramName) + ' ' + std::string(common::kVersion) + '\n';
    return 0;
  }
  auto elementsText = readFile(opt.value.elementsPath);
  auto expectedText = readFile(opt.value.expectedPath);
  // Both files have been read by now; if neither could be, only the element file's error is
  // reported. Looping over pointers avoids copying the texts.
  for (const auto* r : {&elementsText, &expectedText}) {
    if (!r->ok()) {
      err = r->error + '\n';
      return kUsageOrInputError;
    }
  }
  auto cases = parseElementFile(elementsText.value);
  if (!cases.ok()) {
    err = cases.error + '\n';
    return kUsageOrInputError;
  }
  auto references = parseReferenceFile(expectedText.value);
  if (!references.ok()) {
    err = references.error + '\n';
    return kUsageOrInputError;
  }
  auto reports = verify(cases.value, references.value, opt.value.tol);
  if (!reports.ok()) {
    err = reports.error + '\n';
    return kUsageOrInputError;
  }
  out = formatReport(reports.value, opt.value.tol);
  // The report is already in out at this point, so a failed comparison still prints its full
  // table.
  return allPassed(reports.value) ? 0 : 1;
}

int finish(int status, const std::string& out, const std::string& err, std::FILE* outFile,
           std::FILE* errFile) {
  constexpr std::string_view kCannotWrite = ": cannot write the output\n";
  // Output may sit in the stream's buffer after a successful fputs, so an error such as a full
  // disk can surface only at the flush.
  const bool written = std::fputs(out.c_str(), outFile) >= 0 && std::fflush(outFile) == 0 && !std::ferror(outFile);
  std::fputs(err.c_str(), errFile);
  // A status that is already nonzero is kept, so a usage error stays 2 even if writing fails as
  // well; only a 0 is turned into 1.
  if (written || status != 0) return status;
  std::fputs((std::string(kProgramName) + std::string(kCannotWrite)).c_str(), errFile);
  std::fflush(errFile);
  return 1;
}

}  // namespace satverify
