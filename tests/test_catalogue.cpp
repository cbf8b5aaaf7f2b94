// The catalogue reader's encodings: Alpha-5 numbers, the format found from the content, OMM epochs,
// each OMM encoding's reading and skip reasons, and the records built from OMM values against those
// of the same sets as TLE.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"

namespace {

using catalogue::CatalogueItem;
using catalogue::Format;

// Feeds catalogue text to catalogue::readCatalogue and checks the items its callback receives:
// readText takes strings, readFile takes the bundled examples. For OMM, one list of key-value
// pairs is changed, written out by asCsv, asJson, asXml and asKvn, and read back, so that the
// encodings are held to the same result; expectItems does the same job for hand-damaged documents,
// comparing position, line, number and error. Later tests turn items into records with
// makeSatellite and propagate them with sgp4, comparing positions between two readings of one set.
// The tests share only constants, so their order does not matter.
const std::string kExamples = std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/";

// Leaving format empty makes the reader find the format from the content. A caller passes one to
// force a reading, for instance to see what the CSV reader says about rows without a header.
std::vector<CatalogueItem> readText(const std::string& text, std::optional<Format> format = std::nullopt) {
  std::istringstream in(text);
  std::vector<CatalogueItem> items;
  catalogue::readCatalogue(
      in, [&](CatalogueItem&& item) { items.push_back(std::move(item)); }, format);
  // Running into the end of the text may set eofbit and failbit, so only badbit, a real read
  // error, is checked.
  EXPECT_FALSE(in.bad());
  return items;
}

// Opened as binary so that line ends and stray bytes reach the reader as stored. A file that does
// not open is recorded as a failure but does not stop the test, so callers assert the item count
// before they index into the result.
std::vector<CatalogueItem> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::vector<CatalogueItem> items;
  catalogue::readCatalogue(in, [&](CatalogueItem&& item) { items.push_back(std::move(item)); });
  return items;
}

// Catalogue numbers as text, both ways: the letters A-Z without I and O stand for 10 to 33 (the
// published rule and its examples); a letter reads the same in either case and is written as a
// capital; digits up to nine; a TLE's five columns may hold blanks around the number.
TEST(CatalogueAlpha5, NumbersAndTheirText) {
  // An empty number means the text must be refused. A number with a null written form is a valid
  // catalogue number that has no five-column text.
  struct Case {
    const char* text;
    std::optional<std::int64_t> number;  // parseCatalogueNumber's
    const char* written;                 // formatCatalogueNumber(number); nullptr: none
  };
  const Case cases[] = {
      {"A0000", 100000, "A0000"}, {"A5544", 105544, "A5544"}, {"a5544", 105544, "A5544"},
      {"H9999", 179999, "H9999"}, {"J0000", 180000, "J0000"}, {"j0000", 180000, "J0000"},
      {"N9999", 229999, "N9999"}, {"P0000", 230000, "P0000"}, {"T0000", 270000, "T0000"},
      {"Z9999", 339999, "Z9999"}, {"z9999", 339999, "Z9999"}, {"25544", 25544, "25544"},
      {"00005", 5, "00005"},      {"900", 900, "00900"},      {"0", 0, "00000"},
      {"99999", 99999, "99999"},  {"340000", 340000, nullptr}, {"799501299", 799501299, nullptr},
      {"I0000", {}, nullptr},     {"i0000", {}, nullptr},     {"O0000", {}, nullptr},
      {"o1234", {}, nullptr},     {"A000", {}, nullptr},      {"AA000", {}, nullptr},
      {"A00 0", {}, nullptr},     {"A12B4", {}, nullptr},     {"", {}, nullptr},
      {"-1234", {}, nullptr},     {"+5", {}, nullptr},        {" 5", {}, nullptr},
      {"A-123", {}, nullptr},     {"1000000000", {}, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(catalogue::parseCatalogueNumber(c.text), c.number) << c.text;
    // The way back is tried only for text that parsed. It need not give the same text: 900 comes
    // back padded as 00900, and a5544 as A5544.
    if (c.number) {
      // Both sides map "nothing" to the word none, so that a missing result can be compared as a
      // plain string.
      EXPECT_EQ(catalogue::formatCatalogueNumber(*c.number).value_or("none"), c.written ? c.written : "none")
          << c.text;
    }
  }
  // Signed text is refused by the parser in the table above, so a negative number has to be handed
  // to the formatter directly.
  EXPECT_EQ(catalogue::formatCatalogueNumber(-1), std::nullopt);
  // The five number columns of an element line.
  const std::pair<const char*, std::optional<std::int64_t>> columns[] = {
      {"    5", 5}, {"A0000", 100000}, {"a0000", 100000}, {" 25544 ", 25544}, {"123456", {}}, {"     ", {}}};
  // Blanks are accepted here but not by parseCatalogueNumber: four blanks and a 5 give 5, while "
  // 5" in the table above has no number. Blanks alone give none either, and six digits are too
  // many for the field.
  for (const auto& [field, expected] : columns) EXPECT_EQ(catalogue::tleCatalogueNumber(field), expected) << field;
}

// Every text field comes out valid UTF-8 with no control character: C0, DEL and C1 (encoded, or as
// the raw bytes 0x80-0x9F, which are no UTF-8) replaced, invalid bytes as U+FFFD, valid text kept.
TEST(CatalogueText, CleanTextIsUtf8WithoutControls) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A control character becomes one question mark even when it takes two bytes, as U+0085 does,
  // while invalid UTF-8 gives one U+FFFD for each byte: the three bytes of a surrogate give three.
  // Trailing spaces and tabs are cut, but a tab inside the text is replaced, and a trailing U+00A0
  // stays.
  const std::pair<std::string, std::string> cases[] = {
      {"ISS (ZARYA)  \t", "ISS (ZARYA)"},
      {"A\tB\x1b\x7f", "A?B??"},
      {"C1\xC2\x85NAME\xC2\x9F", "C1?NAME?"},         // U+0085, U+009F
      {"RAW\x85\x9B", "RAW" + fffd + fffd},           // C1 as raw bytes
      {"CAF\xE9", "CAF" + fffd},                       // Latin-1
      {"CAF\xC3\xA9 \xC2\xA0", "CAF\xC3\xA9 \xC2\xA0"},  // é and U+00A0 are text
      {"\xE2\x82\xAC \xF0\x9F\x9B\xB0", "\xE2\x82\xAC \xF0\x9F\x9B\xB0"},
      {"\xC0\xAF", fffd + fffd},                      // overlong '/'
      {"\xED\xA0\x80", fffd + fffd + fffd},           // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82", fffd + fffd},                      // cut short
      {"\xE2\x82X", fffd + fffd + "X"},
      {"\xF5\xFF", fffd + fffd}};
  for (const auto& [text, clean] : cases) EXPECT_EQ(catalogue::cleanName(text), clean) << text;
}

