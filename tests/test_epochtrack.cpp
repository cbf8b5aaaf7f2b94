// The epoch tracker's input readers, epoch parser, UTC calendar and line format. Seconds since 1970
// in the tables come from GNU date (`date -u -d <time> +%s`); the fixed three-decimal format from
// the C library's "%.3f".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "epochtrack/epochtrack.hpp"

namespace {

namespace fs = std::filesystem;
using namespace epochtrack;

// A fresh directory for the files of one test.
class ScratchDir : public testing::Test {
 protected:
  // The process id in the directory name keeps concurrently running test processes apart. The test
  // name leaves out the suite, so the two MissingFile tests below get the same path within one
  // process.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("epochtrack_test_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left behind. A path that
    // does not exist is no error for remove_all.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the content under the given name and returns the path. The temporary stream is
  // destroyed at the end of its statement, so the data is flushed and the file closed before a
  // reader opens it. Binary mode keeps "\r\n" and a lone "\n" as the cases spell them. An existing
  // file of that name is replaced, which lets the loops reuse one name.
  std::string file(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

// ---------------------------------------------------------------------------------------------
// readElementLines

using ReadElementLines = ScratchDir;

// At most three lines are returned, and a CR is dropped only directly before a newline. So
// "a\rb\nc\r" gives "a\rb" and "c\r": the last CR ends the file without a newline after it.
TEST_F(ReadElementLines, LineRules) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"three lines", "NAME\nL1\nL2\n", {"NAME", "L1", "L2"}},
      {"CR LF line ends", "NAME\r\nL1\r\nL2\r\n", {"NAME", "L1", "L2"}},
      {"more than three lines", "a\nb\nc\nd\ne\n", {"a", "b", "c"}},
      {"last line without line end", "a\nb\nc", {"a", "b", "c"}},
      {"empty lines count", "\n\nc\nd\n", {"", "", "c"}},
      {"short file", "only\n", {"only"}},
      {"empty file", "", {}},
      {"a CR not before the newline stays", "a\rb\nc\r", {"a\rb", "c\r"}},
      {"blanks stay", " a \t\n", {" a \t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream err;
    // Comparing whole vectors checks the number of lines too. An empty file yields no lines and no
    // message, unlike a missing one.
    EXPECT_EQ(readElementLines(file("tle.txt", c.content), err), c.lines);
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(ReadElementLines, MissingFile) {
  std::ostringstream err;
  std::string path = (dir_ / "tle.txt").string();
  EXPECT_TRUE(readElementLines(path, err).empty());
  EXPECT_EQ(err.str(), "Error: Unable to open file " + path + "\n");
}

// ---------------------------------------------------------------------------------------------
// readObserverLocation

using ReadObserverLocation = ScratchDir;

// Reading stops where the second number ends, so "-93.25abc" still gives -93.25.
TEST_F(ReadObserverLocation, TwoNumbersSeparatedByAnyWhiteSpace) {
  struct Case {
    std::string content;
    double latitude, longitude;
  } cases[] = {
      {"45.5 -93.25", 45.5, -93.25},
      {"45.5\n-93.25\n", 45.5, -93.25},
      {"  \t+45.5e0\r\n\r\n-9325e-2 anything after is ignored", 45.5, -93.25},
      {"-33.865\t151.209", -33.865, 151.209},
      {"95 400", 95, 400},  // no range check
      {"45.5 -93.25abc", 45.5, -93.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::ostringstream err;
    // Both are set anew for each case, so a result left from the case before cannot make this one
    // pass.
    double latitude = 0;
    double longitude = 0;
    EXPECT_TRUE(readObserverLocation(file("location.txt", c.content), latitude, longitude, err));
    EXPECT_EQ(latitude, c.latitude);
    EXPECT_EQ(longitude, c.longitude);
    EXPECT_EQ(err.str(), "");
  }
}

// Covers a comma in place of white space, a missing number, text, values beyond the range of
// double (1e400) and nan.
TEST_F(ReadObserverLocation, NoTwoNumbers) {
  for (std::string content :
       {"45.5,-93.25", "45.5", "", "abc 1", "45.5 ,-93.25", "1e400 5", "5 -1e400", "nan 5"}) {
    SCOPED_TRACE(content);
    std::ostringstream err;
    // Values found in none of the inputs, to show any write. With "5 -1e400" the first number is
    // good, yet latitude must still be 7: neither output may be set until both numbers are
    // accepted.
    double latitude = 7;
    double longitude = 8;
    EXPECT_FALSE(readObserverLocation(file("location.txt", content), latitude, longitude, err));
    EXPECT_EQ(err.str(), "Error: Invalid file format\n");
    EXPECT_EQ(latitude, 7);  // left alone
    EXPECT_EQ(longitude, 8);
  }
}

// A file that cannot be opened has its own message, distinct from the one for bad content.
TEST_F(ReadObserverLocation, MissingFile) {
  std::ostringstream err;
  double latitude = 0;
  double longitude = 0;
  std::string path = (dir_ / "location.txt").string();
  EXPECT_FALSE(readObserverLocation(path, latitude, longitude, err));
  EXPECT_EQ(err.str(), "Error: Unable to open file " + path + "\n");
}

// ---------------------------------------------------------------------------------------------
// parseEpochSeconds

// Element line 1 of the verification set's element set 00005, with columns 19-32 replaced.
std::string line1WithEpoch(const std::string& epochField) {
  std::string line = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
  // Offset 18 and length 14 are columns 19-32. A 13-character field pulls the rest of the line one
  // place left, so column 32 then holds a blank.
  return line.replace(18, 14, epochField);
}

// Day 1 is January 1, so 24001.5 is 1704067200 + 0.5 * 86400 = 1704110400. Years 57-99 fall in the
// 1900s and 00-56 in the 2000s, with both edges in the table. Fractions of a second are dropped
// towards the earlier second even before 1970: 69365.99999999 is 86399.999 s into the day, hence
// -86400 + 86399 = -1, not 0.
TEST(ParseEpochSeconds, UtcSecondsOfTheEpoch) {
  struct Case {
    const char* field;
    std::int64_t seconds;
  } cases[] = {
      {"24001.50000000", 1704110400},  // 2024-01-01 12:00:00
      {"24001.00000500", 1704067200},  // 00:00:00.432 truncated to 00:00:00
      {"98001.00000000", 883612800},   // 1998-01-01
      {"98365.75000000", 915127200},   // 1998-12-31 18:00:00
      {"56001.00000000", 2713910400},  // 2056-01-01
      {"56060.00000000", 2719008000},  // 2056-02-29
      {"00060.50000000", 951825600},   // 2000-02-29 12:00:00
      {"57001.00000000", -410227200},  // 1957-01-01
      {"60001.00000000", -315619200},  // 1960-01-01
      {"69365.99999999", -1},          // 1969-12-31 23:59:59.999
      {"05333.02012661", 1133224138},  // 2005-11-29 00:28:58.939
      {" 5333.02012661", 1133224138},  // leading blank skipped
      {"00179.78495062", 962131819},   // 2000-06-27 18:50:19.73
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(parseEpochSeconds(line1WithEpoch(c.field)), c.seconds);
  }
  // Counted in UTC whatever the process's time zone.
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  // New York is four hours behind UTC in July, so a conversion through local time would be off by
  // 14400 seconds.
  EXPECT_EQ(parseEpochSeconds(line1WithEpoch("24183.50000000")), 1719835200);  // 2024-07-01 12:00:00
  ::unsetenv("TZ");
  ::tzset();
  // Only the first 32 characters are needed.
  EXPECT_EQ(parseEpochSeconds(line1WithEpoch("24001.50000000").substr(0, 32)), 1704110400);
}

TEST(ParseEpochSeconds, Failures) {
  try {
    // One character short of the end of the epoch field.
    parseEpochSeconds(line1WithEpoch("24001.50000000").substr(0, 31));
    ADD_FAILURE() << "no error for a short line";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid TLE line: too short");
  }
  // From here on, fields that do not read as numbers give invalid_argument, while those that read
  // as a number but give no usable day give out_of_range. A year of two blanks is refused,
  // although one leading blank is accepted.
  EXPECT_THROW(parseEpochSeconds(line1WithEpoch("ab001.5000000")), std::invalid_argument);
  EXPECT_THROW(parseEpochSeconds(line1WithEpoch("  001.5000000")), std::invalid_argument);
  EXPECT_THROW(parseEpochSeconds(line1WithEpoch("24   abc.0000")), std::invalid_argument);
  EXPECT_THROW(parseEpochSeconds(line1WithEpoch("24        nan")), std::out_of_range);
  EXPECT_THROW(parseEpochSeconds(line1WithEpoch("24        inf")), std::out_of_range);
  // The day part is 1e999999999, too large for a double.
  EXPECT_THROW(parseEpochSeconds(line1WithEpoch("241e999999999")), std::out_of_range);
  // Day 999999999e9 does fit a double, but at 86400 seconds a day it comes to about 8.6e22, beyond
  // a 64-bit count.
  EXPECT_THROW(parseEpochSeconds(line1WithEpoch("24999999999e9")), std::out_of_range);
}

// ---------------------------------------------------------------------------------------------
// UTC calendar and time stamps

std::string timeStamp(std::int64_t seconds) {
  char buffer[kTimeStampBufferSize];
  // The returned length leaves out the terminating null, which must still be written and fit the
  // buffer.
  std::size_t length = formatTimeStamp(seconds, buffer);
  EXPECT_EQ(buffer[length], '\0');
  return std::string(buffer, length);
}

// Times before 1970 must round down to the day: -1 is second 86399 of day -1. Year 0 exists and is
// followed backwards by -0001, whose sign makes the text 20 characters instead of 19.
TEST(TimeStamp, UtcCalendar) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-1, "1969-12-31 23:59:59"},
      {-315619200, "1960-01-01 00:00:00"},
      {-410227200 + 86399, "1957-01-01 23:59:59"},
      {951782400, "2000-02-29 00:00:00"},
      {1704110400 + 44999, "2024-01-02 00:29:59"},
      {4107542400 - 1, "2100-02-28 23:59:59"},  // 2100 is no leap year
      {4107542400, "2100-03-01 00:00:00"},
      {253402300799, "9999-12-31 23:59:59"},
      {-62167219200, "0000-01-01 00:00:00"},
      {-62167219201, "-0001-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(timeStamp(c.seconds), c.text);
  }
}

// Every day from 1900 to 2100 against a calendar counted forward day by day.
TEST(TimeStamp, DayByDayFrom1900To2100) {
  // The range reaches both century rules: 1900 and 2100 are common years, 2000 is a leap year.
  auto isLeap = [](std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); };
  const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 70 years of 365 days plus the 17 leap days from 1904 to 1968 make 25567.
  std::int64_t days = -25567;  // 1900-01-01
  EXPECT_EQ(daysFromCivil(1900, 1, 1), days);
  for (std::int64_t year = 1900; year <= 2100; ++year) {
    for (int month = 1; month <= 12; ++month) {
      int length = monthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
      // The day count runs on across months and years; only the day of the month restarts.
      for (int day = 1; day <= length; ++day, ++days) {
        // 3723 s is 01:02:03. It must come out the same for the negative day numbers before 1970.
        UtcTime t = utcFromUnixSeconds(days * 86400 + 3723);
        // ASSERT ends the test at the first wrong day; one slip would otherwise be reported again
        // for thousands of later days.
        ASSERT_EQ(t.year, year);
        ASSERT_EQ(t.month, month);
        ASSERT_EQ(t.day, day);
        ASSERT_EQ(t.hour, 1);
        ASSERT_EQ(t.minute, 2);
        ASSERT_EQ(t.second, 3);
        ASSERT_EQ(daysFromCivil(year, month, day), days);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Output lines

std::string line(double azimuthDeg, double elevationDeg) {
  char buffer[kLineBufferSize];
  // The string is built from the returned length, so a wrong length shows up as missing or extra
  // characters.
  return std::string(buffer, formatLine("2024-01-01 12:00:00", azimuthDeg, elevationDeg, buffer));
}

TEST(FormatLine, FixedThreeDecimals) {
  EXPECT_EQ(line(123.4564, 45.0), "2024-01-01 12:00:00\t123.456\t45.000\n");
  EXPECT_EQ(line(0.0, -0.0004), "2024-01-01 12:00:00\t0.000\t-0.000\n");  // just below the horizon
  // Rounding may reach 360.000; the azimuth is not wrapped back to 0.
  EXPECT_EQ(line(359.9996, -90.0), "2024-01-01 12:00:00\t360.000\t-90.000\n");
  EXPECT_EQ(line(2.0625, 1.0005), "2024-01-01 12:00:00\t2.062\t1.000\n");  // ties to even; 1.0005 is below
  // 1e300 has 301 digits before the point and ".000" adds 4. With the 19-character time stamp, one
  // minus sign, two tabs and the newline that is 633 characters, which the line buffer must hold.
  EXPECT_EQ(line(1e300, -1e300).size(), 19 + 2 * (301 + 4) + 1 + 3);
}

TEST(FormatLine, AgreesWithPrintf) {
  // A fixed seed repeats the same values on each run with the same library, so a failure can be
  // reproduced.
  std::mt19937_64 random(20240101);
  std::uniform_real_distribution<double> azimuth(0.0, 360.0);
  std::uniform_real_distribution<double> elevation(-90.0, 90.0);
  for (int i = 0; i < 200000; ++i) {
    double az = azimuth(random);
    // Every third elevation is scaled to within 0.009 degrees of zero, where few digits remain and
    // small negative values print as "-0.000".
    double el = i % 3 == 0 ? elevation(random) * 1e-4 : elevation(random);
    char expected[128];
    std::snprintf(expected, sizeof expected, "2024-01-01 12:00:00\t%.3f\t%.3f\n", az, el);
    ASSERT_EQ(line(az, el), expected) << az << " " << el;
  }
}

}  // namespace
