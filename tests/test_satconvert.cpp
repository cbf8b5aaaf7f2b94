// satconvert: the TLE fields (Alpha-5, checksums, the exponent forms), the OMM texts against the
// published files, values that read back as the same doubles, round trips, the program's statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "satconvert/satconvert.hpp"

namespace {

using catalogue::ElementSet;
using catalogue::Format;

const std::string kSource = SATELLITE_SOURCE_DIR;
const std::string kFixtures = kSource + "/tests/fixtures/satconvert/";
const std::string kCatalogue = kSource + "/examples/catalogue/active-2023-11.txt";
constexpr std::size_t kSliceStep = 5;  // every fifth set of the bundled catalogue: all orbit classes
// The creation date of the published test files' headers.
constexpr const char* kCreationDate = "2023-07-05T00:00:00";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
  int status = 0;
  std::string out, err;
};

Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  satconvert::Environment environment;
  environment.creationDate = kCreationDate;
  Outcome o;
  o.status = satconvert::runSatconvert(args, in, out, err, environment);
  o.out = out.str();
  o.err = err.str();
  return o;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The element lines of a TLE text, in order.
std::vector<std::string> elementLines(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : lines(text))
    if (l.rfind("1 ", 0) == 0 || l.rfind("2 ", 0) == 0) out.push_back(l);
  return out;
}

// Every fifth set of the bundled catalogue (three-line form, CR LF).
std::string catalogueSlice() {
  const std::vector<std::string> all = lines(readFile(kCatalogue));
  std::string slice;
  for (std::size_t i = 0; i + 2 < all.size(); i += 3 * kSliceStep)
    slice += all[i] + "\r\n" + all[i + 1] + "\r\n" + all[i + 2] + "\r\n";
  return slice;
}

// Checksums of the verification set's lines (their last column), a '-' counting 1 and letters 0.
TEST(SatconvertTle, ChecksumsOfPublishedLines) {
  for (const char* line : {"1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                           "1 04632U 70093B   04031.91070959 -.00000084  00000-0  10000-3 0  9955",
                           "2 04632  11.4628 273.1101 1450506 207.6000 143.9350  1.20231981 44145",
                           "1 A0000U 98067A   23323.90881700  .00011741  00000+0  21752-3 0  9999"})
    EXPECT_EQ(satconvert::tleChecksum(line), std::string(line).back()) << line;
}

// The published anchor of the OMM encodings: the ISS on 2026-05-13 (epoch field 26133.42450843).
ElementSet issAnchor() {
  ElementSet e;
  e.name = "ISS (ZARYA)";
  e.objectId = "1998-067A";
  e.satnum = 25544;
  e.epoch = {2026, 5, 13, 10, 11, 17.528352};
  e.meanMotion = 15.49203550;
  e.eccentricity = 0.0007522;
  e.inclination = 51.6310;
  e.raOfAscNode = 112.1825;
  e.argOfPericenter = 54.1994;
  e.meanAnomaly = 305.9693;
  e.elementSetNo = 999;
  e.revAtEpoch = 56636;
  e.bstar = 0.9508e-4;
  e.meanMotionDot = 0.4829e-4;
  e.meanMotionDdot = 0;
  return e;
}

TEST(SatconvertTle, FieldsOfThePublishedAnchor) {
  const satconvert::TleLines t = satconvert::tleLines(issAnchor());
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.line1.substr(0, 68), "1 25544U 98067A   26133.42450843  .00004829  00000+0  95080-4 0  999");
  EXPECT_EQ(t.line2.substr(0, 68), "2 25544  51.6310 112.1825 0007522  54.1994 305.9693 15.4920355056636");
  EXPECT_EQ(t.line1.size(), 69u);
  EXPECT_EQ(t.line2.size(), 69u);
  ElementSet big = issAnchor();
  big.satnum = 340001;
  EXPECT_NE(satconvert::tleLines(big).error.find("does not fit a TLE"), std::string::npos);
  big = issAnchor();
  big.bstar = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(satconvert::tleLines(big).error, "a value is not a finite number");
  big = issAnchor();
  big.satnum = 270000;
  big.meanMotionDot = -0.00012345;
  big.bstar = -0.10288;
  big.meanMotionDdot = 0.25178e-5;
  const satconvert::TleLines alpha = satconvert::tleLines(big);
  EXPECT_EQ(alpha.line1.substr(0, 63), "1 T0000U 98067A   26133.42450843 -.00012345  25178-5 -10288+0 0");
}