TEST(CatalogueDetection, FormatFromTheFirstBytes) {
  // Tle is the answer when nothing else is recognised, even for empty text. CSV columns count as
  // whole names and in more than one order, so NORAD_CAT_ID_EPOCH is neither of the two columns it
  // is made of; likewise COMMENTARY is not the keyword COMMENT. White space before the first brace
  // does not hide JSON.
  const std::pair<const char*, Format> cases[] = {
      {"[{\"OBJECT_NAME\":\"X\"}]", Format::Json},
      {"  \r\n {\"a\":1}", Format::Json},
      {"<?xml version=\"1.0\"?><ndm/>", Format::Xml},
      {"<omm id=\"CCSDS_OMM_VERS\">", Format::Xml},
      {"CCSDS_OMM_VERS = 2.0\n", Format::Kvn},
      {"COMMENT written by hand\nCCSDS_OMM_VERS = 3.0\n", Format::Kvn},
      {"OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION\r\n", Format::Csv},
      {"NORAD_CAT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY\n", Format::Csv},
      {"EPOCH,X,MEAN_MOTION,NORAD_CAT_ID", Format::Csv},
      {"ISS (ZARYA)\n1 25544U 98067A", Format::Tle},
      {"1 25544U 98067A   23323.90881700", Format::Tle},
      {"OBJECT_NAME = ISS\n", Format::Tle},  // KVN only from its first keywords
      {"COMMENTARY\n", Format::Tle},
      {"NORAD_CAT_ID_EPOCH,MEAN_MOTION", Format::Tle},
      {"", Format::Tle},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(catalogue::formatOfContent(text), expected) << text;
  // formatNamed has to undo formatName for each format listed here, so a format added later needs
  // its place in this list as well.
  for (Format f : {Format::Tle, Format::Csv, Format::Json, Format::Xml, Format::Kvn})
    EXPECT_EQ(catalogue::formatNamed(catalogue::formatName(f)), f);
  EXPECT_FALSE(catalogue::formatNamed("TLE"));
}

// The published ISS anchor: EPOCH 2026-05-13T10:11:17.528352 is the TLE epoch field 26133.42450843
// to the microsecond (0.42450843 day = 36677.528352 s = 10 h 11 min 17.528352 s, by hand).
TEST(CatalogueEpoch, CalendarAndDayOfYear) {
  struct Case {
    const char* text;
    catalogue::Epoch expected;
  };
  // The day-of-year form depends on the year's length. Day 133 of 2026 is 13 May, since January to
  // April have 120 days; day 060 is 29 February in 2024 but 1 March in 2023. A closing Z is
  // optional.
  const Case cases[] = {
      {"2026-05-13T10:11:17.528352", {2026, 5, 13, 10, 11, 17.528352}},
      {"2026-133T10:11:17.5", {2026, 5, 13, 10, 11, 17.5}},
      {"2026-05-13T10:11:17Z", {2026, 5, 13, 10, 11, 17}},
      {"2023-11-19T21:48:41.123456789", {2023, 11, 19, 21, 48, 41.123456789}},
      {"2024-060T00:00:00.000001", {2024, 2, 29, 0, 0, 0.000001}},
      {"2023-060T00:00:00", {2023, 3, 1, 0, 0, 0}},
      {"2024-366T23:59:59.999999", {2024, 12, 31, 23, 59, 59.999999}},
      {"1957-10-04T19:28:34", {1957, 10, 4, 19, 28, 34}},
  };
  for (const Case& c : cases) {
    const auto e = catalogue::parseEpoch(c.text);
    // A refused text has no value worth comparing, so the test stops here and shows the parser's
    // reason.
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.error;
    EXPECT_EQ(e.value.year, c.expected.year) << c.text;
    EXPECT_EQ(e.value.month, c.expected.month) << c.text;
    EXPECT_EQ(e.value.day, c.expected.day) << c.text;
    EXPECT_EQ(e.value.hour, c.expected.hour) << c.text;
    EXPECT_EQ(e.value.minute, c.expected.minute) << c.text;
    EXPECT_EQ(e.value.second, c.expected.second) << c.text;  // the exact double of the text
  }
  // Text of the wrong shape is told apart from well-shaped text with impossible values: 2026-5-13
  // lacks a digit and gives "expected", while 2026-02-29 gives "no such date". Second 60 is
  // refused, so a leap second is not taken as an epoch, and neither is hour 24.
  const std::pair<const char*, const char*> bad[] = {
      {"2026-02-29T00:00:00", "no such date"},
      {"2026-13-01T00:00:00", "no such date"},
      {"2025-366T00:00:00", "no such day of the year"},
      {"2026-000T00:00:00", "no such day of the year"},
      {"2026-05-13T24:00:00", "no such time of day"},
      {"2026-05-13T10:60:00", "no such time of day"},
      {"2026-05-13T10:11:60", "no such time of day"},
      {"2100-01-01T00:00:00", "year outside"},
      {"2026-05-13 10:11:17", "expected"},
      {"2026-05-13T10:11", "expected"},
      {"2026-05-13T10:11:17.", "expected"},
      {"2026-05-13T10:11:17.5x", "expected"},
      {"26-05-13T10:11:17", "expected"},
      {"2026-5-13T10:11:17", "expected"},
      {"", "expected"},
      {"2026-05-13T10:11:1e1", "expected"},
  };
  for (const auto& [text, reason] : bad) {
    const auto e = catalogue::parseEpoch(text);
    // An empty error contains none of the reasons, so a bad text that is wrongly accepted fails
    // here too.
    EXPECT_NE(e.error.find(reason), std::string::npos) << text << ": " << e.error;
  }
  // The anchor against the TLE's epoch field, through the library's own day-of-year split.
  const satellite::Days2mdhmsResult tle = satellite::days2mdhms(2026, 133.42450843);
  EXPECT_EQ(tle.mon, 5);
  EXPECT_EQ(tle.day, 13);
  EXPECT_EQ(tle.hr, 10);
  EXPECT_EQ(tle.min, 11);
  // The day number is a rounded double and the split multiplies its fraction up to seconds, so
  // this is compared to half a microsecond and not exactly.
  EXPECT_NEAR(tle.sec, 17.528352, 0.5e-6);
}

// --- The ISS anchor in each encoding: values read as the exact doubles of their text.

const char* const kAnchorCsv =
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,"
    "MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,"
    "MEAN_MOTION_DOT,MEAN_MOTION_DDOT\r\n"
    "ISS (ZARYA),1998-067A,2026-05-13T10:11:17.528352,15.49203550,.0007522,51.6310,112.1825,54.1994,"
    "305.9693,0,U,25544,999,56636,.9508E-4,.4829E-4,0\r\n";

// Every value is a string except the null, and keys such as OBJECT_TYPE and PERIOD must not
// disturb the set. The raw strings need the delimiter j: the closing parenthesis of ZARYA is
// followed by a quote, which would end a raw string without one.
const char* const kAnchorJsonStrings =
    R"j([{"OBJECT_NAME":"ISS (ZARYA)","OBJECT_ID":"1998-067A","EPOCH":"2026-05-13T10:11:17.528352",)j"
    R"j("MEAN_MOTION":"15.49203550","ECCENTRICITY":".0007522","INCLINATION":"51.6310",)j"
    R"j("RA_OF_ASC_NODE":"112.1825","ARG_OF_PERICENTER":"54.1994","MEAN_ANOMALY":"305.9693",)j"
    R"j("EPHEMERIS_TYPE":"0","CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":"25544","ELEMENT_SET_NO":"999",)j"
    R"j("REV_AT_EPOCH":"56636","BSTAR":".9508E-4","MEAN_MOTION_DOT":".4829E-4","MEAN_MOTION_DDOT":"0",)j"
    R"j("CCSDS_OMM_VERS":"2.0","OBJECT_TYPE":"PAYLOAD","PERIOD":"92.95","DECAY_DATE":null}])j";

// The same set as JSON numbers, in a lone object without an array around it. The spellings differ
// from the other documents, 9.508e-05 against .9508E-4, but name the same decimal value and so
// must give the same double.
const char* const kAnchorJsonNumbers =
    R"j({"OBJECT_NAME":"ISS (ZARYA)","OBJECT_ID":"1998-067A","EPOCH":"2026-05-13T10:11:17.528352",)j"
    R"j("MEAN_MOTION":15.4920355,"ECCENTRICITY":0.0007522,"INCLINATION":51.631,)j"
    R"j("RA_OF_ASC_NODE":112.1825,"ARG_OF_PERICENTER":54.1994,"MEAN_ANOMALY":305.9693,)j"
    R"j("EPHEMERIS_TYPE":0,"CLASSIFICATION_TYPE":"U","NORAD_CAT_ID":25544,"ELEMENT_SET_NO":999,)j"
    R"j("REV_AT_EPOCH":56636,"BSTAR":9.508e-05,"MEAN_MOTION_DOT":4.829e-05,"MEAN_MOTION_DDOT":0.0})j";

const char* const kAnchorXml = R"j(<?xml version="1.0" encoding="UTF-8"?>
<omm xmlns="urn:ccsds:recommendation:navigation:schema:ndmxml" id="CCSDS_OMM_VERS" version="3.0">
  <header><CREATION_DATE>2026-05-13T12:00:00</CREATION_DATE><ORIGINATOR>TEST</ORIGINATOR></header>
  <body><segment>
    <metadata><COMMENT>anchor</COMMENT><OBJECT_NAME>ISS (ZARYA)</OBJECT_NAME><OBJECT_ID>1998-067A</OBJECT_ID>
      <CENTER_NAME>EARTH</CENTER_NAME><REF_FRAME>TEME</REF_FRAME><TIME_SYSTEM>UTC</TIME_SYSTEM>
      <MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY></metadata>
    <data><meanElements><EPOCH>2026-05-13T10:11:17.528352</EPOCH>
      <MEAN_MOTION units="rev/day">15.49203550</MEAN_MOTION><ECCENTRICITY>.0007522</ECCENTRICITY>
      <INCLINATION units="deg">51.6310</INCLINATION><RA_OF_ASC_NODE units="deg">112.1825</RA_OF_ASC_NODE>
      <ARG_OF_PERICENTER units="deg">54.1994</ARG_OF_PERICENTER><MEAN_ANOMALY units="deg">305.9693</MEAN_ANOMALY>
      </meanElements>
      <tleParameters><EPHEMERIS_TYPE>0</EPHEMERIS_TYPE><CLASSIFICATION_TYPE>U</CLASSIFICATION_TYPE>
      <NORAD_CAT_ID>25544</NORAD_CAT_ID><ELEMENT_SET_NO>999</ELEMENT_SET_NO><REV_AT_EPOCH>56636</REV_AT_EPOCH>
      <BSTAR units="1/ER">.9508E-4</BSTAR><MEAN_MOTION_DOT>.4829E-4</MEAN_MOTION_DOT>
      <MEAN_MOTION_DDOT>0</MEAN_MOTION_DDOT></tleParameters></data>
  </segment></body>
</omm>
)j";

