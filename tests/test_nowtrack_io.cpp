// nowtrack's file reading, white-space trimming, output formatting, time stamps and buffered output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>

#include "nowtrack/nowtrack.hpp"
#include "tests/nowtrack_scratch.hpp"

namespace {

using namespace nowtrack;
using Lines = std::vector<std::string>;

// An LF ends a line, so bytes after the last LF form one more line unless there are none: "a\nb"
// and "a\nb\n" both give two lines. One CR is then dropped from the end of a line, which is why
// "a\n\r" yields "a" and an empty string: the leftover CR counts as a line before it is stripped.
TEST(ReadLines, LineEnds) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"no final LF", "a\nb", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"one CR dropped before LF", "a\r\r\n", {"a\r"}},
      {"CR inside a line kept", "a\rb\n", {"a\rb"}},
      {"CR at the very end dropped", "a\nb\r", {"a", "b"}},
      {"lone CR after the last LF is an empty line", "a\n\r", {"a", ""}},
      {"empty lines count", "\n\nx\n\n", {"", "", "x", ""}},
      {"empty file", "", {}},
      {"only an LF", "\n", {""}},
      {"byte-order mark kept", bom + "ISS\r\n", {bom + "ISS"}},
      {"no trimming", " a \t\n\tb ", {" a \t", "\tb "}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("in.txt", c.bytes);
    Result<Lines> r = readLines(dir.file("in.txt"));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, c.lines);
  }
}

TEST(ReadLines, SixtyFourKiBLimit) {
  // The limit applies to the bytes before the LF, with a CR counted although it is later dropped.
  // So 65534 bytes plus CR pass and come back as 65534, while 65535 bytes plus CR make 65536 and
  // fail.
  const std::string x(65535, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    // Expected size of the last line returned, which shows that reading went on past a long line;
    // not looked at when ok is false.
    std::size_t lastLineSize;
  } cases[] = {
      {"65535 bytes and LF", x + "\n", true, 65535},
      {"65536 bytes and LF", x + "x\n", false, 0},
      {"65534 bytes and CR LF", x.substr(1) + "\r\n", true, 65534},
      {"65535 bytes and CR LF", x + "\r\n", false, 0},
      {"65535 bytes at the end, no LF", x, true, 65535},
      {"65536 bytes at the end, no LF", x + "x", false, 0},
      {"long line after a short one", "ab\n" + x + "\nc\n", true, 1},
      {"1 MB line after a good one", "ab\n" + std::string(1 << 20, 'y') + "\n", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("in.txt", c.bytes);
    Result<Lines> r = readLines(dir.file("in.txt"));
    if (c.ok) {
      EXPECT_EQ(r.error, "");
      // Fatal on purpose: back() on an empty vector is undefined behaviour.
      ASSERT_FALSE(r.value.empty());
      EXPECT_EQ(r.value.back().size(), c.lastLineSize);
    } else {
      EXPECT_EQ(r.error, "read " + dir.file("in.txt") + ": " + std::string(kLineTooLong));
      // Lines read before the overlong one are discarded too: in the last case "ab" was good, yet
      // the value is empty.
      EXPECT_TRUE(r.value.empty());
    }
  }
}

TEST(ReadLines, SystemErrorsNameTheFile) {
  ScratchDir dir;
  Result<Lines> missing = readLines(dir.file("absent.txt"));
  EXPECT_EQ(missing.error, "open " + dir.file("absent.txt") + ": No such file or directory");
  // A directory can be opened for reading, so the failure shows up at the first read and the
  // message starts with "read" rather than "open".
  Result<Lines> directory = readLines(dir.path().string());
  EXPECT_EQ(directory.error, "read " + dir.path().string() + ": Is a directory");
}

TEST(ReadTLE, LinesTwoAndThree) {
  ScratchDir dir;
  // The first line is skipped as a name, whatever it holds, and anything after the third is
  // ignored. Two bare element lines are therefore one line short, as checked below.
  dir.write("tle.txt", "NAME\r\nline one\r\nline two\r\nextra\n");
  Result<TLELines> r = readTLE(dir.file("tle.txt"));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.value.line1, "line one");
  EXPECT_EQ(r.value.line2, "line two");

  dir.write("tle.txt", "line one\nline two\n");
  EXPECT_EQ(readTLE(dir.file("tle.txt")).error, kInsufficientTLE);
  // A failure to read the file comes through with readLines' own message, while too few lines give
  // a fixed text without a path.
  EXPECT_EQ(readTLE(dir.file("absent.txt")).error,
            "open " + dir.file("absent.txt") + ": No such file or directory");
}

