// skytransits as its user meets it: the command line's errors, the catalogue's, the rows in every
// format, the age limit, the satellite's size and the picture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "skytransits/skytransits.hpp"

namespace {

// Runs the command in-process and checks what a user would see: the status, the two output streams
// and the SVG file. The tests pass argument lists to a shared runner that fixes the clock and the
// default files, then cut the captured text into lines and CSV fields. Column positions in the CSV
// header serve as the common key for comparing rows with JSON, the table and the picture. The
// event counts expected depend on the bundled catalogue, the place and the span together, so
// changing one of them means working the counts out again.
constexpr const char* kCatalogue = SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt";
constexpr const char* kMagnitudes = SATELLITE_SOURCE_DIR "/data/qs.mag";

struct Outcome {
  int status = 0;
  std::string out, err;
};

// Each call gets its own streams and Environment, so no test depends on the real clock, on
// standard input or on an earlier run. `input` is what the command reads when the catalogue is
// given as "-".
Outcome run(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  skytransits::Environment environment;
  environment.now = 1700438400;  // 2023-11-20 00:00:00 UTC
  // Must name a file that does not exist: the run without --location expects the error about it.
  environment.locationFile = "no-such-location.txt";
  environment.magnitudesFile = kMagnitudes;
  Outcome r;
  r.status = skytransits::runSkytransits(args, in, out, err, environment);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// A final newline adds no empty entry, so sizes count real lines. Empty text gives an empty
// vector, on which back() must not be called.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Splits at commas outside quotes and drops the quote marks: 1,"a,b",2 becomes 1 / a,b / 2. Empty
// fields are kept, so an index always matches the header's column.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field has no comma after it, so it is stored here; an empty line therefore yields one
  // empty field.
  out.push_back(field);
  return out;
}

// Each bad command line: status 2, the one line naming the fault, then the usage.
TEST(SkytransitsCommandLine, HostileLinesAreOneLineAndStatus2) {
  const std::string here = "--location=48.85,2.35";
  const struct Case {
    std::vector<std::string> args;
    // Only the start of the expected line, without the "skytransits: " prefix; the --start case
    // relies on this and leaves the detail open.
    std::string message;
  } cases[] = {
      {{here}, "expected one catalogue (a file, or - for standard input)"},
      {{kCatalogue, kCatalogue, here}, "expected one catalogue (a file, or - for standard input)"},
      {{kCatalogue, here, "--days", "31"}, "--days: 31 is out of range (0 to 30)"},
      {{kCatalogue, here, "--days", "0"}, "--days: the span must be more than 0 days"},
      {{kCatalogue, here, "--days", "-1"}, "--days: -1 is out of range (0 to 30)"},
      {{kCatalogue, here, "--hours", "721"}, "--hours: 721 is out of range (0 to 720)"},
      {{kCatalogue, here, "--hours", "2", "--days", "1"}, "--hours and --days: give one of them"},
      {{kCatalogue, here, "--days", "nan"}, "--days: not a decimal number: \"nan\""},
      {{kCatalogue, here, "--radius", "0"}, "--radius: must be more than 0 km"},
      {{kCatalogue, here, "--radius", "1001"}, "--radius: 1001 is out of range (0 to 1000)"},
      {{kCatalogue, here, "--radius", "5km"}, "--radius: not a decimal number: \"5km\""},
      {{kCatalogue, here, "--body", "venus"}, "--body: expected sun, moon or both"},
      {{kCatalogue, here, "--format", "xml"}, "--format: expected table, csv or json"},
      {{kCatalogue, here, "--threads", "0"}, "--threads: expected 1 to 1024"},
      {{kCatalogue, here, "--satellite", "25544,x!"},
       "--satellite: not a catalogue number (digits, or Alpha-5 such as A0056): \"x!\""},
      {{kCatalogue, "--location", "91,0"}, "--location latitude: 91 is out of range (-90 to 90)"},
      {{kCatalogue, here, "--start", "2023-13-01 00:00:00"}, "--start: "},
      {{kCatalogue, here, "--max-age", "-1"}, "--max-age: -1 is out of range (0 to 1e+06)"},
      {{kCatalogue, here, "--name", ""}, "--name: empty text"},
      {{kCatalogue, here, "--svg", ""}, "--svg: empty file name"},
      {{kCatalogue, here, "--frobnicate"}, "unknown option --frobnicate"},
      {{kCatalogue, here, "--magnitudes", kMagnitudes, "--no-magnitudes"},
       "--magnitudes and --no-magnitudes exclude each other"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = lines(r.err);
    // Stops the test before err[0] and err[1] are read from a shorter vector.
    ASSERT_GE(err.size(), 2u);
    // rfind with position 0 can match only at the very start, so it returns 0 for a matching
    // prefix and npos otherwise.
    EXPECT_EQ(err[0].rfind("skytransits: " + c.message, 0), 0u) << err[0];
    EXPECT_EQ(err[1].rfind("usage: skytransits CATALOGUE", 0), 0u);
  }
}

TEST(SkytransitsCommandLine, CataloguesThatCannotBeSearched) {
  const std::string here = "--location=48.85,2.35";
  Outcome r = run({"no-such-catalogue.txt", here});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("skytransits: cannot read no-such-catalogue.txt", 0), 0u) << r.err;
  // Three kinds of junk: no input at all, control bytes with a cut-off element line, and a single
  // line of 100000 characters.
  for (const std::string& junk : {std::string(), std::string("junk\n\x01\x02\xff\n1 25544U\n"),
                                  std::string(100000, 'x')}) {
    r = run({"-", here}, junk);
    // Each junk item is listed as skipped; the last line says why nothing is searched.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines(r.err).back(), "skytransits: - holds no readable element set");
    EXPECT_EQ(r.out, "");
  }
  // Without --location, the location file is read: here there is none.
  r = run({kCatalogue});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("skytransits: no --location, and ", 0), 0u) << r.err;
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_EQ(run({"--version"}).status, 0);
}