const char* const kAnchorKvn = R"j(CCSDS_OMM_VERS = 3.0
COMMENT anchor
CREATION_DATE = 2026-05-13T12:00:00
ORIGINATOR = TEST

OBJECT_NAME = ISS (ZARYA)
OBJECT_ID = 1998-067A
CENTER_NAME = EARTH
REF_FRAME = TEME
TIME_SYSTEM = UTC
MEAN_ELEMENT_THEORY = SGP4
EPOCH = 2026-05-13T10:11:17.528352
MEAN_MOTION = 15.49203550 [rev/day]
ECCENTRICITY = .0007522
INCLINATION = 51.6310 [deg]
RA_OF_ASC_NODE = 112.1825 [deg]
ARG_OF_PERICENTER = 54.1994 [deg]
MEAN_ANOMALY = 305.9693 [deg]
EPHEMERIS_TYPE = 0
CLASSIFICATION_TYPE = U
NORAD_CAT_ID = 25544
ELEMENT_SET_NO = 999
REV_AT_EPOCH = 56636
BSTAR = .9508E-4 [1/ER]
MEAN_MOTION_DOT = .4829E-4 [rev/day**2]
MEAN_MOTION_DDOT = 0 [rev/day**3]
)j";

TEST(CatalogueOmm, PublishedAnchorInEveryEncoding) {
  const std::pair<const char*, Format> documents[] = {{kAnchorCsv, Format::Csv},
                                                      {kAnchorJsonStrings, Format::Json},
                                                      {kAnchorJsonNumbers, Format::Json},
                                                      {kAnchorXml, Format::Xml},
                                                      {kAnchorKvn, Format::Kvn}};
  for (const auto& [text, format] : documents) {
    const std::vector<CatalogueItem> items = readText(text);
    // Asserted because items[0] is used below; a reader that found no set would otherwise end in
    // an index past the end.
    ASSERT_EQ(items.size(), 1u) << text;
    const CatalogueItem& item = items[0];
    EXPECT_EQ(item.format, format);
    EXPECT_EQ(item.error, "") << text;
    // The CSV's set is the row after its header; the XML's omm starts after the declaration.
    EXPECT_EQ(item.line, format == Format::Csv || format == Format::Xml ? 2u : 1u);
    EXPECT_EQ(item.satnum, 25544);
    EXPECT_EQ(item.name, "ISS (ZARYA)");
    const catalogue::ElementSet& e = item.elements;
    EXPECT_EQ(e.name, "ISS (ZARYA)");
    EXPECT_EQ(e.objectId, "1998-067A");
    EXPECT_EQ(e.satnum, 25544);
    EXPECT_EQ(e.classification, 'U');
    EXPECT_EQ(e.epoch.year, 2026);
    EXPECT_EQ(e.epoch.month, 5);
    EXPECT_EQ(e.epoch.day, 13);
    EXPECT_EQ(e.epoch.hour, 10);
    EXPECT_EQ(e.epoch.minute, 11);
    EXPECT_EQ(e.epoch.second, 17.528352);
    // Exact comparison works because the reader's value and the literal here are both the double
    // nearest to the same decimal. A reader that converted units or scaled on the way could miss
    // it in the last bit.
    EXPECT_EQ(e.meanMotion, 15.49203550);
    EXPECT_EQ(e.eccentricity, 0.0007522);
    EXPECT_EQ(e.inclination, 51.6310);
    EXPECT_EQ(e.raOfAscNode, 112.1825);
    EXPECT_EQ(e.argOfPericenter, 54.1994);
    EXPECT_EQ(e.meanAnomaly, 305.9693);
    EXPECT_EQ(e.ephemerisType, 0);
    EXPECT_EQ(e.elementSetNo, 999);
    EXPECT_EQ(e.revAtEpoch, 56636);
    EXPECT_EQ(e.bstar, 0.9508e-4);
    EXPECT_EQ(e.meanMotionDot, 0.4829e-4);
    EXPECT_EQ(e.meanMotionDdot, 0.0);
  }
}

// --- One set in every OMM encoding, changed key by key: the skip reason of each change.

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A list of pairs, not a map: its order becomes the column and element order of the written
// documents, and one test below adds a key a second time.
const Pairs kAnchorPairs = {{"OBJECT_NAME", "ISS (ZARYA)"},
                            {"OBJECT_ID", "1998-067A"},
                            {"EPOCH", "2026-05-13T10:11:17.528352"},
                            {"MEAN_MOTION", "15.49203550"},
                            {"ECCENTRICITY", ".0007522"},
                            {"INCLINATION", "51.6310"},
                            {"RA_OF_ASC_NODE", "112.1825"},
                            {"ARG_OF_PERICENTER", "54.1994"},
                            {"MEAN_ANOMALY", "305.9693"},
                            {"EPHEMERIS_TYPE", "0"},
                            {"CLASSIFICATION_TYPE", "U"},
                            {"NORAD_CAT_ID", "25544"},
                            {"ELEMENT_SET_NO", "999"},
                            {"REV_AT_EPOCH", "56636"},
                            {"BSTAR", ".9508E-4"},
                            {"MEAN_MOTION_DOT", ".4829E-4"},
                            {"MEAN_MOTION_DDOT", "0"}};

// Quotes a field only if it holds a comma, a quote or a line-end character, and doubles the quotes
// inside: A "B" becomes "A ""B""". Other text passes through unchanged.
std::string csvQuoted(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Escapes quotes and backslashes only. A control character in the text would need an escape of its
// own, so the values passed here must not contain any.
std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return out + "\"";
}

// Writes one header and one row side by side, so a key left out of the set removes its whole
// column and a key given twice makes two columns of the same name.
std::string asCsv(const Pairs& set) {
  std::string header, row;
  for (const auto& [key, value] : set) {
    // Commas go before each column but the first. The header is the one to test, since keys are
    // never empty while a first value may be.
    if (!header.empty()) {
      header += ',';
      row += ',';
    }
    header += key;
    row += csvQuoted(value);
  }
  return header + "\n" + row + "\n";
}
std::string asJson(const Pairs& set) {
  std::string out = "[{";
  for (const auto& [key, value] : set) {
    // The text starts as two characters, "[{", so a longer one already holds a pair and needs a
    // comma.
    if (out.size() > 2) out += ',';
    out += jsonQuoted(key);
    out += ':';
    out += jsonQuoted(value);
  }
  return out + "}]";
}
// Keys and values are written without escaping, so a value with an ampersand or an angle bracket
// would damage the document and not just the value.
std::string asXml(const Pairs& set) {
  std::string out = "<ndm><omm><body><segment><data>\n";
  for (const auto& [key, value] : set) out += "<" + key + ">" + value + "</" + key + ">\n";
  return out + "</data></segment></body></omm></ndm>\n";
}
std::string asKvn(const Pairs& set) {
  // Without this line the pairs would belong to no message, and the text would not be recognised
  // as KVN either.
  std::string out = "CCSDS_OMM_VERS = 2.0\n";
  for (const auto& [key, value] : set) out += key + " = " + value + "\n";
  return out;
}

