// skypasses run as a user runs it: the built binary, each case in a scratch directory of its own,
// fed damaged catalogues, awkward files, bad options and failing devices. Each case checks the exit
// status, the messages on standard error (whole text, with markers) and what became of the output:
// nothing, the run on the undamaged catalogue byte for byte, or a text that must appear in it.
//
// Every run also keeps these promises whatever the input: it ends by itself (no signal), every
// message is a line of printable bytes of bounded length (no byte of the input's damage reaches the
// terminal), and a line of tens of megabytes is not held in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/process.hpp"

namespace {

namespace fs = std::filesystem;

// Hangs end the child: an alarm survives exec and kills it after this many seconds.
constexpr unsigned kRunTimeLimitSeconds = 300;
// Longest message line: a name is cut to 40 bytes, a quoted field to a column's width.
constexpr std::size_t kMaxMessageLine = 300;

struct RunResult {
  bool exited = false;  // false: ended by a signal (a crash, or the time limit)
  int status = -1;
  std::string out;
  std::string err;
  long maxRssKb = 0;  // peak resident memory of the run
};

using e2e::readFile;

// Runs skypasses with `args` in `dir`: standard input from the file `input` of the directory (none:
// /dev/null), standard output to `outTarget` (empty: a file beside the directory), standard error to
// a file beside the directory.
RunResult run(const fs::path& dir, const std::vector<std::string>& args, const std::string& input,
              const std::string& outTarget) {
  const fs::path outPath = outTarget.empty() ? fs::path(dir.string() + ".stdout") : fs::path(outTarget);
  const fs::path errPath = dir.string() + ".stderr";
  const fs::path inPath = input.empty() ? fs::path("/dev/null") : dir / input;
  const e2e::Exit exit =
      e2e::runProgram(SKYPASSES_BINARY, args, dir, inPath, outPath, errPath, kRunTimeLimitSeconds);
  RunResult result;
  result.exited = exit.exited;
  result.status = exit.status;
  result.maxRssKb = exit.maxRssKb;
  if (outTarget.empty()) {
    result.out = readFile(outPath);
    fs::remove(outPath);
  }
  result.err = readFile(errPath);
  fs::remove(errPath);
  return result;
}

// A directory of its own for one run.
struct Scratch : e2e::Scratch {
  Scratch() : e2e::Scratch("skypasses-e2e") {}
};

// ---------------------------------------------------------------------------------------------
// Inputs

// Three sets of the real catalogue (published 2023-11-19) that pass over Paris in the first hour of
// that day at or above the horizon: a low orbit, the space station and a geostationary satellite.
const std::string kCalName = "CALSPHERE 1";
const std::string kCal1 = "1 00900U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994";
const std::string kCal2 = "2 00900  90.1986  50.9788 0024933 252.5680 214.0052 13.74615144942094";
const std::string kIssName = "ISS (ZARYA)";
const std::string kIss1 = "1 25544U 98067A   23323.90881700  .00011741  00000+0  21752-3 0  9999";
const std::string kIss2 = "2 25544  51.6432 277.2343 0001014 327.9325  69.0480 15.49449436425948";
const std::string kGeoName = "LES-5";
const std::string kGeo1 = "1 02866U 67066E   23323.78525389 -.00000051  00000+0  00000+0 0  9992";
const std::string kGeo2 = "2 02866   0.8013 167.5588 0055967 122.0096  24.0378  1.09425166120739";

std::string set(const std::string& name, const std::string& line1, const std::string& line2,
                const std::string& end = "\n") {
  return name + end + line1 + end + line2 + end;
}

std::string clean(const std::string& end = "\n") {
  return set(kCalName, kCal1, kCal2, end) + set(kIssName, kIss1, kIss2, end) +
         set(kGeoName, kGeo1, kGeo2, end);
}

std::string fixture(const std::string& name) {
  return readFile(fs::path(SATELLITE_SOURCE_DIR) / "tests" / "e2e" / "fixtures" / name);
}

// Bytes of a fixed pseudo-random sequence (a linear congruential generator): the same junk every run.
std::string junk(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

std::string withByte(std::string line, std::size_t column, char byte) {
  line[column - 1] = byte;
  return line;
}

// The whole options of a run but the catalogue: Paris, a fixed hour, CSV.
std::vector<std::string> options(std::vector<std::string> more = {}) {
  std::vector<std::string> o = {"--location", "48.8566,2.3522", "--start", "2023-11-19 00:00:00", "--hours",
                                "1",          "--format",       "csv",     "--min-elevation",     "0"};
  o.insert(o.end(), more.begin(), more.end());
  return o;
}

// ---------------------------------------------------------------------------------------------
// Expectations

// Expected texts are literal but for markers: kDigit stands for one decimal digit, kRestOfLine for
// any text up to the next LF, kRestOfText for any text at all.
constexpr char kDigit = '\x01';
constexpr char kRestOfLine = '\x02';
constexpr char kRestOfText = '\x03';

// Whether the whole of `text` matches `pattern`: the pattern positions reachable after each byte
// (no recursion, so a long text cannot exhaust the stack).
bool matches(std::string_view text, std::string_view pattern) {
  const std::size_t size = pattern.size();
  auto isStar = [&](std::size_t j) { return pattern[j] == kRestOfLine || pattern[j] == kRestOfText; };
  auto close = [&](std::vector<char>& states) {
    for (std::size_t j = 0; j < size; ++j)
      if (states[j] && isStar(j)) states[j + 1] = 1;
  };
  std::vector<char> states(size + 1, 0);
  states[0] = 1;
  close(states);
  for (char c : text) {
    std::vector<char> next(size + 1, 0);
    for (std::size_t j = 0; j < size; ++j) {
      if (!states[j]) continue;
      const char p = pattern[j];
      if (p == kRestOfText || (p == kRestOfLine && c != '\n'))
        next[j] = 1;
      else if (p == kDigit ? c >= '0' && c <= '9' : p == c && p != kRestOfLine)
        next[j + 1] = 1;
    }
    close(next);
    states.swap(next);
  }
  return states[size] != 0;
}

std::string digits(std::string shape) {
  std::replace(shape.begin(), shape.end(), 'd', kDigit);
  return shape;
}

const std::string kUsage = "usage: skypasses CATALOGUE " + std::string(1, kRestOfText);
std::string usageError(const std::string& message) {
  return "skypasses: " + message + "\n" + kUsage;
}
std::string summary(int read, int skipped, int found) {
  return "skypasses: " + std::to_string(read) + " element sets read, " + std::to_string(skipped) +
         " skipped, " + std::to_string(found) + " passes found\n";
}

enum class Out {
  kEmpty,     // nothing on standard output
  kClean,     // the run on the undamaged catalogue, byte for byte
  kContains,  // holds `outText`
  kNotRead,   // standard output went to a device and is not read back
};

// A directory entry set up before the run.
using Setup = std::function<void(const Scratch&)>;

Setup catalogue(std::string bytes) {
  return [bytes = std::move(bytes)](const Scratch& dir) { dir.write("cat.tle", bytes); };
}

// A catalogue of `before`, a line of 40 MiB of 'N' (no line end), then `after`: written a MiB at a
// time, so that the test itself never holds the line.
constexpr std::size_t kLongLineMiB = 40;
Setup longLine(std::string before, std::string after) {
  return [before = std::move(before), after = std::move(after)](const Scratch& dir) {
    std::ofstream file(dir / "cat.tle", std::ios::binary);
    file << before;
    const std::string mebibyte(1 << 20, 'N');
    for (std::size_t i = 0; i < kLongLineMiB; ++i) file << mebibyte;
    file << after;
  };
}

struct Row {
  std::string name;
  Setup setup;
  std::vector<std::string> args;
  int status = 0;
  std::string err;  // pattern of the whole of standard error
  Out out = Out::kEmpty;
  std::string outText = {};
  std::string input = {};      // file of the directory given as standard input
  std::string outTarget = {};  // standard output to this path
  bool needsPermissionBits = false;
  bool boundedMemory = false;  // peak memory no more than that of the undamaged run and a few MiB
};

std::vector<std::string> with(std::string catalogueArg, std::vector<std::string> more = {}) {
  std::vector<std::string> a = {std::move(catalogueArg)};
  for (std::string& o : options(std::move(more))) a.push_back(std::move(o));
  return a;
}

std::vector<Row> rows() {
  const std::string good = clean();
  const std::string binary = junk(1 << 18);
  // SL-6 R/B(2) with a mean motion of 25.96 revolutions a day: its orbit lies inside the Earth, so
  // the initialisation records the decay.
  std::string inside = fixture("eccentricity_22312.tle");
  inside.replace(inside.find("15.95744531"), 11, "25.95744531");
  const std::string noneReadable = "skypasses: cat.tle holds no readable element set\n" + kUsage;
  std::vector<Row> rows = {
      // The catalogue as a whole.
      {"EmptyFile", catalogue(""), with("cat.tle"), 2, noneReadable},
      {"Directory", [](const Scratch& dir) { fs::create_directory(dir / "cat.tle"); }, with("cat.tle"), 2,
       usageError("cannot read cat.tle: Is a directory")},
      {"Nonexistent",
       {},
       with("missing.tle"),
       2,
       usageError("cannot read missing.tle: No such file or directory")},
      {"Unreadable",
       [good](const Scratch& dir) {
         dir.write("cat.tle", good);
         fs::permissions(dir / "cat.tle", fs::perms::none);
       },
       with("cat.tle"), 2, usageError("cannot read cat.tle: Permission denied"), Out::kEmpty, "", "", "",
       true},
      {"BinaryJunk", catalogue(binary), with("cat.tle"), 2,
       "cat.tle:1: skipped " + std::string(1, kRestOfText) + noneReadable},
      {"NulBytesOnly", catalogue(std::string(5000, '\0')), with("cat.tle"), 2,
       "cat.tle:1: skipped " + std::string(40, '?') + ": line too long for a catalogue\n" + noneReadable},
      // One line of CR-ended lines: no element set can be found in it.
      {"CrOnlyLineEnds", catalogue(clean("\r")), with("cat.tle"), 2,
       "cat.tle:1: skipped CALSPHERE 1?1 00900U" + std::string(1, kRestOfLine) +
           ": not an element set: no element line 1 after it\n" + noneReadable},

      // Damage around good sets: the good sets' passes as on the undamaged catalogue.
      {"LineOfTensOfMegabytes", longLine("", "\n" + good), with("cat.tle"), 0,
       "cat.tle:1: skipped " + std::string(40, 'N') + ": line too long for a catalogue\n" + summary(4, 1, 3),
       Out::kClean, "", "", "", false, true},
      {"LastLineOfTensOfMegabytes", longLine(good, ""), with("cat.tle"), 0,
       "cat.tle:10: skipped " + std::string(40, 'N') + ": line too long for a catalogue\n" + summary(4, 1, 3),
       Out::kClean, "", "", "", false, true},
      {"BinaryJunkBetweenSets",
       catalogue(set(kCalName, kCal1, kCal2) + binary + "\n" + set(kIssName, kIss1, kIss2) +
                 set(kGeoName, kGeo1, kGeo2)),
       with("cat.tle"), 0,
       std::string(1, kRestOfText) + "skipped " + std::string(1, kRestOfText) + "3 passes found\n",
       Out::kClean},
      {"CrLfLineEnds", catalogue(clean("\r\n")), with("cat.tle"), 0, summary(3, 0, 3), Out::kClean},
      {"TruncatedLastSet", catalogue(good + "LAST\n" + kCal1 + "\n" + kCal2.substr(0, 40)), with("cat.tle"),
       0,
       "cat.tle:10: skipped LAST: element line 2 is 40 bytes long; at least 63 are needed\n" +
           summary(4, 1, 3),
       Out::kClean},
      {"TruncatedAfterLine1", catalogue(good + "LAST\n" + kCal1 + "\n"), with("cat.tle"), 0,
       "cat.tle:10: skipped LAST: element line 2 missing\n" + summary(4, 1, 3), Out::kClean},
      {"NulInElementField", catalogue(good + set("BROKEN", kIss1, withByte(kIss2, 10, '\0'))),
       with("cat.tle"), 0,
       "cat.tle:10: skipped BROKEN: parseFloat: parsing \"\\x001.6432\": invalid syntax\n" + summary(4, 1, 3),
       Out::kClean},
      {"NulAndEscapeInName", catalogue(set(std::string("IS\0S\x1b[31m", 9), kIss1, kIss2)), with("cat.tle"),
       0, summary(1, 0, 1), Out::kContains, "\n25544,IS?S?[31m,"},

      // Standard input.
      {"StandardInput", catalogue(good), with("-"), 0, summary(3, 0, 3), Out::kClean, "", "cat.tle"},
      {"StandardInputJunk", catalogue(binary), with("-"), 2,
       "-:1: skipped " + std::string(1, kRestOfText) + "skypasses: - holds no readable element set\n" +
           kUsage,
       Out::kEmpty, "", "cat.tle"},
      {"StandardInputLineOfTensOfMegabytes", longLine("", ""), with("-"), 2,
       "-:1: skipped " + std::string(40, 'N') + ": line too long for a catalogue\n" +
           "skypasses: - holds no readable element set\n" + kUsage,
       Out::kEmpty, "", "cat.tle", "", false, true},

      // Orbits the model cannot follow.
      {"InitialisationError", catalogue(inside), with("cat.tle"), 0,
       "cat.tle:1: skipped SL-6 R/B(2): mrt is less than 1.0 indicating the satellite has decayed\n" +
           summary(1, 1, 0),
       Out::kContains, "satnum,name,aos,"},
      // MINOTAUR R/B (28872), epoch 2005 day 333.02012661 = 29 November 00:28:58.9: decays between
      // 50 and 55 minutes after epoch (the verification listing stops at 50 of 60).
      {"Decaying",
       catalogue(fixture("decaying_28872.tle")),
       {"cat.tle", "--location", "48.8566,2.3522", "--start", "2005-11-29 00:30:00", "--hours", "2",
        "--format", "csv"},
       0,
       "cat.tle:1: MINOTAUR R/B: propagation failed at " + digits("2005-11-29 01:dd:dd") +
           ": mrt is less than 1.0 indicating the satellite has decayed\n" + summary(1, 0, 0),
       Out::kContains,
       "satnum,name,aos,"},
      {"DecayingInsideAPass",
       catalogue(fixture("decaying_28872.tle")),
       {"cat.tle", "--location", "48.8566,2.3522", "--start", "2005-11-29 00:30:00", "--hours", "2",
        "--min-elevation", "-90", "--format", "csv"},
       0,
       "cat.tle:1: MINOTAUR R/B: propagation failed at " + digits("2005-11-29 01:dd:dd") +
           ": mrt is less than 1.0 indicating the satellite has decayed\n" + summary(1, 0, 1),
       Out::kContains,
       ",up at start; stopped: mrt is less than 1.0 indicating the satellite has decayed,"},

      // The output.
      {"OutputOnFullDevice", catalogue(good), with("cat.tle"), 1, "skypasses: cannot write the output\n",
       Out::kNotRead, "", "", "/dev/full"},
      {"HelpOnFullDevice",
       {},
       {"--help"},
       1,
       "skypasses: cannot write the output\n",
       Out::kNotRead,
       "",
       "",
       "/dev/full"},
      {"SvgInMissingDirectory", catalogue(good), with("cat.tle", {"--svg", "no/such/dir/plot.svg"}), 1,
       "skypasses: no/such/dir/plot.svg: " + std::string(1, kRestOfLine) + "\n", Out::kClean},
      {"SvgIsADirectory",
       [good](const Scratch& dir) {
         dir.write("cat.tle", good);
         fs::create_directory(dir / "plot.svg");
       },
       with("cat.tle", {"--svg", "plot.svg"}), 1,
       "skypasses: plot.svg: " + std::string(1, kRestOfLine) + "\n", Out::kClean},
  };

  // Bad options: one line, the usage, status 2. Each after a location and a start, so that the
  // option named is the first fault.
  struct BadOption {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const BadOption bad[] = {
      {"HoursZero", {"--hours", "0"}, "--hours: the span must be more than 0 hours"},
      {"HoursOverAYear", {"--hours", "8785"}, "--hours: 8785 is out of range (0 to 8784)"},
      {"ShardOutOfRange", {"--shard", "3/3"}, "--shard: expected 0 <= K < N, N at most 1000000"},
      {"Format", {"--format", "xml"}, "--format: expected table, csv or json"},
      {"ThreadsZero", {"--threads", "0"}, "--threads: expected 1 to 1024"},
      {"Unknown", {"--frobnicate"}, "unknown option --frobnicate"},
      {"MinElevationNan", {"--min-elevation", "nan"}, "--min-elevation: not a decimal number: \"nan\""},
      {"SatelliteList", {"--satellite", "25544,x"}, "--satellite: not a whole number: \"x\""},
      {"LocationLatitude", {"--location", "91,0"}, "option given twice: --location"},
  };
  for (const BadOption& b : bad) {
    std::vector<std::string> args = {"cat.tle", "--location", "48.8566,2.3522", "--start",
                                     "2023-11-19 00:00:00"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    rows.push_back({std::string("BadOption") + b.name, catalogue(good), args, 2, usageError(b.message)});
  }
  rows.push_back({"BadOptionStart",
                  catalogue(good),
                  {"cat.tle", "--location", "48.8566,2.3522", "--start", "2023-13-01 00:00:00"},
                  2,
                  "skypasses: --start: " + std::string(1, kRestOfLine) + "\n" + kUsage});
  rows.push_back({"BadOptionLocation",
                  catalogue(good),
                  {"cat.tle", "--location", "91,0"},
                  2,
                  usageError("--location latitude: 91 is out of range (-90 to 90)")});
  rows.push_back({"BadOptionNoCatalogue",
                  {},
                  options(),
                  2,
                  usageError("expected one catalogue (a file, or - for standard input)")});
  rows.push_back({"BadOptionMissingValue",
                  catalogue(good),
                  {"cat.tle", "--location", "1,2", "--hours"},
                  2,
                  usageError("missing value after --hours")});
  rows.push_back({"NoLocation",
                  catalogue(good),
                  {"cat.tle", "--start", "2023-11-19 00:00:00"},
                  2,
                  "skypasses: no --location, and location.txt: cannot be read\n" + kUsage});
  return rows;
}

const std::vector<Row>& table() {
  static const std::vector<Row> kRows = rows();
  return kRows;
}

// The run on the undamaged catalogue, in a directory of its own.
const RunResult& cleanRun() {
  static const RunResult kRun = [] {
    Scratch dir;
    dir.write("cat.tle", clean());
    return run(dir.path(), with("cat.tle"), "", "");
  }();
  return kRun;
}

// ---------------------------------------------------------------------------------------------
// The table

TEST(SkypassesEndToEnd, UndamagedCatalogueGivesItsPasses) {
  const RunResult& r = cleanRun();
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, summary(3, 0, 3));
  // The header and one row for each set: the three are up over Paris in that hour.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
  EXPECT_EQ(r.out.rfind("satnum,name,aos,aos_az,tca,", 0), 0u) << r.out;
  for (const char* name : {",CALSPHERE 1,", ",ISS (ZARYA),", ",LES-5,"})
    EXPECT_NE(r.out.find(name), std::string::npos) << name;
}

class SkypassesHostile : public ::testing::TestWithParam<const Row*> {};

// Shown by the test runner in place of the parameter's address.
void PrintTo(const Row* row, std::ostream* os) {
  *os << row->name;
}

TEST_P(SkypassesHostile, StatusMessageAndOutput) {
  const Row& row = *GetParam();
  if (row.needsPermissionBits && ::geteuid() == 0) {
    GTEST_SKIP() << "running as root: permission bits do not stop reads";
  }
  if (!row.outTarget.empty() && !fs::exists(row.outTarget)) GTEST_SKIP() << "no " << row.outTarget;

  Scratch dir;
  if (row.setup) row.setup(dir);
  const RunResult r = run(dir.path(), row.args, row.input, row.outTarget);

  ASSERT_TRUE(r.exited) << "ended by signal " << -r.status << "\nstderr: " << r.err.substr(0, 2000);
  EXPECT_EQ(r.status, row.status) << r.err.substr(0, 2000);
  EXPECT_TRUE(matches(r.err, row.err)) << "stderr: " << r.err.substr(0, 2000);

  // Every message is a line of printable bytes of bounded length.
  std::size_t lineLength = 0;
  for (char c : r.err) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      lineLength = 0;
      continue;
    }
    ASSERT_TRUE(u >= 32 && u != 127) << "a control byte on standard error: " << static_cast<int>(u);
    ASSERT_LE(++lineLength, kMaxMessageLine) << "a message line of unbounded length";
  }
  EXPECT_TRUE(r.err.empty() || r.err.back() == '\n');

  switch (row.out) {
    case Out::kEmpty:
      EXPECT_EQ(r.out, "");
      break;
    case Out::kClean:
      EXPECT_EQ(r.out, cleanRun().out);
      break;
    case Out::kContains:
      EXPECT_NE(r.out.find(row.outText), std::string::npos) << r.out;
      break;
    case Out::kNotRead:
      break;
  }
  if (row.boundedMemory) {
    // A forked child's peak memory counts the pages it shares with this process until its exec, so
    // the undamaged run to compare with is forked now, from the same state of this process.
    // Holding the long line would add at least its 40 MiB to that run's peak.
    Scratch reference;
    reference.write("cat.tle", clean());
    const RunResult undamaged = run(reference.path(), with("cat.tle"), "", "");
    EXPECT_LT(r.maxRssKb, undamaged.maxRssKb + 16 * 1024) << "the long line was held in memory";
  }
}

std::string rowName(const ::testing::TestParamInfo<const Row*>& info) {
  return info.param->name;
}

std::vector<const Row*> rowPointers() {
  std::vector<const Row*> out;
  for (const Row& row : table()) out.push_back(&row);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, SkypassesHostile, ::testing::ValuesIn(rowPointers()), rowName);

// An input failure leaves an earlier sky plot untouched; a complete run replaces it.
TEST(SkypassesEndToEnd, EarlierSkyPlotKeptOnInputFailureReplacedOnSuccess) {
  const std::string earlier = "earlier plot\n";
  {
    Scratch dir;
    dir.write("plot.svg", earlier);
    dir.write("cat.tle", junk(4096));
    const RunResult r = run(dir.path(), with("cat.tle", {"--svg", "plot.svg"}), "", "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(readFile(dir / "plot.svg"), earlier);
  }
  {
    Scratch dir;
    dir.write("plot.svg", earlier);
    dir.write("cat.tle", clean());
    const RunResult r = run(dir.path(), with("cat.tle", {"--svg", "plot.svg"}), "", "");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string plot = readFile(dir / "plot.svg");
    EXPECT_NE(plot.find("<svg"), std::string::npos);
    EXPECT_NE(plot.find("</svg>"), std::string::npos);
  }
}

}  // namespace
