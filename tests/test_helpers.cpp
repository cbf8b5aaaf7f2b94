// Element-set parsing: the number readers, the column rules of the two element lines, the fatal
// stops, the unit conversions and the epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fatalstop/fatalstop.hpp"
#include "satellite/satellite.hpp"

namespace {

using namespace satellite;

// Element set 00005 of the published verification set (the TEME example).
const std::string kLine1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string kLine2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";

// `line` with the text starting at column `first` (counted from 1) replaced by `text`.
std::string withColumns(std::string line, std::size_t first, const std::string& text) {
  // Column 19 is index 18. As many characters are overwritten as the text has, so the line keeps
  // its length and later columns stay in place, provided that the text ends within the line. The
  // line is taken by value, so the shared constants stay unchanged.
  line.replace(first - 1, text.size(), text);
  return line;
}

// The fatal log line: local date and time, a blank, the message.
std::string fatalLine(const std::string& message) {
  std::string escaped;
  for (char c : message) {
    // The message becomes part of a regular expression, so its special characters need a
    // backslash: "1.5" turns into "1\.5". Unescaped, the point would match any character.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  // The anchors and the final newline require the log line to be the entire error output, with
  // nothing before or after it.
  return "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + escaped + "\n$";
}

// Values are compared exactly, so the reader must give the same nearest double as the compiler
// does for the literal. Too small a number is accepted and becomes a subnormal or zero, whereas
// too large a one is an error in the next test.
TEST(TryParseFloat, AcceptsPlainDecimalNotation) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1.5", 1.5},       {"+1.5", 1.5},
      {"-.5", -0.5},      {"5.", 5.0},
      {"007", 7.0},       {"1e5", 1e5},
      {"1E-5", 1e-5},     {"-2.5e+3", -2500.0},
      {".00000e-0", 0.0}, {"-.12000e-4", -0.12e-4},
      {"4e-320", 4e-320},  // subnormal
      {"1e-400", 0.0},    {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    auto r = tryParseFloat(c.text);
    EXPECT_TRUE(r.ok()) << c.text << ": " << r.error;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
  // Underflow keeps the sign of zero.
  EXPECT_TRUE(std::signbit(tryParseFloat("-1e-400").value));
}

TEST(TryParseFloat, RejectsEverythingElseWithTheReason) {
  // The C function strtod would take " 1", "0x10", "inf" and "nan", and would read the front part
  // of "1_000" or "1e". The reader must refuse these and must use up the whole text.
  const char* invalid[] = {"",   " 1", "1 ", "abc", "0x10",  "inf", "nan", "1_000", "1,5",
                           "1e", ".",  "+",  "-",   "1.2.3", "--1", "1e+", ".e5",   "1d5"};
  for (const char* text : invalid) {
    auto r = tryParseFloat(text);
    EXPECT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error, std::string("parseFloat: parsing \"") + text + "\": invalid syntax");
    // A failed read leaves the value at zero, not at the part read before the bad character.
    EXPECT_EQ(r.value, 0.0);
  }
  EXPECT_EQ(tryParseFloat("1e400").error, "parseFloat: parsing \"1e400\": value out of range");
  // The largest double is about 1.797e308, so this is just beyond the range on the negative side.
  EXPECT_EQ(tryParseFloat("-1.8e308").error, "parseFloat: parsing \"-1.8e308\": value out of range");
  // Control characters are escaped so the message stays one line.
  EXPECT_EQ(tryParseFloat("1\r").error, "parseFloat: parsing \"1\\x0d\": invalid syntax");
}

// The two limits are read exactly. The lower one has a magnitude one above INT64_MAX, so it cannot
// be read as a positive 64-bit number and then negated. The same digits without the sign are the
// smallest value out of range.
TEST(TryParseInt, Base10SixtyFourBit) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {{"00005", 5},
               {"+7", 7},
               {"-7", -7},
               {"010", 10},  // leading zeros stay base 10
               {"9223372036854775807", INT64_MAX},
               {"-9223372036854775808", INT64_MIN}};
  for (const auto& c : cases) {
    auto r = tryParseInt(c.text);
    EXPECT_TRUE(r.ok()) << c.text << ": " << r.error;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
  for (const char* text : {"", " 5", "5 ", "5a", "1.0", "0x1", "+", "-", "1e3"}) {
    EXPECT_EQ(tryParseInt(text).error, std::string("parseInt: parsing \"") + text + "\": invalid syntax");
  }
  EXPECT_EQ(tryParseInt("9223372036854775808").error,
            "parseInt: parsing \"9223372036854775808\": value out of range");
}

TEST(TryParseElements, ReadsTheVerificationElementSet) {
  auto r = tryParseElements(kLine1, kLine2);
  ASSERT_TRUE(r.ok()) << r.error;
  const ElementFields& f = r.value;
  EXPECT_EQ(f.satnum, 5);
  // The year stays as the two digits in the line; no century is added at this stage.
  EXPECT_EQ(f.epochyr, 0);
  EXPECT_EQ(f.epochdays, 179.78495062);
  EXPECT_EQ(f.ndot, 0.00000023);
  EXPECT_EQ(f.nddot, 0.0);
  // The B* column text " 28098-4" has neither a point nor an "e": the digits are a fraction and
  // the last two characters the power of ten, giving 0.28098e-4. The eccentricity "1859667"
  // likewise has an implied leading point.
  EXPECT_EQ(f.bstar, 0.28098e-4);
  EXPECT_EQ(f.inclo, 34.2682);
  EXPECT_EQ(f.nodeo, 348.7242);
  EXPECT_EQ(f.ecco, 0.1859667);
  EXPECT_EQ(f.argpo, 331.7664);
  EXPECT_EQ(f.mo, 19.3264);
  EXPECT_EQ(f.no, 10.82419157);
}

// One field changed in the element lines, and what it reads as (or the reader's error).
struct FieldCase {
  const char* what;
  int line;
  // Counted from 1 and passed to withColumns as it is. The text should fill the whole field, or
  // old characters remain behind it.
  std::size_t column;
  const char* text;
  double ElementFields::*field;  // null for satnum
  double value;
  const char* error;  // empty when the field reads fine
};

// The two errors for three leading blanks quote a text with one blank left, so two blanks are
// dropped: "   48.72" is read as " 48.72" and fails. The eccentricity keeps its inner blank and
// fails as ".18 9667". For B*, " 10000+1" means .10000e+1, which is 1.0.
const FieldCase kFieldCases[] = {
    {"blank B* sign", 1, 54, " 28098-4", &ElementFields::bstar, 0.28098e-4, ""},
    {"negative B*", 1, 54, "-12000-4", &ElementFields::bstar, -0.12e-4, ""},
    {"zero B*", 1, 54, " 00000-0", &ElementFields::bstar, 0.0, ""},
    {"zero B*, blank exponent sign", 1, 54, " 00000 0", &ElementFields::bstar, 0.0, ""},
    {"B*, positive exponent", 1, 54, " 10000+1", &ElementFields::bstar, 1.0, ""},
    {"negative second derivative", 1, 45, "-30915-6", &ElementFields::nddot, -0.30915e-6, ""},
    {"second derivative, blank", 1, 45, " 81888-5", &ElementFields::nddot, 0.81888e-5, ""},
    {"negative first derivative", 1, 34, "-.00000084", &ElementFields::ndot, -0.00000084, ""},
    {"first derivative, leading blank", 1, 34, " .99999999", &ElementFields::ndot, 0.99999999, ""},
    {"three blanks in the first derivative", 1, 34, "   .000023", &ElementFields::ndot, 0,
     "parseFloat: parsing \" .000023\": invalid syntax"},
    {"epoch day", 1, 19, "06094.46235912", &ElementFields::epochdays, 94.46235912, ""},
    {"inclination with two blanks", 2, 9, "  9.4958", &ElementFields::inclo, 9.4958, ""},
    {"node with three blanks", 2, 18, "   48.72", &ElementFields::nodeo, 0,
     "parseFloat: parsing \" 48.72\": invalid syntax"},
    {"eccentricity", 2, 27, "0000884", &ElementFields::ecco, 0.0000884, ""},
    {"blank inside the eccentricity", 2, 27, "18 9667", &ElementFields::ecco, 0,
     "parseFloat: parsing \".18 9667\": invalid syntax"},
    {"mean motion", 2, 53, "15.50000000", &ElementFields::no, 15.5, ""},
    {"mean motion, leading blank", 2, 53, " 1.00271289", &ElementFields::no, 1.00271289, ""},
    {"letter in the mean anomaly", 2, 44, " 19.32O4", &ElementFields::mo, 0,
     "parseFloat: parsing \"19.32O4\": invalid syntax"},
};

TEST(TryParseElements, FieldTable) {
  for (const auto& c : kFieldCases) {
    SCOPED_TRACE(c.what);
    std::string l1 = c.line == 1 ? withColumns(kLine1, c.column, c.text) : kLine1;
    std::string l2 = c.line == 2 ? withColumns(kLine2, c.column, c.text) : kLine2;
    auto r = tryParseElements(l1, l2);
    // Good rows have an empty error text, so this one comparison also checks that they were read.
    EXPECT_EQ(r.error, c.error);
    if (r.ok()) {
      // Dereferences the member pointer, so a row that reads fine must not hold a null one. The
      // satellite number is an integer and has its own test below.
      EXPECT_EQ(r.value.*c.field, c.value);
    }
  }
}

TEST(TryParseElements, SatelliteNumberIsTrimmed) {
  EXPECT_EQ(tryParseElements(withColumns(kLine1, 3, "    5"), kLine2).value.satnum, 5);
  // Blanks are removed on both sides: " 88  " fills columns 3-7 and reads as 88.
  EXPECT_EQ(tryParseElements(withColumns(kLine1, 3, " 88  "), kLine2).value.satnum, 88);
  EXPECT_EQ(tryParseElements(withColumns(kLine1, 3, "0A005"), kLine2).error,
            "parseInt: parsing \"0A005\": invalid syntax");
  // The epoch year is read unchanged: a blank in it is an error.
  EXPECT_EQ(tryParseElements(withColumns(kLine1, 19, " 0"), kLine2).error,
            "parseInt: parsing \" 0\": invalid syntax");
}

TEST(TryParseElements, FirstFailingFieldInReadingOrderIsReported) {
  std::string badEpoch = withColumns(kLine1, 21, "179.7849506x");
  std::string badBstar = withColumns(badEpoch, 54, "x");
  std::string badInclination = withColumns(kLine2, 9, "x");
  EXPECT_EQ(tryParseElements(badBstar, badInclination).error,
            "parseFloat: parsing \"179.7849506x\": invalid syntax");
  EXPECT_EQ(tryParseElements(kLine1, withColumns(badInclination, 27, "x")).error,
            "parseFloat: parsing \"x34.2682\": invalid syntax");
}

TEST(TryParseElements, WhatIsNotReadChangesNothing) {
  // Checksums, line numbers, designator, a different satellite number in line 2, text after
  // column 69 (the verification file's test window).
  std::string l1 = withColumns(withColumns(kLine1, 69, "0"), 10, "99999ZZZ");
  std::string l2 = withColumns(kLine2, 3, "12345") + "     0.00      4320.0        360.00";
  auto a = tryParseElements(kLine1, kLine2);
  auto b = tryParseElements(l1, l2);
  ASSERT_TRUE(b.ok()) << b.error;
  EXPECT_EQ(b.value.satnum, a.value.satnum);
  EXPECT_EQ(b.value.epochdays, a.value.epochdays);
  EXPECT_EQ(b.value.no, a.value.no);
}

TEST(TryParseElements, ShortLinesAreRejectedBeforeAnyField) {
  // The shortest lines that hold every column read.
  EXPECT_TRUE(tryParseElements(kLine1.substr(0, 61), kLine2.substr(0, 63)).ok());
  EXPECT_EQ(tryParseElements(kLine1.substr(0, 60), kLine2).error,
            "element line 1 is 60 bytes long; at least 61 are needed");
  EXPECT_EQ(tryParseElements(kLine1, kLine2.substr(0, 62)).error,
            "element line 2 is 62 bytes long; at least 63 are needed");
  // Line 1 first, and the length test comes before a bad field.
  EXPECT_EQ(tryParseElements("", "").error, "element line 1 is 0 bytes long; at least 61 are needed");
  EXPECT_EQ(tryParseElements(withColumns(kLine1, 3, "x"), kLine2.substr(0, 10)).error,
            "element line 2 is 10 bytes long; at least 63 are needed");
}

TEST(ParseTLE, RecordHoldsTheElementSetAsRead) {
  Satellite sat = ParseTLE(kLine1, kLine2, "wgs72");
  EXPECT_EQ(sat.Line1, kLine1);
  EXPECT_EQ(sat.Line2, kLine2);
  // This is the derived wgs72 value, 60 / sqrt(r^3 / mu) with r = 6378.135 and mu = 398600.8. The
  // "wgs72old" model has the fixed 0.0743669161 instead, so the digits tell the two apart.
  EXPECT_EQ(sat.whichconst.xke, 0.07436691613317342);
  EXPECT_EQ(sat.satnum, 5);
  EXPECT_EQ(sat.epochyr, 0);
  EXPECT_EQ(sat.epochdays, 179.78495062);
  EXPECT_EQ(sat.ndot, 0.00000023);  // no unit conversion yet
  EXPECT_EQ(sat.bstar, 0.28098e-4);
  EXPECT_EQ(sat.inclo, 34.2682);
  EXPECT_EQ(sat.no, 10.82419157);
  // Nothing else is filled in.
  EXPECT_EQ(sat.jdsatepoch, 0.0);
  EXPECT_EQ(sat.cc1, 0.0);
  EXPECT_EQ(sat.gsto, 0.0);
  // Empty strings and zeros here show that parsing alone does not initialise the propagator; a
  // record in this state holds just the elements and constants.
  EXPECT_TRUE(sat.method.empty());
  EXPECT_TRUE(sat.init.empty());
  EXPECT_TRUE(sat.operationmode.empty());
  EXPECT_TRUE(sat.ErrorStr.empty());
}

// EXPECT_EXIT runs the statement in a child process, so the stop does not end the test program.
// Both the exit status and the whole error output must match.
TEST(ParseDeathTest, FatalStopsQuoteTheTextAndGiveTheReason) {
  EXPECT_EXIT(parseFloat("abc"), testing::ExitedWithCode(1),
              fatalLine("parseFloat: parsing \"abc\": invalid syntax"));
  EXPECT_EXIT(parseInt("99999999999999999999"), testing::ExitedWithCode(1),
              fatalLine("parseInt: parsing \"99999999999999999999\": value out of range"));
  EXPECT_EXIT(ParseTLE(kLine1, withColumns(kLine2, 27, "18 9667"), "wgs72"), testing::ExitedWithCode(1),
              fatalLine("parseFloat: parsing \".18 9667\": invalid syntax"));
  EXPECT_EXIT(TLEToSat(kLine1.substr(0, 50), kLine2, "wgs84"), testing::ExitedWithCode(1),
              fatalLine("element line 1 is 50 bytes long; at least 61 are needed"));
  // The gravity model is looked up before any field is read.
  EXPECT_EXIT(ParseTLE("", "", "WGS72"), testing::ExitedWithCode(1),
              fatalLine("WGS72is not a valid gravity model"));
}

TEST(ParseFloat, ReturnsTheValue) {
  EXPECT_EQ(parseFloat("-2.5e+3"), -2500.0);
  // The leading zeros do not switch to octal, so "-00042" is -42 and not -34.
  EXPECT_EQ(parseInt("-00042"), -42);
}

}  // namespace