// Angles come into their eight columns, 0 to 360: a negative one by whole turns (at or below -100 it
// would need nine), one that rounds to 360 as 0; an inclination outside 0 to 180 is refused.
TEST(SatconvertTle, AnglesInTheirFields) {
  ElementSet e = issAnchor();
  e.raOfAscNode = -45.5;
  e.meanAnomaly = -290.952;
  e.argOfPericenter = 359.99996;
  satconvert::TleLines t = satconvert::tleLines(e);
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.line2.substr(0, 68), "2 25544  51.6310 314.5000 0007522   0.0000  69.0480 15.4920355056636");
  EXPECT_EQ(t.line2.size(), 69u);
  e = issAnchor();
  e.meanAnomaly = -0.00001;
  e.raOfAscNode = 360;
  t = satconvert::tleLines(e);
  EXPECT_EQ(t.line2.substr(17, 8), "  0.0000");  // RA_OF_ASC_NODE
  EXPECT_EQ(t.line2.substr(43, 8), "  0.0000");  // MEAN_ANOMALY
  e.inclination = -0.5;
  EXPECT_EQ(satconvert::tleLines(e).error, "INCLINATION outside 0 to 180 deg");
  // Through the program: an OMM set with negative angles, written as TLE, reads back with the same
  // mean motion and revolution number, the angles a whole turn on.
  const Outcome kvn = run({"-", "--to", "kvn"}, readFile(kFixtures + "three.tle"));
  ASSERT_EQ(kvn.status, 0) << kvn.err;
  std::string negative = kvn.out;
  const std::size_t anomaly = negative.find("MEAN_ANOMALY = ");
  ASSERT_NE(anomaly, std::string::npos);
  negative.replace(anomaly, negative.find('\n', anomaly) - anomaly, "MEAN_ANOMALY = -290.952");
  const Outcome tle = run({"-", "--to", "tle"}, negative);
  ASSERT_EQ(tle.status, 0) << tle.err;
  std::vector<catalogue::CatalogueItem> original, back;
  std::istringstream originalIn(negative), backIn(tle.out);
  catalogue::readCatalogue(originalIn, [&](catalogue::CatalogueItem&& i) { original.push_back(std::move(i)); });
  catalogue::readCatalogue(backIn, [&](catalogue::CatalogueItem&& i) { back.push_back(std::move(i)); });
  ASSERT_EQ(back.size(), original.size());
  ASSERT_EQ(back[0].error, "");
  EXPECT_EQ(back[0].elements.meanMotion, original[0].elements.meanMotion);
  EXPECT_EQ(back[0].elements.revAtEpoch, original[0].elements.revAtEpoch);
  EXPECT_NEAR(back[0].elements.meanAnomaly, 69.048, 1e-9);
}

