// nowtrack end to end: the location reader, whole runs in-process from a fixed start, every
// input and output failure with its message, status and output file, and the built program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

#include "nowtrack/nowtrack.hpp"
#include "fatalstop/fatalstop.hpp"
#include "satellite/satellite.hpp"
#include "tests/nowtrack_scratch.hpp"

namespace {

using namespace nowtrack;
using namespace std::chrono;

using satellite::kPi;

// Element set 00005 of the published verification set (Vanguard 1, epoch 2000 day 179.78495062,
// 18:50:19.73 UTC), and its reference positions (km) at whole multiples of 360 minutes after epoch.
const std::string kName = "VANGUARD 1";
const std::string kLine1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string kLine2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";
const std::string kTLE = kName + "\n" + kLine1 + "\n" + kLine2 + "\n";
struct Reference {
  int minutes;
  satellite::Vector3 r;
};
const Reference kReference[] = {
    {360, {-7154.03120202, -3783.17682504, -3536.19412294}},
    {720, {-7134.59340119, 6531.68641334, 3260.27186483}},
    {1080, {5568.53901181, 4492.06992591, 3863.87641983}},
    {1440, {-938.55923943, -6268.18748831, -4294.02924751}},
    {1800, {-9680.56121728, 2802.47771354, 124.10688038}},
    {2160, {190.19796988, 7746.96653614, 5110.00675412}},
    {2520, {5579.55640116, -3995.61396789, -1518.82108966}},
    {2880, {-8650.73082219, -1914.93811525, -3007.03603443}},
};
// The tracker's epoch is the element set's epoch truncated to its whole second.
const sys_seconds kEpochSecond = sys_days{2000y / June / 27} + 18h + 50min + 19s;

// Observer: Sydney.
const std::string kLocation = "-33.8688\n151.2093\n";
const double kLatDeg = -33.8688, kLonDeg = 151.2093;

// A start at 23:59:59.7 UTC, about five hours after the epoch.
const TimePoint kStart = sys_days{2000y / June / 27} + 23h + 59min + 59s + 700ms;

std::string stampOf(sys_seconds t) {
  std::time_t tt = t.time_since_epoch().count();
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// True when `text` has the length of `pattern` and each 'd' of the pattern is a digit in the text
// and every other character is the same in both.
bool matches(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i])
      return false;
  }
  return true;
}

// An optional minus, one or more digits, a point and exactly three digits.
bool isThreeDecimals(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  std::size_t point = text.find('.');
  if (point == 0 || point == std::string_view::npos || text.size() != point + 4) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != point && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t lf; (lf = text.find('\n', begin)) != std::string::npos; begin = lf + 1) {
    lines.push_back(text.substr(begin, lf - begin));
  }
  EXPECT_EQ(begin, text.size()) << "text after the last LF";
  return lines;
}

// Azimuth and elevation (degrees) of an inertial position from a spherical Earth of radius
// 6378.137 km, by an east-north-up rotation and the IAU-82 sidereal time.
struct AzEl {
  double az, el;
};
AzEl lookAngles(satellite::Vector3 r, double latDeg, double lonDeg, sys_seconds t) {
  double jd = 2440587.5 + static_cast<double>(t.time_since_epoch().count()) / 86400.0;
  double T = (jd - 2451545.0) / 36525.0;
  double gmstSeconds =
      67310.54841 + (876600.0 * 3600 + 8640184.812866) * T + 0.093104 * T * T - 6.2e-6 * T * T * T;
  double theta = std::fmod(gmstSeconds / 240.0, 360.0) * kPi / 180;
  // Earth-fixed satellite position.
  double x = std::cos(theta) * r.X + std::sin(theta) * r.Y;
  double y = -std::sin(theta) * r.X + std::cos(theta) * r.Y;
  double z = r.Z;
  double lat = latDeg * kPi / 180, lon = lonDeg * kPi / 180;
  double dx = x - 6378.137 * std::cos(lat) * std::cos(lon);
  double dy = y - 6378.137 * std::cos(lat) * std::sin(lon);
  double dz = z - 6378.137 * std::sin(lat);
  double east = -std::sin(lon) * dx + std::cos(lon) * dy;
  double north =
      -std::sin(lat) * std::cos(lon) * dx - std::sin(lat) * std::sin(lon) * dy + std::cos(lat) * dz;
  double up = std::cos(lat) * std::cos(lon) * dx + std::cos(lat) * std::sin(lon) * dy + std::sin(lat) * dz;
  double az = std::atan2(east, north) * 180 / kPi;
  if (az < 0) az += 360;
  return {az, std::asin(up / std::sqrt(dx * dx + dy * dy + dz * dz)) * 180 / kPi};
}