// Returns the anchor set with one key altered. A key of the anchor keeps its place and takes the
// new value, or is dropped if there is none; a key the anchor lacks is added at the end. So BSTAR
// with no value leaves 16 of the 17 pairs, and REF_FRAME with GCRF gives 18.
Pairs changed(const std::string& key, const std::optional<std::string>& value) {
  Pairs out;
  for (const auto& p : kAnchorPairs) {
    if (p.first != key) {
      out.push_back(p);
    } else if (value) {
      out.push_back({key, *value});
    }
  }
  // Reached with a value for a key the loop did not find. Without the search, a replaced key would
  // be added again and every change would read as a key given twice.
  if (value &&
      std::none_of(kAnchorPairs.begin(), kAnchorPairs.end(), [&](const auto& p) { return p.first == key; }))
    out.push_back({key, *value});
  return out;
}

TEST(CatalogueOmm, SkipReasonsInEveryEncoding) {
  struct Case {
    std::string key;
    std::optional<std::string> value;  // nothing: the key left out
    std::string reason;                // part of the skip reason; empty for a usable set
  };
  // Missing names, identifiers and ephemeris types are accepted, while a missing BSTAR or EPOCH is
  // not, and an empty NORAD_CAT_ID counts as missing. Limits are tried from both sides where it
  // matters: 999999999 is taken and 1000000000 is not. Text that does not parse (1e999 overflows a
  // double) gives another reason than a value that parses but is out of its range, such as the
  // angle 1e300.
  const Case cases[] = {
      {"MEAN_ELEMENT_THEORY", "SGP4", ""},
      {"MEAN_ELEMENT_THEORY", "TLE", ""},  // the older name of the same theory
      {"MEAN_ELEMENT_THEORY", "SGP4-XP", "mean element theory \"SGP4-XP\" is not SGP4"},
      {"MEAN_ELEMENT_THEORY", "DSST", "is not SGP4"},
      {"EPHEMERIS_TYPE", "4", "ephemeris type \"4\" is not SGP4's 0"},
      {"EPHEMERIS_TYPE", std::nullopt, ""},
      {"REF_FRAME", "GCRF", "reference frame \"GCRF\" is not TEME"},
      {"TIME_SYSTEM", "TAI", "time system \"TAI\" is not UTC"},
      {"CENTER_NAME", "MOON", "centre \"MOON\" is not EARTH"},
      {"OBJECT_ID", "", ""},
      {"OBJECT_NAME", std::nullopt, ""},
      {"BSTAR", std::nullopt, "no BSTAR"},
      {"EPOCH", std::nullopt, "no EPOCH"},
      {"BSTAR", "1e308", "BSTAR 1e+308 is beyond any real object (at most 10 in magnitude)"},
      {"MEAN_MOTION_DOT", "-1.5", "MEAN_MOTION_DOT -1.5 is beyond any real object (below 1 in magnitude)"},
      {"NORAD_CAT_ID", "", "no NORAD_CAT_ID"},
      {"MEAN_MOTION", "fast", "MEAN_MOTION: parseFloat: parsing \"fast\": invalid syntax"},
      {"MEAN_MOTION", "1e999", "MEAN_MOTION: parseFloat: parsing \"1e999\": value out of range"},
      {"MEAN_MOTION", "-15.5", "mean motion is not above 0"},
      {"ECCENTRICITY", "1.0", "eccentricity outside [0, 1)"},
      {"ECCENTRICITY", "-.1", "eccentricity outside [0, 1)"},
      {"INCLINATION", "180.5", "inclination outside 0 to 180"},
      {"MEAN_ANOMALY", "1e300", "an angle outside"},
      {"NORAD_CAT_ID", "999999999", ""},
      {"NORAD_CAT_ID", "1000000000", "catalogue number 1000000000 outside 0 to 999999999"},
      {"NORAD_CAT_ID", "-5", "catalogue number -5 outside"},
      {"NORAD_CAT_ID", "25544.0", "NORAD_CAT_ID: parseInt"},
      {"NORAD_CAT_ID", "99999999999999999999", "value out of range"},
      {"EPOCH", "2026-02-30T00:00:00", "no such date"},
      {"EPOCH", "2026-133T10:11:17.528352Z", ""},
      {"REV_AT_EPOCH", "many", "REV_AT_EPOCH: parseInt"},
      {"OBJECT_NAME", std::string(600, 'N'), "OBJECT_NAME longer than 512 bytes"},
  };
  // The format each writer should be detected as stands beside it, so each change also checks that
  // detection still works on the changed text.
  const std::pair<Format, std::string (*)(const Pairs&)> encodings[] = {
      {Format::Csv, asCsv}, {Format::Json, asJson}, {Format::Xml, asXml}, {Format::Kvn, asKvn}};
  for (const Case& c : cases) {
    for (const auto& [format, write] : encodings) {
      const std::string text = write(changed(c.key, c.value));
      const std::vector<CatalogueItem> items = readText(text);
      ASSERT_EQ(items.size(), 1u) << text;
      EXPECT_EQ(items[0].format, format);
      // A CSV without the EPOCH or NORAD_CAT_ID column has no header of OMM columns.
      const bool noHeader =
          format == Format::Csv && !c.value && (c.key == "EPOCH" || c.key == "NORAD_CAT_ID");
      // The format was still found to be CSV, as checked just above, but no row can be read
      // without the column. One item then carries the error for the whole document, instead of the
      // reason that the other encodings give.
      if (noHeader) {
        EXPECT_NE(items[0].error.find("no CSV header"), std::string::npos) << items[0].error;
      } else if (c.reason.empty()) {
        EXPECT_EQ(items[0].error, "") << text;
      } else {
        EXPECT_NE(items[0].error.find(c.reason), std::string::npos)
            << catalogue::formatName(format) << " " << c.key << ": " << items[0].error;
      }
    }
  }
  // A long unreadable value: the reason quotes it short (found by fuzzing: the reader's error
  // quoted all of it, escapes and all, in a message line of kilobytes).
  for (const auto& [format, write] : encodings) {
    const std::vector<CatalogueItem> items =
        readText(write(changed("ECCENTRICITY", "." + std::string(300, 'x'))));
    ASSERT_EQ(items.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the key and the opening of the quoted value.
    EXPECT_EQ(items[0].error.rfind("ECCENTRICITY: \".", 0), 0u) << items[0].error;
    EXPECT_LT(items[0].error.size(), 120u) << catalogue::formatName(format);
  }
  // A key given twice.
  Pairs twice = kAnchorPairs;
  // The second value, 0, would be usable by itself, so the error can come only from the repetition
  // and not from the value.
  twice.push_back({"BSTAR", "0"});
  for (const auto& [format, write] : encodings) {
    const std::vector<CatalogueItem> items = readText(write(twice));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].error, "BSTAR given twice") << catalogue::formatName(format);
    EXPECT_EQ(items[0].satnum, 25544);  // the number is kept for the message
  }
}

// --- Each encoding's own forms, damage and lines.

struct Expected {
  // The line on which the item starts, counted from 1 over the whole text, blank lines included.
  std::size_t line;
  // Empty if reading broke off before a catalogue number was found.
  std::optional<std::int64_t> satnum;
  std::string reason;  // part of the error; empty for a usable set
};

// Reads the text and compares the items one by one with the expected ones. A wrong item count ends
// only this helper, so the calling test still goes on to its next document.
void expectItems(const std::string& what, const std::string& text, const std::vector<Expected>& expected,
                 std::optional<Format> format = std::nullopt) {
  const std::vector<CatalogueItem> items = readText(text, format);
  ASSERT_EQ(items.size(), expected.size()) << what;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Skipped sets take a position too, so positions run on without gaps past a damaged set.
    EXPECT_EQ(items[i].position, i) << what;
    EXPECT_EQ(items[i].line, expected[i].line) << what << " item " << i;
    EXPECT_EQ(items[i].satnum, expected[i].satnum) << what << " item " << i;
    if (expected[i].reason.empty())
      EXPECT_EQ(items[i].error, "") << what << " item " << i;
    else
      EXPECT_NE(items[i].error.find(expected[i].reason), std::string::npos)
          << what << " item " << i << ": " << items[i].error;
  }
}

