// Whole runs of the epoch tracker in a scratch working directory: the output file, the messages on
// standard error and the exit status, for completed runs and for every way a run can fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epochtrack/epochtrack.hpp"

namespace {

namespace fs = std::filesystem;
using namespace epochtrack;

// Element set 00005 of the verification set; columns 19-32 hold the epoch.
const std::string kLine1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string kLine2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";
// Element set 28872 of the verification set: sub-orbital, decays about 50 minutes after its epoch
// (2005-11-29 00:28:58.939 UTC, 1133224138 s since 1970 by GNU date).
const std::string kDecayingLine1 = "1 28872U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534";
const std::string kDecayingLine2 = "2 28872  96.4736 157.9986 0303955 244.0492 110.6523 16.46015938 10708";
constexpr std::int64_t kDecayingEpochSeconds = 1133224138;

// Stands in for the output of a previous run. Where a test expects the old file to survive,
// reading exactly this text back shows that the run did not open the output for writing.
const std::string kEarlierOutput = "earlier content\n";

// Overwrites the 14 characters from index 18, which are columns 19-32. The field must be exactly
// 14 characters long, as "24001.50000000" is; a shorter or longer one would shift the later
// columns. The checksum in column 69 is left as it was.
std::string withEpoch(const std::string& epochField) {
  return std::string(kLine1).replace(18, 14, epochField);
}

std::string elementFile(const std::string& line1 = kLine1, const std::string& line2 = kLine2) {
  return "VANGUARD 1\n" + line1 + "\n" + line2 + "\n";
}

// The formatter returns the length it wrote, and the string is built from that count, so no
// terminating zero is needed in the buffer.
std::string stamp(std::int64_t seconds) {
  char buffer[kTimeStampBufferSize];
  return std::string(buffer, formatTimeStamp(seconds, buffer));
}

// Each test runs in a fresh working directory.
class EpochtrackRun : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    // The process id and the test name together keep tests that run in parallel processes out of
    // each other's directory. The input and output names are relative, so the directory also has
    // to become the current one.
    dir_ = fs::temp_directory_path() / ("epochtrack_run_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before deleting it. Otherwise the process would stand in a directory
    // that no longer exists, and the current_path() call in the next SetUp would fail.
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  static void write(const std::string& name, const std::string& content) {
    // Binary mode keeps CR LF bytes as given. The temporary stream is destroyed at the end of the
    // statement, so the file is flushed and closed before the tracker opens it.
    std::ofstream(name, std::ios::binary) << content;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static std::vector<std::string> outputLines() {
    std::ifstream in(kOutputFileName);
    std::vector<std::string> lines;
    // getline drops the line end and accepts a last line without one, so this list cannot show
    // whether the file ends in a newline. CompletedRunReplacesEarlierOutput checks that on the raw
    // text.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Runs in the scratch directory; returns the exit status and keeps standard error in err_.
  int runTracker() {
    // Drops the messages of the previous run, so table tests that call this in a loop compare the
    // text of one run at a time.
    err_.str("");
    return run(err_);
  }

  fs::path home_;
  fs::path dir_;
  std::ostringstream err_;
};

// Time stamp and the two angles of an output line, each angle with exactly three decimals.
void expectLineFormat(const std::string& line) {
  // The shortest valid line has 31 characters: 19 for the stamp, then a tab and "0.000" twice,
  // which makes 12.
  ASSERT_GE(line.size(), 19u + 12u) << line;
  std::size_t tab1 = line.find('\t');
  // Without a first tab, tab1 is npos and tab1 + 1 wraps to 0. The search then just starts at the
  // front, and the assertion on tab1 below ends the check.
  std::size_t tab2 = line.find('\t', tab1 + 1);
  ASSERT_EQ(tab1, 19u) << line;
  ASSERT_NE(tab2, std::string::npos) << line;
  std::string az = line.substr(tab1 + 1, tab2 - tab1 - 1);
  std::string el = line.substr(tab2 + 1);
  for (const std::string& angle : {az, el}) {
    std::size_t point = angle.find('.');
    ASSERT_NE(point, std::string::npos) << line;
    // Counts the characters behind the point: "12.345" has size 6 and its point at 2, so 6 - 2 - 1
    // = 3.
    EXPECT_EQ(angle.size() - point - 1, 3u) << line;
  }
  double azimuth = std::stod(az);
  double elevation = std::stod(el);
  // "-0.000" would convert to negative zero, which passes azimuth >= 0, so the sign is also tested
  // on the text. 360 is allowed because 359.9996 rounds to "360.000" at three decimals.
  EXPECT_TRUE(azimuth >= 0 && azimuth <= 360 && az[0] != '-') << line;
  EXPECT_TRUE(elevation >= -90 && elevation <= 90) << line;
}

TEST_F(EpochtrackRun, CompletedRunReplacesEarlierOutput) {
  write(kElementFileName, elementFile(withEpoch("24001.50000000")));
  write(kLocationFileName, "45.0 -93.25\n");
  write(kOutputFileName, kEarlierOutput);
  EXPECT_EQ(runTracker(), 0);
  EXPECT_EQ(err_.str(), "");
  std::vector<std::string> lines = outputLines();
  ASSERT_EQ(lines.size(), 45000u);
  EXPECT_EQ(lines[0].substr(0, 20), "2024-01-01 12:00:00\t");
  EXPECT_EQ(lines[1].substr(0, 20), "2024-01-01 12:00:01\t");
  EXPECT_EQ(lines[43200].substr(0, 20), "2024-01-02 00:00:00\t");
  EXPECT_EQ(lines[44999].substr(0, 20), "2024-01-02 00:29:59\t");
  // Samples 46 lines, from 0 to 44865. The last line is not a multiple of 997 and is checked
  // separately.
  for (std::size_t i = 0; i < lines.size(); i += 997) expectLineFormat(lines[i]);
  expectLineFormat(lines.back());
  EXPECT_EQ(read(kOutputFileName).back(), '\n');
}

TEST_F(EpochtrackRun, TimeStampsOfTheEpochYear) {
  struct Case {
    const char* field;
    const char* first;
    const char* last;
  } cases[] = {
      {"98365.75000000", "1998-12-31 18:00:00", "1999-01-01 06:29:59"},
      {"56060.00000000", "2056-02-29 00:00:00", "2056-02-29 12:29:59"},
      {"60001.00000000", "1960-01-01 00:00:00", "1960-01-01 12:29:59"},
      {"69365.99999999", "1969-12-31 23:59:59", "1970-01-01 12:29:58"},
  };
  write(kLocationFileName, "45.0 -93.25\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    write(kElementFileName, elementFile(withEpoch(c.field)));
    EXPECT_EQ(runTracker(), 0);
    EXPECT_EQ(err_.str(), "");
    std::vector<std::string> lines = outputLines();
    ASSERT_EQ(lines.size(), 45000u);
    EXPECT_EQ(lines.front().substr(0, 19), c.first);
    EXPECT_EQ(lines.back().substr(0, 19), c.last);
  }
}

// Day 001.00000500 is 0.432 s after midnight: the stamps count from the whole second, the angles
// belong to the exact epoch plus the step.
TEST_F(EpochtrackRun, SubSecondEpoch) {
  std::string line1 = withEpoch("24001.00000500");
  write(kElementFileName, elementFile(line1));
  write(kLocationFileName, "-33.865 151.209\n");
  EXPECT_EQ(runTracker(), 0);
  std::vector<std::string> lines = outputLines();
  ASSERT_EQ(lines.size(), 45000u);
  EXPECT_EQ(lines.front().substr(0, 19), "2024-01-01 00:00:00");
  EXPECT_EQ(lines.back().substr(0, 19), "2024-01-01 12:29:59");

  kit::Orbit orbit(kit::makeElementSet("", line1, kLine2));
  // At this size neighbouring doubles are about 4.7e-10 days apart, so the tolerance of 1e-9 days,
  // some 86 microseconds, allows about two steps of rounding and still resolves the 0.432 s.
  EXPECT_NEAR(orbit.epochJulianDate(), 2460310.5 + 0.432 / 86400, 1e-9);  // 2024-01-01 00:00:00.432
  kit::Site site = kit::makeSite(-33.865, 151.209, 0.0);
  for (int step : {0, 1, 2, 30000, 44999}) {
    SCOPED_TRACE(step);
    // positionAt counts minutes from the exact epoch, hence the division by 60.0; with an integer
    // 60 the steps 1 and 2 would both become minute 0.
    kit::LookAngle look = kit::lookAngle(site, orbit.positionAt(step / 60.0));
    char expected[kLineBufferSize];
    // The stamp is copied from the line under test, so this comparison concerns the angles alone,
    // converted from radians to degrees. formatLine ends its text with a newline, which getline
    // had removed, so it is added back below.
    std::size_t length = formatLine(lines[step].substr(0, 19), look.azimuthRad * 57.29577951308232,
                                    look.elevationRad * 57.29577951308232, expected);
    EXPECT_EQ(lines[step] + "\n", std::string(expected, length));
  }
}

// Only the first three lines reach the kit, without CR; the location may stand on one line or two.
TEST_F(EpochtrackRun, InputLayoutsGiveTheSameOutput) {
  write(kElementFileName, elementFile());
  write(kLocationFileName, "51.4779 -0.0015\n");
  // A failed reference run must end the test here, since the cases below would otherwise be
  // compared with an empty or partial file.
  ASSERT_EQ(runTracker(), 0);
  const std::string reference = read(kOutputFileName);

  struct Case {
    const char* what;
    std::string elements, location;
  } cases[] = {
      {"CR LF and a fourth line", "VANGUARD 1\r\n" + kLine1 + "\r\n" + kLine2 + "\r\nmore\r\n",
       "51.4779 -0.0015\n"},
      {"no line end after line 2", "VANGUARD 1\n" + kLine1 + "\n" + kLine2, "51.4779 -0.0015"},
      {"location on two lines", elementFile(), "51.4779\n-0.0015\n"},
      {"location with CR LF and tabs", elementFile(), "\t51.4779\r\n\t-0.0015\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(kElementFileName, c.elements);
    write(kLocationFileName, c.location);
    EXPECT_EQ(runTracker(), 0);
    EXPECT_EQ(err_.str(), "");
    // The previous case's output is still in place and equals the reference, so this line proves
    // something only together with the status check above. Comparing inside EXPECT_TRUE keeps a
    // failure from printing both whole files.
    EXPECT_TRUE(read(kOutputFileName) == reference);
  }
}

// A location that cannot be read ends with status 1 and leaves an earlier output file alone.
TEST_F(EpochtrackRun, LocationFailures) {
  struct Case {
    const char* what;
    const char* location;  // nullptr: no file
    std::string err;
  } cases[] = {
      {"comma separator", "45.0,-93.25\n",
       "Error: Invalid file format\nFailed to read latitude and longitude.\n"},
      {"one number", "45.0\n", "Error: Invalid file format\nFailed to read latitude and longitude.\n"},
      {"missing file", nullptr,
       "Error: Unable to open file location.txt\nFailed to read latitude and longitude.\n"},
  };
  write(kElementFileName, elementFile());
  write(kOutputFileName, kEarlierOutput);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case wrote, so that the nullptr case really has no file. Removing
    // a file that is not there is no error.
    fs::remove(kLocationFileName);
    if (c.location != nullptr) write(kLocationFileName, c.location);
    EXPECT_EQ(runTracker(), 1);
    EXPECT_EQ(err_.str(), c.err);
    EXPECT_EQ(read(kOutputFileName), kEarlierOutput);
  }
}

// A missing element file does not stop the run at once: the location is still tried, and its
// failure ends the run. That gives three lines in this order and none about too few element lines.
TEST_F(EpochtrackRun, BothInputFilesMissing) {
  EXPECT_EQ(runTracker(), 1);
  EXPECT_EQ(err_.str(),
            "Error: Unable to open file tle.txt\n"
            "Error: Unable to open file location.txt\n"
            "Failed to read latitude and longitude.\n");
  EXPECT_FALSE(fs::exists(kOutputFileName));
}

// Fewer than three element lines are reported once the location was read.
TEST_F(EpochtrackRun, TooFewElementLines) {
  struct Case {
    const char* what;
    // nullptr and "" are different cases: a missing file is reported when it is opened and again
    // for its lack of lines, while an empty one gives the second message alone.
    const char* elements;  // nullptr: no file
    std::string err;
  } cases[] = {
      {"missing file", nullptr,
       "Error: Unable to open file tle.txt\nError: tle.txt must hold a name line and two element lines\n"},
      {"empty file", "", "Error: tle.txt must hold a name line and two element lines\n"},
      {"name line only", "VANGUARD 1\n", "Error: tle.txt must hold a name line and two element lines\n"},
      {"two lines", "VANGUARD 1\n1 00005U\n", "Error: tle.txt must hold a name line and two element lines\n"},
  };
  write(kLocationFileName, "45.0 -93.25\n");
  write(kOutputFileName, kEarlierOutput);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(kElementFileName);
    if (c.elements != nullptr) write(kElementFileName, c.elements);
    EXPECT_EQ(runTracker(), 1);
    EXPECT_EQ(err_.str(), c.err);
    EXPECT_EQ(read(kOutputFileName), kEarlierOutput);
  }
}

TEST_F(EpochtrackRun, RejectedElementSet) {
  struct Case {
    const char* what;
    std::string line1, line2;
  } cases[] = {
      {"line 1 too short", kLine1.substr(0, 63), kLine2},
      {"line 2 too short", kLine1, kLine2.substr(0, 40)},
      {"mean motion not a number", kLine1, std::string(kLine2).replace(52, 11, "10.8241915x")},
      {"year field not a number", std::string(kLine1).replace(18, 2, "ab"), kLine2},
  };
  write(kLocationFileName, "45.0 -93.25\n");
  write(kOutputFileName, kEarlierOutput);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(kElementFileName, elementFile(c.line1, c.line2));
    EXPECT_EQ(runTracker(), 1);
    std::string err = err_.str();
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test. The
    // reason after the prefix is left open, but the newline count below holds it to one line.
    EXPECT_EQ(err.rfind(kElementSetFailedMessage, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(read(kOutputFileName), kEarlierOutput);
  }
}

// A day the kit takes but no calendar holds: refused before the output file is touched.
TEST_F(EpochtrackRun, EpochOutOfRange) {
  // The field splits into year "24" and day "1.000000e300", which is a valid number, so the
  // refusal has to come from the range check on the day and not from the number reader.
  write(kElementFileName, elementFile(withEpoch("241.000000e300")));
  write(kLocationFileName, "45.0 -93.25\n");
  write(kOutputFileName, kEarlierOutput);
  EXPECT_EQ(runTracker(), 1);
  EXPECT_EQ(err_.str(), "Error: invalid epoch in element line 1: Invalid TLE line: epoch day out of range\n");
  EXPECT_EQ(read(kOutputFileName), kEarlierOutput);
}

// The verification set lists element set 28872 up to 50 minutes after its epoch and loses it
// before 55: the run stops there, names the failing step's time stamp and keeps the lines before.
TEST_F(EpochtrackRun, DecayDuringTheRun) {
  write(kElementFileName, elementFile(kDecayingLine1, kDecayingLine2));
  write(kLocationFileName, "45.0 -93.25\n");
  write(kOutputFileName, kEarlierOutput);
  EXPECT_EQ(runTracker(), 1);
  std::vector<std::string> lines = outputLines();
  // Step 0 writes the first line, so a run that passes minute 50 has at least 3001 lines, and one
  // that fails by minute 55, step 3300, has at most 3300.
  ASSERT_GE(lines.size(), 50u * 60 + 1);
  ASSERT_LE(lines.size(), 55u * 60);
  // Steps count from 0, so the number of lines written is also the index of the step that failed.
  // The last line kept belongs to the step before it.
  std::int64_t failingStep = static_cast<std::int64_t>(lines.size());
  EXPECT_EQ(lines.front().substr(0, 19), "2005-11-29 00:28:58");
  EXPECT_EQ(lines.back().substr(0, 19), stamp(kDecayingEpochSeconds + failingStep - 1));
  EXPECT_EQ(err_.str(), "Error: propagation failed at " + stamp(kDecayingEpochSeconds + failingStep) +
                            ": satellite has decayed (model error 6: mrt is less than 1.0 indicating the "
                            "satellite has decayed)\n");
  for (const std::string& line : lines) expectLineFormat(line);
}

TEST_F(EpochtrackRun, OutputFileFailures) {
  write(kElementFileName, elementFile());
  write(kLocationFileName, "45.0 -93.25\n");

  // A directory under the output name makes opening the file fail. It is empty, so fs::remove can
  // delete it again and free the name for the link below.
  fs::create_directory(kOutputFileName);
  EXPECT_EQ(runTracker(), 1);
  EXPECT_EQ(err_.str(), "Error opening file for writing.\n");
  fs::remove(kOutputFileName);

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full for the full-device case";
  // The device opens normally but refuses data with "no space left", which tests the write error
  // apart from the open error. TearDown deletes the link, not the device.
  fs::create_symlink("/dev/full", kOutputFileName);
  EXPECT_EQ(runTracker(), 1);
  EXPECT_EQ(err_.str(), "Error writing look_angles_cpp.txt: No space left on device\n");
}

}  // namespace
