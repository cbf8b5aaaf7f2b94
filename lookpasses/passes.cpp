/*
 * Turns a list of look angles into passes and prints them as a table, with a sky plot on request.
 * runLookpasses drives the rest: it parses the arguments, reads the file, drops the non-finite
 * samples, finds the passes, then writes the table and last the picture. A Pass holds indices into
 * the sample list, so the list given to findPasses has to be the one handed to passDuration,
 * formatPassTable and renderSkyPlot. Errors travel as text and end as exit status 2.
 */
#include "lookpasses/passes.hpp"

#include <cstdio>
#include <ostream>

#include "lookdiff/commandline.hpp"
#include "lookpasses/skyplot.hpp"

namespace lookpasses {

namespace {

constexpr std::string_view kProgram = "lookpasses";
constexpr std::string_view kUsage = "usage: lookpasses FILE [--min-elevation DEG] [--svg OUT]";
constexpr std::string_view kHelp =
    "Lists the passes in a look-angle file (\"YYYY-MM-DD HH:MM:SS<TAB>azimuth<TAB>elevation\", degrees):\n"
    "acquisition, culmination and loss with time and azimuth, highest elevation and duration.\n"
    "  --min-elevation DEG  a pass is a run of lines at or above DEG (default 0)\n"
    "  --svg OUT            also write a polar sky plot of the passes to the SVG file OUT\n"
    "Exit status: 0 done, 2 usage, input or output error.\n";
constexpr std::string_view kOptionMinElevation = "--min-elevation";
constexpr std::string_view kOptionSvg = "--svg";
constexpr std::string_view kWrongFileCount = "expected one look-angle file";
constexpr std::string_view kElevationOutOfRange = "the minimum elevation must lie from -90 to 90 degrees";
constexpr std::string_view kEmptySvgName = "--svg: empty file name";
constexpr std::string_view kCannotWriteOutput = "cannot write standard output";
constexpr std::string_view kUpAtFirstLine = "under way at first line";
constexpr std::string_view kUpAtLastLine = "under way at last line";
constexpr std::string_view kUpAtBothEnds = "under way at first and last line";

// Row layout of the pass table; the header uses the same widths.
constexpr const char* kRowFormat = "%3s  %-19s  %7s  %-19s  %7s  %7s  %-19s  %7s  %9s  %s";

// The fixed columns and their gaps take 115 characters and the longest note 32, so a row whose
// values keep to their widths fills 147 of the 255 the buffer can hold; snprintf would cut a
// longer one short. Trailing blanks are removed because an empty note leaves the column gap before
// it.
std::string formatRow(const std::string& number, const std::string& aos, const std::string& aosAz,
                      const std::string& tca, const std::string& tcaAz, const std::string& maxEl,
                      const std::string& los, const std::string& losAz, const std::string& duration,
                      std::string_view note) {
  char text[256];
  std::snprintf(text, sizeof text, kRowFormat, number.c_str(), aos.c_str(), aosAz.c_str(), tca.c_str(),
                tcaAz.c_str(), maxEl.c_str(), los.c_str(), losAz.c_str(), duration.c_str(),
                std::string(note).c_str());
  std::string row = text;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row + "\n";
}

std::string angle(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", degrees);
  return text;
}

}  // namespace

// The two flags have to be tested together first, or a pass that spans the whole file would be
// reported as cut at its start only. An empty note means the pass begins and ends inside the file;
// renderSkyPlot relies on that to pick the picture width.
std::string_view passNote(const Pass& pass) {
  if (pass.upAtFirstLine && pass.upAtLastLine) return kUpAtBothEnds;
  if (pass.upAtFirstLine) return kUpAtFirstLine;
  if (pass.upAtLastLine) return kUpAtLastLine;
  return {};
}

// 3725 seconds give 1:02:05: one full hour, 125 seconds left over, which hold 2 minutes and 5
// seconds. Hours are neither padded nor wrapped at a day, so 90000 seconds read 25:00:00.
std::string formatDuration(Seconds seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
  return text;
}

// One sweep, with `up` telling whether the previous sample belonged to a pass. At a threshold of
// 10, elevations 5, 12, 30, 30, 8 give one pass with acquisition 1, culmination 2 and loss 3. Only
// the order of the samples counts; their times are not looked at.
std::vector<Pass> findPasses(const std::vector<LookSample>& samples, double minElevation) {
  std::vector<Pass> passes;
  bool up = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].elevation >= minElevation) {
      if (!up) {
        // All three indices start at this sample, so a pass of a single line is complete at once,
        // with a duration of zero. Being up at index 0 means the rise itself is not in the data.
        passes.push_back(Pass{i, i, i, i == 0, false});
        up = true;
      }
      Pass& pass = passes.back();
      pass.loss = i;
      // Strictly greater keeps the first of several equal highest elevations.
      if (samples[i].elevation > samples[pass.culmination].elevation) pass.culmination = i;
    } else {
      up = false;
    }
  }
  // `up` still set here means the last sample was in a pass, so `passes` cannot be empty and
  // back() is valid.
  if (up) passes.back().upAtLastLine = true;
  return passes;
}

