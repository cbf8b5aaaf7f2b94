// skypasses as a user runs it: the catalogue reader, the output formats and the exit statuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/skypasses_run.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/timestamp.hpp"
#include "skypasses/skypasses.hpp"

namespace {

namespace fs = std::filesystem;

// SATELLITE_SOURCE_DIR comes from the build, so the path does not depend on the directory the
// tests are started in. The counts below rest on this file: it holds 36 element sets, and a
// changed sample needs those numbers changed too.
const std::string kSample = std::string(SATELLITE_SOURCE_DIR) + "/tests/fixtures/skypasses/sample.tle";

// Two element sets of the sample catalogue, as written there.
const std::string kIssName = "ISS (ZARYA)";
const std::string kIss1 = "1 25544U 98067A   23323.90881700  .00011741  00000+0  21752-3 0  9999";
const std::string kIss2 = "2 25544  51.6432 277.2343 0001014 327.9325  69.0480 15.49449436425948";
const std::string kCal1 = "1 00900U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994";
const std::string kCal2 = "2 00900  90.1986  50.9788 0024933 252.5680 214.0052 13.74615144942094";

struct Read {
  std::vector<catalogue::CatalogueItem> items;
};

// Reads a catalogue held in memory. The reader hands each item to the callback as an rvalue, so it
// is moved into the list, and the list keeps the order of delivery that the position checks rely
// on.
Read readText(const std::string& text) {
  std::istringstream in(text);
  Read r;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) { r.items.push_back(std::move(item)); });
  return r;
}