// The eccentricity's decimals are truncated, as the public source writes its TLEs: its JSON and TLE
// of the same fetch (2026-04-21) give the same element lines byte for byte; the JSON holds eight
// decimals (0.05466898 is written 0546689).
TEST(SatconvertTle, EccentricityAsThePublisherWritesIt) {
  ElementSet e = issAnchor();
  for (const auto& [eccentricity, digits] :
       std::vector<std::pair<double, std::string>>{{0.05466898, "0546689"}, {0.00012349999, "0001234"},
                                                   {0.9999999999, "9999999"}, {0.0, "0000000"}, {0.1, "1000000"}}) {
    e.eccentricity = eccentricity;
    EXPECT_EQ(satconvert::tleLines(e).line2.substr(26, 7), digits) << eccentricity;
  }
  const Outcome o = run({kFixtures + "brightest-2026-04.json", "--to", "tle"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> published = elementLines(readFile(kFixtures + "brightest-2026-04.tle"));
  ASSERT_EQ(published.size(), 2u * 148);
  EXPECT_EQ(elementLines(o.out), published);
}

// Text fields come out as valid UTF-8 with no control character in every encoding, whatever bytes
// the input held (a Latin-1 name, a C1 control, an ESC in the classification and designator), so
// the XML reads back whole; a name that starts like an element line is written after "0 " and
// reads back as it was.
TEST(SatconvertText, CleanFieldsAndNamesThatLookLikeLines) {
  const std::vector<std::string> three = lines(readFile(kFixtures + "three.tle"));
  ASSERT_EQ(three.size(), 9u);
  std::string escaped = three[1];
  escaped[7] = '\x1b';
  escaped[14] = '\x1b';
  const std::string input = "CAF\xE9\n" + escaped + "\n" + three[2] + "\nC1\xC2\x85NAME\x9B\n" + three[4] + "\n" +
                            three[5] + "\n0 1 LOOKS LIKE A LINE\n" + three[7] + "\n" + three[8] + "\n";
  for (const char* to : {"tle", "csv", "json", "xml", "kvn"}) {
    const Outcome o = run({"-", "--to", to}, input);
    ASSERT_EQ(o.status, 0) << to << ": " << o.err;
    for (unsigned char c : o.out) {
      EXPECT_TRUE(c == '\n' || (c >= 32 && c != 127)) << to << ": byte " << int(c);
    }
    EXPECT_NE(o.out.find("CAF\xEF\xBF\xBD"), std::string::npos) << to;
    EXPECT_NE(o.out.find("C1?NAME\xEF\xBF\xBD"), std::string::npos) << to;
    EXPECT_EQ(o.out.find("\xE9"), std::string::npos) << to;
    // Read back: every set, the names as written.
    std::istringstream in(o.out);
    std::vector<std::string> names;
    catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
      EXPECT_EQ(item.error, "") << to;
      names.push_back(item.elements.name);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"CAF\xEF\xBF\xBD", "C1?NAME\xEF\xBF\xBD", "1 LOOKS LIKE A LINE"}))
        << to;
    if (std::string(to) == "json") {
      nlohmann::json parsed;
      EXPECT_NO_THROW(parsed = nlohmann::json::parse(o.out)) << to;
      EXPECT_EQ(parsed.size(), 3u);
    }
  }
  const Outcome tle = run({"-", "--to", "tle"}, input);
  EXPECT_NE(tle.out.find("\n0 1 LOOKS LIKE A LINE\n1 "), std::string::npos) << tle.out;
  EXPECT_EQ(tle.out.find("\n0 CAF"), std::string::npos);
}

TEST(SatconvertOmm, TextsOfThePublishedAnchor) {
  const satconvert::OmmValues v = satconvert::ommValues(issAnchor(), satconvert::EpochDigits::Microseconds);
  const std::map<std::string, std::string> expected = {{"EPOCH", "2026-05-13T10:11:17.528352"},
                                                       {"MEAN_MOTION", "15.49203550"},
                                                       {"ECCENTRICITY", ".0007522"},
                                                       {"INCLINATION", "51.6310"},
                                                       {"RA_OF_ASC_NODE", "112.1825"},
                                                       {"ARG_OF_PERICENTER", "54.1994"},
                                                       {"MEAN_ANOMALY", "305.9693"},
                                                       {"BSTAR", ".9508E-4"},
                                                       {"MEAN_MOTION_DOT", ".4829E-4"},
                                                       {"MEAN_MOTION_DDOT", "0"},
                                                       {"REV_AT_EPOCH", "56636"},
                                                       {"ELEMENT_SET_NO", "999"}};
  for (const auto& [key, text] : v.fields)
    if (expected.count(key)) {
      EXPECT_EQ(text, expected.at(key)) << key;
    }
}