Seconds passDuration(const std::vector<LookSample>& samples, const Pass& pass) {
  return samples[pass.loss].time - samples[pass.acquisition].time;
}

std::string formatPassTable(const std::vector<LookSample>& samples, const std::vector<Pass>& passes) {
  std::string table = formatRow("#", "Acquisition (UTC)", "Az", "Culmination (UTC)", "Az", "Max El",
                                "Loss (UTC)", "Az", "Duration", "Note");
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const Pass& p = passes[i];
    const LookSample& aos = samples[p.acquisition];
    const LookSample& tca = samples[p.culmination];
    const LookSample& los = samples[p.loss];
    const std::string_view note = passNote(p);
    table += formatRow(std::to_string(i + 1), lookfiles::formatTimeStamp(aos.time), angle(aos.azimuth),
                       lookfiles::formatTimeStamp(tca.time), angle(tca.azimuth), angle(tca.elevation),
                       lookfiles::formatTimeStamp(los.time), angle(los.azimuth),
                       formatDuration(passDuration(samples, p)), note);
  }
  table += "Passes: " + std::to_string(passes.size()) + "\n";
  return table;
}

lookfiles::Result<Arguments> parseArguments(const std::vector<std::string>& args) {
  lookfiles::Result<Arguments> result;
  const auto line =
      lookfiles::splitCommandLine(args, {std::string(kOptionMinElevation), std::string(kOptionSvg)});
  if (!line.ok()) {
    result.error = line.error;
    return result;
  }
  Arguments& a = result.value;
  a.help = line.value.help;
  // Help wins over a missing file name or a bad option value, as none of the checks below are
  // reached.
  if (a.help) return result;
  if (line.value.positional.size() != 1) {
    result.error = std::string(kWrongFileCount);
    return result;
  }
  a.file = line.value.positional[0];
  if (const auto svg = line.value.values.find(std::string(kOptionSvg)); svg != line.value.values.end()) {
    if (svg->second.empty()) {
      result.error = std::string(kEmptySvgName);
      return result;
    }
    a.svgFile = svg->second;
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
  const Arguments& a = arguments.value;
  if (a.help) {
    out << kUsage << "\n" << kHelp << std::flush;
    return out ? 0 : 2;
  }
  const auto file = lookfiles::readLookFile(a.file);
  if (!file.ok()) {
    err << kProgram << ": " << file.error << "\n";
    return 2;
  }
  // A NaN elevation compares false with the threshold and would cut a pass in two, so such samples
  // are taken out before the search.
  const std::vector<LookSample> samples = lookfiles::finiteSamples(file.value.samples);
  const std::vector<Pass> passes = findPasses(samples, a.minElevation);

  out << "Passes at or above " << angle(a.minElevation) << " deg in " << a.file << ": "
      << file.value.samples.size() << " lines, " << file.value.samples.size() - samples.size()
      << " left out for a non-finite angle; angles in degrees\n"
      << formatPassTable(samples, passes) << std::flush;
  // The flush above makes a failed write show in the stream state here, before the picture is
  // begun. A picture that fails later leaves the table already printed.
  if (!out) {
    err << kProgram << ": " << kCannotWriteOutput << "\n";
    return 2;
  }
  if (!a.svgFile.empty()) {
    const std::string error =
        writeFileReplacing(a.svgFile, renderSkyPlot(samples, passes, a.file, a.minElevation));
    if (!error.empty()) {
      err << kProgram << ": " << error << "\n";
      return 2;
    }
  }
  return 0;
}

}  // namespace lookpasses