struct RunResult {
  int status;
  std::string console;
};
RunResult runIn(const ScratchDir& dir, TimePoint start = kStart) {
  std::ostringstream console;
  int status = run(
      dir.path(), [start] { return start; }, console);
  return {status, console.str()};
}

TEST(ReadLocation, TrimmedDecimalDegrees) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    double lat, lon;
  } cases[] = {
      {"blanks and CR LF", "  45.5 \r\n-7.25\r\n", 45.5, -7.25},
      {"Unicode spaces, extra lines", "\xC2\xA0\t10\xE3\x80\x80\n\xE2\x80\xAF-20.125\nignored\n", 10,
       -20.125},
      {"exponent, no final LF", "+4.5e1\n-1E-2", 45, -0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("location.txt", c.bytes);
    Result<Location> r = readLocation(dir.file("location.txt"));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value.latitude, c.lat);
    EXPECT_EQ(r.value.longitude, c.lon);
  }
  // Degrees to radians as (degrees * pi) / 180: for 48.8566 this differs in the last bit from a
  // product with pi/180 (0.8527085313298616).
  EXPECT_EQ(toRadians({48.8566, 2.3522}).Latitude, 0.8527085313298617);
  EXPECT_EQ(toRadians({48.8566, -180}).Longitude, -kPi);
}