// Values that no TLE field rounded (an OMM's full precision) are written in the shortest text that
// reads back as the same double; the epoch keeps its nine digits.
TEST(SatconvertOmm, FullPrecisionReadsBackAsTheSameDouble) {
  for (double value : {15.4981234567891, 0.000432112345, 51.63345678, 0.1 + 0.2, 1e-12, 123456.5})
    for (int decimals : {4, 7, 8}) {
      const std::string text = satconvert::ommFixed(value, decimals, true);
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
  EXPECT_EQ(satconvert::ommFixed(0.1 + 0.2, 4, true), "0.30000000000000004");
  for (double value : {0.00021752, -3.09e-06, 0.1 + 0.2, 7.43e-06, 1.0e-20, -0.10288}) {
    const std::string text = satconvert::ommExponent(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    EXPECT_EQ(std::strtod(satconvert::jsonNumber(value).c_str(), nullptr), value);
  }
  EXPECT_EQ(satconvert::ommExponent(-0.51e-6), "-.51E-6");
  EXPECT_EQ(satconvert::jsonNumber(0.00077267), "0.00077267");
  EXPECT_EQ(satconvert::jsonNumber(7.43e-06), "7.43e-06");
  EXPECT_EQ(satconvert::jsonNumber(0), "0.0");
  EXPECT_EQ(satconvert::jsonNumber(252.568), "252.568");
  const catalogue::Epoch nine{2023, 11, 19, 21, 48, 41.123456789};
  EXPECT_EQ(satconvert::ommEpoch(nine, satconvert::EpochDigits::Shortest), "2023-11-19T21:48:41.123456789");
  const catalogue::Epoch late{2023, 12, 31, 23, 59, 59.9999996};
  EXPECT_EQ(satconvert::ommEpoch(late, satconvert::EpochDigits::Microseconds), "2024-01-01T00:00:00.000000");
}

// Each OMM output of the first three sets of the bundled catalogue is the published file of the
// same sets, but for the header's originator and comment and the CSV's CR LF.
TEST(SatconvertOmm, LayoutOfThePublishedFiles) {
  for (const char* encoding : {"csv", "json", "xml", "kvn"}) {
    const Outcome o = run({kFixtures + "three.tle", "--to", encoding});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> published;
    for (std::string l : lines(readFile(kFixtures + "three." + encoding))) {
      if (l.rfind("COMMENT", 0) == 0) continue;
      for (std::size_t at; (at = l.find("18 SPCS")) != std::string::npos;) l.replace(at, 7, "satconvert");
      published.push_back(l);
    }
    EXPECT_EQ(lines(o.out), published) << encoding;
  }
}

// --- a reader of the writers' own OMM texts, for the tests only ---------------------------------

std::vector<std::string> csvCells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

using Record = std::map<std::string, std::string>;  // keyword -> text

std::vector<Record> readCsv(const std::string& text) {
  const std::vector<std::string> rows = lines(text);
  const std::vector<std::string> keys = csvCells(rows.at(0));
  std::vector<Record> out;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string> cells = csvCells(rows[r]);
    Record record;
    for (std::size_t i = 0; i < keys.size(); ++i) record[keys[i]] = cells.at(i);
    out.push_back(record);
  }
  return out;
}

std::vector<Record> readKvn(const std::string& text) {
  std::vector<Record> out;
  for (const std::string& l : lines(text)) {
    const std::size_t eq = l.find(" = ");
    if (eq == std::string::npos) continue;
    if (l.rfind("CCSDS_OMM_VERS", 0) == 0) out.emplace_back();
    out.back()[l.substr(0, eq)] = l.substr(eq + 3);
  }
  return out;
}

std::vector<Record> readXml(const std::string& text) {
  std::vector<Record> out;
  for (std::size_t at = 0; (at = text.find('<', at)) != std::string::npos;) {
    const std::size_t close = text.find('>', at);
    const std::string tag = text.substr(at + 1, close - at - 1);
    at = close;
    if (tag.rfind("omm ", 0) == 0) out.emplace_back();
    if (tag.empty() || tag[0] == '/' || tag.find(' ') != std::string::npos) continue;
    const std::size_t end = text.find('<', close);
    if (text.compare(end, tag.size() + 3, "</" + tag + ">") != 0) continue;
    std::string value = text.substr(close + 1, end - close - 1);
    for (const auto& [entity, c] :
         {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}})
      for (std::size_t e; (e = value.find(entity)) != std::string::npos;)
        value.replace(e, std::strlen(entity), c);
    out.back()[tag] = value;
  }
  return out;
}

