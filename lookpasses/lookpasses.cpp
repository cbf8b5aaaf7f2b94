/*
 * Finds the passes in a look-angle file, prints them as a table and, on request, draws them as an
 * SVG sky plot. runLookpasses parses the arguments, resolves the time zone, reads the file, drops
 * lines with non-finite angles and calls findPasses; the table and the plot are both built from
 * its result. A Pass holds indices into the sample vector, not the samples, so the functions that
 * take a Pass need the very vector findPasses was given, here the filtered one. One TimeStamps
 * value formats the times of both outputs.
 */
#include "lookpasses/lookpasses.hpp"

#include <cstdio>
#include <ostream>

#include "common/commandline.hpp"
#include "common/replacing_file.hpp"
#include "common/version.hpp"

namespace lookpasses {

namespace {

constexpr std::string_view kProgram = "lookpasses";
constexpr std::string_view kUsage =
    "usage: lookpasses FILE [--min-elevation DEG] [--svg OUT] [--time-zone ZONE]\n"
    "       lookpasses --help | --version";
constexpr std::string_view kHelp =
    "Lists the passes in a look-angle file (\"YYYY-MM-DD HH:MM:SS<TAB>azimuth<TAB>elevation\", degrees):\n"
    "acquisition, culmination and loss with time and azimuth, highest elevation and duration.\n"
    "  --min-elevation DEG  a pass is a run of lines at or above DEG (default 0)\n"
    "  --svg OUT            also write a polar sky plot of the passes to the SVG file OUT\n"
    "  --time-zone ZONE     write times as civil time of ZONE (e.g. Europe/Paris) with its offset;\n"
    "                       default UTC, without an offset\n"
    "  --help, -h           print this help and exit\n"
    "  --version            print the program and its version and exit\n"
    "Exit status: 0 done, 2 usage, input or output error.\n";
constexpr std::string_view kOptionMinElevation = "--min-elevation";
constexpr std::string_view kOptionSvg = "--svg";
constexpr std::string_view kOptionTimeZone = "--time-zone";
constexpr std::string_view kWrongFileCount = "expected one look-angle file";
constexpr std::string_view kElevationOutOfRange = "the minimum elevation must lie from -90 to 90 degrees";
constexpr std::string_view kEmptySvgName = "--svg: empty file name";
constexpr std::string_view kCannotWriteOutput = "cannot write standard output";
constexpr std::string_view kUpAtFirstLine = "under way at first line";
constexpr std::string_view kUpAtLastLine = "under way at last line";
// A longer note than this one needs a wider kLegendNoteWidth too.
constexpr std::string_view kUpAtBothEnds = "under way at first and last line";

// The pass table's first and last columns, around the standard pass columns.
const passes::TableColumn kNumberColumn{"#", true, 3};
const passes::TableColumn kNoteColumn{"Note", false, 0};
// The legend's columns: start time, highest elevation, duration, note.
constexpr double kLegendStartWidth = 150;
constexpr double kLegendOffsetWidth = 40;  // "+01:00"
constexpr double kLegendMaxElWidth = 37;
constexpr double kLegendDurationWidth = 52;
constexpr double kLegendNoteWidth = 212;  // "under way at first and last line"
constexpr std::string_view kNoteColour = "#777";

}  // namespace

// The test for both ends comes first, since either single test would also match such a pass and
// hide half of the note. A pass that rises and sets within the file gets an empty text.
std::string_view passNote(const Pass& pass) {
  if (pass.upAtFirstLine && pass.upAtLastLine) return kUpAtBothEnds;
  if (pass.upAtFirstLine) return kUpAtFirstLine;
  if (pass.upAtLastLine) return kUpAtLastLine;
  return {};
}

// One scan, with `up` telling whether the previous line belonged to a pass. Elevations -1, 2, 5,
// 3, -2 with a minimum of 0 give one pass: acquisition 1, culmination 2, loss 3. Only a line below
// the minimum ends a pass; a gap in time does not, so two high lines hours apart with nothing
// between them are joined. Samples must be free of NaN, which fails the >= test and would split a
// pass.
std::vector<Pass> findPasses(const std::vector<LookSample>& samples, double minElevation) {
  std::vector<Pass> found;
  bool up = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].elevation >= minElevation) {
      if (!up) {
        // Acquisition, culmination and loss all start at this line, so a pass of a single line is
        // already complete.
        found.push_back(Pass{i, i, i, i == 0, false});
        up = true;
      }
      Pass& pass = found.back();
      // Moving the loss along with each line leaves it at the last line of the run, so nothing
      // remains to be done when the elevation drops. The strict > below keeps the first of equally
      // high lines as culmination.
      pass.loss = i;
      if (samples[i].elevation > samples[pass.culmination].elevation) pass.culmination = i;
    } else {
      up = false;
    }
  }
  // `up` is still true only if the last sample belongs to a pass, so `found` cannot be empty here.
  if (up) found.back().upAtLastLine = true;
  return found;
}