// A set's values after the identifying ones, in the CSV header's order.
const std::string kCsvHeader =
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,"
    "MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,"
    "MEAN_MOTION_DOT,MEAN_MOTION_DDOT";
// The fields follow kCsvHeader, so a change to one needs the same change to the other. Name and
// identifier go in unquoted, which lets a caller pass a name that already carries its own quotes.
std::string csvRow(const std::string& name, const std::string& id, int number) {
  return name + "," + id +
         ",2023-11-19T14:10:44.162688,13.74615144,.0024933,90.1986,50.9788,252.5680,214.0052,0,U," +
         std::to_string(number) + ",999,94209,.77267E-3,.743E-5,0";
}

TEST(CatalogueOmm, CsvFormsAndDamage) {
  expectItems(
      "CR LF, empty OBJECT_ID, a blank line",
      kCsvHeader + "\r\n" + csvRow("A", "", 900) + "\r\n\r\n" + csvRow("B", "1964-063E", 902) + "\r\n",
      {{2, 900, ""}, {4, 902, ""}});
  expectItems("quoted name with a comma, a quote and a line end",
              kCsvHeader + "\n" + csvRow("\"SAT, \"\"THE\"\"\nSECOND\"", "X", 5) + "\n" + csvRow("C", "", 6),
              {{2, 5, ""}, {4, 6, ""}});
  expectItems(
      "columns in another order, extra columns",
      "EXTRA,NORAD_CAT_ID,MEAN_MOTION_DDOT,MEAN_MOTION_DOT,BSTAR,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,"
      "RA_OF_ASC_NODE,ARG_OF_PERICENTER,MEAN_ANOMALY,MORE\n"
      "x,900,0,.743E-5,.77267E-3,2023-11-19T14:10:44.162688,13.74615144,.0024933,90.1986,50.9788,252.5680,"
      "214.0052,y\n",
      {{2, 900, ""}});
  // The row ends after MEAN_MOTION, so ECCENTRICITY is the first value missing. NORAD_CAT_ID comes
  // later in the header, which is why no number is known for the message.
  expectItems("a short row", kCsvHeader + "\n" + csvRow("A", "", 900) + "\nB,,2023-11-19T14:10:44,13.7\n",
              {{2, 900, ""}, {3, std::nullopt, "no ECCENTRICITY"}});
  // The row made with an empty name begins with a comma, so the text put before it becomes its
  // first field. The later fields are still read, and the error can name set 900.
  expectItems("text after a closing quote", kCsvHeader + "\n\"A\"x" + csvRow("", "", 900).substr(0) + "\n",
              {{2, 900, "text after the closing quote of field 1"}});
  expectItems("a quote left open", kCsvHeader + "\n" + csvRow("A", "", 900) + "\n\"B,\n\n",
              {{2, 900, ""}, {3, std::nullopt, "quoted field not closed"}});
  expectItems("no header (forced)", csvRow("A", "", 900) + "\n", {{1, std::nullopt, "no CSV header"}},
              Format::Csv);
  // If the mark were not skipped, it would become part of the first column's name.
  expectItems("a byte-order mark before the header",
              "\xEF\xBB\xBF" + kCsvHeader + "\n" + csvRow("A", "", 900) + "\n", {{2, 900, ""}});
  expectItems("leading blank lines count", "\n\n" + kCsvHeader + "\n" + csvRow("A", "", 900) + "\n",
              {{4, 900, ""}});
}

// Leaves out OBJECT_ID and EPHEMERIS_TYPE, so that jsonWith can add them without causing a "given
// twice" error.
const std::string kJsonSet =
    R"j({"OBJECT_NAME":"CALSPHERE 1","EPOCH":"2023-11-19T14:10:44.162688","MEAN_MOTION":13.74615144,)j"
    R"j("ECCENTRICITY":0.0024933,"INCLINATION":90.1986,"RA_OF_ASC_NODE":50.9788,"ARG_OF_PERICENTER":252.568,)j"
    R"j("MEAN_ANOMALY":214.0052,"NORAD_CAT_ID":900,"BSTAR":0.00077267,"MEAN_MOTION_DOT":7.43e-06,)j"
    R"j("MEAN_MOTION_DDOT":0.0})j";

// Drops the closing brace, adds the member text and closes the object again. The new member
// therefore comes last, after NORAD_CAT_ID, and errors in it are reported with number 900.
std::string jsonWith(const std::string& extra) {
  return kJsonSet.substr(0, kJsonSet.size() - 1) + "," + extra + "}";
}

TEST(CatalogueOmm, JsonFormsAndDamage) {
  expectItems("sets on lines of their own", "[\n" + kJsonSet + ",\n\n" + kJsonSet + "\n]\n",
              {{2, 900, ""}, {4, 900, ""}});
  expectItems("pretty-printed", "[\n  {\n    \"NORAD_CAT_ID\": 900,\n" + kJsonSet.substr(1) + "\n]",
              {{2, 900, "NORAD_CAT_ID given twice"}});
  // 150 characters end before NORAD_CAT_ID, so the broken set has no number. The set before it is
  // still delivered.
  expectItems("truncated in the second set", "[" + kJsonSet + ",\n" + kJsonSet.substr(0, 150),
              {{1, 900, ""}, {2, std::nullopt, "JSON: "}});
  expectItems("missing comma", "[" + kJsonSet + "\n" + kJsonSet + "]",
              {{1, 900, ""}, {2, std::nullopt, "JSON: syntax error"}});
  expectItems("an extra nested value is ignored", "[" + jsonWith(R"j("X":{"a":[1,2,{"b":null}]})j") + "]",
              {{1, 900, ""}});
  // BSTAR_ must not be taken for BSTAR: a match on the beginning of the key would report BSTAR as
  // given twice. The error has to be about the object in OBJECT_ID.
  expectItems("a used key holding an object", "[" + jsonWith(R"j("BSTAR_":1,"OBJECT_ID":{"a":1})j") + "]",
              {{1, 900, "OBJECT_ID is an object, not a number or a string"}});
  expectItems("a boolean", "[" + jsonWith(R"j("EPHEMERIS_TYPE":false)j") + "]",
              {{1, 900, "EPHEMERIS_TYPE is true or false"}});
  // The rule runs one way: a numeric key accepts a number or a string, as the two JSON anchors
  // show, but a text key refuses a number.
  expectItems("a number for a text key", "[" + jsonWith(R"j("OBJECT_ID":1998)j") + "]",
              {{1, 900, "OBJECT_ID is a number"}});
  expectItems("null is no value", "[" + jsonWith(R"j("OBJECT_ID":null)j") + "]", {{1, 900, ""}});
  // Each wrong element gives an item of its own and reading goes on, so the real set after them is
  // still found.
  expectItems("elements that are no objects", "[1,\"x\",[]," + kJsonSet + "]",
              {{1, std::nullopt, "a number or a literal, not an object"},
               {1, std::nullopt, "a string, not an object"},
               {1, std::nullopt, "an array, not an object"},
               {1, 900, ""}});
  expectItems("a top-level string", "\"hello\"", {{1, std::nullopt, "no array or object"}}, Format::Json);
  expectItems("trailing text", "[" + kJsonSet + "] x", {{1, 900, ""}, {1, std::nullopt, "JSON: "}});
  // The outermost bracket is the list of sets, and its first element is reported as an array. The
  // bound of 32 levels is then hit inside that element, which gives the second and last item.
  expectItems("deep nesting", std::string(40, '[') + std::string(40, ']'),
              {{1, std::nullopt, "an array, not an object"}, {1, std::nullopt, "nested deeper than 32"}});
  expectItems("bad UTF-8 in a name", "[" + jsonWith("\"OBJECT_ID\":\"\xff\xfe\"") + "]",
              {{1, 900, "JSON: "}});
  // The zero byte is added as a string of length 1, because a zero inside a literal would end the
  // text there.
  expectItems("a NUL byte", std::string("[") + kJsonSet + std::string(1, '\0') + "]",
              {{1, 900, ""}, {1, std::nullopt, "JSON: "}});
  // An overlong value costs only its own set, and the set after it is read as usual. An overlong
  // key that the reader has no use for, as in the next case, costs nothing.
  expectItems("a huge string value",
              "[" + jsonWith("\"OBJECT_ID\":\"" + std::string(100000, 'x') + "\"") + "," + kJsonSet + "]",
              {{1, 900, "OBJECT_ID longer than 512 bytes"}, {1, 900, ""}});
  expectItems("a huge key", "[" + jsonWith("\"" + std::string(100000, 'K') + "\":1") + "]", {{1, 900, ""}});
}

