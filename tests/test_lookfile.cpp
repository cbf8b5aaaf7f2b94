// Reading look-angle files: time stamps, angle fields, line ends, order and the error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/lookfile.hpp"

namespace {

using namespace lookfiles;

// Tests the look-file reader from its smallest parts outward: time stamps in both directions,
// single angle fields, whole texts held in memory, then paths on disk. The parsers return a
// Result, so ok() is asserted before a value is relied on, and the error text is compared where
// its wording matters. The text tests hand parseLookText an invented file name, which comes back
// at the front of each error, so they need no fixtures.
TEST(LookFileTimeStamp, KnownInstants) {
  // Seconds since 1970 worked out by hand: days * 86400 + time of day.
  struct Case {
    const char* text;
    Seconds seconds;
  } cases[] = {
      {"1970-01-01 00:00:00", 0},
      {"1969-12-31 23:59:59", -1},
      {"2000-03-01 00:00:00", 11017 * 86400},          // after the leap day of a century leap year
      {"2024-02-29 23:59:59", 19782 * 86400 + 86399},  // leap day
      {"2024-07-01 09:05:03", 19905 * 86400 + 32703},
  };
  // Each case runs in both directions against a hand-worked count, so a parser and a formatter
  // that share the same mistake cannot cancel out. For example, 2000-03-01 is 10957 days to the
  // start of 2000 plus 31 + 29, which gives 11017. The instant -1 needs rounding down to the day
  // before 1970, not towards zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<Seconds> r = catalogue::parseTimeStamp(c.text);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value, c.seconds);
    EXPECT_EQ(formatTimeStamp(c.seconds), c.text);
  }
}

// Years beyond four digits, as the trackers write them too: all their digits, '-' first when
// negative (0000-01-01 is -62167219200 s, 9999-12-31 23:59:59 is 253402300799 s).
TEST(LookFileTimeStamp, YearsBeyondFourDigits) {
  EXPECT_EQ(formatTimeStamp(-62167219200), "0000-01-01 00:00:00");
  // One second before year 0 falls in year -1, still padded to four digits after the sign.
  EXPECT_EQ(formatTimeStamp(-62167219201), "-0001-12-31 23:59:59");
  EXPECT_EQ(formatTimeStamp(253402300800), "10000-01-01 00:00:00");
}

// A leap second (:60) and 24:00:00 are refused along with impossible dates. The stamp with a
// leading space has the full 19 characters, so a length check alone would not catch it.
TEST(LookFileTimeStamp, RejectsWhatIsNotAValidStamp) {
  for (const char* text :
       {"2023-02-29 00:00:00", "2024-13-01 00:00:00", "2024-04-31 00:00:00", "2024-01-01 24:00:00",
        "2024-01-01 00:60:00", "2024-01-01 00:00:60", "2024-1-01 00:00:00", "2024-01-01T00:00:00",
        "2024-01-01 00:00:00Z", " 2024-01-01 00:00:0", "2024-01-01 0a:00:00", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(catalogue::parseTimeStamp(text).ok());
  }
}

TEST(LookFileAngle, NumbersAndNonFiniteForms) {
  const struct {
    const char* text;
    double value;
  } numbers[] = {{"0.000", 0.0},  {"359.999", 359.999}, {"-0.000", 0.0},
                 {"+12.5", 12.5}, {"1.5e1", 15.0},      {".5", 0.5}};
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.text);
    const Result<double> r = parseAngle(c.text);
    ASSERT_TRUE(r.ok());
    // Exact comparison works because field and literal round to the same double, and -0.0 compares
    // equal to 0.0.
    EXPECT_EQ(r.value, c.value);
  }
  for (const char* text : {"NaN", "nan", "-nan", "inf", "+Inf", "-Inf", "Infinity"}) {
    SCOPED_TRACE(text);
    const Result<double> r = parseAngle(text);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(std::isfinite(r.value));
  }
  // An overflowing number such as 1e999 is an error, although a written "inf" is accepted as a
  // non-finite angle. One leading '+' is allowed, but no second sign after it.
  for (const char* text : {"", "+", "+-1", "++1", " 1", "1 ", "1,5", "0x10", "abc", "1e999"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseAngle(text).ok());
  }
}

