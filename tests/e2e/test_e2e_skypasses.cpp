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
              const std::string& outTarget, e2e::Permissions permissions = e2e::Permissions::kAsIs) {
  const fs::path outPath = outTarget.empty() ? fs::path(dir.string() + ".stdout") : fs::path(outTarget);
  const fs::path errPath = dir.string() + ".stderr";
  const fs::path inPath = input.empty() ? fs::path("/dev/null") : dir / input;
  const e2e::Exit exit =
      e2e::runProgram(SKYPASSES_BINARY, args, dir, inPath, outPath, errPath, kRunTimeLimitSeconds, permissions);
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
// A catalogue's fault: its one line, no usage (that is for command-line mistakes).
std::string catalogueError(const std::string& message) {
  return "skypasses: " + message + "\n";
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

// A catalogue of `before`, 40 MiB of `byte` (no line end), then `after`: written a MiB at a time,
// so that the test itself never holds the run of bytes.
constexpr std::size_t kLongLineMiB = 40;
Setup longRun(std::string before, char byte, std::string after) {
  return [before = std::move(before), byte, after = std::move(after)](const Scratch& dir) {
    std::ofstream file(dir / "cat.tle", std::ios::binary);
    file << before;
    const std::string mebibyte(1 << 20, byte);
    for (std::size_t i = 0; i < kLongLineMiB; ++i) file << mebibyte;
    file << after;
  };
}
Setup longLine(std::string before, std::string after) {
  return longRun(std::move(before), 'N', std::move(after));
}

// The same three sets as OMM (the values as the public sources publish them), each encoding
// written with one set a line (CSV, JSON, XML) or one message after another (KVN, 19 lines each).
using Values = std::vector<std::pair<std::string, std::string>>;
const std::vector<std::string> kOmmKeys = {"OBJECT_NAME",     "OBJECT_ID",           "EPOCH",
                                           "MEAN_MOTION",     "ECCENTRICITY",        "INCLINATION",
                                           "RA_OF_ASC_NODE",  "ARG_OF_PERICENTER",   "MEAN_ANOMALY",
                                           "EPHEMERIS_TYPE",  "CLASSIFICATION_TYPE", "NORAD_CAT_ID",
                                           "ELEMENT_SET_NO",  "REV_AT_EPOCH",        "BSTAR",
                                           "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT"};
const std::vector<std::vector<std::string>> kOmmRows = {
    {"CALSPHERE 1", "1964-063C", "2023-11-19T14:10:44.162688", "13.74615144", ".0024933", "90.1986",
     "50.9788", "252.5680", "214.0052", "0", "U", "900", "999", "94209", ".77267E-3", ".743E-5", "0"},
    {"ISS (ZARYA)", "1998-067A", "2023-11-19T21:48:41.788800", "15.49449436", ".0001014", "51.6432",
     "277.2343", "327.9325", "69.0480", "0", "U", "25544", "999", "42594", ".21752E-3", ".11741E-3", "0"},
    {"LES-5", "1967-066E", "2023-11-19T18:50:45.936096", "1.09425166", ".0055967", "0.8013", "167.5588",
     "122.0096", "24.0378", "0", "U", "2866", "999", "12073", "0", "-.51E-6", "0"}};

std::vector<Values> ommSets() {
  std::vector<Values> sets;
  for (const std::vector<std::string>& row : kOmmRows) {
    Values v;
    for (std::size_t i = 0; i < kOmmKeys.size(); ++i) v.push_back({kOmmKeys[i], row[i]});
    sets.push_back(v);
  }
  return sets;
}

// A fourth set: the space station under another name with one value changed (or added).
std::vector<Values> ommSetsAndBroken(const std::string& key, const std::string& value) {
  std::vector<Values> sets = ommSets();
  Values broken = sets[1];
  broken[0].second = "BROKEN";
  bool found = false;
  for (auto& [k, v] : broken)
    if (k == key) {
      v = value;
      found = true;
    }
  if (!found) broken.push_back({key, value});
  sets.push_back(broken);
  return sets;
}

std::string ommCsv(const std::vector<Values>& sets, const std::string& end = "\n") {
  std::string text;
  for (const auto& [key, value] : sets[0]) text += (text.empty() ? "" : ",") + key;
  text += end;
  for (const Values& set : sets) {
    std::string row;
    for (const auto& [key, value] : set) row += (row.empty() ? "" : ",") + value;
    text += row + end;
  }
  return text;
}

// `numbers`: the number values unquoted, as one source writes them; otherwise every value a string
// and extra keys, as the other does.
std::string ommJson(const std::vector<Values>& sets, bool numbers) {
  std::string text = "[\n";
  for (std::size_t s = 0; s < sets.size(); ++s) {
    text += s ? ",\n{" : "{";
    if (!numbers) text += "\"CCSDS_OMM_VERS\":\"2.0\",\"OBJECT_TYPE\":\"PAYLOAD\",\"DECAY_DATE\":null,";
    for (std::size_t i = 0; i < sets[s].size(); ++i) {
      const auto& [key, value] = sets[s][i];
      const bool text_ =
          key == "OBJECT_NAME" || key == "OBJECT_ID" || key == "EPOCH" || key == "CLASSIFICATION_TYPE";
      const bool quoted =
          !numbers || text_ || value.empty() || value.find_first_of("0123456789") == std::string::npos;
      text += (i ? ",\"" : "\"") + key + "\":" +
              (quoted ? "\"" + value + "\""
                      : (value[0] == '.'             ? "0" + value
                         : value.rfind("-.", 0) == 0 ? "-0" + value.substr(1)
                                                     : value));
    }
    text += "}";
  }
  return text + "\n]\n";
}

std::string ommXml(const std::vector<Values>& sets) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ndm>\n";
  for (const Values& set : sets) {
    text += "<omm id=\"CCSDS_OMM_VERS\" version=\"2.0\"><body><segment><data>";
    for (const auto& [key, value] : set) text += "<" + key + ">" + value + "</" + key + ">";
    text += "</data></segment></body></omm>\n";
  }
  return text + "</ndm>\n";
}

std::string ommKvn(const std::vector<Values>& sets) {
  std::string text;
  for (const Values& set : sets) {
    text += "CCSDS_OMM_VERS = 2.0\n";
    for (const auto& [key, value] : set) text += key + " = " + value + "\n";
    text += "\n";
  }
  return text;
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
  const std::string noneReadable = catalogueError("cat.tle holds no readable element set");
  std::vector<Row> rows = {
      // The catalogue as a whole.
      {"EmptyFile", catalogue(""), with("cat.tle"), 2, noneReadable},
      {"Directory", [](const Scratch& dir) { fs::create_directory(dir / "cat.tle"); }, with("cat.tle"), 2,
       catalogueError("cannot read cat.tle: Is a directory")},
      {"Nonexistent",
       {},
       with("missing.tle"),
       2,
       catalogueError("cannot read missing.tle: No such file or directory")},
      {"Unreadable",
       [good](const Scratch& dir) {
         dir.write("cat.tle", good);
         fs::permissions(dir / "cat.tle", fs::perms::none);
       },
       with("cat.tle"), 2, catalogueError("cannot read cat.tle: Permission denied"), Out::kEmpty, "", "", "",
       true},
      // More than 100 skips: the rest counted, not listed, and their count on the closing line.
      {"BinaryJunk", catalogue(binary), with("cat.tle"), 2,
       "cat.tle:1: skipped " + std::string(1, kRestOfText) +
           "skypasses: further element sets of cat.tle that cannot be used are counted but not listed "
           "(--all-skips lists them)\nskypasses: cat.tle holds no readable element set (" +
           std::string(1, kRestOfLine) + " skipped)\n"},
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

      // The same sets as OMM in each encoding, found from the content.
      {"OmmCsv", catalogue(ommCsv(ommSets())), with("cat.tle"), 0, summary(3, 0, 3), Out::kClean},
      {"OmmCsvCrLf", catalogue(ommCsv(ommSets(), "\r\n")), with("cat.tle"), 0, summary(3, 0, 3), Out::kClean},
      {"OmmJsonNumbers", catalogue(ommJson(ommSets(), true)), with("cat.tle"), 0, summary(3, 0, 3), Out::kClean},
      {"OmmJsonStrings", catalogue(ommJson(ommSets(), false)), with("cat.tle"), 0, summary(3, 0, 3), Out::kClean},
      {"OmmXml", catalogue(ommXml(ommSets())), with("cat.tle"), 0, summary(3, 0, 3), Out::kClean},
      {"OmmKvn", catalogue(ommKvn(ommSets())), with("cat.tle"), 0, summary(3, 0, 3), Out::kClean},
      {"OmmJsonStandardInput", catalogue(ommJson(ommSets(), true)), with("-"), 0, summary(3, 0, 3), Out::kClean,
       "", "cat.tle"},
      {"OmmForcedFormatMismatch", catalogue(ommKvn(ommSets())), with("cat.tle", {"--input-format", "csv"}), 2,
       "cat.tle:1: skipped (no name or number): no CSV header naming the OMM columns " +
           std::string(1, kRestOfLine) + "\n" + noneReadable},

      // Truncated documents: the sets before the break kept, the broken one skipped with the reason.
      {"OmmJsonTruncated", catalogue(ommJson(ommSets(), true).substr(0, ommJson(ommSets(), true).size() - 100)),
       with("cat.tle"), 0,
       "cat.tle:4: skipped LES-5: JSON: syntax error while parsing " + std::string(1, kRestOfLine) + "\n" +
           summary(3, 1, 2),
       Out::kContains, ",ISS (ZARYA),"},
      {"OmmXmlTruncated", catalogue(ommXml(ommSets()).substr(0, ommXml(ommSets()).size() - 200)), with("cat.tle"), 0,
       "cat.tle:5: skipped LES-5: XML: " + std::string(1, kRestOfLine) + "\n" + summary(3, 1, 2), Out::kContains,
       ",CALSPHERE 1,"},
      {"OmmCsvQuoteLeftOpen", catalogue(ommCsv(ommSets()) + "\"BROKEN,1\n2\n"), with("cat.tle"), 0,
       "cat.tle:5: skipped BROKEN,1?2: quoted field not closed at the end\n" + summary(4, 1, 3), Out::kClean},

      // Wrong types, huge numbers, duplicate keys, values that are no SGP4 elements.
      {"OmmJsonWrongType", catalogue(ommJson(ommSetsAndBroken("BSTAR", "true"), true).replace(
                               ommJson(ommSetsAndBroken("BSTAR", "true"), true).rfind("\"true\""), 6, "true")),
       with("cat.tle"), 0,
       "cat.tle:5: skipped BROKEN: BSTAR is true or false, not a number or a string\n" + summary(4, 1, 3),
       Out::kClean},
      {"OmmJsonObjectValue", catalogue(ommJson(ommSetsAndBroken("EPOCH", "x"), false).replace(
                                 ommJson(ommSetsAndBroken("EPOCH", "x"), false).rfind("\"x\""), 3, "{\"a\":[1]}")),
       with("cat.tle"), 0,
       "cat.tle:5: skipped BROKEN: EPOCH is an object, not a number or a string\n" + summary(4, 1, 3), Out::kClean},
      {"OmmJsonHugeNumber", catalogue(ommJson(ommSetsAndBroken("MEAN_MOTION", "1e400"), true)), with("cat.tle"), 0,
       "cat.tle:5: skipped BROKEN: JSON: number overflow parsing '1e400'\n" + summary(4, 1, 3), Out::kClean},
      {"OmmJsonHugeInteger", catalogue(ommJson(ommSetsAndBroken("NORAD_CAT_ID", std::string(30, '9')), true)),
       with("cat.tle"), 0,
       "cat.tle:5: skipped BROKEN: NORAD_CAT_ID: parseInt: parsing \"999999999999999999999999999999\": " +
           std::string(1, kRestOfLine) + "\n" + summary(4, 1, 3),
       Out::kClean},
      {"OmmXmlHugeNumber", catalogue(ommXml(ommSetsAndBroken("MEAN_MOTION", "1e400"))), with("cat.tle"), 0,
       "cat.tle:6: skipped BROKEN: MEAN_MOTION: parseFloat: parsing \"1e400\": value out of range\n" +
           summary(4, 1, 3),
       Out::kClean},
      {"OmmKvnDuplicateKey", catalogue(ommKvn(ommSetsAndBroken("ECCENTRICITY", ".5")) + "ECCENTRICITY = .1\n"),
       with("cat.tle"), 0, "cat.tle:58: skipped BROKEN: ECCENTRICITY given twice\n" + summary(4, 1, 3), Out::kClean},
      {"OmmCsvNineDigits", catalogue(ommCsv(ommSetsAndBroken("NORAD_CAT_ID", "1000000000"))), with("cat.tle"), 0,
       "cat.tle:5: skipped BROKEN: catalogue number 1000000000 outside 0 to 999999999\n" + summary(4, 1, 3),
       Out::kClean},
      {"OmmKvnSgp4Xp", catalogue(ommKvn(ommSetsAndBroken("MEAN_ELEMENT_THEORY", "SGP4-XP"))), with("cat.tle"), 0,
       "cat.tle:58: skipped BROKEN: mean element theory \"SGP4-XP\" is not SGP4\n" + summary(4, 1, 3), Out::kClean},
      {"OmmKvnNulInValue", catalogue(ommKvn(ommSetsAndBroken("MEAN_MOTION", std::string("15.4\0", 5) + "9"))),
       with("cat.tle"), 0,
       "cat.tle:58: skipped BROKEN: MEAN_MOTION: parseFloat: parsing \"15.4\\x009\": invalid syntax\n" +
           summary(4, 1, 3),
       Out::kClean},

      // Nesting, encodings and markup the parsers must not follow.
      {"OmmJsonDeepNesting", catalogue(std::string(1000000, '[')), with("cat.tle"), 2,
       "cat.tle:1: skipped (no name or number): an array element is an array, not an object\n"
       "cat.tle:1: skipped (no name or number): nested deeper than 32 levels\n" +
           noneReadable},
      {"OmmXmlDeepNesting",
       catalogue([] {
         std::string t = "<ndm>";
         for (int i = 0; i < 100000; ++i) t += "<a>";
         return t;
       }()),
       with("cat.tle"), 2, "cat.tle:1: skipped (no name or number): nested deeper than 32 levels\n" + noneReadable},
      {"OmmXmlBadUtf8", catalogue(ommXml(ommSetsAndBroken("OBJECT_ID", "\xff\xfe"))), with("cat.tle"), 0,
       "cat.tle:6: skipped BROKEN: XML: not well-formed (invalid token)\n" + summary(4, 1, 3), Out::kClean},
      {"OmmJsonBadUtf8", catalogue(ommJson(ommSetsAndBroken("OBJECT_ID", "\xff\xfe"), true)), with("cat.tle"), 0,
       "cat.tle:5: skipped BROKEN: JSON: syntax error while parsing value - invalid string: ill-formed UTF-8 byte" +
           std::string(1, kRestOfLine) + "\n" + summary(4, 1, 3),
       Out::kClean},
      {"OmmXmlEntityExpansion",
       catalogue("<?xml version=\"1.0\"?>\n<!DOCTYPE ndm [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>\n<ndm>&b;</ndm>\n"),
       with("cat.tle"), 2,
       "cat.tle:2: skipped (no name or number): a document type declaration is not read\n" + noneReadable},

      // Tens of megabytes in one value or one piece of markup: read past, never held.
      {"OmmJsonLongString", longRun(ommJson(ommSets(), true).substr(0, ommJson(ommSets(), true).size() - 3) +
                                        ",\n{\"OBJECT_NAME\":\"",
                                    'x', "\"}]\n"),
       with("cat.tle"), 0,
       "cat.tle:5: skipped " + std::string(40, 'x') + ": OBJECT_NAME longer than 512 bytes\n" + summary(4, 1, 3),
       Out::kClean, "", "", "", false, true},
      {"OmmJsonLongNumber", longRun(ommJson(ommSets(), true).substr(0, ommJson(ommSets(), true).size() - 3) +
                                        ",\n{\"OBJECT_NAME\":\"BROKEN\",\"BSTAR\":",
                                    '1', "}]\n"),
       with("cat.tle"), 0,
       "cat.tle:5: skipped BROKEN: JSON: number overflow parsing '" + std::string(1, kRestOfLine) + "\n" +
           summary(4, 1, 3),
       Out::kClean, "", "", "", false, true},
      {"OmmXmlLongText", longRun(ommXml(ommSets()).substr(0, ommXml(ommSets()).size() - 7) +
                                     "<omm><OBJECT_NAME>BROKEN</OBJECT_NAME><OBJECT_ID>",
                                 'x', "</OBJECT_ID></omm></ndm>\n"),
       with("cat.tle"), 0, "cat.tle:6: skipped BROKEN: OBJECT_ID longer than 512 bytes\n" + summary(4, 1, 3),
       Out::kClean, "", "", "", false, true},
      {"OmmXmlLongComment", longRun(ommXml(ommSets()).substr(0, ommXml(ommSets()).size() - 7) + "<!--", '>', "-->"),
       with("cat.tle"), 0, "cat.tle:6: skipped (no name or number): markup longer than 65536 bytes\n" +
                               summary(4, 1, 3),
       Out::kClean, "", "", "", false, true},
      {"OmmCsvLongField", longRun(ommCsv(ommSets()) + "\"", 'x', "\"\n"), with("cat.tle"), 0,
       "cat.tle:5: skipped " + std::string(40, 'x') + ": OBJECT_NAME longer than 512 bytes\n" + summary(4, 1, 3),
       Out::kClean, "", "", "", false, true},
      {"OmmKvnLongLine", longRun(ommKvn(ommSets()) + "CCSDS_OMM_VERS = 2.0\nOBJECT_NAME = BROKEN\nOBJECT_ID = ", 'c',
                                 "\n"),
       with("cat.tle"), 0,
       "cat.tle:58: skipped BROKEN: line 60 longer than 640 bytes\n" + summary(4, 1, 3), Out::kClean, "", "", "",
       false, true},

      // Standard input.
      {"StandardInput", catalogue(good), with("-"), 0, summary(3, 0, 3), Out::kClean, "", "cat.tle"},
      {"StandardInputJunk", catalogue(binary), with("-"), 2,
       "-:1: skipped " + std::string(1, kRestOfText) + "skypasses: - holds no readable element set (" +
           std::string(1, kRestOfLine) + " skipped)\n",
       Out::kEmpty, "", "cat.tle"},
      {"StandardInputLineOfTensOfMegabytes", longLine("", ""), with("-"), 2,
       "-:1: skipped " + std::string(40, 'N') + ": line too long for a catalogue\n" +
           catalogueError("- holds no readable element set"),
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
      {"SatelliteList", {"--satellite", "25544,x"},
       "--satellite: not a catalogue number (digits, or Alpha-5 such as A0056): \"x\""},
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
                  "skypasses: no --location, and open location.txt: No such file or directory\n" + kUsage});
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
  if (!row.outTarget.empty() && !fs::exists(row.outTarget)) GTEST_SKIP() << "no " << row.outTarget;

  Scratch dir;
  if (row.setup) row.setup(dir);
  // Root too meets the permission bits where the row needs them, as the files' owner.
  const RunResult r = run(dir.path(), row.args, row.input, row.outTarget,
                          row.needsPermissionBits ? e2e::Permissions::kHonoured : e2e::Permissions::kAsIs);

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