// Holds no line ends, so a test's line numbers depend only on what it puts around this text. It
// starts with the five characters of the opening omm tag, and the cases below cut there to add an
// element in front of the others.
const std::string kXmlOmm =
    "<omm><body><segment><metadata><OBJECT_NAME>CALSPHERE 1</OBJECT_NAME></metadata><data><meanElements>"
    "<EPOCH>2023-11-19T14:10:44.162688</EPOCH><MEAN_MOTION>13.74615144</MEAN_MOTION><ECCENTRICITY>.0024933</"
    "ECCENTRICITY>"
    "<INCLINATION>90.1986</INCLINATION><RA_OF_ASC_NODE>50.9788</RA_OF_ASC_NODE><ARG_OF_PERICENTER>252.5680</"
    "ARG_OF_PERICENTER>"
    "<MEAN_ANOMALY>214.0052</MEAN_ANOMALY></meanElements><tleParameters><NORAD_CAT_ID>900</NORAD_CAT_ID>"
    "<BSTAR>.77267E-3</BSTAR><MEAN_MOTION_DOT>.743E-5</MEAN_MOTION_DOT><MEAN_MOTION_DDOT>0</MEAN_MOTION_DDOT>"
    "</tleParameters></data></segment></body></omm>";

TEST(CatalogueOmm, XmlFormsAndDamage) {
  expectItems("ndm with two omm, declaration",
              "<?xml version=\"1.0\"?>\n<ndm>\n" + kXmlOmm + "\n\n" + kXmlOmm + "\n</ndm>\n",
              {{3, 900, ""}, {5, 900, ""}});
  std::string prefixed = kXmlOmm;
  // Puts n: after each opening bracket, or after the slash in a closing tag. The search resumes
  // one past the bracket just handled, so no tag gets the prefix twice.
  for (std::size_t at = prefixed.find('<'); at != std::string::npos; at = prefixed.find('<', at + 1))
    prefixed.insert(prefixed[at + 1] == '/' ? at + 2 : at + 1, "n:");
  expectItems("namespace prefixes", "<n:ndm xmlns:n=\"urn:x\">" + prefixed + "</n:ndm>", {{1, 900, ""}});
  expectItems("a byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<ndm>\n" + kXmlOmm + "</ndm>",
              {{3, 900, ""}});
  expectItems("truncated second omm", "<ndm>\n" + kXmlOmm + "\n" + kXmlOmm.substr(0, 200),
              {{2, 900, ""}, {3, std::nullopt, "XML: "}});
  expectItems("another root", "<opm><OBJECT_NAME>X</OBJECT_NAME></opm>",
              {{1, std::nullopt, "root element is opm"}});
  // The declaration ends the reading at once: the well-formed omm after it gives no item.
  expectItems("a document type declaration",
              "<!DOCTYPE ndm [<!ENTITY a \"aaaa\">]><ndm>" + kXmlOmm + "</ndm>",
              {{1, std::nullopt, "document type declaration"}});
  // The reader goes on after the bad value, as number 900, which comes later in the element, is
  // known in the error. The second BSTAR of kXmlOmm does not replace the first reason.
  expectItems("a value holding markup",
              "<ndm>" + kXmlOmm.substr(0, 5) + "<BSTAR>1<b/></BSTAR>" + kXmlOmm.substr(5) + "</ndm>",
              {{1, 900, "BSTAR holds elements"}});
  expectItems("bad UTF-8", "<ndm>" + kXmlOmm + "<omm><OBJECT_NAME>\xff</OBJECT_NAME></omm></ndm>",
              {{1, 900, ""}, {1, std::nullopt, "XML: not well-formed"}});
  expectItems("deep nesting", "<ndm>" + std::string(2000, '<') + "</ndm>", {{1, std::nullopt, "XML: "}});
  std::string deep = "<ndm>";
  // Forty elements inside ndm, none of them closed. The depth error has to come before the reader
  // could complain about the missing end tags.
  for (int i = 0; i < 40; ++i) deep += "<a>";
  expectItems("nested deeper than the bound", deep, {{1, std::nullopt, "nested deeper than 32"}});
  expectItems("long text",
              "<ndm>" + kXmlOmm.substr(0, 5) + "<OBJECT_ID>" + std::string(100000, 'x') + "</OBJECT_ID>" +
                  kXmlOmm.substr(5) + "</ndm>",
              {{1, 900, "OBJECT_ID longer than 512 bytes"}});
  // The whole comment counts as one piece of markup, so it exceeds the bound, and the omm behind
  // it is not read. The short comment in the last case mentions omm and must not be counted as a
  // set.
  expectItems("a long comment", "<ndm><!--" + std::string(100000, '>') + "-->" + kXmlOmm + "</ndm>",
              {{1, std::nullopt, "markup longer than 65536 bytes"}});
  expectItems("a short comment and CDATA", "<ndm><!-- <omm> -->" + kXmlOmm + "</ndm>", {{1, 900, ""}});
}

TEST(CatalogueOmm, KvnFormsAndDamage) {
  const std::string message = asKvn(kAnchorPairs);  // 18 lines
  expectItems("two messages, comments and blank lines",
              "COMMENT first\n\n" + message + "\nCOMMENT between\n" + message,
              {{3, 25544, ""}, {23, 25544, ""}});
  expectItems("CR LF",
              [&] {
                // Built inside the call so that the same message is read with either line end; a
                // carriage return left on a value would spoil its number.
                std::string crlf;
                for (char c : message) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                return crlf;
              }(),
              {{1, 25544, ""}});
  // The two stray lines together make one item. The format is forced, since text starting with
  // OBJECT_NAME is not detected as KVN.
  expectItems("keywords before the first message", "OBJECT_NAME = X\nBSTAR = 0\n" + message,
              {{1, std::nullopt, "no CCSDS_OMM_VERS line before line 1"}, {3, 25544, ""}}, Format::Kvn);
  // The version line is 21 characters long with its line end, so substr(21) is the message without
  // it. That leaves room for a bad line right after a new version line.
  expectItems("a line that is no keyword", "CCSDS_OMM_VERS = 2.0\nhello\n" + message.substr(21),
              {{1, 25544, "line 2 is no KEYWORD = value line"}});
  // A bracketed ending is a unit only for numbers. In a name it belongs to the text, which the
  // check below confirms.
  expectItems("a name holding brackets",
              "CCSDS_OMM_VERS = 2.0\nOBJECT_NAME = COSMOS 2456 [GLONASS-M]\n" +
                  message.substr(message.find("OBJECT_ID")),
              {{1, 25544, ""}});
  EXPECT_EQ(readText("CCSDS_OMM_VERS = 2.0\nOBJECT_NAME = COSMOS 2456 [GLONASS-M]\n" +
                     message.substr(message.find("OBJECT_ID")))[0]
                .name,
            "COSMOS 2456 [GLONASS-M]");
  expectItems("a long line", message + "COMMENT " + std::string(100000, 'c') + "\n", {{1, 25544, ""}});
  // Length matters only where the line is used: the overlong comment in the case above is
  // harmless, while an overlong keyword line makes its message unusable.
  expectItems("a long value",
              message.substr(0, 21) + "OBJECT_ID = " + std::string(100000, 'c') + "\n" + message.substr(21),
              {{1, 25544, "line 2 longer than"}});
}

// --- TLE with Alpha-5 numbers, and the bundled new-era sets.

