// skypasses --stations: the rows of every station of a network in one run, each station's rows
// byte for byte those of a run over that station alone; the stations file and its errors.
#include <gtest/gtest.h>

#include "tests/skypasses_run.hpp"
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "skypasses/skypasses.hpp"

namespace {

namespace fs = std::filesystem;

// The first field of a CSV row that is a time stamp "YYYY-MM-DD HH:MM:SS" (empty where none is).
std::string firstStamp(const std::string& row) {
  // Each d stands for a digit and every other character for itself; the shape is 19 characters
  // long.
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";  // d: a digit
  // A match takes 21 characters, the stamp and a comma on each side, so a stamp in the first or
  // last column is not found. The bound adds to p instead of subtracting from the size, because
  // the unsigned subtraction would wrap round on a row shorter than 21.
  for (std::size_t p = 0; p + kShape.size() + 2 <= row.size(); ++p) {
    // p is the comma before the candidate and p + 20 the comma after it; requiring both keeps out
    // a stamp that is only part of a longer field.
    if (row[p] != ',' || row[p + kShape.size() + 1] != ',') continue;
    bool fits = true;
    for (std::size_t j = 0; j < kShape.size() && fits; ++j) {
      // std::isdigit is undefined for a negative char, which a byte of a non-ASCII name can be;
      // hence the cast below.
      const char c = row[p + 1 + j];
      fits = kShape[j] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == kShape[j];
    }
    if (fits) return row.substr(p + 1, kShape.size());
  }
  return {};
}

const std::string kSample = std::string(SATELLITE_SOURCE_DIR) + "/tests/fixtures/skypasses/sample.tle";

using skypasses_test::Outcome;
using skypasses_test::run;

// Splits at each LF and drops it. Blank lines are kept, but the LF that ends the text adds no
// empty entry, so the size of a CSV output's result is the header plus its rows.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A file of the test's own in the temporary directory.
class TempFile {
 public:
  // The process id in the name keeps test processes that run at the same time from writing each
  // other's files. Within one process the same name gives the same path, so two objects of one
  // name must not be alive together.
  TempFile(const std::string& name, const std::string& content)
      : path_((fs::temp_directory_path() / ("skypasses-stations-" + std::to_string(::getpid()) + "-" + name))
                  .string()) {
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before a run opens it. Binary mode keeps the CR LF line ends as they are written.
    std::ofstream(path_, std::ios::binary) << content;
  }
  // The file goes with the object, so the object has to outlive every run that reads its path.
  ~TempFile() { fs::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The stations: a header with min_el, a default minimum elevation, a quoted name with a comma, CR LF
// line ends and a blank line.
const std::string kStations =
    "name,lat,lon,alt_m,min_el\r\n"
    "Paris,48.8566,2.3522,35,\r\n"
    "\"Sydney, NSW\",-33.8688,151.2093,58,5\r\n"
    "\r\n"
    "Tromso,69.6492,18.9553,100,0\r\n";

// What a run over one station needs to reproduce that station's rows in the network's output.
struct Alone {
  std::string csvName;  // the station's name as a CSV field
  std::vector<std::string> location;
};
// Kept in the order of kStations, since the order check below takes an index here as the station's
// place in the file. Paris leaves min_el empty there, and its own run states the 10 degrees that
// the empty field must stand for.
const Alone kAlone[] = {{"Paris", {"--location", "48.8566,2.3522,35", "--min-elevation", "10"}},
                        {"\"Sydney, NSW\"", {"--location", "-33.8688,151.2093,58", "--min-elevation", "5"}},
                        {"Tromso", {"--location", "69.6492,18.9553,100", "--min-elevation", "0"}}};

TEST(SkypassesStations, EachStationsRowsAreThoseOfItsOwnRun) {
  const TempFile stations("net.csv", kStations);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--hours", "48"}, std::vector<std::string>{"--hours", "24", "--visible"},
        std::vector<std::string>{"--hours", "30", "--satellite", "25544,900", "--shard", "0/1"}}) {
    std::vector<std::string> args = {kSample, "--stations", stations.path(), "--format", "csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome net = run(args);
    ASSERT_EQ(net.status, 0) << net.err;
    const std::vector<std::string> rows = lines(net.out);
    ASSERT_FALSE(rows.empty());
    // rfind with position 0 can match only at the start, so comparing its result with 0 is a
    // prefix test; the same form is used throughout these tests.
    EXPECT_EQ(rows[0].rfind("station,satnum,name,aos,", 0), 0u) << rows[0];
    std::size_t total = 0;
    for (const Alone& a : kAlone) {
      // The same catalogue and extra options as the network's run, with the station given by
      // --location and --min-elevation, so the station column is the only difference allowed.
      std::vector<std::string> single = {kSample, "--format", "csv"};
      single.insert(single.end(), a.location.begin(), a.location.end());
      single.insert(single.end(), extra.begin(), extra.end());
      const Outcome one = run(single);
      ASSERT_EQ(one.status, 0) << one.err;
      std::vector<std::string> expected = lines(one.out);
      expected.erase(expected.begin());  // the header
      std::vector<std::string> mine;
      // Starts at 1 to pass over the header. The name is matched in its CSV form with the comma
      // after it, and both are cut off: for "Sydney, NSW" that is 13 characters with the quotes
      // plus 1, so what is left starts at satnum as in the station's own run.
      for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].rfind(a.csvName + ",", 0) == 0) mine.push_back(rows[i].substr(a.csvName.size() + 1));
      // Comparing the vectors checks the order of the rows as well as their bytes.
      EXPECT_EQ(mine, expected) << a.csvName;
      // Two empty lists would be equal and prove nothing, so each station must have passes under
      // each set of options.
      EXPECT_FALSE(expected.empty()) << a.csvName;
      total += expected.size();
    }
    // The header accounts for the 1. A row that belongs to none of the stations, or is written
    // twice, would break this sum.
    EXPECT_EQ(rows.size(), total + 1);
    // Acquisition, then the station's place in the file.
    std::string lastAos;
    std::size_t lastStation = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      std::size_t station = 0;
      while (rows[i].rfind(kAlone[station].csvName + ",", 0) != 0) ++station;
      // The acquisition: the first time stamp of the row.
      const std::string at = firstStamp(rows[i]);
      ASSERT_FALSE(at.empty()) << rows[i];
      // The stamps have a fixed width and run from year to second, so comparing them as text
      // compares the times. At an equal second the place in the file may stay the same, as two
      // satellites can rise together at one station. The first row passes because lastAos starts
      // empty, below any stamp.
      EXPECT_TRUE(at > lastAos || (at == lastAos && station >= lastStation)) << rows[i];
      lastAos = at;
      lastStation = station;
    }
  }
}

