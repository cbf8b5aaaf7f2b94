// lookpasses on real tracker output: nowtrack run on the bundled example element set and observer
// (examples/) from a fixed start, then the passes lookpasses finds in its 48 hours of look angles,
// checked against the passes of the model itself, evaluated by the library at the same seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/skyplot.hpp"
#include "fatalstop/fatalstop.hpp"
#include "lookpasses/lookpasses.hpp"
#include "nowtrack/nowtrack.hpp"

namespace {

using namespace lookpasses;

const std::string kExamples = SATELLITE_SOURCE_DIR "/examples/";
constexpr std::size_t kTrackLines = 172801;  // 48 hours of seconds, both ends included
using satellite::kPi;
// The look file prints angles to three decimals, so within half a thousandth of a degree (and the
// two evaluations of the same second differ in rounding only).
constexpr double kPrinted = 0.5e-3 + 1e-9;

std::string firstLine(std::ifstream& in) {
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(LookpassesOnNowtrack, ExamplePassesAreTheModelsPasses) {
  const std::filesystem::path folder = testing::TempDir() + "lookpasses_nowtrack";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* name : {"tle.txt", "location.txt"})
    std::filesystem::copy_file(kExamples + name, folder / name);

  // From noon of the element set's epoch day (2026-12-13, day 347).
  const std::int64_t start = 1797163200;
  const auto clock = [&] { return nowtrack::TimePoint(std::chrono::seconds(start)); };
  std::ostringstream console;
  ASSERT_EQ(nowtrack::run(folder, clock, console), 0) << console.str();

  const auto file = lookfiles::readLookFile((folder / "look_angles_go.txt").string());
  ASSERT_TRUE(file.ok()) << file.error;
  const std::vector<LookSample>& s = file.value.samples;
  ASSERT_EQ(s.size(), kTrackLines);
  ASSERT_EQ(s.front().time, start);
  const std::vector<Pass> found = findPasses(s, 0.0);

  // The model's own elevations at the same seconds, for the same record (the trackers' whole-second
  // epoch, its gravity model) and observer (the trackers' spherical Earth), straight from the library.
  std::ifstream tle(kExamples + "tle.txt");
  firstLine(tle);
  const std::string line1 = firstLine(tle);
  const std::string line2 = firstLine(tle);
  const satellite::Satellite sat = satellite::TLEToSat(line1, line2, std::string(nowtrack::kGravityModel));
  std::ifstream location(kExamples + "location.txt");
  const double latitude = std::stod(firstLine(location));
  const double longitude = std::stod(firstLine(location));
  const satellite::LatLong site{latitude * kPi / 180, longitude * kPi / 180};
  std::vector<double> elevation(kTrackLines);
  std::vector<double> azimuth(kTrackLines);
  for (std::size_t k = 0; k < kTrackLines; ++k) {
    const double jday = 2440587.5 + static_cast<double>(start + static_cast<std::int64_t>(k)) / 86400;
    satellite::Satellite work = sat;
    const satellite::PosVel state = satellite::sgp4(work, (jday - sat.jdsatepoch) * 1440);
    ASSERT_EQ(work.Error, 0);
    const satellite::LookAngles look = satellite::ECIToLookAngles(state.position, site, 0, jday);
    elevation[k] = look.El * 180 / kPi;
    azimuth[k] = look.Az * 180 / kPi;
  }
  // Its passes: the runs of seconds at or above the horizon as the file prints them (three decimals:
  // less than half a thousandth below it reads as 0.000 there).
  struct Run {
    std::size_t first, last, highest;
  };
  std::vector<Run> runs;
  for (std::size_t k = 0; k < kTrackLines; ++k) {
    if (elevation[k] < -0.5e-3) continue;
    if (runs.empty() || runs.back().last + 1 != k) runs.push_back({k, k, k});
    Run& r = runs.back();
    r.last = k;
    if (elevation[k] > elevation[r.highest]) r.highest = k;
  }
  ASSERT_GE(runs.size(), 4u);  // a low orbit over a mid-latitude observer, two days

  ASSERT_EQ(found.size(), runs.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Pass& p = found[i];
    const Run& r = runs[i];
    SCOPED_TRACE(testing::Message() << "pass from " << lookfiles::formatTimeStamp(s[p.acquisition].time));
    EXPECT_EQ(p.acquisition, r.first);
    EXPECT_EQ(p.loss, r.last);
    EXPECT_EQ(p.upAtFirstLine, r.first == 0);
    EXPECT_EQ(p.upAtLastLine, r.last == kTrackLines - 1);
    // The culmination: a highest second to the file's printed precision.
    EXPECT_NEAR(elevation[p.culmination], elevation[r.highest], 2 * kPrinted);
    for (std::size_t k : {p.acquisition, p.culmination, p.loss}) {
      EXPECT_EQ(s[k].time, start + static_cast<std::int64_t>(k));
      EXPECT_NEAR(s[k].elevation, elevation[k], kPrinted);
      EXPECT_NEAR(s[k].azimuth, azimuth[k], kPrinted);
    }
  }
  // One track in the sky plot for each pass.
  const std::string svg =
      passes::renderSkyPlot(skyTracks(s, found), "look_angles_go.txt", 0.0, skyPlotStyle());
  std::size_t tracks = 0;
  for (std::size_t at = svg.find("<polyline "); at != std::string::npos; at = svg.find("<polyline ", at + 1))
    ++tracks;
  EXPECT_EQ(tracks, found.size());
}

}  // namespace