TEST(CatalogueTle, Alpha5ItemsAreTheSetsOfTheirDigits) {
  const std::vector<CatalogueItem> items = readFile(kExamples + "new-numbers.tle");
  ASSERT_EQ(items.size(), 4u);
  const std::int64_t numbers[] = {100000, 105544, 270000, 339999};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CatalogueItem& item = items[i];
    ASSERT_EQ(item.error, "") << item.line1;
    EXPECT_EQ(item.satnum, numbers[i]);
    EXPECT_EQ(item.elements.satnum, numbers[i]);
    EXPECT_EQ(item.line, 1 + 3 * i);
    // The same lines under a five-digit number, read by the TLE reader of the library.
    std::string line1 = item.line1, line2 = item.line2;
    // The number is five characters from index 2 on both lines. The closing checksum digit is left
    // as it was, and the library's reader is still expected to take the lines.
    line1.replace(2, 5, "12345");
    line2.replace(2, 5, "12345");
    const auto digits = satellite::tryTLEToSatExactEpoch(line1, line2, "wgs72");
    const auto alpha5 = catalogue::makeSatellite(item, "wgs72");
    ASSERT_TRUE(digits.ok() && alpha5.ok()) << alpha5.error;
    EXPECT_EQ(alpha5.value.satnum, numbers[i]);
    EXPECT_EQ(alpha5.value.Line1, item.line1);
    EXPECT_EQ(alpha5.value.jdsatepoch, digits.value.jdsatepoch);
    // At the epoch, after one day and after 30 days.
    for (double minutes : {0.0, 1440.0, 43200.0}) {
      // Fresh copies for each instant, so that nothing sgp4 leaves in a record can carry over to
      // the next.
      satellite::Satellite a = alpha5.value, d = digits.value;
      const satellite::PosVel pa = satellite::sgp4(a, minutes), pd = satellite::sgp4(d, minutes);
      EXPECT_EQ(pa.position.X, pd.position.X);  // bit for bit
      EXPECT_EQ(pa.position.Y, pd.position.Y);
      EXPECT_EQ(pa.position.Z, pd.position.Z);
      EXPECT_EQ(pa.velocity.X, pd.velocity.X);
    }
  }
  // The designator columns hold a two-digit year, which comes out as the four-digit form that OMM
  // uses.
  EXPECT_EQ(items[0].elements.objectId, "1998-067A");
  EXPECT_EQ(items[0].elements.elementSetNo, 999);
  EXPECT_EQ(items[0].elements.revAtEpoch, 42594);
  // An epoch day the columns spell with an exponent, beyond any calendar, is no epoch.
  {
    std::string line1 = items[0].line1;
    // Index 20 is where the day follows the two-digit year. The new text has the same 12
    // characters, so the columns after it stay in place.
    line1.replace(20, 12, "323.77906e25");
    const std::vector<CatalogueItem> read = readText(line1 + "\n" + items[0].line2 + "\n");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].error, "epoch day out of range");
    EXPECT_EQ(read[0].satnum, 100000);
  }
  // I and O are never used; a letter elsewhere in the field is no number.
  for (const char* bad : {"I0000", "O1234", "A12B4"}) {
    std::string line1 = items[0].line1, line2 = items[0].line2;
    line1.replace(2, 5, bad);
    line2.replace(2, 5, bad);
    const std::vector<CatalogueItem> read = readText(line1 + "\n" + line2 + "\n");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_NE(read[0].error, "") << bad;
  }
}

// An epoch day outside the year (day 0, day 366 of a common year) names the date the day count
// reaches, under a five-digit number and under its Alpha-5 form (either letter case) alike: the
// same calendar epoch and the same record. Julian dates from 2000-01-01 12:00 = 2451545.0.
TEST(CatalogueTle, EpochDaysOutsideTheYearAlikeUnderBothNumbers) {
  // DAY_OF_YEAR has 11 characters and the days put in its place have 12, so the later columns are
  // right only after the replacement.
  const std::string line1 = "1 25544U 98067A   25DAY_OF_YEAR  .00002708  00000+0  32135-3 0  9990";
  const std::string line2 = "2 25544  51.6400 314.2338 0005466 101.0047 265.2512 15.49271673 13770";
  struct Case {
    const char* day;
    catalogue::Epoch epoch;
    double julianDate;
  };
  // Day 1.0 is 1 January 00:00, so day 0.5 is half a day earlier, 31 December 2024 at 12:00. From
  // 2000-01-01 to 2025-01-01 there are 25 * 365 + 7 leap days = 9132 days, which gives 9131 for
  // that date. Day 366.5 of 2025, a year of 365 days, runs over to 1 January 2026 in the same way.
  const Case cases[] = {{"000.50000000", {2024, 12, 31, 12, 0, 0}, 2451545.0 + 9131},
                        {"001.25000000", {2025, 1, 1, 6, 0, 0}, 2451545.0 + 9132 - 0.25},
                        {"365.75000000", {2025, 12, 31, 18, 0, 0}, 2451545.0 + 9496 + 0.25},
                        {"366.50000000", {2026, 1, 1, 12, 0, 0}, 2451545.0 + 9497}};
  for (const Case& c : cases) {
    // Keeps the result under the five-digit number, which comes first in the loop, as the
    // reference for both Alpha-5 spellings.
    std::optional<satellite::PosVel> first;
    for (const char* number : {"25544", "A5544", "a5544"}) {
      std::string l1 = line1, l2 = line2;
      l1.replace(l1.find("DAY_OF_YEAR"), 11, std::string(c.day).substr(0, 12));
      l1.replace(2, 5, number);
      l2.replace(2, 5, number);
      const std::vector<CatalogueItem> items = readText(l1 + "\n" + l2 + "\n");
      ASSERT_EQ(items.size(), 1u);
      ASSERT_EQ(items[0].error, "") << c.day << " " << number;
      const catalogue::Epoch& e = items[0].elements.epoch;
      // Five fields are compared as one list, so a failure prints the whole date. The second is
      // covered by the Julian date below.
      EXPECT_EQ(std::vector<std::int64_t>({e.year, e.month, e.day, e.hour, e.minute}),
                std::vector<std::int64_t>({c.epoch.year, c.epoch.month, c.epoch.day, c.epoch.hour, c.epoch.minute}))
          << c.day << " " << number;
      EXPECT_EQ(catalogue::elementSetError(items[0].elements), "") << c.day << " " << number;
      const auto sat = catalogue::makeSatellite(items[0], "wgs72");
      ASSERT_TRUE(sat.ok()) << c.day << " " << number << ": " << sat.error;
      // A double near 2.46 million has steps of about 4.7e-10, so 1e-9 day (86 microseconds)
      // allows only about two steps of rounding.
      EXPECT_NEAR(sat.value.jdsatepoch, c.julianDate, 1e-9) << c.day << " " << number;
      satellite::Satellite working = sat.value;
      const satellite::PosVel p = satellite::sgp4(working, 100.0);
      if (!first) first = p;
      EXPECT_EQ(p.position.X, first->position.X) << c.day << " " << number;  // bit for bit
      EXPECT_EQ(p.velocity.Z, first->velocity.Z) << c.day << " " << number;
    }
  }
}

// The text columns come out clean (an ESC in the classification or the designator), a name line's
// "0 " prefix is no part of the name (the form of a name that starts like an element line), and a
// drag term no real object has is a skip reason naming its field.
TEST(CatalogueTle, TextColumnsNamePrefixAndDragTerms) {
  const std::string line1 = "1 25544U 98067A   25100.50000000  .00002708  00000+0  32135-3 0  9990";
  const std::string line2 = "2 25544  51.6400 314.2338 0005466 101.0047 265.2512 15.49271673 13770";
  std::string escaped = line1;
  // Index 7 is the classification letter and index 14 the last letter of the designator.
  escaped[7] = '\x1b';
  escaped[14] = '\x1b';
  std::string heavy = line1;
  // The eight drag columns imply a leading decimal point, so 99999+9 means 0.99999 * 10^9 =
  // 9.9999e+08, the value quoted in the reason below.
  heavy.replace(53, 8, " 99999+9");
  const std::vector<CatalogueItem> items =
      readText("0 1 LOOKS LIKE A LINE\n" + escaped + "\n" + line2 + "\n0 0 ZERO\n" + line1 + "\n" + line2 +
               "\n0 PLAIN\n" + heavy + "\n" + line2 + "\n");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].error, "");
  // Only the first "0 " is taken off. What remains may look like an element line itself, or start
  // with another zero as in the next set.
  EXPECT_EQ(items[0].name, "1 LOOKS LIKE A LINE");
  EXPECT_EQ(items[0].elements.classification, '?');
  EXPECT_EQ(items[0].elements.objectId, "1998-067?");
  EXPECT_EQ(items[1].name, "0 ZERO");
  EXPECT_EQ(items[2].name, "PLAIN");
  EXPECT_EQ(items[2].error, "BSTAR 9.9999e+08 is beyond any real object (at most 10 in magnitude)");
  EXPECT_EQ(items[2].satnum, 25544);
}

