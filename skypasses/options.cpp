/*
 * Turns the argument list into an Options value, or into the text of the first error met. The list
 * is first split into values and flags by option name; parseOptions then reads them group by group
 * into one local Options and returns at the first failure. The order of the groups matters, since
 * later checks look at fields that earlier ones filled. A start time given with a time zone is
 * only stored as text here, and resolveTimeZone has to run afterwards to settle it.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/commandline.hpp"
#include "common/lookfile.hpp"
#include "common/magnitudes.hpp"
#include "common/site.hpp"
#include "common/skips.hpp"
#include "common/sky_options.hpp"
#include "common/text.hpp"
#include "common/transmitter_file.hpp"
#include "skypasses/program.hpp"
#include "skypasses/skypasses.hpp"

namespace skypasses {

namespace {

using common::kOptLocation;
using common::kOptStart;
constexpr std::string_view kOptHours = "--hours";
constexpr std::string_view kOptMinElevation = "--min-elevation";
using common::kOptName;
using common::kOptSatellite;
constexpr std::string_view kOptTwilight = "--twilight";
using common::kOptFormat;
constexpr std::string_view kOptSvg = "--svg";
constexpr std::string_view kOptThreads = "--threads";
constexpr std::string_view kOptShard = "--shard";
constexpr std::string_view kOptVisible = "--visible";
constexpr std::string_view kOptExhaustive = "--exhaustive";
constexpr std::string_view kOptStats = "--stats";
constexpr std::string_view kOptInputFormat = "--input-format";
using common::kOptMaxAge;
constexpr std::string_view kOptStations = "--stations";
constexpr std::string_view kOptMode = "--mode";
constexpr std::string_view kOptTimeZone = "--time-zone";

using search::kMaxHours;
using search::kMaxThreads;
// The --shard error message spells this limit out as a literal, so the two change together.
constexpr std::int64_t kMaxShards = 1000000;

using satellite::failure;

// Rewords a failed parse so that it names the option and quotes the text, passed through
// cleanName. The range is left to the caller: --threads and --shard each test their own bounds.
Result<std::int64_t> integer(std::string_view option, std::string_view text) {
  const satellite::Result<std::int64_t> v = satellite::tryParseInt(text);
  if (!v.ok())
    return failure<std::int64_t>(std::string(option) + ": not a whole number: \"" +
                                 catalogue::cleanName(text) + "\"");
  return {v.value, {}};
}

}  // namespace

// Errors come in the order of the checks below, not of the command line: "--threads 0 --hours 0"
// complains about --hours. An option that is not given leaves its field at the default in Options.
Result<Options> parseOptions(const std::vector<std::string>& args) {
  // The lists hold, in order, the options that take a value, the plain flags and the repeatable
  // --magnitudes. A new option needs its name here as well as the code below that reads it.
  const auto line = commandline::splitCommandLine(
      args,
      {std::string(kOptLocation), std::string(kOptStart), std::string(kOptHours),
       std::string(kOptMinElevation), std::string(kOptSatellite), std::string(kOptName),
       std::string(kOptTwilight), std::string(kOptFormat), std::string(kOptSvg), std::string(kOptThreads),
       std::string(kOptShard), std::string(kOptInputFormat), std::string(kOptMaxMagnitude),
       std::string(kOptMaxAge), std::string(kOptStations), std::string(kOptTimeZone),
       std::string(common::kOptTransmitters), std::string(kOptMode), std::string(common::kOptHorizon),
       std::string(common::kOptPressure), std::string(common::kOptTemperature)},
      {std::string(kOptVisible), std::string(kOptExhaustive), std::string(kOptStats),
       std::string(common::kOptNoMagnitudes), std::string(common::kOptAllSkips),
       std::string(common::kOptAllTransmitters), std::string(common::kOptRefraction)},
      {std::string(common::kOptMagnitudes)});
  if (!line.ok()) return failure<Options>(line.error);
  Options o;
  if (const std::string e = common::takeCatalogueArgument(line.value, o); !e.empty())
    return failure<Options>(e);
  // Help and version win over the checks that follow: "--help --hours abc" succeeds, with the
  // remaining fields unread.
  if (o.help || o.version) return {o, {}};
  o.visibleOnly = line.value.flags.count(std::string(kOptVisible)) > 0;
  o.exhaustive = line.value.flags.count(std::string(kOptExhaustive)) > 0;
  o.stats = line.value.flags.count(std::string(kOptStats)) > 0;
  o.allSkips = line.value.flags.count(std::string(common::kOptAllSkips)) > 0;
  if (const std::string e = common::takeMagnitudeOptions(line.value, o); !e.empty())
    return failure<Options>(e);
  const auto& values = line.value.values;
  // Null means the option was not given. The pointer refers into line, which lives until
  // parseOptions returns.
  auto find = [&](std::string_view name) -> const std::string* {
    const auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
  };
  if (const std::string e = common::takeLocationOption(line.value, o); !e.empty()) return failure<Options>(e);
  if (const std::string* v = find(kOptTimeZone)) o.timeZone = *v;
  // The zone must already be in o.timeZone at this point. With a zone the text cannot be turned
  // into UTC seconds yet, so only startText is set and o.start waits for resolveTimeZone; without
  // one it is parsed as UTC at once. "now" matches neither branch and leaves startNow alone.
  if (const std::string* v = find(kOptStart); v && *v != "now" && !o.timeZone.empty()) {
    o.startNow = false;
    o.startText = *v;  // read in the zone once it is found
  } else if (v && *v != "now") {
    const auto t = catalogue::parseTimeStamp(*v);
    if (!t.ok())
      return failure<Options>("--start: " + t.error + " (expected \"YYYY-MM-DD HH:MM:SS\" or now)");
    o.startNow = false;
    o.start = t.value;
  }
  // One row for each plain number with a closed range; the hours go through it too, despite the
  // name. The target points into o, so a checked value lands directly in its field.
  struct Degrees {
    std::string_view option;
    double* target;
    double low, high;
  };
  for (const Degrees& d :
       {Degrees{kOptHours, &o.hours, 0, kMaxHours},
        Degrees{kOptMinElevation, &o.minElevation, search::kMinElevationLimit, search::kMaxElevationLimit},
        Degrees{kOptTwilight, &o.twilight, search::kMinElevationLimit, search::kMaxElevationLimit}}) {
    if (const std::string* v = find(d.option)) {
      const Result<double> n = common::parseDecimal(d.option, *v);
      if (!n.ok()) return failure<Options>(n.error);
      const std::string e = common::rangeError(d.option, n.value, d.low, d.high);
      if (!e.empty()) return failure<Options>(e);
      *d.target = n.value;
    }
  }
  // The table's lower bound is 0, which is no usable span, so this strict test turns 0 away.
  // Written as a negation, it also refuses NaN.
  if (!(o.hours > 0)) return failure<Options>("--hours: the span must be more than 0 hours");
  const Result<common::SkyOptions> sky = common::parseSkyOptions(values, line.value.flags);
  if (!sky.ok()) return failure<Options>(sky.error);
  o.sky = sky.value;
  if (const std::string* v = find(kOptMaxMagnitude)) {
    const Result<double> n = common::parseDecimal(kOptMaxMagnitude, *v);
    if (!n.ok()) return failure<Options>(n.error);
    const std::string e = common::rangeError(kOptMaxMagnitude, n.value, -common::kMagnitudeLimit, common::kMagnitudeLimit);
    if (!e.empty()) return failure<Options>(e);
    // Relies on the magnitude options having been taken into o above.
    if (o.noMagnitudes) return failure<Options>("--max-magnitude needs standard magnitudes (not --no-magnitudes)");
    o.maxMagnitude = n.value;
    // A magnitude limit implies --visible, even when that flag is absent.
    o.visibleOnly = true;
  }
  const Result<double> maxAge = common::parseMaxAgeOption(line.value, o.maxAge);
  if (!maxAge.ok()) return failure<Options>(maxAge.error);
  o.maxAge = maxAge.value;
  const Result<common::SelectionOptions> selection = common::parseSelectionOptions(line.value);
  if (!selection.ok()) return failure<Options>(selection.error);
  o.satellites = selection.value.satellites;
  o.name = selection.value.name;
  const Result<common::Format> format = common::parseFormatOption(line.value, o.format);
  if (!format.ok()) return failure<Options>(format.error);
  o.format = format.value;
  if (const std::string* v = find(kOptInputFormat)) {
    o.inputFormat = catalogue::formatNamed(*v);
    // An unknown name gives an empty result, which must stop here: left in o, it would look the
    // same as no --input-format at all.
    if (!o.inputFormat) return failure<Options>("--input-format: expected tle, csv, json, xml or kvn");
  }
  if (const std::string* v = find(kOptSvg)) {
    // An empty svgFile stands for "no plot", as the --stations check below reads it, so an empty
    // name cannot be let through.
    if (v->empty()) return failure<Options>("--svg: empty file name");
    o.svgFile = *v;
  }
  if (const std::string* v = find(kOptThreads)) {
    const Result<std::int64_t> n = integer(kOptThreads, *v);
    if (!n.ok()) return failure<Options>(n.error);
    // The message repeats kMaxThreads as a literal. The narrowing to int below is sound only after
    // this test.
    if (n.value < 1 || n.value > kMaxThreads) return failure<Options>("--threads: expected 1 to 1024");
    o.threads = static_cast<int>(n.value);
  }
  if (const std::string* v = find(kOptShard)) {
    const std::vector<std::string_view> parts = common::splitAt(*v, '/');
    if (parts.size() != 2) return failure<Options>("--shard: expected K/N");
    const Result<std::int64_t> k = integer(kOptShard, parts[0]);
    const Result<std::int64_t> n = integer(kOptShard, parts[1]);
    if (!k.ok()) return failure<Options>(k.error);
    if (!n.ok()) return failure<Options>(n.error);
    // K counts from 0: "2/5" is accepted as index 2 of 5, while "5/5" and "0/0" are refused.
    if (n.value < 1 || n.value > kMaxShards || k.value < 0 || k.value >= n.value)
      return failure<Options>("--shard: expected 0 <= K < N, N at most 1000000");
    o.shardIndex = k.value;
    o.shardCount = n.value;
  }
  if (const std::string* v = find(kOptStations)) {
    if (v->empty()) return failure<Options>("--stations: empty file name");
    // Works only after the location and --svg have been read, and before hasLocation is set below;
    // past that line a real --location could no longer be told from the stations.
    if (o.hasLocation) return failure<Options>("--stations and --location: give one of them");
    if (!o.svgFile.empty()) return failure<Options>("--stations and --svg: the sky plot is of one observer");
    o.stationsFile = *v;
    o.hasLocation = true;  // the stations stand in for the observer: no location file is read
  }
  const Result<common::TransmitterOptions> transmitters = common::transmitterOptions(line.value);
  if (!transmitters.ok()) return failure<Options>(transmitters.error);
  o.transmittersFile = transmitters.value.file;
  o.allTransmitters = transmitters.value.all;
  if (const std::string* v = find(kOptMode)) {
    // Needs transmittersFile, filled just above; an empty one means --transmitters was not given.
    if (o.transmittersFile.empty()) return failure<Options>("--mode: needs --transmitters FILE");
    if (v->empty()) return failure<Options>("--mode: empty text");
    o.transmitterMode = *v;
  }
  return {o, {}};
}

// Completes what parseOptions left open for a named zone: the stored start text, the stamps and
// the start are handed over together. Without a zone it returns an empty string and changes
// nothing, because the start was then already parsed as UTC or left as now.
std::string resolveTimeZone(Options& o) {
  return o.timeZone.empty() ? std::string() : common::resolveTimeZone(o.timeZone, o.startText, o.stamps, o.start);
}

}  // namespace skypasses