// The space station over Paris for 30 days within 100 km: the CSV's columns, rows in time order,
// the times' form; the JSON and the table hold the same values under the same names.
TEST(SkytransitsOutput, FormatsAgree) {
  const std::vector<std::string> args = {kCatalogue,   "--location", "48.8566,2.3522,35", "--start",
                                         "2023-11-10 00:00:00", "--days", "30", "--satellite", "25544",
                                         "--radius",   "100"};
  // Copies the shared arguments and adds only the format, so the three runs differ in nothing else
  // and their values can be compared one by one.
  auto with = [&](const char* format) {
    std::vector<std::string> a = args;
    a.push_back("--format");
    a.push_back(format);
    return run(a);
  };
  const Outcome csv = with("csv"), json = with("json"), table = with("table");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.err, "skytransits: 1 element sets read, 0 skipped, 6 events found\n");
  const std::vector<std::string> rows = lines(csv.out);
  // The header plus the 6 events reported on the error stream.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0],
            "satnum,name,body,central_time,lat,lon,distance_km,bearing_deg,band_km,separation_arcmin,separation_time,"
            "transit,duration_s,body_el,body_az,range_km,size_arcsec,illumination,sun_el");
  const std::vector<std::string> header = fields(rows[0]);
  const nlohmann::json array = nlohmann::json::parse(json.out);
  ASSERT_EQ(array.size(), 6u);
  std::string previous;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> f = fields(rows[i]);
    ASSERT_EQ(f.size(), header.size());
    EXPECT_EQ(f[0], "25544");
    EXPECT_EQ(f[1], "ISS (ZARYA)");
    EXPECT_TRUE(f[2] == "sun" || f[2] == "moon");
    // central_time and separation_time: 19 characters up to the seconds, then a point and two
    // digits make 22.
    for (int column : {3, 10}) {
      ASSERT_EQ(f[column].size(), 22u) << f[column];  // YYYY-MM-DD HH:MM:SS.ss
      EXPECT_EQ(f[column][19], '.');
    }
    // Comparing text gives time order because the form has fixed width with the largest unit
    // first. The first row is compared with an empty string, which sorts before it; equal times
    // would fail.
    EXPECT_GT(f[3], previous);
    previous = f[3];
    EXPECT_LE(std::stod(f[6]), 100);
    EXPECT_EQ(f[16], "");  // the list gives the station no dimensions
    // Comparing two truths checks both directions: blank for every sun row and filled for every
    // moon row. The next line ties duration_s to the transit column in the same way.
    EXPECT_EQ(f[17].empty(), f[2] == "sun");
    EXPECT_EQ(f[12].empty(), f[11] == "no");
    const nlohmann::json& o = array[i - 1];
    // With equal counts and each header name looked up below, the object can have no key that the
    // CSV lacks.
    ASSERT_EQ(o.size(), header.size());
    for (std::size_t k = 0; k < header.size(); ++k) {
      const nlohmann::json& v = o.at(header[k]);
      // The JSON type selects how the CSV text is read: booleans are yes or no, null is an empty
      // field, and numbers are parsed so that differences in spelling do not matter.
      if (v.is_string())
        EXPECT_EQ(v.get<std::string>(), f[k]) << header[k];
      else if (v.is_boolean())
        EXPECT_EQ(v.get<bool>() ? "yes" : "no", f[k]);
      else if (v.is_null())
        EXPECT_EQ(f[k], "") << header[k];
      else
        EXPECT_DOUBLE_EQ(v.get<double>(), std::stod(f[k])) << header[k];
    }
  }
  // The table: the heading, the column names as headings, a row per event, the count.
  const std::vector<std::string> t = lines(table.out);
  // The heading, the column names, 6 events and the closing count.
  ASSERT_EQ(t.size(), 9u);
  for (const std::string& name : header) EXPECT_NE(t[1].find(name), std::string::npos) << name;
  EXPECT_EQ(t.back(), "6 events");
}