TEST(LookFileText, LineEndsOrderAndNonFiniteLines) {
  // CR LF and LF mixed, no line end on the last line, lines out of time order.
  const std::string text =
      "2024-01-01 00:00:02\t30.000\t-1.500\r\n"
      "2024-01-01 00:00:00\t10.000\t5.000\n"
      "2024-01-01 00:00:01\t-nan\t+Inf\r\n"
      "2024-01-01 00:00:03\t360.000\t-90.000";
  const Result<LookFile> r = parseLookText("x.txt", text);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.value.samples.size(), 4u);
  const std::size_t lineInTimeOrder[] = {2, 3, 1, 4};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.value.samples[i].time, catalogue::parseTimeStamp("2024-01-01 00:00:00").value + static_cast<Seconds>(i));
    EXPECT_EQ(r.value.samples[i].line, lineInTimeOrder[i]);
  }
  EXPECT_EQ(r.value.samples[0].azimuth, 10.0);
  EXPECT_EQ(r.value.samples[2].elevation, -1.5);
  // The line with NaN and infinity counts once although both its angles are non-finite, which
  // leaves 4 - 1 = 3 finite samples.
  EXPECT_EQ(countNonFinite(r.value.samples), 1u);
  EXPECT_EQ(finiteSamples(r.value.samples).size(), 3u);

  // A text without any lines is valid, whereas an empty line inside a text is an error.
  EXPECT_TRUE(parseLookText("empty.txt", "").ok());
  EXPECT_EQ(parseLookText("one.txt", "2024-01-01 00:00:00\t1\t2\n").value.samples.size(), 1u);
}

TEST(LookFileText, MalformedLinesNameFileAndLine) {
  const std::string good = "2024-01-01 00:00:00\t10.000\t5.000\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {good + "\n", "f.txt:2: empty line"},
      {good + "\r\n" + good, "f.txt:2: empty line"},
      {"2024-01-01 00:00:00 10.000\t5.000\n",
       "f.txt:1: expected time stamp, azimuth and elevation separated by tabs"},
      {good + "2024-01-01 00:00:01\t10.000\n",
       "f.txt:2: expected time stamp, azimuth and elevation separated by tabs"},
      {"2024-01-01 00:00:00\t1\t2\t3\n",
       "f.txt:1: expected time stamp, azimuth and elevation separated by tabs"},
      {"24-01-01 00:00:00\t1\t2\n", "f.txt:1: time stamp is not \"YYYY-MM-DD HH:MM:SS\""},
      {"2024-02-30 00:00:00\t1\t2\n", "f.txt:1: time stamp is not a valid UTC date and time"},
      {good + good + "2024-01-01 00:00:01\tx\t2\n", "f.txt:3: azimuth is not a number"},
      {"2024-01-01 00:00:00\t1\t2\r\r\n", "f.txt:1: elevation is not a number"},
      {"2024-01-01 00:00:00\t360.001\t2\n", "f.txt:1: azimuth outside 0 to 360 degrees"},
      {"2024-01-01 00:00:00\t-0.5\t2\n", "f.txt:1: azimuth outside 0 to 360 degrees"},
      {"2024-01-01 00:00:00\t1\t90.001\n", "f.txt:1: elevation outside -90 to 90 degrees"},
      {good + "2024-01-01 00:00:05\t1\t2\n" + good, "f.txt:3: time stamp repeated (first at line 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<LookFile> r = parseLookText("f.txt", c.text);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(LookFileRead, MissingFileAndFolderAreErrorsNamingThePath) {
  const Result<LookFile> missing = readLookFile("no/such/look_angles.txt");
  // Only the start is compared, because the system's own reason follows it.
  EXPECT_EQ(missing.error.rfind("no/such/look_angles.txt: cannot open: ", 0), 0u) << missing.error;
  // A folder opens but cannot be read; it must not pass for an empty file.
  const Result<LookFile> folder = readLookFile(SATELLITE_SOURCE_DIR "/tests");
  EXPECT_FALSE(folder.ok());
  // The text stops at "cannot " so that failing to open and failing to read both satisfy it.
  EXPECT_NE(folder.error.find("/tests: cannot "), std::string::npos) << folder.error;
}

}  // namespace