TEST(Tracker, FortyEightHoursFromAFixedStart) {
  ScratchDir dir;
  dir.write("tle.txt", kTLE);
  dir.write("location.txt", kLocation);
  // An older, longer output file: nothing of it may survive.
  dir.write(std::string(kOutputFile), std::string(7 << 20, '#'));

  RunResult r = runIn(dir);
  EXPECT_EQ(r.status, kExitSuccess);
  EXPECT_EQ(r.console, std::string(kStartMessage) + "\n" + std::string(kDoneMessage) + "\n");

  const std::vector<std::string> lines = splitLines(dir.read(std::string(kOutputFile)));
  ASSERT_EQ(lines.size(), 172801u);
  // 23:59:59.7 is stamped and propagated at 23:59:59; the last line is the same clock time two days on.
  const sys_seconds first = floor<seconds>(kStart);
  EXPECT_EQ(lines[0].substr(0, 20), "2000-06-27 23:59:59\t");
  EXPECT_EQ(lines[1].substr(0, 20), "2000-06-28 00:00:00\t");
  EXPECT_EQ(lines.back().substr(0, 20), "2000-06-29 23:59:59\t");

  // Every line: stamp, tab, azimuth 0 to 360, tab, elevation -90 to 90, three decimals each.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::size_t tab = line.find('\t', 20);
    ASSERT_TRUE(matches(line.substr(0, 20), "dddd-dd-dd dd:dd:dd\t") && tab != std::string_view::npos &&
                isThreeDecimals(line.substr(20, tab - 20)) && isThreeDecimals(line.substr(tab + 1)))
        << i << ": " << line;
    double az = std::stod(std::string(line.substr(20, tab - 20))),
           el = std::stod(std::string(line.substr(tab + 1)));
    ASSERT_TRUE(az >= 0 && az <= 360 && el >= -90 && el <= 90) << i << ": " << line;
  }

  // At the reference instants, the angles of the published positions. Printing rounds to 0.0005
  // degrees; the reference was computed with the WGS-72 constants and the tracker uses WGS-84,
  // which moves these positions by metres, well under 0.001 degrees as seen from Sydney.
  for (const Reference& ref : kReference) {
    SCOPED_TRACE(ref.minutes);
    sys_seconds t = kEpochSecond + minutes(ref.minutes);
    const std::string& line = lines.at(static_cast<std::size_t>((t - first).count()));
    ASSERT_EQ(line.substr(0, 19), stampOf(t));
    double az = 0, el = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + 20, "%lf\t%lf", &az, &el), 2) << line;
    AzEl expected = lookAngles(ref.r, kLatDeg, kLonDeg, t);
    EXPECT_NEAR(std::remainder(az - expected.az, 360.0), 0.0, 0.002) << line;
    EXPECT_NEAR(el, expected.el, 0.002) << line;
  }

  // Chosen lines exactly as the library's calls at the whole second and printf's rounding give them.
  const satellite::Satellite sat = satellite::TLEToSat(kLine1, kLine2, "wgs84");
  const satellite::LatLong obs{(kLatDeg * kPi) / 180, (kLonDeg * kPi) / 180};
  for (std::size_t i : {0u, 1u, 3020u, 86400u, 100001u, 172800u}) {
    std::time_t tt = (first + seconds(i)).time_since_epoch().count();
    std::tm tm{};
    gmtime_r(&tt, &tm);
    int y = tm.tm_year + 1900, mo = tm.tm_mon + 1;
    satellite::Vector3 r =
        satellite::Propagate(sat, y, mo, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec).position;
    satellite::LookAngles la = satellite::ECIToLookAngles(
        r, obs, 0.0, satellite::JDay(y, mo, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
    char expected[128];
    std::snprintf(expected, sizeof expected, "%s\t%.3f\t%.3f", stampOf(first + seconds(i)).c_str(),
                  la.Az * 180 / kPi, la.El * 180 / kPi);
    EXPECT_EQ(lines[i], expected) << "line " << i;
  }
}

TEST(Tracker, InputErrorsLeaveNoOutput) {
  const std::string good = kLocation;
  const std::string bom = "\xEF\xBB\xBF";
  const std::string longLine(65536, '1');
  auto numberError = [](std::string_view text) { return satellite::tryParseFloat(text).error; };
  struct Case {
    const char* what;
    std::optional<std::string> tle;       // none: no such file
    std::optional<std::string> location;  // none: no such file
    std::string message;                  // after the directory's path has been put in for "<dir>"
  };
  const std::string tleErr = std::string(kTLEReadError) + " ";
  const std::string locErr = std::string(kLocationReadError) + " ";
  std::string tleLong = kName + "\n" + longLine + "\n" + kLine1 + "\n";
  std::string locLong = longLine + "\n2\n";
  std::string locBom = bom + good;
  const Case cases[] = {
      {"no tle.txt", std::nullopt, good, tleErr + "open <dir>/tle.txt: No such file or directory"},
      {"element lines only", (kLine1 + "\n" + kLine2 + "\n"), good, tleErr + std::string(kInsufficientTLE)},
      {"empty tle.txt", "", good, tleErr + std::string(kInsufficientTLE)},
      {"tle.txt line over 64 KiB", tleLong, good,
       tleErr + "read <dir>/tle.txt: " + std::string(kLineTooLong)},
      {"no location.txt", kTLE, std::nullopt, locErr + "open <dir>/location.txt: No such file or directory"},
      {"one location line", kTLE, "45.5\n", locErr + std::string(kInsufficientLocation)},
      {"empty location.txt", kTLE, "", locErr + std::string(kInsufficientLocation)},
      {"empty first location line", kTLE, "\n2\n", locErr + numberError("")},
      {"bad latitude", kTLE, "north\n2\n", locErr + numberError("north")},
      {"bad longitude", kTLE, "45\n2 E\n", locErr + numberError("2 E")},
      {"both bad: the first is named", kTLE, "x\ny\n", locErr + numberError("x")},
      {"byte-order mark in location.txt", kTLE, locBom, locErr + numberError(bom + "-33.8688")},
      {"location.txt line over 64 KiB", kTLE, locLong,
       locErr + "read <dir>/location.txt: " + std::string(kLineTooLong)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool earlierOutput : {false, true}) {
      ScratchDir dir;
      if (c.tle) dir.write("tle.txt", *c.tle);
      if (c.location) dir.write("location.txt", *c.location);
      if (earlierOutput) dir.write(std::string(kOutputFile), "earlier output\n");
      std::string message = c.message;
      if (std::size_t at = message.find("<dir>"); at != std::string::npos)
        message.replace(at, 5, dir.path().string());

      RunResult r = runIn(dir);
      EXPECT_EQ(r.status, kExitFailure);
      EXPECT_EQ(r.console, message + "\n");
      if (earlierOutput) {
        EXPECT_EQ(dir.read(std::string(kOutputFile)), "earlier output\n");
      } else {
        EXPECT_FALSE(dir.exists(std::string(kOutputFile)));
      }
    }
  }
}

TEST(Tracker, InputFormsThatReadAlike) {
  // CR LF line ends and a byte-order mark (which only touches the name line) read as LF does.
  const std::string bom = "\xEF\xBB\xBF";
  ScratchDir dir;
  for (const std::string& tle : {kTLE, kName + "\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n", bom + kTLE}) {
    dir.write("tle.txt", tle);
    Result<TLELines> r = readTLE(dir.file("tle.txt"));
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value.line1, kLine1);
    EXPECT_EQ(r.value.line2, kLine2);
  }
}