// size_arcsec: the list's largest dimension over the range (HST: 13.3 m); --max-age leaves out an
// element set whose epoch lies too far from the span.
TEST(SkytransitsOutput, SizeAndAge) {
  const Outcome hst = run({kCatalogue, "--location", "48.8566,2.3522,35", "--start", "2023-11-10 00:00:00", "--days",
                       "30", "--satellite", "20580", "--radius", "1000", "--format", "csv"});
  ASSERT_EQ(hst.status, 0);
  const std::vector<std::string> rows = lines(hst.out);
  // Demands at least one event, since the loop below would otherwise pass without checking
  // anything.
  ASSERT_GE(rows.size(), 2u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> f = fields(rows[i]);
    const double range = std::stod(f[15]);
    // Metres to kilometres, divided by the range for radians, times 206264.806 arcseconds per
    // radian: at 540 km, 0.0133 / 540 * 206264.806 is about 5.08. The tolerance leaves room for
    // rounding to one decimal.
    EXPECT_NEAR(std::stod(f[16]), 13.3 / 1000 / range * 206264.806, 0.051);
  }
  // The same search without the magnitudes list: events are still found but size_arcsec is blank,
  // so the dimension comes from that list.
  const Outcome none = run({kCatalogue, "--location", "48.8566,2.3522,35", "--start", "2023-11-10 00:00:00", "--days",
                        "30", "--satellite", "20580", "--radius", "1000", "--format", "csv", "--no-magnitudes"});
  EXPECT_EQ(fields(lines(none.out).at(1)).at(16), "");

  // The span starts about two years after the catalogue's time, far beyond the 30 days allowed.
  // Leaving out the only satellite is still a success: status 0, a CSV of just the header, and a
  // note on the error stream.
  const Outcome old = run({kCatalogue, "--location", "48.85,2.35", "--start", "2025-11-10 00:00:00", "--days", "3",
                       "--satellite", "25544", "--max-age", "30", "--format", "csv"});
  EXPECT_EQ(old.status, 0);
  EXPECT_EQ(lines(old.out).size(), 1u);
  EXPECT_NE(old.err.find("skytransits: left out 1 element sets and 0 events more than 30 days from the epoch "
                         "(--max-age)\n"),
            std::string::npos)
      << old.err;
}

// The picture: the rings every 10 km to the radius, one group a centreline per event with its band
// and its time.
TEST(SkytransitsPicture, RingsCentrelinesAndLabels) {
  const std::string file = testing::TempDir() + "skytransits-test.svg";
  // One run writes both the SVG and the CSV, so the labels can be checked against the rows of the
  // same search.
  const Outcome r = run({kCatalogue, "--location", "48.8566,2.3522,35", "--start", "2023-11-10 00:00:00", "--days", "30",
                     "--satellite", "25544", "--radius", "100", "--svg", file, "--format", "csv"});
  ASSERT_EQ(r.status, 0);
  std::ifstream in(file);
  std::stringstream svg;
  svg << in.rdbuf();
  const std::string text = svg.str();
  // Counts occurrences by resuming one character after each match until find returns npos.
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The place, span, satellite and radius are those of FormatsAgree, hence the same 6 events.
  EXPECT_EQ(count("<g class=\"event\""), 6u);
  EXPECT_EQ(count("<polygon"), 6u);
  EXPECT_EQ(count(" km</text>"), 10u);  // 10, 20, ... 100 km
  for (std::size_t i = 1; i < lines(r.out).size(); ++i) {
    // Drops the date and the space, 11 characters: "2023-11-12 08:15:30.25" would leave
    // "08:15:30.25".
    const std::string time = fields(lines(r.out)[i])[3].substr(11);
    // The leading ">" ties the time to the start of an element's text, so a match inside a longer
    // label does not count.
    EXPECT_NE(text.find(">" + time + " ISS (ZARYA)"), std::string::npos) << time;
  }
  std::remove(file.c_str());
}

// The whole time must be rounded before it is split into fields. The first two values lie just
// either side of half a centisecond. In the third, 59.996 s rounds up to 60.00 and has to carry
// into the minute instead of printing a 60th second. The last lies before 1970, where the seconds
// must round down to -1 with .50 left over, not towards zero.
TEST(SkytransitsOutput, CentisecondsRoundOnce) {
  EXPECT_EQ(skytransits::formatCentiseconds(1700438400.004999), "2023-11-20 00:00:00.00");
  EXPECT_EQ(skytransits::formatCentiseconds(1700438400.005001), "2023-11-20 00:00:00.01");
  EXPECT_EQ(skytransits::formatCentiseconds(1700438459.996), "2023-11-20 00:01:00.00");
  EXPECT_EQ(skytransits::formatCentiseconds(-0.5), "1969-12-31 23:59:59.50");
}

}  // namespace
