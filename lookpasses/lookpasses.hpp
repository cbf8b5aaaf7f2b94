// lookpasses: the passes of a satellite over an observer, found in a look-angle file.
//
//   lookpasses FILE [--min-elevation DEG] [--svg OUT] [--time-zone ZONE]
//   lookpasses --help | --version
//
// A pass is a run of consecutive lines whose elevation is at or above the minimum elevation
// (degrees, default 0): acquisition is its first line, culmination its highest (the first of equal
// highest lines), loss its last. A pass that is already up at the first line of the file, or still
// up at its last, is marked: its true acquisition or loss lies outside the file. Lines with a
// non-finite angle are left out, as if the file did not hold them, and counted. The file's times are
// UTC; with --time-zone the table and the plot write them as that zone's civil time with its offset.
//
// Exit status: 0 done, 2 usage, input or output error.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lookfile.hpp"
#include "common/passes.hpp"
#include "common/skyplot.hpp"

namespace lookpasses {

using lookfiles::LookSample;
using search::Seconds;

// One pass, as positions in the list of samples it was found in.
struct Pass {
  std::size_t acquisition = 0;
  std::size_t culmination = 0;
  std::size_t loss = 0;
  bool upAtFirstLine = false;  // under way at the first line: acquisition is not the true one
  bool upAtLastLine = false;   // still under way at the last line: loss is not the true one
};

// Every pass in `samples` (finite angles, time order) at or above `minElevation` degrees.
std::vector<Pass> findPasses(const std::vector<LookSample>& samples, double minElevation);

// Seconds from acquisition to loss.
Seconds passDuration(const std::vector<LookSample>& samples, const Pass& pass);

// "under way at first line", "under way at last line", "under way at first and last line", or
// nothing for a pass seen whole.
std::string_view passNote(const Pass& pass);

// The pass's acquisition, culmination and loss lines as the shared pass record.
passes::PassEvents passEvents(const std::vector<LookSample>& samples, const Pass& pass);

// The tracks of the sky plot: every line of each pass, labelled with its start time of day; the
// legend gives start time, highest elevation, duration and note.
std::vector<passes::SkyTrack> skyTracks(const std::vector<LookSample>& samples, const std::vector<Pass>& found,
                                        const common::TimeStamps& stamps = {});

// The legend's columns for skyTracks().
passes::SkyPlotStyle skyPlotStyle(const common::TimeStamps& stamps = {});

// The table printed on standard output: a header, one aligned row per pass (its number, the
// standard pass columns, the note), then the count.
std::string formatPassTable(const std::vector<LookSample>& samples, const std::vector<Pass>& found,
                            const common::TimeStamps& stamps = {});

struct Arguments {
  std::string file;
  double minElevation = 0;
  std::string svgFile;  // empty: no sky plot
  std::optional<std::string> timeZone;  // --time-zone ZONE, as given
  common::TimeStamps stamps;             // the times' zone, found by runLookpasses; none: UTC
  bool help = false;
  bool version = false;
};

// The command-line arguments after the program name.
satellite::Result<Arguments> parseArguments(const std::vector<std::string>& args);

// The whole program: results on `out`, errors on `err`; returns the exit status.
int runLookpasses(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lookpasses