double number(const Record& r, const std::string& key) {
  const std::string& text = r.at(key);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << key << " " << text;
  return v;
}

ElementSet elementsOf(const Record& r) {
  ElementSet e;
  e.name = r.at("OBJECT_NAME");
  e.objectId = r.at("OBJECT_ID");
  const std::string& t = r.at("EPOCH");
  e.epoch = {std::atoll(t.substr(0, 4).c_str()),  std::atoll(t.substr(5, 2).c_str()),
             std::atoll(t.substr(8, 2).c_str()),  std::atoll(t.substr(11, 2).c_str()),
             std::atoll(t.substr(14, 2).c_str()), std::strtod(t.substr(17).c_str(), nullptr)};
  e.meanMotion = number(r, "MEAN_MOTION");
  e.eccentricity = number(r, "ECCENTRICITY");
  e.inclination = number(r, "INCLINATION");
  e.raOfAscNode = number(r, "RA_OF_ASC_NODE");
  e.argOfPericenter = number(r, "ARG_OF_PERICENTER");
  e.meanAnomaly = number(r, "MEAN_ANOMALY");
  e.ephemerisType = std::atoll(r.at("EPHEMERIS_TYPE").c_str());
  e.classification = r.at("CLASSIFICATION_TYPE").at(0);
  e.satnum = std::atoll(r.at("NORAD_CAT_ID").c_str());
  e.elementSetNo = std::atoll(r.at("ELEMENT_SET_NO").c_str());
  e.revAtEpoch = std::atoll(r.at("REV_AT_EPOCH").c_str());
  e.bstar = number(r, "BSTAR");
  e.meanMotionDot = number(r, "MEAN_MOTION_DOT");
  e.meanMotionDdot = number(r, "MEAN_MOTION_DDOT");
  return e;
}

std::vector<ElementSet> readJson(const std::string& text) {
  std::vector<ElementSet> out;
  for (const nlohmann::json& o : nlohmann::json::parse(text)) {
    Record r;
    for (const auto& [key, value] : o.items())
      r[key] = value.is_string() ? value.get<std::string>() : value.dump();
    ElementSet e = elementsOf(r);
    // The JSON's own numbers, as its parser reads them.
    e.meanMotion = o["MEAN_MOTION"].get<double>();
    e.bstar = o["BSTAR"].get<double>();
    e.meanMotionDot = o["MEAN_MOTION_DOT"].get<double>();
    out.push_back(e);
  }
  return out;
}

void expectSameValues(const ElementSet& a, const ElementSet& b, const std::string& what) {
  EXPECT_EQ(a.name, b.name) << what;
  EXPECT_EQ(a.objectId, b.objectId) << what;
  EXPECT_EQ(a.satnum, b.satnum) << what;
  EXPECT_EQ(a.classification, b.classification) << what;
  for (auto [x, y] : {std::pair{a.meanMotion, b.meanMotion},
                      {a.eccentricity, b.eccentricity},
                      {a.inclination, b.inclination},
                      {a.raOfAscNode, b.raOfAscNode},
                      {a.argOfPericenter, b.argOfPericenter},
                      {a.meanAnomaly, b.meanAnomaly},
                      {a.bstar, b.bstar},
                      {a.meanMotionDot, b.meanMotionDot},
                      {a.meanMotionDdot, b.meanMotionDdot}})
    EXPECT_EQ(x, y) << what;
  EXPECT_EQ(a.ephemerisType, b.ephemerisType) << what;
  EXPECT_EQ(a.elementSetNo, b.elementSetNo) << what;
  EXPECT_EQ(a.revAtEpoch, b.revAtEpoch) << what;
}