// The every-second scan gives the same bytes, in every format; JSON and the table lead with the
// station.
TEST(SkypassesStations, ExhaustiveAndFormats) {
  const TempFile stations("net.csv", kStations);
  for (const char* format : {"csv", "json", "table"}) {
    const std::vector<std::string> args = {kSample, "--stations", stations.path(), "--hours", "6", "--format", format};
    const Outcome fast = run(args);
    std::vector<std::string> every = args;
    every.push_back("--exhaustive");
    const Outcome scan = run(every);
    ASSERT_EQ(fast.status, 0) << fast.err;
    // Passes, numbers and layout must all agree, since the whole output is compared as text.
    EXPECT_EQ(fast.out, scan.out) << format;
    if (std::string(format) == "json") {
      // ordered_json keeps the keys in the order of the text; the plain json type would sort them,
      // and the check of the first two keys would say nothing about the output.
      const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(fast.out);
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows[0].begin().key(), "station");
      EXPECT_EQ(std::next(rows[0].begin()).key(), "satnum");
    }
    if (std::string(format) == "table") {
      const std::vector<std::string> text = lines(fast.out);
      // The title, the column headings and at least one line below them.
      ASSERT_GE(text.size(), 3u);
      EXPECT_EQ(text[0].rfind("Passes over 3 stations", 0), 0u) << text[0];
      // "Station" is 7 characters and 6 spaces follow, which makes 13: the 11 of the longest name
      // and 2 between columns.
      EXPECT_EQ(text[1].rfind("Station      Satnum", 0), 0u) << text[1];  // as wide as "Sydney, NSW"
    }
  }
}