TEST(CatalogueOmm, NumbersNoTleCanCarry) {
  const std::vector<CatalogueItem> items = readFile(kExamples + "new-numbers.json");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].satnum, 340001);
  EXPECT_EQ(items[1].satnum, 799501299);
  EXPECT_EQ(items[2].satnum, 123456789);
  EXPECT_EQ(items[2].elements.epoch.second, 41.123456789);
  EXPECT_EQ(items[2].elements.meanMotion, 15.4981234567891);
  for (const CatalogueItem& item : items) {
    const auto sat = catalogue::makeSatellite(item, "wgs72");
    ASSERT_TRUE(sat.ok()) << sat.error;
    EXPECT_EQ(sat.value.Error, 0);
    EXPECT_EQ(sat.value.satnum, *item.satnum);
  }
  // The Julian date keeps the nine-digit fraction of the second (to the date's resolution, ~40 us).
  const auto full = catalogue::makeSatellite(items[2], "wgs72");
  // Julian days begin at noon, so midnight falls on .5. Subtracting the last such midnight leaves
  // the fraction of the day: a date ending in .75 is a quarter day past midnight, 0.25 * 86400 =
  // 21600 s or 06:00.
  const double seconds = (full.value.jdsatepoch - std::floor(full.value.jdsatepoch - 0.5) - 0.5) * 86400;
  EXPECT_NEAR(seconds, 21 * 3600 + 48 * 60 + 41.123456789, 5e-5);
}

TEST(CatalogueOmm, ElementSetsOutOfRangeAreNoRecords) {
  // Each case below starts from this set, which is shown to be usable first, so an error can only
  // come from the one change made.
  catalogue::ElementSet e = readText(kAnchorKvn)[0].elements;
  ASSERT_TRUE(catalogue::makeSatellite(e, "wgs72").ok());
  EXPECT_EQ(catalogue::makeSatellite(e, "wgs99").error, "wgs99is not a valid gravity model");
  const std::pair<void (*)(catalogue::ElementSet&), const char*> cases[] = {
      {[](catalogue::ElementSet& s) { s.satnum = 1000000000; }, "catalogue number"},
      {[](catalogue::ElementSet& s) { s.eccentricity = 1; }, "eccentricity"},
      {[](catalogue::ElementSet& s) { s.meanMotion = 0; }, "mean motion"},
      {[](catalogue::ElementSet& s) {
         // Day 31 and month 4 are each in range; only the two together name no date.
         s.epoch.day = 31;
         s.epoch.month = 4;
       },
       "epoch"},
      {[](catalogue::ElementSet& s) { s.epoch.second = 60; }, "epoch"},
      {[](catalogue::ElementSet& s) { s.bstar = NAN; }, "not finite"},
      {[](catalogue::ElementSet& s) { s.bstar = 10.5; }, "BSTAR 10.5 is beyond any real object"},
      {[](catalogue::ElementSet& s) { s.meanMotionDot = 1; }, "MEAN_MOTION_DOT 1 is beyond"},
      {[](catalogue::ElementSet& s) { s.meanMotionDdot = -2; }, "MEAN_MOTION_DDOT -2 is beyond"},
  };
  for (const auto& [change, reason] : cases) {
    catalogue::ElementSet bad = e;
    change(bad);
    const auto sat = catalogue::makeSatellite(bad, "wgs72");
    EXPECT_NE(sat.error.find(reason), std::string::npos) << reason << ": " << sat.error;
  }
  // The largest drag terms still taken.
  catalogue::ElementSet heavy = e;
  // The two bounds differ in kind: BSTAR may equal its limit, of either sign, while
  // MEAN_MOTION_DOT must stay below 1, which the table above refuses.
  heavy.bstar = -catalogue::kMaxBstar;
  heavy.meanMotionDot = 0.99;
  EXPECT_EQ(catalogue::elementSetError(heavy), "");
}

// --- The bundled catalogue as TLE and as OMM: the same sets, positions within 1 cm for 30 days.

bool sampled(std::size_t index, const catalogue::ElementSet& e) {
  const bool lowOrbit = e.meanMotion >= 11.25;
  return !lowOrbit || index % 8 == 0;  // every medium, geostationary and elliptical set
}

TEST(CatalogueOmm, OmmCopiesOfTheCatalogueGiveTheTlePositions) {
  const std::vector<CatalogueItem> tle = readFile(kExamples + "active-2023-11.txt");
  ASSERT_EQ(tle.size(), 8854u);
  for (const char* encoding : {"csv", "json", "xml", "kvn"}) {
    const std::vector<CatalogueItem> omm = readFile(kExamples + "active-2023-11." + encoding);
    // The copies are matched by index alone, so their counts must agree before the loop; the
    // number check inside then proves that each pair is the same object.
    ASSERT_EQ(omm.size(), tle.size()) << encoding;
    std::size_t compared = 0, deep = 0, elliptical = 0;
    double worstKm = 0;
    for (std::size_t i = 0; i < tle.size(); ++i) {
      ASSERT_EQ(omm[i].error, "") << encoding << " line " << omm[i].line;
      ASSERT_EQ(omm[i].satnum, tle[i].satnum) << encoding << " line " << omm[i].line;
      EXPECT_EQ(omm[i].name, tle[i].name);
      // Placed after the error, number and name checks, which therefore cover the whole catalogue
      // and not just the sample.
      if (!sampled(i, tle[i].elements)) continue;
      ++compared;
      const auto a = catalogue::makeSatellite(tle[i], "wgs72");
      const auto b = catalogue::makeSatellite(omm[i], "wgs72");
      ASSERT_TRUE(a.ok() && b.ok());
      // The epoch differs only by its rounding to the microsecond.
      EXPECT_NEAR((b.value.jdsatepoch - a.value.jdsatepoch) * 86400, 0, 1e-4) << omm[i].name;
      deep += a.value.method == "d";
      elliptical += tle[i].elements.eccentricity > 0.25;
      for (double days : {0.0, 1.0, 7.0, 30.0}) {
        satellite::Satellite sa = a.value, sb = b.value;
        // The same instant: minutes since each record's own epoch.
        const double minutes = days * 1440;
        // If the OMM epoch is 0.0001 minutes later than the TLE epoch, shift is -0.0001, and the
        // second record is propagated for that much less time. Without it, a satellite moving at
        // 7.5 km/s would differ by centimetres for each 10 microseconds.
        const double shift = (a.value.jdsatepoch - b.value.jdsatepoch) * 1440;
        const satellite::PosVel pa = satellite::sgp4(sa, minutes);
        const satellite::PosVel pb = satellite::sgp4(sb, minutes + shift);
        if (sa.Error != 0 || sb.Error != 0) {
          EXPECT_EQ(sa.Error, sb.Error) << omm[i].name;
          break;  // decayed: both alike
        }
        const double d = std::hypot(pa.position.X - pb.position.X, pa.position.Y - pb.position.Y,
                                    pa.position.Z - pb.position.Z);
        worstKm = std::max(worstKm, d);
        // Positions are in kilometres, so 1e-5 is one centimetre.
        EXPECT_LT(d, 1e-5) << encoding << " " << omm[i].name << " day " << days;
      }
    }
    // These counts guard the comparison itself: if sampled picked too few sets, or lost an orbit
    // class, the distance checks would pass without having tested much.
    EXPECT_GT(compared, 1500u);
    EXPECT_GT(deep, 700u);  // the medium, geostationary and elliptical classes are all in
    EXPECT_EQ(elliptical, 38u);
    char worst[32];
    // Kilometres times 1000 gives the metres that the property's name promises. It goes into the
    // test report for each encoding, so a growing difference can be seen before it reaches the
    // limit.
    std::snprintf(worst, sizeof worst, "%.3g", worstKm * 1e3);
    RecordProperty(std::string("largest_difference_m_") + encoding, worst);
  }
}

}  // namespace