// A fifth of the bundled catalogue (1771 sets): TLE to TLE and TLE to each OMM encoding and back (read by the
// tests' own reader above) give the original element lines byte for byte, and the four encodings
// read back as the same doubles.
TEST(SatconvertRoundTrip, BundledCatalogueThroughEveryEncoding) {
  const std::string slice = catalogueSlice();
  const std::vector<std::string> original = elementLines(slice);
  const std::size_t count = original.size() / 2;
  ASSERT_EQ(count, 1771u);
  const Outcome tle = run({"-", "--to", "tle"}, slice);
  ASSERT_EQ(tle.status, 0) << tle.err;
  EXPECT_EQ(elementLines(tle.out), original);

  std::map<std::string, std::vector<ElementSet>> sets;
  for (const char* encoding : {"csv", "json", "xml", "kvn"}) {
    const Outcome o = run({"-", "--to", encoding}, slice);
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<ElementSet>& read = sets[encoding];
    if (std::string(encoding) == "json") {
      read = readJson(o.out);
    } else {
      const std::vector<Record> records = std::string(encoding) == "csv"   ? readCsv(o.out)
                                          : std::string(encoding) == "xml" ? readXml(o.out)
                                                                           : readKvn(o.out);
      for (const Record& r : records) read.push_back(elementsOf(r));
    }
    ASSERT_EQ(read.size(), count) << encoding;
    std::vector<std::string> back;
    for (const ElementSet& e : read) {
      const satconvert::TleLines t = satconvert::tleLines(e);
      back.push_back(t.line1);
      back.push_back(t.line2);
    }
    EXPECT_EQ(back, original) << encoding;
  }
  for (std::size_t i = 0; i < count; ++i)
    for (const char* encoding : {"json", "xml", "kvn"})
      expectSameValues(sets[encoding][i], sets["csv"][i],
                       std::string(encoding) + " set " + std::to_string(i));
}