TEST(SkypassesCatalogue, FormsAndDamage) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> expected;  // line and error of each item
  };
  const std::string longLine(100000, 'x');
  const Case cases[] = {
      {"three-line form, CR LF, trailing blanks",
       kIssName + "   \r\n" + kIss1 + "  \r\n" + kIss2 + "\r\n",
       {{1, ""}}},
      {"two-line form, blank lines around",
       "\n\n" + kIss1 + "\n\n" + kIss2 + "\n\n" + kCal1 + "\n" + kCal2,
       {{3, ""}, {7, ""}}},
      {"mixed forms",
       kCal1 + "\n" + kCal2 + "\n" + kIssName + "\n" + kIss1 + "\n" + kIss2 + "\n",
       {{1, ""}, {3, ""}}},
      {"truncated last set",
       kIssName + "\n" + kIss1 + "\n" + kIss2 + "\nCALSPHERE 1\n" + kCal1 + "\n",
       {{1, ""}, {4, "element line 2 missing"}}},
      {"stray line 2", kIss2 + "\n" + kCal1 + "\n" + kCal2 + "\n", {{1, "element line 1 missing"}, {2, ""}}},
      {"junk between sets",
       kIss1 + "\n" + kIss2 + "\nhello\nworld\n" + kCal1 + "\n" + kCal2 + "\n",
       {{1, ""}, {3, "not an element set: no element line 1 after it"}, {4, ""}}},
      {"a line of 100000 bytes",
       longLine + "\n" + kCal1 + "\n" + kCal2 + "\n",
       {{1, "line too long for a catalogue"}, {2, ""}}},
      {"mismatched catalogue numbers",
       kIss1 + "\n" + kCal2 + "\n",
       {{1, "element lines 1 and 2 carry different catalogue numbers"}}},
      {"binary junk",
       std::string("\x01\x02\xff\x00\r\r\n\x7f", 9),
       {{1, "not an element set: no element line 1 after it"},
        {2, "not an element set: no element line 1 after it"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    const Read r = readText(c.text);
    // The size is asserted before the loop indexes both lists. A mismatch ends the whole test, so
    // the cases after it are not run.
    ASSERT_EQ(r.items.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < r.items.size(); ++i) {
      // Damaged items take a position as well: positions run 0, 1, 2 through good and bad items
      // alike, in the order of the input.
      EXPECT_EQ(r.items[i].position, i) << c.what;
      EXPECT_EQ(r.items[i].line, c.expected[i].first) << c.what << " item " << i;
      EXPECT_EQ(r.items[i].error, c.expected[i].second) << c.what << " item " << i;
      EXPECT_LE(r.items[i].name.size(), catalogue::kMaxCatalogueLine);
    }
  }
  // The name line ends in four blanks and a CR, neither of which may reach the name. The second
  // set has no name line, so its label has to fall back on the number, with its leading zeros.
  const Read named =
      readText(kIssName + "    \r\n" + kIss1 + "\r\n" + kIss2 + "\r\n" + kCal1 + "\n" + kCal2 + "\n");
  EXPECT_EQ(named.items[0].name, kIssName);
  EXPECT_EQ(named.items[0].label(), kIssName);
  EXPECT_EQ(named.items[1].label(), "00900");  // the catalogue number where there is no name
  // Neither a name nor a number (columns 3 to 7 blank): the label still says so.
  std::string blank1 = kCal1, blank2 = kCal2;
  // Index 2, length 5 is columns 3 to 7. Both lines are blanked alike, because differing numbers
  // would make the pair an error item, as in the mismatch case above.
  blank1.replace(2, 5, "     ");
  blank2.replace(2, 5, "     ");
  EXPECT_EQ(readText(blank1 + "\n" + blank2 + "\n").items.at(0).label(), "(no name or number)");
  // Control characters are replaced one for one, so the length stays the same: the tab and the
  // escape byte each become a question mark.
  EXPECT_EQ(catalogue::cleanName("A\tB\x1b"), "A?B?");
}

// A buffer that gives `text`, then fails as a file buffer fails on a directory: by throwing.
class FailingBuffer : public std::streambuf {
 public:
  // The get area points into text_, so it must be set from the member and not from the parameter,
  // which has been moved from by then. The pointers are tied to this object's own string; the
  // buffer has to stay where it was built and outlive the stream using it.
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // Called once the get area is used up, so the whole text is delivered before the failure. The
  // extraction functions of std::istream catch the exception and set badbit; they rethrow it only
  // if the stream's exception mask asks for that.
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

TEST(SkypassesCatalogue, ReadErrorEndsTheReadingWithBadbit) {
  FailingBuffer buffer(kIssName + "\n" + kIss1 + "\n" + kIss2 + "\n" + kCal1 + "\n" + kCal2.substr(0, 30));
  std::istream in(&buffer);
  std::vector<catalogue::CatalogueItem> items;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) { items.push_back(std::move(item)); });
  EXPECT_TRUE(in.bad());
  // The whole lines read before the failure are handed over; the line under way is dropped.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].error, "");
  EXPECT_EQ(items[1].line, 4u);
  EXPECT_EQ(items[1].error, "element line 2 missing");
}

// Blanks and parentheses need no quotes; a comma, a quote or a line break does. Inner quotes are
// doubled and the field is then enclosed, so the 8 bytes of say "hi" become 12.
TEST(SkypassesOutput, CsvFieldsAreQuotedAsRfc4180Requires) {
  EXPECT_EQ(skypasses::csvField("ISS (ZARYA)"), "ISS (ZARYA)");
  EXPECT_EQ(skypasses::csvField("A,B"), "\"A,B\"");
  EXPECT_EQ(skypasses::csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(skypasses::csvField("two\nlines"), "\"two\nlines\"");
}

using skypasses_test::Outcome;
using skypasses_test::run;

// Latitude comes first: the error cases below have "91,0" refused as a latitude.
const std::vector<std::string> kParis = {"--location", "48.8566,2.3522,35"};

// Appends b to a copy of a, so shared lists such as kParis stay unchanged and calls can be nested
// to join three lists.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A newline at the end of the text adds no empty last element, so for CSV output the size is the
// number of rows plus one for the header.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The three formats carry the same passes; JSON and CSV read back as their standards say.
TEST(SkypassesOutput, FormatsAgree) {
  const Outcome csv = run(with({kSample, "--format", "csv"}, kParis));
  const Outcome json = run(with({kSample, "--format", "json"}, kParis));
  const Outcome table = run(with({kSample}, kParis));
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> rows = lines(csv.out);
  EXPECT_EQ(
      rows.at(0),
      "satnum,name,aos,aos_az,tca,tca_az,tca_el,los,los_az,duration_s,note,sun_el,light,sunlit_s,visible,mag,"
      "mag_time,age_days");
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  ASSERT_TRUE(parsed.is_array());
  // The JSON, written row by row as the search hands them over, is byte for byte the library's
  // dump(2) of the whole array (so is the empty array).
  EXPECT_EQ(nlohmann::ordered_json::parse(json.out).dump(2) + "\n", json.out);
  EXPECT_EQ(run(with({kSample, "--format", "json", "--satellite", "1"}, kParis)).out, "[]\n");
  ASSERT_EQ(parsed.size(), rows.size() - 1);
  ASSERT_GT(parsed.size(), 100u);
  EXPECT_NE(table.out.find("\nPasses: " + std::to_string(parsed.size()) + "\n"), std::string::npos);
  // Field by field for the first row: the JSON numbers are the CSV's three-decimal texts.
  const nlohmann::json& first = parsed[0];
  std::vector<std::string> cells;
  std::istringstream cellStream(rows[1]);
  for (std::string cell; std::getline(cellStream, cell, ',');) cells.push_back(cell);
  ASSERT_EQ(cells.size(), 18u);
  EXPECT_EQ(std::to_string(first["satnum"].get<std::int64_t>()), cells[0]);
  EXPECT_EQ(first["aos"], cells[2]);
  EXPECT_EQ(first["tca_el"].get<double>(), std::stod(cells[6]));
  EXPECT_EQ(std::to_string(first["duration_s"].get<std::int64_t>()), cells[9]);
  EXPECT_EQ(first["visible"], cells[14]);
  // Rows in time order of acquisition, then catalogue number.
  for (std::size_t i = 1; i < parsed.size(); ++i) {
    const auto& a = parsed[i - 1];
    const auto& b = parsed[i];
    EXPECT_TRUE(a["aos"] < b["aos"] || (a["aos"] == b["aos"] && a["satnum"] <= b["satnum"])) << i;
  }
  EXPECT_EQ(csv.err, json.err);
  EXPECT_NE(csv.err.find("skypasses: 36 element sets read, 0 skipped, " + std::to_string(parsed.size()) +
                         " passes found"),
            std::string::npos)
      << csv.err;
}

// --time-zone: the same passes, every time as Paris civil time with its offset. Over a span that
// holds the end of summer time (2023-10-29 01:00:00 UTC), the offset is +02:00 before it and
// +01:00 from it on.
TEST(SkypassesOutput, TimeZoneWritesCivilTimeWithItsOffset) {
  const std::vector<std::string> span = {"--hours", "48", "--format", "csv"};
  const Outcome utc = run(with(with({kSample, "--start", "2023-10-28 12:00:00"}, span), kParis));
  const Outcome paris = run(with(
      with({kSample, "--start", "2023-10-28 14:00:00", "--time-zone", "Europe/Paris"}, span), kParis));
  ASSERT_EQ(utc.status, 0) << utc.err;
  ASSERT_EQ(paris.status, 0) << paris.err;
  const std::vector<std::string> utcRows = lines(utc.out);
  const std::vector<std::string> parisRows = lines(paris.out);
  ASSERT_EQ(utcRows.size(), parisRows.size());
  ASSERT_GT(utcRows.size(), 50u);
  const auto fields = [](const std::string& row) {
    std::vector<std::string> cells;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
  };
  const std::int64_t change = catalogue::parseTimeStamp("2023-10-29 01:00:00").value;
  bool sawSummer = false;
  bool sawWinter = false;
  for (std::size_t i = 1; i < utcRows.size(); ++i) {
    const std::vector<std::string> u = fields(utcRows[i]);
    const std::vector<std::string> p = fields(parisRows[i]);
    ASSERT_EQ(u.size(), p.size()) << parisRows[i];
    for (std::size_t c : {2u, 4u, 7u, 16u}) {  // aos, tca, los, mag_time
      if (u[c].empty()) {
        EXPECT_EQ(p[c], "");
        continue;
      }
      const std::int64_t t = catalogue::parseTimeStamp(u[c]).value;
      const bool summer = t < change;
      (summer ? sawSummer : sawWinter) = true;
      ASSERT_EQ(p[c].size(), 25u) << p[c];
      EXPECT_EQ(p[c].substr(19), summer ? "+02:00" : "+01:00");
      EXPECT_EQ(catalogue::parseTimeStamp(p[c].substr(0, 19)).value, t + (summer ? 7200 : 3600)) << p[c];
    }
    EXPECT_EQ(std::vector<std::string>(u.begin() + 8, u.begin() + 16),
              std::vector<std::string>(p.begin() + 8, p.begin() + 16));
  }
  EXPECT_TRUE(sawSummer && sawWinter);

  // The JSON and the table write the same stamps; the table names the zone.
  const Outcome json = run(with({kSample, "--start", "2023-10-28 14:00:00", "--time-zone", "Europe/Paris",
                                 "--hours", "48", "--format", "json"},
                                kParis));
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  ASSERT_EQ(parsed.size(), utcRows.size() - 1);
  EXPECT_EQ(parsed[0]["aos"], fields(parisRows[1])[2]);
  const Outcome table = run(with(
      {kSample, "--start", "2023-10-28 14:00:00", "--time-zone", "Europe/Paris", "--hours", "48"}, kParis));
  EXPECT_NE(lines(table.out).at(0).find(" from 2023-10-28 14:00:00+02:00 for 48 h;"), std::string::npos);
  EXPECT_NE(lines(table.out).at(1).find("Acquisition (Europe/Paris)"), std::string::npos);
  EXPECT_NE(table.out.find(fields(parisRows[1])[2]), std::string::npos);
}

TEST(SkypassesProgram, TimeZoneErrorsAreOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--time-zone", "Europe/Atlantis"},
       "skypasses: --time-zone: unknown time zone \"Europe/Atlantis\" (not in the system's time-zone database)\n"},
      {{"--time-zone", "Europe/Paris", "--start", "2023-03-26 02:30:00"},
       "skypasses: --start: 2023-03-26 02:30:00 does not exist in Europe/Paris: the clocks go forward from "
       "02:00:00 to 03:00:00\n"},
      {{"--time-zone", "Europe/Paris", "--start", "2023-10-29 02:59:59"},
       "skypasses: --start: 2023-10-29 02:59:59 happens twice in Europe/Paris: the clocks go back from "
       "03:00:00 to 02:00:00\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(with(with({kSample}, c.args), kParis));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// --visible keeps exactly the rows marked visible; threads, shards and the exhaustive scan change
// nothing in the output.
TEST(SkypassesOutput, SelectionsThreadsShardsAndExhaustive) {
  const Outcome all = run(with({kSample, "--format", "csv", "--threads", "1"}, kParis));
  ASSERT_EQ(all.status, 0);
  // The visible field is the fourth from the end (mag, mag_time and age_days follow it).
  std::string visibleRows = "";
  for (const std::string& row : lines(all.out)) {
    std::size_t end = row.size();
    for (int i = 0; i < 3; ++i) end = row.rfind(',', end - 1);
    const std::size_t start = row.rfind(',', end - 1) + 1;
    const std::string visible = row.substr(start, end - start);
    if (visible == "yes" || visible == "visible") visibleRows += row + "\n";
  }
  const Outcome visible = run(with({kSample, "--format", "csv", "--visible"}, kParis));
  EXPECT_EQ(visible.out, visibleRows);
  EXPECT_GT(lines(visible.out).size(), 3u);

  EXPECT_EQ(run(with({kSample, "--format", "csv", "--threads", "2"}, kParis)).out, all.out);
  EXPECT_EQ(run(with({kSample, "--format", "csv", "--hours", "6", "--exhaustive"}, kParis)).out,
            run(with({kSample, "--format", "csv", "--hours", "6"}, kParis)).out);

  // The union of three shards' rows is the whole run's.
  std::vector<std::string> union3;
  for (const char* shard : {"0/3", "1/3", "2/3"}) {
    const std::vector<std::string> part =
        lines(run(with({kSample, "--format", "csv", "--shard", shard}, kParis)).out);
    union3.insert(union3.end(), part.begin() + 1, part.end());
  }
  std::vector<std::string> whole = lines(all.out);
  whole.erase(whole.begin());
  std::sort(union3.begin(), union3.end());
  std::sort(whole.begin(), whole.end());
  EXPECT_EQ(union3, whole);

  // Selection by number and by name, and the catalogue from standard input.
  std::ifstream file(kSample, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Outcome byNumber = run(with({"-", "--format", "csv", "--satellite", "25544"}, kParis), text);
  const Outcome byName = run(with({kSample, "--format", "csv", "--name", "zarya"}, kParis));
  EXPECT_EQ(byNumber.out, byName.out);
  for (const std::string& row : lines(byName.out))
    EXPECT_TRUE(row.rfind("satnum", 0) == 0 || row.rfind("25544,", 0) == 0);
  EXPECT_GT(lines(byName.out).size(), 3u);
}

// A failed opening is recorded with EXPECT, since ASSERT cannot be used in a function that returns
// a value; the caller then goes on with an empty string.
std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

const std::string kExamples = std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/";

// The bundled catalogue as TLE and in the four OMM encodings: the same rows, to the second and the
// printed digit, over a slice of the catalogue (every eighth set, every class among them). A row
// could differ only where a threshold crossing falls within a microsecond (the OMM epoch's
// rounding) of a second boundary; none does here. The JSON copy comes through standard input.
TEST(SkypassesOmm, EveryEncodingGivesTheTleRows) {
  const std::vector<std::string> options = {"--format", "csv", "--start", "2023-11-19 06:00:00",
                                            "--hours",  "8",   "--shard", "0/8"};
  const Outcome tle = run(with(with({kExamples + "active-2023-11.txt"}, options), kParis));
  ASSERT_EQ(tle.status, 0) << tle.err;
  ASSERT_GT(lines(tle.out).size(), 500u);
  // No --input-format is given, so the program has to recognise each encoding itself. Standard
  // error is compared as well, which makes the counts of sets read, skipped and passes found agree
  // too.
  for (const char* encoding : {"csv", "xml", "kvn"}) {
    const Outcome omm = run(with(with({kExamples + "active-2023-11." + encoding}, options), kParis));
    EXPECT_EQ(omm.status, 0) << omm.err;
    EXPECT_EQ(omm.out, tle.out) << encoding;
    EXPECT_EQ(omm.err, tle.err) << encoding;
  }
  // Standard input has no file extension to go by, so JSON must be recognised from its content.
  // The second run names the format and has to give the same rows.
  const Outcome json = run(with(with({"-"}, options), kParis), fileText(kExamples + "active-2023-11.json"));
  EXPECT_EQ(json.out, tle.out);
  const Outcome forced = run(with(with({"-", "--input-format", "json"}, options), kParis),
                             fileText(kExamples + "active-2023-11.json"));
  EXPECT_EQ(forced.out, tle.out);
}

// Numbers of the new era: Alpha-5 TLE and nine-digit OMM numbers, selected in either form, in
// columns that grow to fit them.
TEST(SkypassesOmm, NewEraNumbers) {
  const std::vector<std::string> span = {"--start", "2023-11-20 00:00:00", "--hours", "24"};
  // In Alpha-5 the letter stands for the leading two digits, A being 10, so A0000 is 100000. The
  // list mixes this form with plain digits, and the output is expected in digits for both.
  const Outcome alpha5 = run(with(
      with({kExamples + "new-numbers.tle", "--format", "csv", "--satellite", "A0000,339999"}, span), kParis));
  ASSERT_EQ(alpha5.status, 0) << alpha5.err;
  std::size_t rows = 0;
  for (const std::string& row : lines(alpha5.out)) {
    if (row.rfind("satnum", 0) == 0) continue;
    ++rows;
    EXPECT_TRUE(row.rfind("100000,ISS (ZARYA) (RENUMBERED),", 0) == 0 ||
                row.rfind("339999,NAVSTAR 59 (USA 192) (RENUMBERED),", 0) == 0)
        << row;
  }
  EXPECT_GT(rows, 2u);
  // A letter in either case names the same number.
  EXPECT_EQ(run(with(with({kExamples + "new-numbers.tle", "--format", "csv", "--satellite", "a0000,339999"}, span),
                     kParis))
                .out,
            alpha5.out);
  const Outcome nine =
      run(with(with({kExamples + "new-numbers.json", "--satellite", "799501299"}, span), kParis));
  ASSERT_EQ(nine.status, 0) << nine.err;
  const std::vector<std::string> table = lines(nine.out);
  ASSERT_GT(table.size(), 3u);
  // The number column widens to the nine digits of 799501299, and the six letters of "Satnum" are
  // set to its right edge by three blanks.
  EXPECT_EQ(table[1].rfind("   Satnum  Name", 0), 0u) << table[1];
  EXPECT_EQ(table[2].rfind("799501299  NOAA 20 (RENUMBERED)", 0), 0u) << table[2];

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Alpha-5 leaves out the letter I, so I0000 is no number. In a list, the message quotes only the
  // entry at fault: "-7", not "5,-7". Forcing json on a TLE file leaves nothing readable, which is
  // an error and not an empty result.
  const Case cases[] = {
      {{kSample, "--satellite", "I0000"},
       "skypasses: --satellite: not a catalogue number (digits, or Alpha-5 such as A0056): \"I0000\""},
      {{kSample, "--satellite", "5,-7"},
       "skypasses: --satellite: not a catalogue number (digits, or Alpha-5 such as A0056): \"-7\""},
      {{kSample, "--input-format", "yaml"}, "skypasses: --input-format: expected tle, csv, json, xml or kvn"},
      {{kSample, "--input-format", "json"}, "skypasses: " + kSample + " holds no readable element set"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(with(c.args, kParis));
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(SkypassesProgram, StatsCountEvaluations) {
  const Outcome r = run(with({kSample, "--stats", "--hours", "1"}, kParis));
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\nevaluations: "), std::string::npos);
  // An hour sampled each second with both ends included is 3601 instants, so 36 sets make 129636
  // evaluations.
  EXPECT_NE(r.err.find("\nexhaustive evaluations: " + std::to_string(36 * 3601) + "\n"), std::string::npos)
      << r.err;
}

// The selection reads the whole name, and reports only the unreadable element sets it could hold.
TEST(SkypassesProgram, SelectionByWholeNameAndNumber) {
  // The name is 55 bytes long and the part searched for starts at byte 46, so a search in a name
  // cut to 40 bytes would miss it.
  const std::string longName = "A NAME OF MORE THAN FORTY BYTES THAT ENDS IN ZARYA-TAIL";
  // Replaces the first digit of the day, turning 23323.59078892 into 23X23.59078892. The length
  // and the catalogue number are untouched, so the set can still be matched by number although it
  // cannot be used.
  const std::string broken = kCal1.substr(0, 20) + "X" + kCal1.substr(21);  // 00900, epoch unreadable
  const std::string catalogue =
      longName + "\n" + kIss1 + "\n" + kIss2 + "\nBROKEN\n" + broken + "\n" + kCal2 + "\n";
  const Outcome byName =
      run(with({"-", "--hours", "24", "--format", "csv", "--name", "zarya-tail"}, kParis), catalogue);
  EXPECT_EQ(byName.status, 0);
  EXPECT_NE(byName.out.find("25544," + longName + ","), std::string::npos) << byName.out;
  // The broken set is left out of both counts because neither its name nor its number fits the
  // selection.
  EXPECT_NE(byName.err.find("1 element sets read, 0 skipped"), std::string::npos) << byName.err;

  const Outcome other = run(with({"-", "--hours", "2", "--satellite", "25544"}, kParis), catalogue);
  EXPECT_EQ(other.err.find("skipped BROKEN"), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("1 element sets read, 0 skipped"), std::string::npos) << other.err;
  const Outcome its = run(with({"-", "--hours", "2", "--satellite", "900"}, kParis), catalogue);
  EXPECT_NE(its.err.find("-:4: skipped BROKEN: "), std::string::npos) << its.err;
}

// Bad element sets are skipped with their line; bad input as a whole is a usage error.
TEST(SkypassesProgram, ErrorsAndStatuses) {
  const std::string catalogue = kIssName + "\n" + kIss1 + "\n" + kIss2 + "\nBROKEN\n" + kCal1.substr(0, 20) +
                                "X" + kCal1.substr(21) + "\n" + kCal2 + "\nLAST\n" + kCal1 + "\n";
  const Outcome skipped = run(with({"-", "--hours", "2"}, kParis), catalogue);
  EXPECT_EQ(skipped.status, 0);
  EXPECT_NE(skipped.err.find("-:4: skipped BROKEN: "), std::string::npos) << skipped.err;
  EXPECT_NE(skipped.err.find("-:7: skipped LAST: element line 2 missing\n"), std::string::npos)
      << skipped.err;
  EXPECT_NE(skipped.err.find("3 element sets read, 2 skipped"), std::string::npos) << skipped.err;

  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;
  };
  // The arguments are run as they stand, without kParis. Many cases give no location, yet expect
  // the message about their own option, so a bad option has to be reported ahead of the missing
  // location. The directory case is a path that exists but cannot be read as a file.
  const Case cases[] = {
      {{}, "", 2, "skypasses: expected one catalogue"},
      {{kSample, "--hours", "0"}, "", 2, "skypasses: --hours: "},
      {{kSample, "--hours", "8785"}, "", 2, "skypasses: --hours: 8785 is out of range"},
      {{kSample, "--min-elevation", "91"}, "", 2, "skypasses: --min-elevation: 91 is out of range"},
      {{kSample, "--location", "91,0"}, "", 2, "skypasses: --location latitude: 91 is out of range"},
      {{kSample, "--location", "1,2,3,4"}, "", 2, "skypasses: --location: expected"},
      {{kSample, "--start", "2023-02-30 00:00:00"}, "", 2, "skypasses: --start: "},
      {{kSample, "--shard", "3/3"}, "", 2, "skypasses: --shard: "},
      {{kSample, "--format", "xml"}, "", 2, "skypasses: --format: "},
      {{kSample, "--threads", "0"}, "", 2, "skypasses: --threads: "},
      {{kSample, "--bogus"}, "", 2, "skypasses: unknown option --bogus"},
      {{kSample}, "", 2, "skypasses: no --location, and "},
      {{"no-such-catalogue.tle", "--location", "1,2"},
       "",
       2,
       "skypasses: cannot read no-such-catalogue.tle: No such file"},
      {{SATELLITE_SOURCE_DIR, "--location", "1,2"}, "", 2, ": Is a directory\n"},
      {{"-", "--location", "1,2"}, "junk\n\x01\x02\n", 2, "skypasses: - holds no readable element set"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.status == 2) {
      // The usage for a command-line mistake only; a catalogue's fault is its one line.
      const bool catalogueFault = !c.input.empty() || c.message.find("cannot read") != std::string::npos ||
                                  c.message.find("Is a directory") != std::string::npos;
      // Both kinds of mistake give status 2, and this tells them apart: the usage text must be
      // absent exactly when the catalogue is at fault. With "--hours 0" the input is empty and the
      // message names no file, so the usage has to appear.
      EXPECT_EQ(r.err.find("\nusage: skypasses CATALOGUE") == std::string::npos, catalogueFault) << r.err;
    }
  }
  // Skips are written as they come: the first 100 listed, then one line saying the rest are counted;
  // the closing summary counts them all.
  std::string junk;
  for (int i = 0; i < 150; ++i) junk += "junk " + std::to_string(i) + "\n";
  const Outcome many = run(with({"-", "--hours", "1"}, kParis), junk + catalogue);
  EXPECT_EQ(many.status, 0);
  const std::vector<std::string> errLines = lines(many.err);
  // 100 listed skips, the line about the rest and the summary make 102 lines; with --all-skips it
  // is 152 skips and the summary, 153. BROKEN then stands at index 150, after the 150 junk lines,
  // and its line number is 150 + 4 = 154.
  ASSERT_EQ(errLines.size(), 102u) << many.err;
  EXPECT_EQ(errLines[99], "-:100: skipped junk 99: not an element set: no element line 1 after it");
  EXPECT_EQ(errLines[100],
            "skypasses: further element sets of - that cannot be used are counted but not listed (--all-skips "
            "lists them)");
  EXPECT_EQ(errLines[101].rfind("skypasses: 153 element sets read, 152 skipped, ", 0), 0u) << errLines[101];
  const Outcome all = run(with({"-", "--hours", "1", "--all-skips"}, kParis), junk + catalogue);
  EXPECT_EQ(lines(all.err).size(), 153u) << all.err;
  EXPECT_EQ(lines(all.err)[150].rfind("-:154: skipped BROKEN: ", 0), 0u) << all.err;
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("skypasses ", 0), 0u);
}

// The fields of a CSV row (no quoted commas in these).
std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream in(row);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  if (!row.empty() && row.back() == ',') cells.push_back("");
  return cells;
}

std::string writeTemp(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// The magnitude columns: from the files given (a later one wins), from the default file, none with
// --no-magnitudes; --max-magnitude's selection and count; the files' errors.
TEST(SkypassesMagnitudes, FilesAndSelection) {
  const std::string bright = writeTemp("skypasses-bright.csv", "satnum,std_mag\n25544,-2.0\nbad,1\n");
  const std::string fainter = writeTemp("skypasses-fainter.csv", "satnum,std_mag\n25544,1.5\n");
  const std::vector<std::string> visible = with({kSample, "--format", "csv", "--visible"}, kParis);
  const Outcome one = run(with(visible, {"--magnitudes", bright}));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.err.find("skypasses: " + bright + ":3: skipped: not a catalogue number: \"bad\"\n"),
            std::string::npos)
      << one.err;
  const Outcome two = run(with(visible, {"--magnitudes", bright, "--magnitudes", fainter}));
  const Outcome none = run(with(visible, {"--no-magnitudes"}));
  std::size_t iss = 0;
  const std::vector<std::string> a = lines(one.out), b = lines(two.out), c = lines(none.out);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), c.size());
  for (std::size_t i = 1; i < a.size(); ++i) {
    const std::vector<std::string> x = fields(a[i]), y = fields(b[i]), z = fields(c[i]);
    ASSERT_EQ(x.size(), 18u) << a[i];
    EXPECT_EQ(z[15], "");
    EXPECT_EQ(z[16], "");
    EXPECT_EQ(x[17], z[17]);
    if (x[0] != "25544") {
      EXPECT_EQ(x[15], "") << a[i];
      continue;
    }
    ++iss;
    // The same geometry: the later file's 3.5 magnitudes fainter, at the same second.
    ASSERT_NE(x[15], "") << a[i];
    EXPECT_NEAR(std::stod(y[15]) - std::stod(x[15]), 3.5, 0.1500001) << a[i];
    EXPECT_EQ(x[16], y[16]);
    EXPECT_GE(x[16], x[2]);  // within the pass
    EXPECT_LE(x[16], x[7]);
  }
  EXPECT_GE(iss, 2u);

  // The default file is the environment's; --no-magnitudes drops it.
  std::istringstream in;
  std::ostringstream out, err;
  skypasses::Environment environment;
  environment.now = 1700352000;
  environment.magnitudesFile = bright;
  ASSERT_EQ(skypasses::runSkypasses(visible, in, out, err, environment), 0);
  EXPECT_EQ(out.str(), one.out);

  // At most magnitude 0: only the ISS's brightest passes; the others counted as unknown.
  const Outcome brightest = run(with({kSample, "--format", "csv", "--max-magnitude", "0", "--magnitudes", bright}, kParis));
  ASSERT_EQ(brightest.status, 0) << brightest.err;
  std::size_t kept = 0;
  for (const std::string& row : lines(one.out))
    if (fields(row)[0] == "25544" && std::stod(fields(row)[15]) <= 0) {
      ++kept;
      EXPECT_NE(brightest.out.find(row + "\n"), std::string::npos) << row;
    }
  EXPECT_EQ(lines(brightest.out).size(), kept + 1);
  EXPECT_NE(brightest.err.find("skypasses: left out " + std::to_string(a.size() - 1 - iss) +
                               " visible passes with no standard magnitude known (--max-magnitude)\n"),
            std::string::npos)
      << brightest.err;

  // A file that cannot be read is a data error: its one line, no usage; a command-line mistake
  // gives the usage too.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool usage;
  };
  const Case cases[] = {
      {{"--magnitudes", "no-such.mag"}, "skypasses: cannot open no-such.mag\n", false},
      {{"--magnitudes", SATELLITE_SOURCE_DIR}, std::string("skypasses: cannot read ") + SATELLITE_SOURCE_DIR, false},
      {{"--magnitudes", bright, "--no-magnitudes"}, "--magnitudes and --no-magnitudes exclude each other", true},
      {{"--max-magnitude", "bright"}, "skypasses: --max-magnitude: ", true},
      {{"--max-age", "-1"}, "skypasses: --max-age: -1 is out of range", true},
  };
  for (const Case& k : cases) {
    const Outcome r = run(with(with({kSample}, kParis), k.args));
    EXPECT_EQ(r.status, 2) << k.message;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage: skypasses ") != std::string::npos, k.usage) << r.err;
    if (!k.usage) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(r.out, "");
  }
  fs::remove(bright);
  fs::remove(fainter);
}

// The element set's age: the column, the sets and passes --max-age leaves out, the stale warning.
TEST(SkypassesMagnitudes, AgeOfTheElementSets) {
  // The sample's sets date from 2023-11-19 (the ISS 21:48:41 UTC): three weeks later they are
  // stale, a year and a half later beyond the default limit.
  const Outcome later = run(with({kSample, "--format", "csv", "--start", "2023-12-10 00:00:00", "--hours", "6"}, kParis));
  ASSERT_EQ(later.status, 0);
  std::size_t rows = 0;
  for (const std::string& row : lines(later.out))
    if (row.rfind("satnum", 0) != 0) {
      ++rows;
      const double age = std::stod(fields(row).back());
      EXPECT_GT(age, 19.5) << row;
      EXPECT_LT(age, 22.0) << row;
      if (fields(row)[0] == "25544") {
        // From day 323.90881700 of 2023 (November 19) to the culmination on December 10.
        const std::string tca = fields(row)[4];
        const double day = 21 + (std::stod(tca.substr(11, 2)) * 3600 + std::stod(tca.substr(14, 2)) * 60 +
                                 std::stod(tca.substr(17, 2))) / 86400;
        EXPECT_NEAR(age, day - 0.90881700, 0.0500001) << row;
      }
    }
  ASSERT_GT(rows, 10u);
  EXPECT_NE(later.err.find(" element sets are more than 14 days from their epoch at a listed pass (the oldest "),
            std::string::npos)
      << later.err;
  const Outcome fresh = run(with({kSample, "--format", "csv", "--hours", "6"}, kParis));
  EXPECT_EQ(fresh.err.find("more than 14 days"), std::string::npos) << fresh.err;

  const Outcome old = run(with({kSample, "--format", "csv", "--start", "2025-06-01 00:00:00", "--hours", "6"}, kParis));
  ASSERT_EQ(old.status, 0);
  EXPECT_EQ(lines(old.out).size(), 1u);
  EXPECT_NE(old.err.find("skypasses: left out 36 element sets and 0 passes more than 365 days from the epoch "
                         "(--max-age)\n"),
            std::string::npos)
      << old.err;
  // Within the span, passes beyond the limit: a limit of 1 day over the 48 hours from 2023-11-19
  // leaves out the passes after about 2023-11-20 and counts them.
  const Outcome limited = run(with({kSample, "--format", "csv", "--max-age", "1"}, kParis));
  const Outcome all = run(with({kSample, "--format", "csv"}, kParis));
  std::size_t beyond = 0;  // certainly beyond the limit, whatever the rounding to one decimal
  for (const std::string& row : lines(all.out))
    if (row.rfind("satnum", 0) != 0 && std::fabs(std::stod(fields(row).back())) > 1.05) ++beyond;
  for (const std::string& row : lines(limited.out))
    if (row.rfind("satnum", 0) != 0) {
      EXPECT_LE(std::fabs(std::stod(fields(row).back())), 1.0) << row;
    }
  ASSERT_GT(beyond, 0u);
  const std::size_t leftOut = lines(all.out).size() - lines(limited.out).size();
  EXPECT_GE(leftOut, beyond);
  EXPECT_NE(limited.err.find(" and " + std::to_string(leftOut) + " passes more than 1 days from the epoch"),
            std::string::npos)
      << limited.err;
}

// A failed write has a status of its own, distinct from the 2 of a usage error, and it applies to
// the help and version texts as much as to a pass table.
TEST(SkypassesProgram, FailedWriteIsStatusOne) {
  for (const std::vector<std::string>& args :
       {with({kSample, "--hours", "1"}, kParis), std::vector<std::string>{"--help"},
        std::vector<std::string>{"--version"}}) {
    std::istringstream in;
    std::ostringstream out;
    // With badbit set beforehand nothing written to the stream gets through, so the failure does
    // not depend on how much the program writes.
    out.setstate(std::ios::badbit);
    std::ostringstream err;
    skypasses::Environment environment;
    environment.now = 1700352000;
    const int status = skypasses::runSkypasses(args, in, out, err, environment);
    EXPECT_EQ(status, 1) << args[0];
    // The message is 35 bytes long including its newline, so finding it at size - 35 means it is
    // the last thing written; other lines may come before it.
    EXPECT_EQ(err.str().rfind("skypasses: cannot write the output\n"), err.str().size() - 35) << err.str();
  }
}

}  // namespace