TEST(TrimWhiteSpace, AsciiAndUnicodeSpaces) {
  EXPECT_EQ(trimWhiteSpace(" \t\r\n\v\f45.5 \r\n"), "45.5");
  EXPECT_EQ(trimWhiteSpace("1 2"), "1 2");  // inner white space stays
  EXPECT_EQ(trimWhiteSpace(" \t "), "");
  EXPECT_EQ(trimWhiteSpace(""), "");
  // Every Unicode white-space character beyond ASCII, UTF-8 encoded, on either side.
  for (std::string space :
       {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(space));
    // The mix of ASCII and multi-byte spaces, doubled at the end, checks that trimming repeats
    // until neither kind is left.
    EXPECT_EQ(trimWhiteSpace(space + " -7.25" + space + space), "-7.25");
  }
  // Not white space: the byte-order mark, the zero-width space U+200B, U+180E, NUL, and bytes of
  // an incomplete or invalid sequence.
  for (std::string kept :
       std::vector<std::string>{"\xEF\xBB\xBF", "\xE2\x80\x8B", "\xE1\xA0\x8E", std::string("\0", 1), "\xC2",
                                "\x85", "\xE2\x80", "\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(kept));
    // The outer blanks go and trimming stops at the kept bytes. Several of these are fragments of
    // real spaces: "\x85" ends "\xC2\x85" and "\x80\x80" ends "\xE2\x80\x80", so a scan from the
    // right must match the whole sequence, not its tail.
    EXPECT_EQ(trimWhiteSpace(" " + kept + "1" + kept + " "), kept + "1" + kept);
  }
}

// formatAngle fills the buffer and returns the length. The string is built from pointer and
// length, so no terminating NUL is needed.
std::string angle(double degrees) {
  char text[kAngleChars];
  return {text, formatAngle(text, degrees)};
}

TEST(FormatAngle, FixedThreeDecimals) {
  struct Case {
    double degrees;
    const char* text;
  } cases[] = {
      {0.0, "0.000"},
      {-0.0, "-0.000"},
      {-0.0004, "-0.000"},  // negative, rounds to zero
      {-0.0005, "-0.001"},  // the double lies just beyond -0.0005
      {0.0005, "0.001"},
      {1.0005, "1.000"},  // 1.000499999999999944...
      {2.0005, "2.001"},  // 2.000500000000000166...
      {1.2345, "1.234"},  // 1.234499999999999930...
      {359.9996, "360.000"},
      {90.0, "90.000"},
      {-90.0, "-90.000"},
      {359.9995, "360.000"},  // 359.999500000000011...
      {12.25, "12.250"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(angle(c.degrees), c.text) << c.degrees;

  // The largest doubles fit: 309 integer digits.
  std::string largest = angle(-DBL_MAX);
  // A minus, 309 digits, the point and three decimals make 314 characters, exactly kAngleChars;
  // the buffer has no room to spare for a NUL.
  EXPECT_EQ(largest.size(), kAngleChars);
  EXPECT_EQ(largest.substr(0, 4), "-179");
  EXPECT_EQ(largest.substr(largest.size() - 4), ".000");
}

TEST(FormatAngle, AgreesWithCorrectlyRoundedPrintf) {
  // glibc's printf rounds exactly; halfway-looking decimals and random angles of both signs.
  std::mt19937_64 random(20240701);
  std::uniform_real_distribution<double> degrees(-100.0, 400.0);
  std::vector<double> values;
  // Each value has a 5 as its fourth decimal, such as 0.0025 for k = 2, so rounding depends on
  // which side of the tie the nearest double falls. The step of 7 runs through all final digits of
  // k.
  for (int k = -100000; k <= 400000; k += 7) values.push_back(k / 1000.0 + 0.0005);
  for (int i = 0; i < 200000; ++i) values.push_back(degrees(random));
  for (double v : values) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.3f", v);
    ASSERT_EQ(angle(v), expected) << v;
  }
}

// Returns the reference stamp and also leaves the broken-down time in tm, so the caller can
// compare the single fields.
std::string gmtimeStamp(std::time_t t, std::tm& tm) {
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

TEST(StepClock, AgreesWithGmtimeAcrossDayMonthAndYearEnds) {
  using namespace std::chrono;
  const sys_seconds starts[] = {
      sys_days{2024y / February / 28} + 23h + 59min + 58s,  // leap day follows
      sys_days{2023y / February / 28} + 23h + 59min + 58s,
      sys_days{2000y / February / 28} + 23h + 59min + 58s,  // leap century
      sys_days{2100y / February / 28} + 23h + 59min + 58s,  // not a leap year
      sys_days{2023y / December / 31} + 23h + 59min + 58s,
      sys_days{1969y / December / 31} + 23h + 59min + 58s,  // before 1970
      sys_days{2024y / April / 30} + 12h + 34min + 56s,
  };
  for (sys_seconds start : starts) {
    SCOPED_TRACE(start.time_since_epoch().count());
    StepClock clock(start);
    std::time_t t = start.time_since_epoch().count();
    // 90000 seconds are 25 hours, so a start at 23:59:58 crosses midnight after 2 steps and again
    // after 86402. From 28 February 2024 that covers the change to the 29th and then to 1 March.
    // The time and the clock must advance together.
    for (int step = 0; step < 90000; ++step, ++t, clock.advance()) {
      std::tm tm{};
      std::string expected = gmtimeStamp(t, tm);
      const CivilTime& c = clock.civil();
      ASSERT_EQ(clock.stamp(), expected);
      // std::tm counts years from 1900 and months from 0.
      ASSERT_EQ(c.year, tm.tm_year + 1900);
      ASSERT_EQ(c.month, tm.tm_mon + 1);
      ASSERT_EQ(c.day, tm.tm_mday);
      ASSERT_EQ(c.hour, tm.tm_hour);
      ASSERT_EQ(c.minute, tm.tm_min);
      ASSERT_EQ(c.second, tm.tm_sec);
    }
  }
  // Four-digit years are zero-padded.
  EXPECT_EQ(StepClock(sys_days{year{5} / January / 2} + 3h + 4min + 5s).stamp(), "0005-01-02 03:04:05");
}

TEST(OutputFile, WritesEverythingInOrderWithMode0666) {
  ScratchDir dir;
  {
    // The umask would clear bits of the requested mode, for instance 0666 to 0644 under 022. It
    // belongs to the whole process, so it is put back right after the file is created.
    mode_t old = ::umask(0);
    Result<OutputFile> created = OutputFile::create(dir.file("new.txt"));
    ::umask(old);
    ASSERT_EQ(created.error, "");
    EXPECT_EQ(created.value.close(), "");
  }
  EXPECT_EQ(std::filesystem::status(dir.file("new.txt")).permissions(), std::filesystem::perms(0666));

  dir.write("out.txt", std::string(20000, 'o'));  // older and longer content is truncated away
  std::string expected;
  {
    Result<OutputFile> out = OutputFile::create(dir.file("out.txt"));
    ASSERT_EQ(out.error, "");
    // Pieces of many sizes across the 4096-byte blocks, one larger than a block.
    for (std::size_t size : {1u, 4095u, 4096u, 10000u, 7u, 4096u, 333u}) {
      // The letter comes from the offset reached so far, giving a, b, o, c, s, z, n for the seven
      // pieces. All differ, so a swapped, lost or repeated piece shows in the comparison.
      std::string piece(size, static_cast<char>('a' + expected.size() % 26));
      expected += piece;
      EXPECT_TRUE(out.value.write(piece.data(), piece.size()));
    }
    EXPECT_EQ(out.value.close(), "");
  }
  EXPECT_EQ(dir.read("out.txt"), expected);
}

TEST(OutputFile, FailuresAreReported) {
  ScratchDir dir;
  Result<OutputFile> onDirectory = OutputFile::create(dir.path().string());
  EXPECT_EQ(onDirectory.error, "open " + dir.path().string() + ": Is a directory");

  // A full device: a block write fails, and so does the final flush of a partial block.
  const std::string full = "/dev/full";
  if (!std::filesystem::exists(full)) GTEST_SKIP() << "no /dev/full on this system";
  const std::string noSpace = "write /dev/full: No space left on device";
  // More than one 4096-byte block, so write itself has to reach the device and can report the
  // failure.
  std::string data(5000, 'x');
  {
    Result<OutputFile> out = OutputFile::create(full);
    ASSERT_EQ(out.error, "");
    EXPECT_FALSE(out.value.write(data.data(), data.size()));
    EXPECT_EQ(out.value.error(), noSpace);
    // One byte would fit in a buffer, but the earlier error is kept: later writes return false and
    // close repeats the same message.
    EXPECT_FALSE(out.value.write("y", 1));  // nothing more is attempted
    EXPECT_EQ(out.value.close(), noSpace);
  }
  {
    Result<OutputFile> out = OutputFile::create(full);
    ASSERT_EQ(out.error, "");
    // 100 bytes stay in the buffer, so write succeeds and the error first appears at close. A
    // caller that checks write alone would miss it.
    EXPECT_TRUE(out.value.write(data.data(), 100));
    EXPECT_EQ(out.value.close(), noSpace);
  }
}

}  // namespace