// A wrong checksum in the input gives the computed one in the output.
TEST(SatconvertRoundTrip, WrongChecksumIsComputedAnew) {
  const std::string good1 = "1 00900U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994";
  const std::string good2 = "2 00900  90.1986  50.9788 0024933 252.5680 214.0052 13.74615144942094";
  const Outcome o = run({"-", "--to", "tle"}, good1.substr(0, 68) + "0\n" + good2.substr(0, 68) + "7\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, good1 + "\n" + good2 + "\n");
}

// Round trips through the catalogue reader's own OMM readers: they read every encoding that
// satconvert writes; a reader that takes the text for TLE lines fails.
TEST(SatconvertRoundTrip, ThroughTheCatalogueReaderOmm) {
  const std::string slice = catalogueSlice();
  const std::vector<std::string> original = elementLines(slice);
  for (const char* encoding : {"csv", "json", "xml", "kvn"}) {
    const Outcome omm = run({"-", "--to", encoding}, slice);
    ASSERT_EQ(omm.status, 0) << omm.err;
    std::istringstream probe(omm.out);
    bool read = false;
    catalogue::readCatalogue(
        probe, [&](catalogue::CatalogueItem&& item) { read = read || item.format != Format::Tle; },
        catalogue::formatNamed(encoding));
    ASSERT_TRUE(read) << "the catalogue reader reads no OMM in " << encoding;
    const Outcome back = run({"-", "--to", "tle", "--input-format", encoding}, omm.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(elementLines(back.out), original) << encoding;
    // Between OMM encodings the text is unchanged (the values too).
    for (const char* other : {"csv", "json", "xml", "kvn"})
      EXPECT_EQ(run({"-", "--to", other, "--input-format", encoding}, omm.out).out,
                run({"-", "--to", other}, slice).out)
          << encoding << " to " << other;
  }
  // Sets no TLE can hold are skipped with the catalogue's skip message; the others are written.
  const std::string newNumbers = kFixtures + "new-numbers.json";
  const Outcome skipped = run({newNumbers, "--to", "tle"});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_NE(skipped.err.find(newNumbers +
                             ":1: skipped MMS 1 (RENUMBERED): catalogue number 340001 does not fit a TLE"),
            std::string::npos)
      << skipped.err;
}

// Alpha-5 numbers through the catalogue reader and back (A0000, A5544, T0000, Z9999): the same
// lines.
TEST(SatconvertRoundTrip, Alpha5ThroughTheCatalogueReader) {
  const std::string path = kFixtures + "new-numbers.tle";
  std::ifstream in(path, std::ios::binary);
  bool read = false;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) { read = read || item.error.empty(); });
  ASSERT_TRUE(read) << "the catalogue reader reads no Alpha-5 in " << path;
  const Outcome o = run({path, "--to", "tle"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(elementLines(o.out), elementLines(readFile(path)));
}

TEST(SatconvertProgram, StatusesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;  // the start of standard error
  };
  const std::string tle = readFile(kFixtures + "three.tle");
  const Case cases[] = {
      {{kCatalogue}, "", 2, "satconvert: --to: the output encoding is needed\nusage: "},
      {{kCatalogue, "--to", "yaml"}, "", 2, "satconvert: --to: expected tle, csv, json, xml or kvn\n"},
      {{kCatalogue, "--to", "csv", "--input-format", "txt"}, "", 2, "satconvert: --input-format: expected"},
      {{"--to", "csv"}, "", 2, "satconvert: expected one catalogue"},
      {{kSource + "/no/such.tle", "--to", "csv"},
       "",
       2,
       "satconvert: cannot read " + kSource + "/no/such.tle: "},
      {{kSource, "--to", "csv"}, "", 2, "satconvert: cannot read " + kSource + ": Is a directory"},
      {{"-", "--to", "csv"},
       "no element set here\n",
       2,
       "-:1: skipped no element set here: not an element set: no element line 1 after it\n"
       "satconvert: - holds no readable element set\n"},
      {{"-", "--to", "csv"}, tle, 0, ""},
      {{"--version"}, "", 0, ""},
      {{"--help"}, "", 0, ""},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args, c.input);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(o.status, c.status) << line << o.err;
    EXPECT_EQ(o.err.substr(0, c.err.size()), c.err) << line;
    if (c.status == 2) {
      EXPECT_EQ(o.out, "") << line;
      // The usage for a command-line mistake only; a catalogue's fault is its one line.
      const bool catalogueFault = c.err.find("cannot read") != std::string::npos ||
                                  c.err.find("holds no readable") != std::string::npos;
      EXPECT_EQ(o.err.find("usage: ") == std::string::npos, catalogueFault) << line << o.err;
    }
  }
  EXPECT_EQ(run({"--version"}).out.rfind("satconvert ", 0), 0u);
  // Skips are written as they come: the first 100, then one line that the rest are only counted,
  // and their count at the end (every one with --all-skips).
  std::string junk;
  for (int i = 0; i < 150; ++i) junk += "junk " + std::to_string(i) + "\n";
  const std::string skipLine = "-:1: skipped junk 0: not an element set: no element line 1 after it\n";
  const std::string notListed =
      "satconvert: further element sets of - that cannot be used are counted but not listed (--all-skips lists "
      "them)\n";
  for (const bool all : {false, true}) {
    std::vector<std::string> args = {"-", "--to", "csv"};
    if (all) args.push_back("--all-skips");
    const Outcome empty = run(args, junk);
    EXPECT_EQ(empty.status, 2);
    const std::vector<std::string> errLines = lines(empty.err);
    ASSERT_EQ(errLines.size(), all ? 151u : 102u);
    EXPECT_EQ(errLines[0] + "\n", skipLine);
    EXPECT_EQ(errLines[99], "-:100: skipped junk 99: not an element set: no element line 1 after it");
    EXPECT_EQ(errLines[100] + "\n", all ? "-:101: skipped junk 100: not an element set: no element line 1 after it\n"
                                        : notListed);
    EXPECT_EQ(errLines.back(), all ? "satconvert: - holds no readable element set"
                                   : "satconvert: - holds no readable element set (150 skipped)");
    const Outcome some = run(args, junk + tle);
    EXPECT_EQ(some.status, 0);
    EXPECT_EQ(lines(some.err).back(), all ? "-:150: skipped junk 149: not an element set: no element line 1 after it"
                                          : "satconvert: -: 150 element sets skipped");
  }
  // An output that cannot be written: status 1 and one line.
  std::istringstream in(tle);
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(satconvert::runSatconvert({"-", "--to", "kvn"}, in, out, err, {}), 1);
  EXPECT_EQ(err.str(), "satconvert: cannot write the output\n");
}

}  // namespace