TEST(SkypassesStations, StatsPerStationAndInTotal) {
  const TempFile stations("net.csv", kStations);
  const Outcome r = run({kSample, "--stations", stations.path(), "--hours", "12", "--stats", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The scan's cost for one station: 36 element sets, each evaluated at 43201 seconds, as 12 hours
  // include both end seconds. That is 1555236.
  const std::string every = std::to_string(36 * (12 * 3600 + 1));
  for (const char* name : {"Paris", "Sydney, NSW", "Tromso"})
    EXPECT_NE(r.err.find(std::string("station ") + name + ": evaluations "), std::string::npos) << r.err;
  // The leading comma picks a station's line rather than the total's, and the LF at the end keeps
  // a longer number from matching.
  EXPECT_NE(r.err.find(", exhaustive evaluations " + every + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\npropagations: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nexhaustive evaluations: " + std::to_string(3 * 36 * (12 * 3600 + 1)) + "\n"),
            std::string::npos)
      << r.err;
  // The stations' evaluations add up to the total; those inside passes are some of them.
  auto number = [&](const std::string& after, std::size_t from = 0) {
    // Reads the number that directly follows the text; stoll skips the space and stops at the
    // first character that is not a digit. Missing text gives -1, which no count can be, so the
    // checks below fail instead of throwing.
    const std::size_t at = r.err.find(after, from);
    return at == std::string::npos ? -1 : std::stoll(r.err.substr(at + after.size()));
  };
  long long sum = 0;
  // The colon before the word selects the stations' lines only: the total's line starts with
  // "evaluations:", and in "exhaustive evaluations" a space comes before the word. Searching again
  // from at + 1 moves on to the next station.
  for (std::size_t at = r.err.find(": evaluations "); at != std::string::npos; at = r.err.find(": evaluations ", at + 1))
    sum += number(": evaluations ", at);
  // The LF in front ties the match to the start of a line; without it "exhaustive evaluations: "
  // could match.
  const long long total = number("\nevaluations: ");
  const long long inside = number("\nevaluations inside passes: ");
  EXPECT_EQ(sum, total);
  EXPECT_GT(inside, 0);
  EXPECT_LT(inside, total);
}

// Every fault of a stations file is one line naming the file and the line, status 2, nothing written.
TEST(SkypassesStations, BadFilesNameTheLine) {
  std::string many = "name,lat,lon,alt_m\n";
  // The loop runs to kMaxStations inclusive, one station over the limit. The names differ, so the
  // fault for a repeated name cannot come first.
  for (std::size_t i = 0; i <= skypasses::kMaxStations; ++i) {
    many += 'S';
    many += std::to_string(i);
    many += ",1,2,3\n";
  }
  std::ostringstream tooMany;
  tooMany << ":" << skypasses::kMaxStations + 2 << ": more than " << skypasses::kMaxStations << " stations";
  struct Case {
    std::string content;
    std::string message;  // after "FILE"
  };
  const Case cases[] = {
      {"", ": empty: expected the header name,lat,lon,alt_m"},
      {"name,lat,lon\nA,1,2\n", ":1: expected the header name,lat,lon,alt_m or name,lat,lon,alt_m,min_el"},
      {"name,lat,lon,alt_m\n", ": holds no station"},
      {"name,lat,lon,alt_m\nA,1,2\n", ":2: expected 4 fields, found 3"},
      {"name,lat,lon,alt_m\nA,1,2,3\nB,1,2,3,4\n", ":3: expected 4 fields, found 5"},
      {"name,lat,lon,alt_m\nA,north,2,3\n", ":2: lat: not a decimal number: \"north\""},
      {"name,lat,lon,alt_m\nA,91,2,3\n", ":2: lat: 91 is out of range (-90 to 90)"},
      {"name,lat,lon,alt_m\nA,1,361,3\n", ":2: lon: 361 is out of range (-180 to 360)"},
      {"name,lat,lon,alt_m\nA,1,2,200000\n", ":2: alt_m: 200000 is out of range (-12000 to 100000)"},
      {"name,lat,lon,alt_m,min_el\nA,1,2,3,95\n", ":2: min_el: 95 is out of range (-90 to 90)"},
      {"name,lat,lon,alt_m\nA,1,2,3\n\nA,4,5,6\n", ":4: the station A is already named on line 2"},
      {"name,lat,lon,alt_m\n,1,2,3\n", ":2: a station without a name"},
      {"name,lat,lon,alt_m\n\"A,1,2,3\n", ":2: quoted field not closed at the end"},
      {"name,lat,lon,alt_m\n\"A\"B,1,2,3\n", ":2: text after the closing quote of field 1"},
      {"name,lat,lon,alt_m\n\"A\nB\",1,2,3\n", ":2: a control character in the name"},
      {"name,lat,lon,alt_m\n" + std::string(600, 'A') + ",1,2,3\n", ":2: a field longer than 512 bytes"},
      {many, tooMany.str()},
  };
  for (const Case& c : cases) {
    const TempFile file("bad.csv", c.content);
    const Outcome r = run({kSample, "--stations", file.path()});
    EXPECT_EQ(r.status, 2) << c.message;
    // The whole error output is compared, so a usage text or a second message after the fault
    // would fail the test.
    EXPECT_EQ(r.err, "skypasses: " + file.path() + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
  const Outcome missing = run({kSample, "--stations", "no-such-stations.csv"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("skypasses: cannot read no-such-stations.csv"), std::string::npos) << missing.err;
  const TempFile good("good.csv", kStations);
  // --stations excludes --location whichever comes first, and --svg too. The prefix checked below
  // stops before the second option's name, so one check serves all three.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kSample, "--stations", good.path(), "--location", "1,2"},
        std::vector<std::string>{kSample, "--location", "1,2", "--stations", good.path()},
        std::vector<std::string>{kSample, "--stations", good.path(), "--svg", "plot.svg"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("skypasses: --stations and --", 0), 0u) << r.err;
  }
}

}  // namespace

// Horizons: each station's file named relative to the stations file's folder (empty: --horizon's,
// or none), each station's rows those of a run over it alone with its horizon, the every-second
// scan the same bytes; with --refraction too.
TEST(SkypassesStations, HorizonsPerStation) {
  // The files need a folder of their own, with a subfolder, because the test is about paths
  // resolved against the place of the stations file and not the working directory.
  const fs::path folder = fs::temp_directory_path() / ("skypasses-horizons-" + std::to_string(::getpid()));
  fs::create_directories(folder / "sites");
  std::ofstream(folder / "sites" / "street.txt") << "# a street running east-west\n0 50\n80 50\n86 4\n94 4\n100 50\n"
                                                   "260 50\n266 6\n274 6\n280 50\n";
  std::ofstream(folder / "valley.txt") << "0 3\n90 3\n110 40\n250 40\n270 3\n";
  std::ofstream(folder / "net.csv") << "name,lat,lon,alt_m,min_el,horizon\n"
                                       "Paris,48.8566,2.3522,35,0,sites/street.txt\n"
                                       "Valley,46.5,7.9,800,5,\n"
                                       "Tromso,69.6492,18.9553,100,0,\n";
  const std::string valley = (folder / "valley.txt").string();
  struct Alone {
    std::string name;
    std::vector<std::string> args;
  };
  // Valley and Tromso leave the horizon field empty, so their own runs take the file that the
  // network's run gets from --horizon. Paris names its own file, which must win over that one.
  const Alone alone[] = {
      {"Paris", {"--location", "48.8566,2.3522,35", "--min-elevation", "0", "--horizon", (folder / "sites" / "street.txt").string()}},
      {"Valley", {"--location", "46.5,7.9,800", "--min-elevation", "5", "--horizon", valley}},
      {"Tromso", {"--location", "69.6492,18.9553,100", "--min-elevation", "0", "--horizon", valley}}};
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--refraction"}}) {
    std::vector<std::string> args = {kSample, "--stations", (folder / "net.csv").string(), "--horizon", valley,
                                     "--hours", "24", "--format", "csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome net = run(args);
    ASSERT_EQ(net.status, 0) << net.err;
    std::vector<std::string> every = args;
    every.push_back("--exhaustive");
    // The horizon and the refraction change what counts as up, so the search with bounds is held
    // against the scan again under both.
    EXPECT_EQ(run(every).out, net.out);
    const std::vector<std::string> rows = lines(net.out);
    std::size_t total = 0;
    for (const Alone& a : alone) {
      std::vector<std::string> single = {kSample, "--hours", "24", "--format", "csv"};
      single.insert(single.end(), a.args.begin(), a.args.end());
      single.insert(single.end(), extra.begin(), extra.end());
      const Outcome one = run(single);
      ASSERT_EQ(one.status, 0) << one.err;
      std::vector<std::string> expected = lines(one.out);
      expected.erase(expected.begin());
      std::vector<std::string> mine;
      for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].rfind(a.name + ",", 0) == 0) mine.push_back(rows[i].substr(a.name.size() + 1));
      EXPECT_EQ(mine, expected) << a.name;
      EXPECT_FALSE(expected.empty()) << a.name;
      total += expected.size();
    }
    EXPECT_EQ(rows.size(), total + 1);
  }
  // A station's horizon file at fault: its own file and line, status 2, nothing written.
  std::ofstream(folder / "sites" / "street.txt") << "0 5\n90 5\n130 2\n120 3\n";
  // street.txt now steps back from 130 to 120 on its fourth line. net.csv is unchanged and
  // --horizon is not given, so the fault can be met only through the row of Paris.
  const Outcome bad = run({kSample, "--stations", (folder / "net.csv").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "skypasses: " + (folder / "sites" / "street.txt").string() +
                         ":4: azimuth 120 is not above the one before (130)\n");
  fs::remove_all(folder);
}

// The program's own horizon: a fault is one line naming the file and the line, status 2, before
// any work (the catalogue is not read); the options of the refraction are checked.
TEST(SkypassesStations, HorizonAndRefractionOptions) {
  const TempFile horizon("horizon.txt", "0 5\n90 5\n130 2\n120 3\n");
  // The catalogue named here does not exist: if it were opened first, the error would be about it
  // and not about the horizon.
  const Outcome bad = run({"no-such-catalogue.tle", "--location", "48.85,2.35", "--horizon", horizon.path()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "skypasses: " + horizon.path() + ":4: azimuth 120 is not above the one before (130)\n");
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const Case cases[] = {
      {{"--pressure", "900"}, "skypasses: --pressure and --temperature need --refraction"},
      {{"--refraction", "--pressure", "1300"}, "skypasses: --pressure: 1300 is out of range (0 to 1200)"},
      {{"--refraction", "--temperature", "abc"}, "skypasses: --temperature: not a decimal number: \"abc\""},
      {{"--horizon", "no-such-horizon.txt"}, "skypasses: cannot read no-such-horizon.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    // The catalogue and the location are good, so the options added by the case are the only cause
    // of the failure.
    std::vector<std::string> args = {kSample, "--location", "48.85,2.35"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << c.firstLine;
    EXPECT_EQ(r.out, "");
    // Only the first line is compared, which leaves room for more text after the message; without
    // an LF the whole output is taken.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
  }
  // The heading says what the elevations are.
  const Outcome table = run({kSample, "--location", "48.85,2.35", "--hours", "1", "--refraction", "--pressure", "950"});
  ASSERT_EQ(table.status, 0) << table.err;
  // The run sets the pressure only, so the 10 C in the heading is the default temperature.
  EXPECT_NE(table.out.find("angles in degrees (elevations apparent: refraction at 950 hPa, 10 C)\n"), std::string::npos)
      << table.out.substr(0, 300);
}
