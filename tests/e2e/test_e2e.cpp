// Both programs run as a user runs them: the built binaries, each case in a scratch directory of
// its own, fed damaged inputs, awkward files and failing devices. Each case checks the console
// message, the exit status and what became of the output file: not created, an earlier file left
// untouched, replaced by a complete run, or the lines before a failing step kept.
//
// Every case that fails on its inputs runs twice: once in an empty directory (no output file may
// appear) and once over an earlier output file (it must stay byte for byte as it was). Cases that
// complete run over an earlier output file, which must be replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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
using namespace std::chrono;

// ---------------------------------------------------------------------------------------------
// The programs

enum class Program { kNowtrack, kEpochtrack };

struct ProgramInfo {
  const char* name;
  const char* binary;
  const char* outputFile;
  std::size_t fullRunLines;
};

const ProgramInfo& info(Program program) {
  static const ProgramInfo kNow{"nowtrack", NOWTRACK_BINARY, "look_angles_go.txt", 172801};
  static const ProgramInfo kEpoch{"epochtrack", EPOCHTRACK_BINARY, "look_angles_cpp.txt", 45000};
  return program == Program::kNowtrack ? kNow : kEpoch;
}

// Hangs end the child: an alarm survives exec and kills it after this many seconds.
constexpr unsigned kRunTimeLimitSeconds = 900;

struct RunResult {
  bool exited = false;  // false: ended by a signal (a crash, or the time limit)
  int status = -1;
  std::string out;
  std::string err;
  system_clock::time_point started;
  system_clock::time_point ended;
};

using e2e::readFile;