// Measured between the first and last lines of the pass, not between interpolated crossings of the
// minimum, so a pass of one line lasts 0 seconds.
Seconds passDuration(const std::vector<LookSample>& samples, const Pass& pass) {
  return samples[pass.loss].time - samples[pass.acquisition].time;
}

passes::PassEvents passEvents(const std::vector<LookSample>& samples, const Pass& pass) {
  const auto point = [&](std::size_t i) {
    return passes::PassPoint{samples[i].time, samples[i].azimuth, samples[i].elevation};
  };
  return {point(pass.acquisition), point(pass.culmination), point(pass.loss)};
}

// Each row must have as many cells as there are columns: the number, the cells from passCells,
// then the note. passColumns and passCells therefore get the same `stamps`. A column added on one
// side needs its cell on the other. With no passes there are no rows, and the last line reads
// "Passes: 0".
std::string formatPassTable(const std::vector<LookSample>& samples, const std::vector<Pass>& found,
                            const common::TimeStamps& stamps) {
  std::vector<passes::TableColumn> columns{kNumberColumn};
  for (const auto& column : passes::passColumns(stamps)) columns.push_back(column);
  columns.push_back(kNoteColumn);
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < found.size(); ++i) {
    std::vector<std::string> row{std::to_string(i + 1)};
    for (auto& cell : passes::passCells(passEvents(samples, found[i]), stamps)) row.push_back(std::move(cell));
    row.emplace_back(passNote(found[i]));
    rows.push_back(std::move(row));
  }
  return passes::formatTable(columns, rows) + "Passes: " + std::to_string(found.size()) + "\n";
}

std::vector<passes::SkyTrack> skyTracks(const std::vector<LookSample>& samples, const std::vector<Pass>& found,
                                        const common::TimeStamps& stamps) {
  std::vector<passes::SkyTrack> tracks;
  for (const Pass& pass : found) {
    passes::SkyTrack track;
    // The loss index is part of the pass, hence <= rather than <.
    for (std::size_t i = pass.acquisition; i <= pass.loss; ++i) {
      track.points.push_back({samples[i].time, samples[i].azimuth, samples[i].elevation});
    }
    const std::string start = stamps.format(samples[pass.acquisition].time);
    char maxEl[32];
    std::snprintf(maxEl, sizeof maxEl, "%.1f", samples[pass.culmination].elevation);
    // In "2024-01-05 12:34:56" the date and the space take 11 characters, so the time is the 8
    // from index 11; an offset after it is left out. A stamp format shorter than 11 characters
    // would make substr throw.
    track.label = start.substr(11, 8);  // the time of day
    // The tabs separate the four legend columns set up in skyPlotStyle: start, highest elevation,
    // length, note. The last tab is written even when the note is empty, so the number of fields
    // stays the same.
    track.legend = start + "\t" + maxEl + "\u00B0\t" + passes::formatDuration(passDuration(samples, pass)) +
                   "\t" + std::string(passNote(pass));
    tracks.push_back(std::move(track));
  }
  return tracks;
}

passes::SkyPlotStyle skyPlotStyle(const common::TimeStamps& stamps) {
  passes::SkyPlotStyle style;
  const std::string zone = "(" + stamps.zoneName() + ")";
  style.stamps = stamps;
  style.labelMeaning = "its start time " + zone;
  // A stamp with its offset is six characters wider.
  const double startWidth = stamps.zoned() ? kLegendStartWidth + kLegendOffsetWidth : kLegendStartWidth;
  // Same order as the tab-separated legend text in skyTracks; change both together. The start
  // column is 150 wide for UTC and 190 with an offset.
  style.legendColumns = {{"Start " + zone, false, startWidth, ""},
                         {"Max el", true, kLegendMaxElWidth, ""},
                         {"Length", true, kLegendDurationWidth, ""},
                         {"", false, kLegendNoteWidth, std::string(kNoteColour)}};
  return style;
}

