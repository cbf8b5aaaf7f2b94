// lookpasses on real tracker output: nowtrack run in a scratch folder on the bundled example element
// set and observer (examples/), then the passes found in its 48 hours of look angles. The checks
// are those of orbital plausibility, from the element set's own mean motion: a low orbit passes
// over an observer several times a day, at most once per revolution, each time for minutes only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/skyplot.hpp"
#include "lookpasses/lookpasses.hpp"

namespace {

using namespace lookpasses;

const std::string kExamples = SATELLITE_SOURCE_DIR "/examples/";
constexpr std::size_t kTrackLines = 172801;  // 48 hours of seconds, both ends included
constexpr Seconds kTrackSpan = 172800;
// The longest horizon-to-horizon pass of a low orbit, with margin: an orbit 1000 km up gives about
// 15 minutes overhead, lower orbits less.
constexpr Seconds kLongestLowPass = 16 * 60;

// Mean motion (revolutions per day) from columns 53-63 of element line 2 of a "tle.txt".
[[maybe_unused]] double meanMotion(const std::string& tleFile) {
  std::ifstream in(tleFile);
  std::string name, line1, line2;
  std::getline(in, name);
  std::getline(in, line1);
  std::getline(in, line2);
  return line2.size() >= 63 ? std::strtod(line2.substr(52, 11).c_str(), nullptr) : 0.0;
}

TEST(LookpassesOnNowtrack, ExamplePassesArePlausibleForALowOrbit) {
#ifndef NOWTRACK_PROGRAM
  GTEST_SKIP() << "nowtrack is not part of this build";
#else
  if (!std::ifstream(kExamples + "tle.txt") || !std::ifstream(kExamples + "location.txt")) {
    GTEST_SKIP() << "no example element set in " << kExamples;
  }
  const double revsPerDay = meanMotion(kExamples + "tle.txt");
  ASSERT_GT(revsPerDay, 1440.0 / 225.0) << "the example is expected to be a near-Earth orbit";
  const Seconds period = static_cast<Seconds>(86400.0 / revsPerDay);

  const std::string folder = testing::TempDir() + "lookpasses_nowtrack";
  const std::string prepare = "rm -rf '" + folder + "' && mkdir -p '" + folder + "' && cp '" + kExamples +
                              "tle.txt' '" + kExamples + "location.txt' '" + folder + "/'";
  ASSERT_EQ(std::system(prepare.c_str()), 0);
  const std::string track = "cd '" + folder + "' && '" NOWTRACK_PROGRAM "' > nowtrack.log";
  ASSERT_EQ(std::system(track.c_str()), 0);

  const auto file = lookfiles::readLookFile(folder + "/look_angles_go.txt");
  ASSERT_TRUE(file.ok()) << file.error;
  const std::vector<LookSample>& s = file.value.samples;
  ASSERT_EQ(s.size(), kTrackLines);
  EXPECT_EQ(s.back().time - s.front().time, kTrackSpan);
  EXPECT_EQ(lookfiles::countNonFinite(s), 0u);

  const std::vector<Pass> found = findPasses(s, 0.0);
  // Two days: at least two passes a day, at most one per revolution.
  EXPECT_GE(found.size(), 4u);
  EXPECT_LE(static_cast<double>(found.size()), 2 * revsPerDay + 1);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Pass& p = found[i];
    SCOPED_TRACE(testing::Message() << "pass from " << lookfiles::formatTimeStamp(s[p.acquisition].time));
    EXPECT_GT(s[p.culmination].elevation, 0.0);
    EXPECT_LE(s[p.culmination].elevation, 90.0);
    EXPECT_LE(passDuration(s, p), kLongestLowPass);
    if (!p.upAtFirstLine && !p.upAtLastLine) {
      EXPECT_GT(passDuration(s, p), 0);
    }
    if (i > 0) {
      EXPECT_GT(s[p.acquisition].time - s[found[i - 1].acquisition].time, period * 8 / 10);
    }
  }
  const std::string svg =
      passes::renderSkyPlot(skyTracks(s, found), "look_angles_go.txt", 0.0, skyPlotStyle());
  std::size_t tracks = 0;
  for (std::size_t at = svg.find("<polyline "); at != std::string::npos; at = svg.find("<polyline ", at + 1))
    ++tracks;
  EXPECT_EQ(tracks, found.size());
#endif
}

}  // namespace