RunResult runIn(const fs::path& dir, const char* binary, e2e::Permissions permissions = e2e::Permissions::kAsIs) {
  const fs::path outPath = dir.string() + ".stdout";
  const fs::path errPath = dir.string() + ".stderr";
  const e2e::Exit exit =
      e2e::runProgram(binary, {}, dir, "/dev/null", outPath, errPath, kRunTimeLimitSeconds, permissions);
  RunResult result;
  result.exited = exit.exited;
  result.status = exit.status;
  result.started = exit.started;
  result.ended = exit.ended;
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Scratch directories and inputs

std::string fixture(const std::string& name) {
  return readFile(fs::path(SATELLITE_SOURCE_DIR) / "tests" / "e2e" / "fixtures" / name);
}

// A directory of its own for one run.
struct Scratch : e2e::Scratch {
  Scratch() : e2e::Scratch("satellite-e2e") {}
};

// The element set of the bundled example (ISS, epoch 2026 day 347.51041667 = 13 December
// 12:15:00 UTC) and an observer in Paris.
const std::string kName = "ISS (ZARYA)";
const std::string kLine1 = "1 25544U 98067A   26347.51041667  .00018536  00000+0  33172-3 0  9993";
const std::string kLine2 = "2 25544  51.6334 112.4071 0004312  85.1234 274.9876 15.49812345587121";
const std::string kLocation = "48.8566\n2.3522\n";
const std::string kEarlierOutput = "earlier output\nwith other content\n";

std::string tleText(const std::string& name, const std::string& line1, const std::string& line2,
                    const std::string& lineEnd = "\n") {
  return name + lineEnd + line1 + lineEnd + line2 + lineEnd;
}

// Element line `line` with byte `column` (counted from 1) replaced by `text`.
std::string withColumn(std::string line, std::size_t column, std::string_view text) {
  return line.replace(column - 1, 1, text);
}

// ---------------------------------------------------------------------------------------------
// Expectations

// Expected console texts are literal but for two markers: kDigit stands for one decimal digit and
// kRestOfLine for any text up to the next LF.
constexpr char kDigit = '\x01';
constexpr char kRestOfLine = '\x02';

bool matches(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == kRestOfLine) {
    std::size_t lineEnd = std::min(text.find('\n'), text.size());
    for (std::size_t n = 0; n <= lineEnd; ++n) {
      if (matches(text.substr(n), pattern.substr(1))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  bool same = pattern[0] == kDigit ? text[0] >= '0' && text[0] <= '9' : text[0] == pattern[0];
  return same && matches(text.substr(1), pattern.substr(1));
}

// `shape` with kDigit in place of each 'd'.
std::string digits(std::string shape) {
  std::replace(shape.begin(), shape.end(), 'd', kDigit);
  return shape;
}

// The head of the log line of a fatal element-set error: local date and time.
const std::string kLogStamp = digits("dddd/dd/dd dd:dd:dd ");

const std::string kNowStart = "Look angles will be generated for 2 days. Wait...\n";
const std::string kNowDone = "Completed. Check look_angles_go.txt\n";

enum class Output {
  kNone,      // no output file created; an earlier one left untouched
  kComplete,  // a full run's lines
  kPartial,   // the lines before a failing step, between minLines and maxLines
  kLinkKept,  // the output name is a link to /dev/full and stays that link
  kDirKept,   // the output name is a directory and stays an empty directory
};

struct Expected {
  int status = 0;
  std::string out;  // the whole console texts (see matches)
  std::string err;
  Output output = Output::kNone;
  std::size_t minLines = 0;  // kPartial
  std::size_t maxLines = 0;
  std::string firstStamp;        // first time stamp of the file, when it is known
  bool sameAsReference = false;  // the file equals the run on the plain inputs, byte for byte
};

Expected expect(int status, std::string out, std::string err, Output output) {
  Expected e;
  e.status = status;
  e.out = std::move(out);
  e.err = std::move(err);
  e.output = output;
  return e;
}
Expected nowFails(const std::string& message) {
  return expect(1, message, "", Output::kNone);
}
Expected nowFatal(const std::string& logMessage) {
  return expect(1, "", kLogStamp + logMessage + "\n", Output::kNone);
}
Expected nowCompletes() {
  return expect(0, kNowStart + kNowDone, "", Output::kComplete);
}
Expected epochFails(const std::string& message) {
  return expect(1, "", message, Output::kNone);
}
Expected epochSameAsReference() {
  Expected e = expect(0, "", "", Output::kComplete);
  e.firstStamp = "2026-12-13 12:15:00";
  e.sameAsReference = true;
  return e;
}

const std::string kEpochLocationFailed = "Failed to read latitude and longitude.\n";
const std::string kEpochBadLocation = "Error: Invalid file format\n" + kEpochLocationFailed;
const std::string kEpochTooFewLines = "Error: tle.txt must hold a name line and two element lines\n";
const std::string kEpochBadElements = "Error: invalid element set in tle.txt: ";

const std::string kPropagationFailed = "Error: propagation failed at ";

// A directory entry set up before the run, over the plain inputs.
using Setup = std::function<void(const Scratch&)>;

Setup tle(std::string bytes) {
  return [bytes = std::move(bytes)](const Scratch& dir) { dir.write("tle.txt", bytes); };
}
Setup location(std::string bytes) {
  return [bytes = std::move(bytes)](const Scratch& dir) { dir.write("location.txt", bytes); };
}
Setup removed(std::string name) {
  return [name = std::move(name)](const Scratch& dir) { fs::remove(dir / name); };
}
Setup directoryFor(std::string name) {
  return [name = std::move(name)](const Scratch& dir) {
    fs::remove(dir / name);
    fs::create_directory(dir / name);
  };
}
Setup unreadable(std::string name) {
  return [name = std::move(name)](const Scratch& dir) { fs::permissions(dir / name, fs::perms::none); };
}

// The output names are set up apart from the inputs: they differ between the programs.
enum class OutputSetup { kNone, kDirectory, kLinkToFull, kReadOnlyDirectory };

struct Row {
  Row(std::string name, Setup setup, Expected now, Expected epoch,
      OutputSetup outputSetup = OutputSetup::kNone, bool needsPermissionBits = false)
      : name(std::move(name)),
        setup(std::move(setup)),
        now(std::move(now)),
        epoch(std::move(epoch)),
        outputSetup(outputSetup),
        needsPermissionBits(needsPermissionBits) {}

  std::string name;
  Setup setup;
  Expected now;
  Expected epoch;
  OutputSetup outputSetup;
  bool needsPermissionBits;  // run without root's override of the bits (e2e::Permissions::kHonoured)
};

// One field of an element line made non-numeric: the line, the column, the text put there, and the
// field's text as the number reader quotes it.
struct BadField {
  const char* field;
  int line;
  std::size_t column;
  const char* text;
  const char* reader;
  const char* quoted;
};

// Each quoted text is the field's columns with the damage, built as the element-set reader builds
// it (assumed decimal points and exponents added, the first two blanks removed).
const BadField kBadFields[] = {
    {"Satnum", 1, 5, "O", "parseInt", "25O44"},
    {"EpochYear", 1, 20, "x", "parseInt", "2x"},
    {"EpochDay", 1, 24, ",", "parseFloat", "347,51041667"},
    {"Ndot", 1, 36, "O", "parseFloat", ".O0018536"},
    {"Nddot", 1, 47, "x", "parseFloat", ".0x000e+0"},
    {"Bstar", 1, 56, "l", "parseFloat", ".3l172e-3"},
    {"Inclination", 2, 13, "x", "parseFloat", "51.x334"},
    {"Node", 2, 20, ",", "parseFloat", "11,.4071"},
    {"Eccentricity", 2, 30, "O", "parseFloat", ".000O312"},
    {"ArgumentOfPerigee", 2, 37, "x", "parseFloat", "8x.1234"},
    {"MeanAnomaly", 2, 46, "-", "parseFloat", "27-.9876"},
    {"MeanMotion", 2, 56, "x", "parseFloat", "15.x9812345"},
};

std::string blanksToTabs(std::string line) {
  for (char& c : line) {
    if (c == ' ') c = '\t';
  }
  return line;
}

// An epochtrack run that stops at a failing step: its first stamp and the bounds of the lines kept,
// the failing step lying between the last listed time of the verification set and the next one.
Expected epochStopsAt(const std::string& reason, const std::string& firstStamp, std::size_t minLines,
                      std::size_t maxLines) {
  Expected e =
      expect(1, "", kPropagationFailed + digits("dddd-dd-dd dd:dd:dd") + ": " + reason + kRestOfLine + "\n",
             Output::kPartial);
  e.minLines = minLines;
  e.maxLines = maxLines;
  e.firstStamp = firstStamp;
  return e;
}

std::vector<Row> rows() {
  const std::string good = tleText(kName, kLine1, kLine2);
  std::vector<Row> rows = {
      // "tle.txt"
      {"TleMissing", removed("tle.txt"),
       nowFails("Error reading TLE file: open tle.txt: No such file or directory\n"),
       epochFails("Error: Unable to open file tle.txt\n" + kEpochTooFewLines)},
      {"TleIsADirectory", directoryFor("tle.txt"),
       nowFails("Error reading TLE file: read tle.txt: Is a directory\n"),
       epochFails("Error: Unable to open file tle.txt\n" + kEpochTooFewLines)},
      {"TleUnreadable", unreadable("tle.txt"),
       nowFails("Error reading TLE file: open tle.txt: Permission denied\n"),
       epochFails("Error: Unable to open file tle.txt\n" + kEpochTooFewLines), OutputSetup::kNone, true},
      {"TleEmpty", tle(""), nowFails("Error reading TLE file: insufficient TLE data\n"),
       epochFails(kEpochTooFewLines)},
      {"TleNameLineOnly", tle(kName + "\n"), nowFails("Error reading TLE file: insufficient TLE data\n"),
       epochFails(kEpochTooFewLines)},
      {"TleElementLinesWithoutName", tle(kLine1 + "\n" + kLine2 + "\n"),
       nowFails("Error reading TLE file: insufficient TLE data\n"), epochFails(kEpochTooFewLines)},
      {"TleLinesOf60Bytes", tle(tleText(kName, kLine1.substr(0, 60), kLine2.substr(0, 60))),
       nowFatal("element line 1 is 60 bytes long; at least 61 are needed"),
       epochFails(kEpochBadElements + "element line 1 has 60 characters, at least 64 are needed\n")},
      {"TleNulInElementField", tle(tleText(kName, kLine1, withColumn(kLine2, 10, std::string(1, '\0')))),
       nowFatal(R"(parseFloat: parsing "\x001.6334": invalid syntax)"),
       epochFails(kEpochBadElements + R"(parseFloat: parsing "\x001.6334": invalid syntax)" + "\n")},
      // Column 10 (the launch year of the designator) is not read.
      {"TleNulInUnreadColumn", tle(tleText(kName, withColumn(kLine1, 10, std::string(1, '\0')), kLine2)),
       nowCompletes(), epochSameAsReference()},
      {"TleLineOf1MB", tle(tleText(std::string(1 << 20, 'N'), kLine1, kLine2)),
       nowFails("Error reading TLE file: read tle.txt: line too long (over 65536 bytes with its line end)\n"),
       epochSameAsReference()},
      {"TleByteOrderMark", tle("\xEF\xBB\xBF" + good), nowCompletes(), epochSameAsReference()},
      {"TleCRLF", tle(tleText(kName, kLine1, kLine2, "\r\n")), nowCompletes(), epochSameAsReference()},
      {"TleLF", tle(good), nowCompletes(), epochSameAsReference()},
      {"TleMoreThanThreeLines", tle(good + kName + "\n" + kLine1 + "\nrubbish\n"), nowCompletes(),
       epochSameAsReference()},
      {"TleTrailingBlanks", tle(tleText(kName + "   ", kLine1 + "    ", kLine2 + "  ")), nowCompletes(),
       epochSameAsReference()},
      {"TleTabsForBlanks", tle(tleText(kName, blanksToTabs(kLine1), blanksToTabs(kLine2))),
       nowFatal(R"(parseFloat: parsing "\x09.00018536": invalid syntax)"),
       epochFails(kEpochBadElements + R"(parseFloat: parsing "\x09.00018536": invalid syntax)" + "\n")},

      // "location.txt"
      {"LocationMissing", removed("location.txt"),
       nowFails("Error reading location file: open location.txt: No such file or directory\n"),
       epochFails("Error: Unable to open file location.txt\n" + kEpochLocationFailed)},
      {"LocationIsADirectory", directoryFor("location.txt"),
       nowFails("Error reading location file: read location.txt: Is a directory\n"),
       epochFails("Error: Unable to open file location.txt\n" + kEpochLocationFailed)},
      {"LocationEmpty", location(""), nowFails("Error reading location file: insufficient location data\n"),
       epochFails(kEpochBadLocation)},
      {"LocationOneValue", location("48.8566\n"),
       nowFails("Error reading location file: insufficient location data\n"), epochFails(kEpochBadLocation)},
      {"LocationCommaSeparated", location("48.8566,2.3522\n"),
       nowFails("Error reading location file: insufficient location data\n"), epochFails(kEpochBadLocation)},
      {"LocationCommaAtLineEnd", location("48.8566,\n2.3522\n"),
       nowFails("Error reading location file: parseFloat: parsing \"48.8566,\": invalid syntax\n"),
       epochFails(kEpochBadLocation)},
      {"LocationBlanksAndCRLF", location("  48.8566 \t\r\n\t2.3522  \r\n"), nowCompletes(),
       epochSameAsReference()},
      {"LocationByteOrderMark", location("\xEF\xBB\xBF" + kLocation),
       nowFails(R"(Error reading location file: parseFloat: parsing "\xef\xbb\xbf48.8566": invalid syntax)"
                "\n"),
       epochFails(kEpochBadLocation)},
      {"LocationNan", location("nan\n2.3522\n"),
       nowFails("Error reading location file: parseFloat: parsing \"nan\": invalid syntax\n"),
       epochFails(kEpochBadLocation)},
      {"LocationInf", location("48.8566\ninf\n"),
       nowFails("Error reading location file: parseFloat: parsing \"inf\": invalid syntax\n"),
       epochFails(kEpochBadLocation)},
      {"Location1e400", location("1e400\n2.3522\n"),
       nowFails("Error reading location file: parseFloat: parsing \"1e400\": value out of range\n"),
       epochFails(kEpochBadLocation)},
      {"LocationHexadecimal", location("0x1.8p5\n0x2\n"),
       nowFails("Error reading location file: parseFloat: parsing \"0x1.8p5\": invalid syntax\n"),
       epochFails(kEpochBadLocation)},

      // The output file
      {"OutputIsADirectory",
       {},
       expect(1, kNowStart + "Error creating output file: open look_angles_go.txt: Is a directory\n", "",
              Output::kDirKept),
       expect(1, "", "Error opening file for writing.\n", Output::kDirKept),
       OutputSetup::kDirectory},
      {"OutputDirectoryReadOnly",
       {},
       expect(1, kNowStart + "Error creating output file: open look_angles_go.txt: Permission denied\n", "",
              Output::kNone),
       expect(1, "", "Error opening file for writing.\n", Output::kNone),
       OutputSetup::kReadOnlyDirectory,
       true},
      {"OutputOnFullDevice",
       {},
       expect(1, kNowStart + "Error writing output file: write look_angles_go.txt: No space left on device\n",
              "", Output::kLinkKept),
       expect(1, "", "Error writing look_angles_cpp.txt: No space left on device\n", Output::kLinkKept),
       OutputSetup::kLinkToFull},

      // Orbits that fail while propagating. nowtrack writes every step whatever the propagation
      // recorded; epochtrack stops at the first failing step and keeps the lines before it.
      // MINOTAUR R/B (28872), epoch 2005 day 333.02012661 = 29 November 00:28:58.9: decays between
      // 50 and 55 minutes after epoch (the verification listing stops at 50 of 60).
      {"OrbitDecaying", tle(fixture("decaying_28872.tle")), nowCompletes(),
       epochStopsAt("satellite has decayed", "2005-11-29 00:28:58", 50 * 60 + 1, 55 * 60)},
      // SL-6 R/B(2) (22312), epoch 2006 day 94.46235912 = 4 April 11:05:47.8: the mean eccentricity
      // leaves its range between 474.2 and 494.2 minutes (the listing stops at 474.2 of 1440).
      {"OrbitEccentricityOutOfRange", tle(fixture("eccentricity_22312.tle")), nowCompletes(),
       epochStopsAt("eccentricity out of range", "2006-04-04 11:05:47", 28453, 29652)},
  };
  for (const BadField& bad : kBadFields) {
    std::string line1 = kLine1;
    std::string line2 = kLine2;
    std::string& damaged = bad.line == 1 ? line1 : line2;
    damaged = withColumn(damaged, bad.column, bad.text);
    const std::string error = std::string(bad.reader) + ": parsing \"" + bad.quoted + "\": invalid syntax";
    rows.push_back({std::string("TleNonNumeric") + bad.field, tle(tleText(kName, line1, line2)),
                    nowFatal(error), epochFails(kEpochBadElements + error + "\n")});
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Output checks

// Seconds since 1970 of a stamp "YYYY-MM-DD HH:MM:SS", or nothing when it is not one.
std::optional<std::int64_t> stampSeconds(std::string_view s) {
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  auto number = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
       se = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok() || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  return (sys_days{date}.time_since_epoch() / 1s) + *h * 3600 + *mi * 60 + *se;
}

// An angle with exactly three decimals ("NaN", "+Inf", "-Inf" too for nowtrack) within [lo, hi].
bool isAngle(std::string_view text, double lo, double hi, Program program) {
  if (program == Program::kNowtrack && (text == "NaN" || text == "+Inf" || text == "-Inf")) return true;
  std::string_view digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
  std::size_t point = digits.find('.');
  if (point == 0 || point == std::string_view::npos || digits.size() != point + 4) return false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != point && (digits[i] < '0' || digits[i] > '9')) return false;
  }
  double value = std::strtod(std::string(text).c_str(), nullptr);
  return value >= lo && value <= hi;
}

struct Lines {
  std::size_t count = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// Checks every line of an output file: stamp, tab, azimuth, tab, elevation, LF, one second after
// the line before it. Returns the count and the first and last stamps.
Lines checkLines(const std::string& text, Program program) {
  Lines lines;
  std::size_t at = 0;
  std::size_t bad = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no LF: " << text.substr(at, 80);
      break;
    }
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    std::size_t tab1 = line.find('\t');
    std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    std::optional<std::int64_t> t = stampSeconds(line.substr(0, tab1));
    bool ok = t && tab2 != std::string_view::npos &&
              isAngle(line.substr(tab1 + 1, tab2 - tab1 - 1), 0, 360, program) &&
              isAngle(line.substr(tab2 + 1), -90, 90, program) && (lines.count == 0 || *t == lines.last + 1);
    if (!ok && ++bad <= 3) ADD_FAILURE() << "line " << lines.count + 1 << " malformed: " << line;
    if (t) {
      if (lines.count == 0) lines.first = *t;
      lines.last = *t;
    }
    ++lines.count;
  }
  return lines;
}

std::string outputOfReferenceRun(Program program) {
  Scratch dir;
  dir.write("tle.txt", tleText(kName, kLine1, kLine2));
  dir.write("location.txt", kLocation);
  RunResult run = runIn(dir.path(), info(program).binary);
  EXPECT_EQ(run.status, 0) << run.err;
  return readFile(dir / info(program).outputFile);
}

// ---------------------------------------------------------------------------------------------
// The table

struct Param {
  const Row* row;
  Program program;
  bool earlierOutput;  // an earlier output file lies in the directory before the run
};

const std::vector<Row>& table() {
  static const std::vector<Row> kRows = rows();
  return kRows;
}

std::vector<Param> params() {
  std::vector<Param> out;
  for (const Row& row : table()) {
    for (Program program : {Program::kNowtrack, Program::kEpochtrack}) {
      const Expected& e = program == Program::kNowtrack ? row.now : row.epoch;
      bool inputFails = e.output == Output::kNone;
      if (row.outputSetup != OutputSetup::kNone) {
        out.push_back({&row, program, false});  // the output name itself is the earlier entry
      } else {
        out.push_back({&row, program, true});
        if (inputFails) out.push_back({&row, program, false});
      }
    }
  }
  return out;
}

// Shown by the test runner in place of the parameter's bytes.
void PrintTo(const Param& p, std::ostream* os) {
  *os << p.row->name << (p.program == Program::kNowtrack ? " nowtrack" : " epochtrack")
      << (p.earlierOutput ? " over an earlier output file" : "");
}

class EndToEnd : public ::testing::TestWithParam<Param> {};

TEST_P(EndToEnd, MessageStatusAndOutputFile) {
  const Param& p = GetParam();
  const Row& row = *p.row;
  const ProgramInfo& program = info(p.program);
  const Expected& expected = p.program == Program::kNowtrack ? row.now : row.epoch;

  Scratch dir;
  dir.write("tle.txt", tleText(kName, kLine1, kLine2));
  dir.write("location.txt", kLocation);
  if (row.setup) row.setup(dir);
  const fs::path output = dir / program.outputFile;
  if (p.earlierOutput) dir.write(program.outputFile, kEarlierOutput);
  switch (row.outputSetup) {
    case OutputSetup::kNone:
      break;
    case OutputSetup::kDirectory:
      fs::create_directory(output);
      break;
    case OutputSetup::kLinkToFull:
      if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
      fs::create_symlink("/dev/full", output);
      break;
    case OutputSetup::kReadOnlyDirectory:
      fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
      break;
  }

  // Root too meets the permission bits there, as the files' owner.
  RunResult run =
      runIn(dir.path(), program.binary, row.needsPermissionBits ? e2e::Permissions::kHonoured : e2e::Permissions::kAsIs);
  ::chmod(dir.path().c_str(), 0700);

  ASSERT_TRUE(run.exited) << program.name << " ended by signal " << -run.status << "\nstderr: " << run.err;
  EXPECT_EQ(run.status, expected.status);
  EXPECT_TRUE(matches(run.out, expected.out)) << "stdout: " << run.out;
  EXPECT_TRUE(matches(run.err, expected.err)) << "stderr: " << run.err;

  switch (expected.output) {
    case Output::kNone:
      if (p.earlierOutput) {
        EXPECT_EQ(readFile(output), kEarlierOutput) << "an earlier output file was touched";
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(output))) << "an output file was created";
      }
      break;
    case Output::kLinkKept:
      EXPECT_TRUE(fs::is_symlink(output));
      EXPECT_EQ(fs::read_symlink(output), "/dev/full");
      break;
    case Output::kDirKept:
      EXPECT_TRUE(fs::is_directory(output));
      EXPECT_TRUE(fs::is_empty(output));
      break;
    case Output::kComplete:
    case Output::kPartial: {
      const std::string text = readFile(output);
      Lines lines = checkLines(text, p.program);
      if (expected.output == Output::kComplete) {
        EXPECT_EQ(lines.count, program.fullRunLines);
        EXPECT_EQ(lines.last - lines.first, static_cast<std::int64_t>(program.fullRunLines) - 1);
      } else {
        EXPECT_GE(lines.count, expected.minLines);
        EXPECT_LE(lines.count, expected.maxLines);
        // The failing step is the one after the last line kept.
        ASSERT_EQ(run.err.rfind(kPropagationFailed, 0), 0u);
        EXPECT_EQ(stampSeconds(std::string_view(run.err).substr(kPropagationFailed.size(), 19)),
                  lines.last + 1);
      }
      if (!expected.firstStamp.empty()) {
        EXPECT_EQ(lines.first, stampSeconds(expected.firstStamp));
      } else if (p.program == Program::kNowtrack) {
        // The run starts at the clock reading between the program's start and end.
        EXPECT_GE(lines.first, floor<seconds>(run.started).time_since_epoch() / 1s);
        EXPECT_LE(lines.first, floor<seconds>(run.ended).time_since_epoch() / 1s);
      }
      if (expected.sameAsReference) {
        EXPECT_TRUE(text == outputOfReferenceRun(p.program))
            << "output differs from the run on the plain inputs";
      }
      break;
    }
  }
}

std::string paramName(const ::testing::TestParamInfo<Param>& param) {
  std::string name = param.param.row->name;
  name += param.param.program == Program::kNowtrack ? "_Nowtrack" : "_Epochtrack";
  if (param.param.row->outputSetup == OutputSetup::kNone) {
    name += param.param.earlierOutput ? "_OverEarlierOutput" : "_InEmptyDirectory";
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, EndToEnd, ::testing::ValuesIn(params()), paramName);

}  // namespace