satellite::Result<Arguments> parseArguments(const std::vector<std::string>& args) {
  satellite::Result<Arguments> result;
  const auto line =
      commandline::splitCommandLine(args, {std::string(kOptionMinElevation), std::string(kOptionSvg),
                                           std::string(kOptionTimeZone)});
  if (!line.ok()) {
    result.error = line.error;
    return result;
  }
  Arguments& a = result.value;
  a.help = line.value.help;
  a.version = line.value.version;
  // Returns before the file count test, so that --help and --version need no file.
  if (a.help || a.version) return result;
  if (line.value.positional.size() != 1) {
    result.error = std::string(kWrongFileCount);
    return result;
  }
  a.file = line.value.positional[0];
  // An empty name is refused because runLookpasses takes an empty svgFile to mean that no plot was
  // asked for; letting it through would silently skip the plot.
  if (const auto svg = line.value.values.find(std::string(kOptionSvg)); svg != line.value.values.end()) {
    if (svg->second.empty()) {
      result.error = std::string(kEmptySvgName);
      return result;
    }
    a.svgFile = svg->second;
  }
  // Only the name is kept here. runLookpasses looks it up, so that an unknown zone is reported
  // without the usage text.
  if (const auto zone = line.value.values.find(std::string(kOptionTimeZone)); zone != line.value.values.end()) {
    a.timeZone = zone->second;
  }
  if (const auto el = line.value.values.find(std::string(kOptionMinElevation));
      el != line.value.values.end()) {
    const auto value = lookfiles::parseDegreesArgument(el->second);
    if (!value.ok()) {
      result.error = el->first + ": " + value.error;
      return result;
    }
    if (value.value < -90.0 || value.value > 90.0) {
      result.error = std::string(kElevationOutOfRange);
      return result;
    }
    a.minElevation = value.value;
  }
  return result;
}

int runLookpasses(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto arguments = parseArguments(args);
  if (!arguments.ok()) {
    err << kProgram << ": " << arguments.error << "\n" << kUsage << "\n";
    return 2;
  }
  // A copy, because `stamps` is filled in below once the zone is known.
  Arguments a = arguments.value;
  if (a.help || a.version) return commandline::answerHelpOrVersion(a.help, kProgram, kUsage, kHelp, out, err);
  if (a.timeZone) {
    // A zone the database does not know is a data error: one line, no usage.
    const auto zone = common::TimeZone::find(*a.timeZone);
    if (!zone.ok()) {
      err << kProgram << ": " << kOptionTimeZone << ": " << zone.error << "\n";
      return 2;
    }
    a.stamps = common::TimeStamps(zone.value);
  }
  const auto file = lookfiles::readLookFile(a.file);
  if (!file.ok()) {
    err << kProgram << ": " << file.error << "\n";
    return 2;
  }
  // The filtered samples are the ones passed on from here; the unfiltered list serves only for the
  // counts in the heading. With 100 lines read and 97 finite, the heading says 100 lines, 3 left
  // out.
  const std::vector<LookSample> samples = lookfiles::finiteSamples(file.value.samples);
  const std::vector<Pass> found = findPasses(samples, a.minElevation);

  out << "Passes at or above " << passes::formatAngle(a.minElevation) << " deg in " << a.file << ": "
      << file.value.samples.size() << " lines, " << file.value.samples.size() - samples.size()
      << " left out for a non-finite angle; angles in degrees\n"
      << formatPassTable(samples, found, a.stamps) << std::flush;
  // Tested after the flush above, so that a failed write shows up here and no plot is written.
  if (!out) {
    err << kProgram << ": " << kCannotWriteOutput << "\n";
    return 2;
  }
  // The table is already out by now, so a plot that cannot be written still leaves the full
  // listing, with status 2.
  if (!a.svgFile.empty()) {
    const std::string error = common::writeFileReplacing(
        a.svgFile, passes::renderSkyPlot(skyTracks(samples, found, a.stamps), a.file, a.minElevation,
                                         skyPlotStyle(a.stamps)));
    if (!error.empty()) {
      err << kProgram << ": " << error << "\n";
      return 2;
    }
  }
  return 0;
}

}  // namespace lookpasses