TEST(Tracker, OutputErrors) {
  const std::string start = std::string(kStartMessage) + "\n";
  {
    SCOPED_TRACE("output name is a directory");
    ScratchDir dir;
    dir.write("tle.txt", kTLE);
    dir.write("location.txt", kLocation);
    std::filesystem::create_directory(dir.path() / kOutputFile);
    RunResult r = runIn(dir);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.console, start + std::string(kOutputCreateError) + " open " +
                             dir.file(std::string(kOutputFile)) + ": Is a directory\n");
  }
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  {
    SCOPED_TRACE("output on a full device");
    ScratchDir dir;
    dir.write("tle.txt", kTLE);
    dir.write("location.txt", kLocation);
    std::filesystem::create_symlink("/dev/full", dir.path() / kOutputFile);
    RunResult r = runIn(dir);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.console, start + std::string(kOutputWriteError) + " write " +
                             dir.file(std::string(kOutputFile)) + ": No space left on device\n");
  }
}

// The built program, run as a user would in a scratch working directory.
struct Program {
  int status;
  std::string out, err;
};
Program runProgram(const ScratchDir& dir) {
  std::string command = "cd '" + dir.path().string() + "' && '" NOWTRACK_BINARY "' >stdout.txt 2>stderr.txt";
  int raw = std::system(command.c_str());
  Program p{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("stdout.txt"), dir.read("stderr.txt")};
  std::filesystem::remove(dir.path() / "stdout.txt");
  std::filesystem::remove(dir.path() / "stderr.txt");
  return p;
}

TEST(Program, RunsOnTheExamples) {
  ScratchDir dir;
  const std::filesystem::path examples = std::filesystem::path(SATELLITE_SOURCE_DIR) / "examples";
  std::filesystem::copy_file(examples / "tle.txt", dir.path() / "tle.txt");
  std::filesystem::copy_file(examples / "location.txt", dir.path() / "location.txt");
  const sys_seconds before = floor<seconds>(system_clock::now());
  Program p = runProgram(dir);
  const sys_seconds after = floor<seconds>(system_clock::now());
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, std::string(kStartMessage) + "\n" + std::string(kDoneMessage) + "\n");
  EXPECT_EQ(p.err, "");
  std::vector<std::string> lines = splitLines(dir.read(std::string(kOutputFile)));
  ASSERT_EQ(lines.size(), 172801u);
  // The first line is stamped with the clock time of the run.
  bool stampedNow = false;
  for (sys_seconds t = before; t <= after; t += 1s) stampedNow |= lines[0].substr(0, 19) == stampOf(t);
  EXPECT_TRUE(stampedNow) << lines[0];
  EXPECT_EQ(std::filesystem::status(dir.path() / kOutputFile).type(), std::filesystem::file_type::regular);
}

TEST(Program, ErrorsNameTheWorkingDirectoryFiles) {
  ScratchDir dir;
  Program p = runProgram(dir);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.out, "Error reading TLE file: open tle.txt: No such file or directory\n");
  EXPECT_FALSE(dir.exists(std::string(kOutputFile)));
}

TEST(Program, MalformedElementFieldIsAFatalStop) {
  // The inclination field (line 2, columns 9-16) with a letter in it.
  std::string line2 = kLine2;
  line2[10] = 'X';
  ScratchDir dir;
  dir.write("tle.txt", kName + "\n" + kLine1 + "\n" + line2 + "\n");
  dir.write("location.txt", kLocation);
  Program p = runProgram(dir);
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.out, "");  // no "Look angles will be generated..." message
  // One line: the local date and time, then the number reader's error quoting the field's text.
  EXPECT_TRUE(matches(std::string_view(p.err).substr(0, 20), "dddd/dd/dd dd:dd:dd ")) << p.err;
  EXPECT_NE(p.err.find("3X.2682"), std::string::npos) << p.err;
  EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
  EXPECT_FALSE(dir.exists(std::string(kOutputFile)));
}

}  // namespace
