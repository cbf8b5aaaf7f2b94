/*
 * Turns a command line into checked options, reads the files they name, searches the catalogue's
 * element sets for passes and streams the rows as a table, CSV or JSON. runSkypasses drives it:
 * options, time zone, magnitudes, horizon, stations, transmitters and catalogue are settled first,
 * so bad input ends the run before a row is written. Column widths are worked out from the targets
 * before the search, which lets RowWriter write each batch without knowing the later ones; its
 * begin, write and end have to be called in that order. Problems travel upwards as one-line texts,
 * where an empty text means success, and runSkypasses prints them on `err`.
 */
#include "skypasses/skypasses.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "catalogue/catalogue.hpp"
#include "common/catalogue_input.hpp"
#include "common/commandline.hpp"
#include "common/lookfile.hpp"
#include "common/magnitudes.hpp"
#include "common/pass_record.hpp"
#include "common/passes.hpp"
#include "common/replacing_file.hpp"
#include "common/site.hpp"
#include "common/skips.hpp"
#include "common/sky_options.hpp"
#include "common/skyplot.hpp"
#include "common/text.hpp"
#include "common/transmitter_file.hpp"
#include "magnitude/magnitude.hpp"
#include "search/horizon.hpp"
#include "search/search.hpp"

namespace skypasses {

namespace {

// Begins the program's own messages on `err`; the --stats lines and the propagation failures go
// without it.
constexpr std::string_view kProgram = "skypasses";
// Typed by hand beside kHelp, so an option added to parseOptions has to be added to both texts.
constexpr std::string_view kUsage =
    "usage: skypasses CATALOGUE [--location LAT,LON[,ALT_M]] [--start \"YYYY-MM-DD HH:MM:SS\" | --start "
    "now]\n"
    "                 [--hours H] [--min-elevation DEG] [--satellite NUM[,NUM...]] [--name TEXT]\n"
    "                 [--visible] [--twilight DEG] [--format table|csv|json] [--svg OUT] [--threads N]\n"
    "                 [--shard K/N] [--exhaustive] [--stats] [--input-format tle|csv|json|xml|kvn]\n"
    "                 [--all-skips] [--magnitudes FILE]... [--no-magnitudes] [--max-magnitude M]\n"
    "                 [--max-age DAYS] [--stations FILE] [--time-zone ZONE]\n"
    "                 [--transmitters FILE [--mode TEXT] [--all-transmitters]] [--horizon FILE]\n"
    "                 [--refraction [--pressure HPA] [--temperature C]] [--help] [--version]";
// The limits and defaults are part of the text, not built from constants such as kMaxHours:
// changing a constant or a default in Options leaves this text as it was.
constexpr std::string_view kHelp =
    "Lists every pass of the element sets of CATALOGUE (a file, or - for standard input) over an observer:\n"
    "acquisition, culmination and loss with azimuths, greatest elevation, duration, the Sun's elevation at\n"
    "culmination, the satellite's light there, its seconds outside the Earth's umbra, and whether it can be\n"
    "seen by eye (outside the umbra while the observer's Sun stands below the twilight elevation).\n"
    "  --location LAT,LON[,ALT_M]  geodetic degrees (north, east positive), metres above WGS-84 (default "
    "0);\n"
    "                              without it, location.txt of the working directory (latitude, longitude)\n"
    "  --start TIME       UTC \"YYYY-MM-DD HH:MM:SS\" (civil time of --time-zone with it) or now (default,\n"
    "                     the whole second)\n"
    "  --hours H          span, more than 0 and at most 8784 (default 48); both ends included\n"
    "  --min-elevation D  degrees, -90 to 90 (default 10)\n"
    "  --satellite LIST   only these catalogue numbers (comma-separated; digits, or Alpha-5 such as A0056)\n"
    "  --name TEXT        only element sets whose name holds TEXT (any letter case)\n"
    "  --visible          only passes that can be seen by eye\n"
    "  --twilight D       the Sun's elevation below which the sky is dark, degrees (default -6)\n"
    "  --format F         table (default), csv or json\n"
    "  --svg OUT          also write a sky plot of the passes listed to OUT\n"
    "  --threads N        threads (default: all cores)\n"
    "  --shard K/N        only the element sets at positions K, K + N, K + 2N, ... (from 0)\n"
    "  --exhaustive       evaluate every second (the default search gives the same output)\n"
    "  --stats            print evaluations performed, those of the every-second scan and those inside\n"
    "                     passes\n"
    "  --input-format F   read CATALOGUE as tle, csv, json, xml or kvn (OMM encodings); default: found\n"
    "                     from the content\n"
    "  --all-skips        list every element set skipped (default: the first 100, then their count)\n"
    "  --magnitudes FILE  standard magnitudes (qs.mag, or CSV satnum,std_mag); repeatable, later files win;\n"
    "                     default: the observers' list installed with the programs (qs.mag)\n"
    "  --no-magnitudes    no standard magnitudes: the mag columns stay empty\n"
    "  --max-magnitude M  only passes whose brightest magnitude is at most M (implies --visible)\n"
    "  --max-age DAYS     leave out passes more than DAYS from their element set's epoch (default 365)\n"
    "  --stations FILE    the passes over every station of FILE instead of one observer: a CSV file with\n"
    "                     the header name,lat,lon,alt_m[,min_el][,horizon] (min_el: the station's minimum\n"
    "                     elevation, default --min-elevation; horizon: its horizon file, relative to FILE's\n"
    "                     folder, default --horizon's); each row begins with the station's name\n"
    "  --transmitters FILE  only the satellites with a usable (alive, active) transmitter in FILE, a JSON\n"
    "                     list of transmitters; each row ends with the downlink (MHz) and the mode of the\n"
    "                     satellite's first one in FILE\n"
    "  --mode TEXT        with --transmitters: only transmitters whose mode holds the word TEXT (any case)\n"
    "  --all-transmitters with --transmitters: take transmitters that are not alive and active too\n"
    "  --time-zone ZONE   write every time as civil time of ZONE (e.g. Europe/Paris, UTC) with its offset,\n"
    "                     and read --start in it (default: UTC, without an offset)\n"
    "  --horizon FILE     the observer's horizon: one AZ EL a line (degrees, azimuths increasing from 0 to\n"
    "                     less than 360; linear between points); a second is up at or above the larger of\n"
    "                     the minimum elevation and the horizon at its azimuth\n"
    "  --refraction       every elevation apparent: lifted by the atmosphere's refraction (Saemundsson)\n"
    "  --pressure HPA     the air's pressure for --refraction, 0 to 1200 (default 1010)\n"
    "  --temperature C    the air's temperature for --refraction, -90 to 60 (default 10)\n"
    "The last columns: mag, the brightest apparent magnitude over the visible seconds (one decimal, empty\n"
    "when the standard magnitude is unknown), mag_time its second, age_days the element set's age at\n"
    "culmination.\n"
    "Exit status: 0 done, 1 the output could not be written, 2 bad command line, catalogue, magnitudes,\n"
    "stations or horizon.\n";

using common::kOptLocation;
using common::kOptStart;
// Option names hold their dashes: parseOptions hands them to splitCommandLine and then looks the
// values up under the same text.
constexpr std::string_view kOptHours = "--hours";
constexpr std::string_view kOptMinElevation = "--min-elevation";
constexpr std::string_view kOptSatellite = "--satellite";
constexpr std::string_view kOptName = "--name";
constexpr std::string_view kOptTwilight = "--twilight";
using common::kOptFormat;
constexpr std::string_view kOptSvg = "--svg";
constexpr std::string_view kOptThreads = "--threads";
constexpr std::string_view kOptShard = "--shard";
constexpr std::string_view kOptVisible = "--visible";
constexpr std::string_view kOptExhaustive = "--exhaustive";
constexpr std::string_view kOptStats = "--stats";
constexpr std::string_view kOptInputFormat = "--input-format";
constexpr std::string_view kOptMaxMagnitude = "--max-magnitude";
using common::kOptMaxAge;
constexpr std::string_view kOptStations = "--stations";
constexpr std::string_view kOptMode = "--mode";
constexpr std::string_view kOptTimeZone = "--time-zone";

// readStations compares the whole header line with this text, alone or followed by the optional
// columns below; with both, min_el has to come before horizon.
constexpr std::string_view kStationsHeader = "name,lat,lon,alt_m";
constexpr std::string_view kStationsMinElevation = "min_el";
constexpr std::string_view kStationsHorizon = "horizon";
// A longer field is marked in the record's `cut`, and readStations refuses the line instead of
// using the shortened text.
constexpr std::size_t kMaxStationField = catalogue::kMaxCatalogueLine;  // bytes of a field kept
// Well above the six fields of the fullest station line, so a line with a few too many is still
// refused with its own count.
constexpr std::size_t kMaxStationFields = 16;                          // fields of a line kept

using search::kMaxHours;
using search::kMaxThreads;
// The greatest N of --shard K/N; the option's error message spells the number out itself.
constexpr std::int64_t kMaxShards = 1000000;
using search::kSearchGravity;
using satellite::kPi;

using satellite::failure;

// Carries the site parser's value and error over into this program's Result. On failure the value
// comes along too, so callers test ok() before using it.
Result<double> decimal(std::string_view option, std::string_view text) {
  const site::Result<double> v = site::parseDecimal(option, text);
  return {v.value, v.error};
}

Result<std::int64_t> integer(std::string_view option, std::string_view text) {
  const satellite::ParseResult<std::int64_t> v = satellite::tryParseInt(text);
  // The rejected text passes through cleanName before it is quoted in the message, as it comes
  // straight from the command line.
  if (!v.ok())
    return failure<std::int64_t>(std::string(option) + ": not a whole number: \"" +
                                 catalogue::cleanName(text) + "\"");
  return {v.value, {}};
}

// The parts are views into `text` and must not outlive it; both callers split strings held by the
// parsed command line.
std::vector<std::string_view> split(std::string_view text, char separator) {
  return site::splitAt(text, separator);
}

// An empty text means the value is within the range; anything else is the error to return.
std::string inRange(std::string_view option, double value, double low, double high) {
  return site::rangeError(option, value, low, high);
}


// A string of its own for the table's cells; the CSV writer appends lightName's view directly.
std::string lightText(Light light) {
  return std::string(search::lightName(light));
}

using common::lowerCase;

}  // namespace

// Returns the first problem found as the error. The order of the blocks matters where options
// depend on each other: --start looks at --time-zone, --max-magnitude at --no-magnitudes,
// --stations at --location and --svg, and --mode at --transmitters, so each of these must come
// after what it looks at.
Result<Options> parseOptions(const std::vector<std::string>& args) {
  // Three lists: options that take a value, flags that take none, and options that may be
  // repeated. An option has to be in the list that matches how it is read below, in `values` or in
  // `flags`.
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
  o.help = line.value.help;
  o.version = line.value.version;
  // Leaves before the catalogue is asked for, so that --help or --version works with nothing else
  // on the line.
  if (o.help || o.version) return {o, {}};
  if (line.value.positional.size() != 1)
    return failure<Options>("expected one catalogue (a file, or - for standard input)");
  o.catalogue = line.value.positional[0];
  o.visibleOnly = line.value.flags.count(std::string(kOptVisible)) > 0;
  o.exhaustive = line.value.flags.count(std::string(kOptExhaustive)) > 0;
  o.stats = line.value.flags.count(std::string(kOptStats)) > 0;
  o.allSkips = line.value.flags.count(std::string(common::kOptAllSkips)) > 0;
  // Gets the whole parsed line, since --magnitudes is a repeatable option and --no-magnitudes a
  // flag, and the two sit in different parts of it.
  const Result<common::MagnitudeOptions> magnitudes = common::parseMagnitudeOptions(line.value);
  if (!magnitudes.ok()) return failure<Options>(magnitudes.error);
  o.magnitudeFiles = magnitudes.value.files;
  o.noMagnitudes = magnitudes.value.none;
  const auto& values = line.value.values;
  // A null pointer means the option was not given, which keeps it apart from an option given with
  // empty text; --name, --svg, --stations and --mode refuse the latter. The pointer leads into
  // `line`, so it is good for the rest of this function.
  auto find = [&](std::string_view name) -> const std::string* {
    const auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
  };
  // Has to run before the --stations block, which tests o.hasLocation to refuse the two together.
  if (const std::string e = common::takeLocationOption(line.value, o); !e.empty()) return failure<Options>(e);
  if (const std::string* v = find(kOptTimeZone)) o.timeZone = *v;
  // With a zone named, the text cannot be turned into an instant yet, so a malformed --start is
  // reported by resolveTimeZone and not here. The word now takes neither branch and leaves
  // startNow as Options sets it.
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
  // One decimal option with its range and the field of `o` it fills; --hours is handled by the
  // same loop although it is no angle.
  struct Degrees {
    std::string_view option;
    double* target;
    double low, high;
  };
  for (const Degrees& d :
       {Degrees{kOptHours, &o.hours, 0, kMaxHours},
        Degrees{kOptMinElevation, &o.minElevation, search::kMinElevationLimit, search::kMaxElevationLimit},
        Degrees{kOptTwilight, &o.twilight, search::kMinElevationLimit, search::kMaxElevationLimit}}) {
    // An option that was not given leaves its field at the default from Options.
    if (const std::string* v = find(d.option)) {
      const Result<double> n = decimal(d.option, *v);
      if (!n.ok()) return failure<Options>(n.error);
      const std::string e = inRange(d.option, n.value, d.low, d.high);
      if (!e.empty()) return failure<Options>(e);
      *d.target = n.value;
    }
  }
  // The range above starts at 0 and so does not by itself rule out an empty span. Written as a
  // negation, the test would refuse a NaN as well.
  if (!(o.hours > 0)) return failure<Options>("--hours: the span must be more than 0 hours");
  const Result<common::SkyOptions> sky = common::parseSkyOptions(values, line.value.flags);
  if (!sky.ok()) return failure<Options>(sky.error);
  o.sky = sky.value;
  if (const std::string* v = find(kOptMaxMagnitude)) {
    const Result<double> n = decimal(kOptMaxMagnitude, *v);
    if (!n.ok()) return failure<Options>(n.error);
    const std::string e = inRange(kOptMaxMagnitude, n.value, -common::kMagnitudeLimit, common::kMagnitudeLimit);
    if (!e.empty()) return failure<Options>(e);
    // A limit on magnitudes could not be applied without any, so the contradiction is refused
    // instead of giving an empty listing.
    if (o.noMagnitudes) return failure<Options>("--max-magnitude needs standard magnitudes (not --no-magnitudes)");
    o.maxMagnitude = n.value;
    // The magnitude of a pass is its brightest over the visible seconds, so a limit on it asks for
    // visible passes even without --visible.
    o.visibleOnly = true;
  }
  const Result<double> maxAge = common::parseMaxAgeOption(line.value, o.maxAge);
  if (!maxAge.ok()) return failure<Options>(maxAge.error);
  o.maxAge = maxAge.value;
  if (const std::string* v = find(kOptSatellite)) {
    // One bad part fails the whole option. A number given twice is stored twice, which changes
    // nothing, as selected() only looks whether the number is in the list.
    for (std::string_view part : split(*v, ',')) {
      const std::optional<std::int64_t> n = catalogue::parseCatalogueNumber(part);
      if (!n)
        return failure<Options>(std::string(kOptSatellite) + ": not a catalogue number (digits, or Alpha-5 " +
                                "such as A0056): \"" + catalogue::cleanName(part) + "\"");
      o.satellites.push_back(*n);
    }
  }
  if (const std::string* v = find(kOptName)) {
    if (v->empty()) return failure<Options>("--name: empty text");
    // Lowered once here; selected() lowers the element set's name before comparing, which makes
    // the match independent of letter case.
    o.name = lowerCase(*v);
  }
  const Result<common::Format> format = common::parseFormatOption(line.value, o.format);
  if (!format.ok()) return failure<Options>(format.error);
  o.format = format.value;
  if (const std::string* v = find(kOptInputFormat)) {
    // Without the option inputFormat stays empty and the format is found from the content; an
    // unknown name also gives an empty value, hence the check right after.
    o.inputFormat = catalogue::formatNamed(*v);
    if (!o.inputFormat) return failure<Options>("--input-format: expected tle, csv, json, xml or kvn");
  }
  if (const std::string* v = find(kOptSvg)) {
    if (v->empty()) return failure<Options>("--svg: empty file name");
    o.svgFile = *v;
  }
  if (const std::string* v = find(kOptThreads)) {
    const Result<std::int64_t> n = integer(kOptThreads, *v);
    if (!n.ok()) return failure<Options>(n.error);
    // Checked before the cast, so the 64-bit number cannot be cut down when it becomes an int.
    if (n.value < 1 || n.value > kMaxThreads) return failure<Options>("--threads: expected 1 to 1024");
    o.threads = static_cast<int>(n.value);
  }
  if (const std::string* v = find(kOptShard)) {
    const std::vector<std::string_view> parts = split(*v, '/');
    // Exactly one slash: "3" gives one part and "1/2/3" gives three, and both are refused.
    if (parts.size() != 2) return failure<Options>("--shard: expected K/N");
    const Result<std::int64_t> k = integer(kOptShard, parts[0]);
    const Result<std::int64_t> n = integer(kOptShard, parts[1]);
    if (!k.ok()) return failure<Options>(k.error);
    if (!n.ok()) return failure<Options>(n.error);
    // N of at least 1 keeps the division by shardCount in runSkypasses defined, and K below N
    // makes sure that the shard can match a position. With 2/5 the shard takes positions 2, 7, 12
    // and so on.
    if (n.value < 1 || n.value > kMaxShards || k.value < 0 || k.value >= n.value)
      return failure<Options>("--shard: expected 0 <= K < N, N at most 1000000");
    o.shardIndex = k.value;
    o.shardCount = n.value;
  }
  // Refuses a location and a sky plot, both of which belong to a single observer, so it comes
  // after both have been read.
  if (const std::string* v = find(kOptStations)) {
    if (v->empty()) return failure<Options>("--stations: empty file name");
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
    // The mode only chooses among the transmitters of a file, whose name was stored just above.
    if (o.transmittersFile.empty()) return failure<Options>("--mode: needs --transmitters FILE");
    if (v->empty()) return failure<Options>("--mode: empty text");
    o.transmitterMode = *v;
  }
  return {o, {}};
}

// Call it after parseOptions and before o.start or o.stamps is used: with a zone, both are settled
// here, the start from the text that parseOptions put aside. Without a zone it changes nothing and
// succeeds. An empty return means success.
std::string resolveTimeZone(Options& o) {
  return o.timeZone.empty() ? std::string() : common::resolveTimeZone(o.timeZone, o.startText, o.stamps, o.start);
}

namespace {

// Goes directly in front of kCsvHeader, so it brings its own comma.
constexpr std::string_view kCsvStationField = "station,";
// The names are in the order in which appendCsvRecord writes the fields; nothing checks the two
// against each other, so change them together. The line end is the last character, which
// RowWriter::begin relies on when it adds the radio fields.
constexpr std::string_view kCsvHeader =
    "satnum,name,aos,aos_az,tca,tca_az,tca_el,los,los_az,duration_s,note,sun_el,light,sunlit_s,visible,mag,mag_time,"
    "age_days\n";
// The longest note of a pass that no propagation failure stopped.
constexpr std::string_view kLongestNote = "up at start and end";
// Gives the Light column its width before any row is known; a longer light name would widen its
// own row and put that row out of line.
constexpr std::string_view kLongestLight = "penumbra";
// Spaces for one level, used for the dump of a row and again for shifting that dump into the
// array, so the two levels stay equal.
constexpr std::size_t kJsonIndent = 2;
constexpr std::size_t kMagnitudeWidth = 4;  // "14.3"
// Also serves as a mark: tableColumns takes a pass column of exactly this minimum width to hold a
// time and widens it for zoned stamps.
constexpr std::size_t kTimeWidth = 19;      // "YYYY-MM-DD HH:MM:SS"
constexpr std::size_t kZonedTimeWidth = 25;  // "YYYY-MM-DD HH:MM:SS+HH:MM"
constexpr std::size_t kAgeWidth = 5;        // "365.0"

// Its length is also the least width of the column, which runSkypasses uses when the station names
// are shorter.
constexpr std::string_view kStationColumn = "Station";
// 2 to the power 24 is 16,777,216 bytes; RowWriter::write gives its buffer back once the capacity
// has grown beyond that.
constexpr std::size_t kKeptTextBytes = std::size_t{1} << 24;  // a window's text storage kept for the next

// Starts with a comma because it is appended to the header after the header's line end has been
// taken off.
constexpr std::string_view kCsvRadioFields = ",downlink_mhz,mode";

// The radio columns of a row: its satellite's, which every row of a run with them has.
const RadioColumn& radioOf(const RadioColumns& radio, const PassRow& r) {
  // Throws std::out_of_range for a satellite that has no entry.
  return radio.at(r.satnum);
}

// A transmitter without a downlink frequency gives an empty cell; otherwise the frequency, held in
// hertz, is written in megahertz.
std::string downlinkText(const RadioColumn& c) {
  return c.downlinkHz ? common::formatMHz(*c.downlinkHz) : std::string();
}

// The columns are matched with the cells of tableCells by position, so a column added here needs
// its cell at the same place there. The station comes first and the radio columns last, each only
// when the run has them.
std::vector<passes::TableColumn> tableColumns(const TableLayout& layout, const RadioColumns* radio) {
  std::vector<passes::TableColumn> columns;
  // A width of 0 stands for a run with one observer, which has no station column.
  if (layout.stationWidth > 0) columns.push_back({std::string(kStationColumn), false, layout.stationWidth});
  columns.push_back({"Satnum", true, layout.satnumWidth});
  columns.push_back({"Name", false, layout.nameWidth});
  for (passes::TableColumn c : passes::passColumns(layout.stamps)) {
    // "YYYY-MM-DD HH:MM:SS" takes 19 characters, and an offset such as +02:00 adds 6, which makes
    // 25. Without the wider column every zoned stamp would stick out of it.
    if (layout.stamps.zoned() && c.minWidth == kTimeWidth) c.minWidth = kZonedTimeWidth;
    columns.push_back(std::move(c));
  }
  // Relies on the duration being the last of the pass columns; a column added behind it in
  // passColumns would receive this width instead.
  columns.back().minWidth = std::max(columns.back().minWidth, layout.durationWidth);
  // These widths are fixed in advance because rows are written before later ones are known. The
  // Sun's elevation is sized with -90, the longest value it can have, minus sign included.
  for (const passes::TableColumn& c : std::vector<passes::TableColumn>{{"Note", false, kLongestNote.size()},
                                                                       {"Sun El", true, passes::formatAngle(-90).size()},
                                                                       {"Light", false, kLongestLight.size()},
                                                                       {"Sunlit s", true, layout.sunlitWidth},
                                                                       {"Visible", false, 0},
                                                                       {"Mag", true, kMagnitudeWidth},
                                                                       {"Mag time (" + layout.stamps.zoneName() + ")", false,
                                                                        layout.stamps.zoned() ? kZonedTimeWidth : kTimeWidth},
                                                                       {"Age d", true, kAgeWidth}})
    columns.push_back(c);
  if (radio) {
    passes::TableColumn downlink{"Downlink MHz", true, 0};
    passes::TableColumn mode{"Mode", false, 0};
    // Takes in every satellite with a transmitter, even those that turn out to have no pass, since
    // the rows are still to come; the columns may therefore be wider than the listing needs.
    for (const auto& [satnum, c] : *radio) {
      downlink.minWidth = std::max(downlink.minWidth, downlinkText(c).size());
      mode.minWidth = std::max(mode.minWidth, c.mode.size());
    }
    columns.push_back(downlink);
    columns.push_back(mode);
  }
  return columns;
}

// The three columns after `visible`: the brightest magnitude, its second, the element set's age.
std::string magnitudeText(const PassRow& r) {
  // An unknown magnitude gives an empty cell, not a zero, which would read as a real brightness.
  return r.pass.magnitude ? magnitude::formatMagnitude(*r.pass.magnitude) : std::string();
}

std::string magnitudeTimeText(const PassRow& r, const common::TimeStamps& stamps) {
  // Tests the magnitude and not the time, because the second of greatest brightness means
  // something only when there is a magnitude.
  return r.pass.magnitude ? stamps.format(r.pass.magnitudeTime) : std::string();
}

std::string ageText(const PassRow& r) {
  return magnitude::formatMagnitude(r.ageDays);  // one decimal, as the magnitude
}

std::vector<std::string> tableCells(const PassRow& r, const std::vector<search::Station>* stations,
                                    const common::TimeStamps& stamps, const RadioColumns* radio) {
  // The cells follow the order of tableColumns. `stations` and `radio` are null when the run has
  // none, and then their cells are left out just as their columns are.
  std::vector<std::string> row;
  if (stations) row.push_back((*stations)[r.station].name);
  row.push_back(std::to_string(r.satnum));
  row.push_back(r.name);
  for (std::string& c : passes::passCells(r.pass.events, stamps)) row.push_back(std::move(c));
  row.push_back(r.note);
  row.push_back(passes::formatAngle(r.pass.sunElevation));
  row.push_back(lightText(r.pass.light));
  row.push_back(std::to_string(r.pass.sunlitSeconds));
  row.push_back(r.pass.visible ? "yes" : "no");
  row.push_back(magnitudeText(r));
  row.push_back(magnitudeTimeText(r, stamps));
  row.push_back(ageText(r));
  if (radio) {
    const RadioColumn& c = radioOf(*radio, r);
    row.push_back(downlinkText(c));
    row.push_back(c.mode);
  }
  return row;
}

// One row's CSV record appended to `out`, each field written in place (a network's output runs to
// millions of rows).
void appendCsvRecord(std::string& out, const PassRow& r, const std::vector<search::Station>* stations,
                     const common::TimeStamps& stamps, const RadioColumns* radio) {
  // The fields follow kCsvHeader, with the station in front and the radio fields behind when the
  // run has them.
  const PassEvents& e = r.pass.events;
  // Each writes its field and the comma after it.
  auto field = [&](const std::string& text) {
    // Quotes the text where CSV needs it: station names, satellite names and notes come from input
    // and may hold a comma.
    out += csvField(text);
    out += ',';
  };
  auto integer = [&](std::int64_t value) {
    char digits[24];
    // The longest 64-bit number, -9223372036854775808, has 20 characters, so 24 are enough and
    // to_chars cannot run out of room.
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    out += ',';
  };
  auto time = [&](Seconds t) {
    // Sized for a stamp with its offset, which also leaves room for the shorter one without.
    // write() returns the number of characters it put there.
    char text[common::kZonedStampBufferSize];
    out.append(text, stamps.write(t, text));
    out += ',';
  };
  // Appends the text as it is, without csvField, so it is for texts that need no quoting: angles,
  // light names, yes or no, and magnitudes.
  auto word = [&](std::string_view text) {
    out += text;
    out += ',';
  };
  if (stations) field((*stations)[r.station].name);
  integer(r.satnum);
  field(r.name);
  time(e.acquisition.time);
  word(passes::formatAngle(e.acquisition.azimuth));
  time(e.culmination.time);
  word(passes::formatAngle(e.culmination.azimuth));
  word(passes::formatAngle(e.culmination.elevation));
  time(e.loss.time);
  word(passes::formatAngle(e.loss.azimuth));
  // The difference of the two seconds: an acquisition at second 100 and a loss at second 700 give
  // 600.
  integer(e.loss.time - e.acquisition.time);
  field(r.note);
  word(passes::formatAngle(r.pass.sunElevation));
  word(search::lightName(r.pass.light));
  integer(r.pass.sunlitSeconds);
  word(r.pass.visible ? "yes" : "no");
  if (r.pass.magnitude) {
    word(magnitude::formatMagnitude(*r.pass.magnitude));
    time(r.pass.magnitudeTime);
  } else {
    // Stands for an empty mag and an empty mag_time, each with the comma after it, so age_days
    // stays in its own column.
    out += ",,";
  }
  // Written without a comma after it, because it ends the record when there are no radio fields;
  // those put their commas in front instead.
  out += ageText(r);
  if (radio) {
    const RadioColumn& c = radioOf(*radio, r);
    out += ',';
    out += downlinkText(c);
    out += ',';
    out += csvField(c.mode);
  }
  out += '\n';
}

// One row as an element of the array that nlohmann's dump(2) writes: the object's own dump(2)
// with every line indented by one more level.
std::string jsonElement(const PassRow& r, const std::vector<search::Station>* stations,
                        const common::TimeStamps& stamps, const RadioColumns* radio) {
  // The ordered kind keeps the keys as they are inserted: the station first, then the pass record,
  // then the radio keys. The plain json type would sort them by name.
  nlohmann::ordered_json o;
  if (stations) o["station"] = (*stations)[r.station].name;
  // Needs a name of its own: items() refers to the object and does not own it, so the object has
  // to live as long as the loop below.
  nlohmann::ordered_json record = passes::passRecord(r, stamps);
  for (auto& [key, value] : record.items()) o[key] = std::move(value);
  if (radio) {
    const RadioColumn& c = radioOf(*radio, r);
    // A missing frequency becomes null, which keeps the key in every row. The number is in
    // megahertz: 145800000 Hz is written as 145.8.
    o["downlink_mhz"] = c.downlinkHz ? nlohmann::ordered_json(*c.downlinkHz / 1e6) : nlohmann::ordered_json();
    o["mode"] = c.mode;
  }
  // With `replace`, bytes in a name that are not valid UTF-8 become the replacement character; the
  // default handler would throw and end the listing in the middle.
  const std::string text =
      o.dump(static_cast<int>(kJsonIndent), ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const std::string indent(kJsonIndent, ' ');
  // The first line has no line end before it, so its indent is put here and the loop adds the
  // others. The result has no line end after it, which leaves the separator to RowWriter.
  std::string out = indent;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;  // the dump escapes line ends inside strings
  }
  return out;
}

// Counts a minus sign too: 0 gives 1, 25544 gives 5 and -5 gives 2.
std::size_t digits(std::int64_t value) {
  return std::to_string(value).size();
}

}  // namespace

// Sets the column widths before the search starts, from every target that the search may take up.
// A column can therefore be wider than the rows in the end need, but names and numbers stay lined
// up across batches. Stamps and station width are left at their defaults for the caller to set.
TableLayout tableLayout(const std::vector<search::Target>& targets, const Span& span, double maxAgeDays) {
  TableLayout layout;
  for (const search::Target& t : targets) {
    if (!search::epochNearSpan(t.sat, span, maxAgeDays)) continue;  // not searched
    layout.satnumWidth = std::max(layout.satnumWidth, digits(t.satnum));
    layout.nameWidth = std::max(layout.nameWidth, t.name.size());
  }
  // Acquisition and loss are both seconds of the span, so the longest duration is one less than
  // the number of seconds: 172801 seconds hold a pass of at most 172800 s. The max keeps an empty
  // span from giving -1.
  const std::int64_t longest = std::max<std::int64_t>(0, span.count - 1);
  layout.durationWidth = passes::formatDuration(longest).size();
  // Sunlit seconds are counted one by one, both ends included, so they can reach the full count
  // and not one less.
  layout.sunlitWidth = digits(span.count);
  return layout;
}

// Writes nothing yet. The stream, the stations and the radio columns are referred to and not
// copied, so they must outlive the writer. `stations` and layout.stationWidth have to agree:
// either a list with a width above 0, or null with 0; otherwise cells and column headers would be
// shifted against each other. The layout has to be complete by now, because the columns are built
// from it here.
RowWriter::RowWriter(Format format, std::ostream& out, const TableLayout& layout, std::string heading,
                     const std::vector<search::Station>* stations, const RadioColumns* radio)
    : format_(format),
      out_(out),
      heading_(std::move(heading)),
      stations_(stations),
      radio_(radio),
      columns_(tableColumns(layout, radio)),
      stamps_(layout.stamps) {}

// Call it once, before the first write. For JSON it writes nothing: the opening bracket waits for
// the first row, so that a listing without rows can come out as a plain [].
void RowWriter::begin() {
  switch (format_) {
    case Format::Table:
      out_ << heading_ << passes::formatTable(columns_, {});
      break;
    case Format::Csv:
      if (stations_) out_ << kCsvStationField;
      if (radio_)
        out_ << kCsvHeader.substr(0, kCsvHeader.size() - 1) << kCsvRadioFields << '\n';
      else
        out_ << kCsvHeader;
      break;
    case Format::Json:
      break;
  }
}

// May be called any number of times, also with no rows, which writes nothing. The batch is
// gathered in one text and handed to the stream in one go; a failure of the stream is left for the
// caller to notice.
void RowWriter::write(const std::vector<PassRow>& rows) {
  std::string& text = text_;
  // Clearing normally keeps the storage, so the next batch does not have to allocate it again.
  text.clear();
  for (const PassRow& r : rows) {
    switch (format_) {
      case Format::Table: {
        // The table of this one row without its header line: the widths are the columns' own
        // (a longer cell, a note naming a propagation failure, widens only its row).
        const std::string one = passes::formatTable(columns_, {tableCells(r, stations_, stamps_, radio_)});
        text.append(one, one.find('\n') + 1);
        break;
      }
      case Format::Csv:
        appendCsvRecord(text, r, stations_, stamps_, radio_);
        break;
      case Format::Json:
        // The separator goes in front of an element because the writer cannot know which row is
        // the last. written_ counts over all batches, so the bracket appears once even when the
        // rows come in many calls.
        text += written_ == 0 ? "[\n" : ",\n";
        text += jsonElement(r, stations_, stamps_, radio_);
        break;
    }
    ++written_;
  }
  out_ << text;
  if (text.capacity() > kKeptTextBytes) std::string().swap(text);  // a rare great window's: given back
}

// Call it once, after the last write and also when there were no rows: JSON is not complete
// without it, and the table gets its count here.
void RowWriter::end() {
  switch (format_) {
    case Format::Table:
      out_ << "Passes: " << written_ << "\n";
      break;
    case Format::Csv:
      break;
    case Format::Json:
      // With rows, the line end first finishes the last element, which was written without one;
      // without rows, the opening bracket has not been written yet and comes here with the closing
      // one.
      out_ << (written_ == 0 ? "[]\n" : "\n]\n");
      break;
  }
}

namespace {

// The output of `rows` in one format, written as the program streams it.
std::string formatAll(Format format, const std::vector<PassRow>& rows, const std::string& heading) {
  // All rows are in hand here, so the widths are taken from the rows themselves and not from the
  // targets as in tableLayout. Stations and radio columns are not set, and the stamps keep their
  // default.
  TableLayout layout;
  for (const PassRow& r : rows) {
    layout.satnumWidth = std::max(layout.satnumWidth, digits(r.satnum));
    layout.nameWidth = std::max(layout.nameWidth, r.name.size());
    layout.durationWidth =
        std::max(layout.durationWidth,
                 passes::formatDuration(r.pass.events.loss.time - r.pass.events.acquisition.time).size());
    layout.sunlitWidth = std::max(layout.sunlitWidth, digits(r.pass.sunlitSeconds));
  }
  std::ostringstream out;
  RowWriter writer(format, out, layout, heading);
  writer.begin();
  writer.write(rows);
  writer.end();
  return out.str();
}

}  // namespace

std::string formatTable(const std::vector<PassRow>& rows, const std::string& heading) {
  return formatAll(Format::Table, rows, heading);
}

// The heading stays empty, since only the table writes one.
std::string formatCsv(const std::vector<PassRow>& rows) {
  return formatAll(Format::Csv, rows, {});
}

std::string formatJson(const std::vector<PassRow>& rows) {
  return formatAll(Format::Json, rows, {});
}

namespace {

}  // namespace

// Reads the header and then one station a line, and gives up at the first bad line with
// "file:line: reason". A station without its own minimum elevation or horizon file gets
// `minElevation` or `defaultHorizon`. Success means at least one station, all with different
// names, in the order of the file.
Result<std::vector<search::Station>> readStations(std::istream& in, const std::string& file, double minElevation,
                                                  std::shared_ptr<const search::Horizon> defaultHorizon) {
  std::vector<search::Station> stations;
  std::size_t lineNumber = 0;  // where the record began
  // Looks at lineNumber when it is called, so lineNumber has to be set to the current record
  // before any check.
  auto error = [&](const std::string& reason) {
    return failure<std::vector<search::Station>>(file + ":" + std::to_string(lineNumber) + ": " + reason);
  };
  catalogue::CsvRecord record;
  bool withMinElevation = false;
  bool withHorizon = false;
  std::map<std::string, std::size_t> named;  // name -> its line
  // The horizon files named, each read once: relative paths are taken from the stations file's folder.
  std::map<std::string, std::shared_ptr<const search::Horizon>> horizons;
  // Empty when the file is named without a folder; the horizon paths below are then used as they
  // are given.
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  for (std::size_t next = 1; catalogue::nextCsvRecord(*in.rdbuf(), record, kMaxStationField, kMaxStationFields);
       next += 1 + record.lineEnds) {
    lineNumber = next;
    // Comes before the fields are looked at, since a record that could not be read properly has
    // none to rely on.
    if (!record.error.empty()) return error(record.error);
    if (lineNumber == 1) {
      std::string& header = record.fields.front();
      constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
      // A UTF-8 byte order mark would otherwise stick to the first column's name, and a correct
      // header would be refused.
      if (header.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) header.erase(0, kByteOrderMark.size());
      // Joins the parsed fields again, so a header with quoted names compares equal to one without
      // quotes.
      std::string line = header;
      for (std::size_t i = 1; i < record.fields.size(); ++i) line += "," + record.fields[i];
      const std::string withColumn = std::string(kStationsHeader) + "," + std::string(kStationsMinElevation);
      const std::string withHorizonColumn = std::string(kStationsHeader) + "," + std::string(kStationsHorizon);
      const std::string withBoth = withColumn + "," + std::string(kStationsHorizon);
      // The two flags fix the number and the meaning of the fields for every line that follows. A
      // header with horizon before min_el matches none of the four forms and is refused.
      withMinElevation = line == withColumn || line == withBoth;
      withHorizon = line == withHorizonColumn || line == withBoth;
      if (line != kStationsHeader && !withMinElevation && !withHorizon)
        return error("expected the header " + std::string(kStationsHeader) + " or " + withColumn);
      continue;
    }
    const std::vector<std::string>& fields = record.fields;
    if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
    for (bool cut : record.cut)
      if (cut) return error("a field longer than " + std::to_string(kMaxStationField) + " bytes");
    // Four, five or six, and exactly that many: a value may be left empty, but its comma has to be
    // there.
    const std::size_t expected = 4 + (withMinElevation ? 1 : 0) + (withHorizon ? 1 : 0);
    if (fields.size() != expected)
      return error("expected " + std::to_string(expected) + " fields, found " + std::to_string(fields.size()));
    // Tested before the station is added, so a file with exactly kMaxStations passes and the next
    // one fails.
    if (stations.size() == kMaxStations)
      return error("more than " + std::to_string(kMaxStations) + " stations");
    const std::string& name = fields[0];
    if (name.empty()) return error("a station without a name");
    // A tab or line end in a name would break the lines of the listing. The cast matters: where
    // char is signed, the bytes of accented letters are negative and would count as control
    // characters.
    for (char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return error("a control character in the name");
    // Rows tell stations apart by name alone, so two stations of the same name could not be told
    // apart in the output.
    if (const auto earlier = named.find(name); earlier != named.end())
      return error("the station " + name + " is already named on line " + std::to_string(earlier->second));
    // The range of one number column; entry c of kColumns belongs to field c + 1, as the name
    // comes first.
    struct Column {
      const char* name;
      double low, high;
    };
    // Longitudes may be written either way round: -10 and 350 are both accepted and mean the same
    // meridian.
    static constexpr Column kColumns[] = {
        {"lat", -90, 90}, {"lon", -180, 360}, {"alt_m", search::kMinAltitudeM, search::kMaxAltitudeM}, {"min_el", -90, 90}};
    // The last entry starts as the default minimum elevation, which stands when the file has no
    // min_el column or leaves the field empty.
    double values[4] = {0, 0, 0, minElevation};
    for (std::size_t c = 0; c < (withMinElevation ? 4u : 3u); ++c) {
      const std::string& text = fields[c + 1];
      // Only the minimum elevation may be left empty; an empty latitude, longitude or altitude
      // goes on to the parser.
      if (c == 3 && text.empty()) continue;  // the default minimum elevation
      const site::Result<double> n = site::parseDecimal(kColumns[c].name, text);
      if (!n.ok()) return error(n.error);
      const std::string range = inRange(kColumns[c].name, n.value, kColumns[c].low, kColumns[c].high);
      if (!range.empty()) return error(range);
      values[c] = n.value;
    }
    std::shared_ptr<const search::Horizon> horizon = defaultHorizon;
    // When there is a horizon column it is the last one, with or without min_el, so back() finds
    // it in both cases.
    if (withHorizon && !fields.back().empty()) {
      const std::filesystem::path given = fields.back();
      // With a stations file sites/list.csv, the entry north.txt is read as sites/north.txt; an
      // absolute path is taken as it is.
      const std::string path = given.is_absolute() || folder.empty() ? given.string() : (folder / given).string();
      // A new path gets an empty pointer here, which is the sign to read the file. Later stations
      // with the same path share that horizon. The key is the path's text, so one file spelled in
      // two ways is read twice.
      std::shared_ptr<const search::Horizon>& held = horizons[path];
      if (!held) {
        satellite::Result<search::Horizon> read = search::readHorizonFile(path);
        // Returned as it stands, without the line of the stations file. It ends the whole reading,
        // so the empty pointer left in the map is not used.
        if (!read.ok()) return failure<std::vector<search::Station>>(read.error);
        held = std::make_shared<const search::Horizon>(std::move(read.value));
      }
      horizon = held;
    }
    // Done once every check has passed, with the line on which the record began, for the message
    // about a repeated name.
    named.emplace(name, lineNumber);
    // MakeObserver is given radians and kilometres, while the file has degrees and metres: a
    // latitude of 90 becomes about 1.5708 and an altitude of 35 becomes 0.035.
    stations.push_back(search::Station{
        name, satellite::MakeObserver(values[0] * kPi / 180, values[1] * kPi / 180, values[2] / 1000), values[3],
        std::move(horizon)});
  }
  if (in.bad()) return failure<std::vector<search::Station>>("cannot read " + file);
  // lineNumber is still 0 only if no record was read at all; a file with just its header gets past
  // this and fails on the next check.
  if (lineNumber == 0) return failure<std::vector<search::Station>>(file + ": empty: expected the header " +
                                                                    std::string(kStationsHeader));
  if (stations.empty()) return failure<std::vector<search::Station>>(file + ": holds no station");
  return {std::move(stations), {}};
}

namespace {

// One element set to search, with where it stands in the catalogue.
struct Job {
  // Kept after the target has been made, for the catalogue line and the label in a message about a
  // failed propagation.
  catalogue::CatalogueItem item;
  // Its position has to rise along the list of jobs, because the sky plot finds the job of a row
  // by binary search on it.
  search::Target target;
};

// Whether the selection can hold the item: its catalogue number, where one could be read, among
// --satellite's; its whole name (or, with none, its label) holding --name's text.
bool selected(const Options& o, const catalogue::CatalogueItem& item) {
  // An item whose number could not be read is let through, so it is still counted, and the reason
  // appears if no target can be made from it.
  if (!o.satellites.empty() && item.satnum &&
      std::find(o.satellites.begin(), o.satellites.end(), *item.satnum) == o.satellites.end())
    return false;
  // o.name is already in lower case from parseOptions, so only the item's side is lowered here.
  if (!o.name.empty() &&
      lowerCase(item.name.empty() ? item.label() : item.name).find(o.name) == std::string::npos)
    return false;
  return true;
}

// The span's first second: "YYYY-MM-DD HH:MM:SS UTC", or the zone's stamp with its offset.
std::string startText(const Options& o, const Span& span) {
  return o.stamps.zoned() ? o.stamps.format(span.start) : passes::formatTimeStamp(span.start) + " UTC";
}

// What the elevations are, after the heading's angles: nothing without refraction.
std::string elevationsNote(const Options& o) {
  if (!o.sky.refraction) return {};
  char text[120];
  std::snprintf(text, sizeof text, " (elevations apparent: refraction at %g hPa, %g C)", o.sky.refraction->pressureHpa,
                o.sky.refraction->temperatureC);
  return text;
}

std::string heading(const Options& o, const Span& span) {
  // snprintf stops at the size of the buffer and ends the text with a zero, so a longer heading
  // would be cut and not overrun it.
  char text[320];
  std::snprintf(
      text, sizeof text,
      "Passes at or above %.3f deg%s over %.6f, %.6f (%.1f m) from %s for %g h; angles in degrees",
      o.minElevation, o.sky.horizonFile.empty() ? "" : " and the horizon", o.latitude, o.longitude, o.altitude,
      startText(o, span).c_str(), o.hours);
  // Ends with the line end, as RowWriter puts the heading out exactly as it gets it, directly
  // before the column headers.
  return text + elevationsNote(o) + "\n";
}

// Gives no elevation, because each station may have a minimum of its own.
std::string networkHeading(const Options& o, const Span& span, std::size_t stations) {
  char text[320];
  std::snprintf(text, sizeof text,
                "Passes over %zu stations (at or above each station's minimum elevation) from %s for %g h; "
                "angles in degrees",
                stations, startText(o, span).c_str(), o.hours);
  return text + elevationsNote(o) + "\n";
}

// Track points of a pass for the sky plot: acquisition, then about every 10 seconds, culmination
// and loss, from a fresh propagation of the element set.
passes::SkyTrack track(const Job& job, const search::PassRow& row, const satellite::Observer& observer,
                       const common::TimeStamps& stamps, const std::optional<search::Atmosphere>& air) {
  // A copy, so propagating it here leaves the job's own element set as it was.
  satellite::Satellite sat = job.target.sat;
  const PassEvents& e = row.pass.events;
  const std::int64_t length = e.loss.time - e.acquisition.time;
  // Aims at about 60 steps: a pass of 600 s gives a step of 10 s. Below 60 s the division gives 0,
  // which would keep the loop from ever ending, so the step is at least 1.
  const std::int64_t step = std::max<std::int64_t>(1, length / 60);
  passes::SkyTrack t;
  // One second more than the length, because the second of loss is evaluated too.
  SecondEvaluator evaluator(sat, observer, Span{e.acquisition.time, length + 1});
  for (std::int64_t k = 0; k <= length; k += step) {
    const Seconds time = e.acquisition.time + k;
    // Puts the culmination between the two samples around it. With a step of 10 and the
    // culmination 304 s into the pass, it goes in before the sample at 310; at exactly 300 it is a
    // sample already, and the test at 310 fails, so it is not doubled.
    if (time > e.culmination.time && time - step < e.culmination.time) t.points.push_back(e.culmination);
    const satellite::LookAngles look = evaluator.at(k).look;
    const double el = look.El * 180 / kPi;
    // Takes the same refraction as the search, so the sampled points line up with acquisition,
    // culmination and loss, which come from the search.
    t.points.push_back({time, look.Az * 180 / kPi, air ? search::apparentElevation(el, *air) : el});
  }
  // The steps need not end on the loss: with a length of 605 and a step of 10 the last sample is
  // at 600, and the loss is added to close the track.
  if (t.points.empty() || t.points.back().time != e.loss.time) t.points.push_back(e.loss);
  constexpr std::size_t kLabelName = 18;  // characters of the name in a ring label
  const std::string start = stamps.format(e.acquisition.time);
  // Characters 11 to 15 of "YYYY-MM-DD HH:MM:SS" are the hours and minutes; the offset of a zoned
  // stamp stands after them and does no harm.
  t.label =
      (row.name.size() > kLabelName ? row.name.substr(0, kLabelName) : row.name) + " " + start.substr(11, 5);
  // Five fields parted by tabs, in the order of style.legendColumns in runSkypasses; change both
  // together.
  t.legend = std::to_string(row.satnum) + "\t" + row.name + "\t" + start + "\t" +
             passes::formatAngle(e.culmination.elevation) + "\t" + (row.pass.visible ? "yes" : "no");
  return t;
}

}  // namespace

// Does a whole run and returns its exit status: 0 when done, 1 when the listing or the sky plot
// could not be written, 2 for input it cannot use. Everything is read and checked before the
// writer begins, so a bad file leaves no half listing on `out`.
int runSkypasses(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                 const Environment& environment) {
  Options o;
  // A status here ends the run at once; without one, `o` holds the options and the search can go
  // on to use them.
  if (const std::optional<int> status = site::startWithObserver(parseOptions(args), o, kProgram, kUsage, kHelp,
                                                                environment.locationFile, out, err))
    return *status;
  if (const std::string error = resolveTimeZone(o); !error.empty()) {
    err << kProgram << ": " << error << "\n";
    return 2;
  }
  magnitude::Table magnitudes;
  const common::MagnitudeFiles magnitudeFiles =
      common::magnitudeFiles(o.magnitudeFiles, o.noMagnitudes, environment.magnitudesFile);
  // Reports on `err` by itself and returns just the status, so nothing is printed here.
  if (const std::optional<int> status = common::loadMagnitudes(magnitudeFiles.files, magnitudes, kProgram, err))
    return *status;
  // Comes after resolveTimeZone, which may only just have turned the --start text into o.start.
  // The present time is taken from `environment`, not from the clock.
  const Span span = search::spanOfHours(o.startNow ? environment.now : o.start, o.hours);

  // Read the horizon.
  const Result<std::shared_ptr<const search::Horizon>> horizonRead = common::loadHorizon(o.sky.horizonFile);
  if (!horizonRead.ok()) {
    err << kProgram << ": " << horizonRead.error << "\n";
    return 2;
  }
  // Refers into horizonRead, which lives until the function ends. It serves the single observer
  // and is the default for stations that name no horizon file.
  const std::shared_ptr<const search::Horizon>& horizon = horizonRead.value;

  // Read the stations.
  std::vector<search::Station> stations;
  // Decides together the heading, the station column and which form of searchCatalogue is called.
  const bool network = !o.stationsFile.empty();
  if (network) {
    std::ifstream stationsIn;
    std::string error = commandline::openInputFile(o.stationsFile, stationsIn);
    // Both steps report through the same text, so the one check below covers a file that will not
    // open and one that will not parse.
    if (error.empty()) {
      Result<std::vector<search::Station>> read = readStations(stationsIn, o.stationsFile, o.minElevation, horizon);
      error = read.error;
      stations = std::move(read.value);
    }
    if (!error.empty()) {
      err << kProgram << ": " << error << "\n";
      return 2;
    }
  }

  // Read the transmitters: each satellite's first of the mode asked for, in the list's order.
  const bool withRadio = !o.transmittersFile.empty();
  RadioColumns radio;
  if (withRadio) {
    radio::ListChoice choice;
    choice.all = o.allTransmitters;
    // Without --mode the condition stays unset and any mode is accepted.
    if (!o.transmitterMode.empty())
      choice.wanted = [&](const radio::Transmitter& t) {
        return radio::modeHasWord(t.mode, o.transmitterMode);
      };
    const satellite::Result<radio::TransmitterList> list =
        common::loadTransmitters(kProgram, o.transmittersFile, choice, o.allSkips, err);
    if (!list.ok()) {
      err << kProgram << ": " << list.error << "\n";
      return 2;
    }
    // emplace leaves an existing entry alone, so the first transmitter listed for a satellite is
    // the one kept. A transmitter that follows no satellite is passed over.
    for (const radio::Transmitter& t : list.value.transmitters)
      if (const std::optional<std::int64_t> satnum = t.followedSatellite())
        radio.emplace(*satnum, RadioColumn{common::listeningHz(t), t.mode});
  }

  // Read the catalogue.
  std::ifstream file;
  const std::string& catalogueName = o.catalogue;
  std::string openError;
  // The result may point at `file`, so `file` has to stay alive until the catalogue has been read.
  // A null pointer means failure, with the reason in openError.
  std::istream* source = common::openCatalogue(catalogueName, in, file, openError);
  if (!source) {
    err << kProgram << ": " << openError << "\n";
    return 2;
  }
  std::vector<Job> jobs;
  // Counts the element sets that passed the shard and the selection, including those then skipped
  // as unusable.
  std::size_t considered = 0;
  common::SkipLog skips(kProgram, catalogueName, o.allSkips, err);
  auto skip = [&](const catalogue::CatalogueItem& item, const std::string& reason) { skips.skip(item, reason); };
  const common::CatalogueReading reading = common::readCatalogueItems(
      *source,
      [&](catalogue::CatalogueItem&& item) {
        // Uses the position in the whole catalogue, before any other selection, so shards 0/N to
        // N-1/N share it out without overlap whatever --name or --satellite say.
        const bool mine = static_cast<std::int64_t>(item.position %
                                                    static_cast<std::size_t>(o.shardCount)) == o.shardIndex;
        if (!mine) return;
        if (!selected(o, item)) return;
        // Left out before the count, like an item that was not selected, and so neither considered
        // nor skipped in the summary.
        if (withRadio && item.satnum && radio.count(*item.satnum) == 0) return;
        ++considered;
        satellite::Result<search::Target> target = search::searchTarget(item, kSearchGravity);
        // One unusable element set is logged and counted, and the reading goes on with the next.
        if (!target.ok()) return skip(item, target.error);
        // Has to come before the next line, which moves target.value away.
        if (item.name.empty()) item.name = target.value.name;
        jobs.push_back(Job{std::move(item), std::move(target.value)});
      },
      o.inputFormat);
  if (const std::string error = common::catalogueError(catalogueName, reading.failed, reading.readable);
      !error.empty()) {
    err << kProgram << ": " << error << skips.tally() << "\n";
    return 2;
  }

  // Search, one element set at a time on each thread.
  const satellite::Observer observer = search::makeObserver(o.latitude, o.longitude, o.altitude);
  search::CatalogueSettings settings;
  settings.search.minElevation = o.minElevation;
  settings.search.twilight = o.twilight;
  settings.search.exhaustive = o.exhaustive;
  settings.search.horizon = horizon;
  settings.search.refraction = o.sky.refraction;
  // A thread count of 0 or less means that none was asked for, and then every processor is used.
  settings.threads = o.threads > 0 ? o.threads : omp_get_num_procs();
  settings.visibleOnly = o.visibleOnly;
  settings.maxAgeDays = o.maxAge;
  // Runs parallel to `jobs`, the same index in both, which the failure callback below relies on to
  // find the job of a target.
  std::vector<search::Target> targets;
  targets.reserve(jobs.size());
  for (const Job& job : jobs) {
    targets.push_back(job.target);
    targets.back().standardMagnitude = magnitudes.find(job.target.satnum);
  }
  const auto started = std::chrono::steady_clock::now();
  bool progressShown = false;
  // Rows are written as the search hands them over; only the sky plot keeps them.
  TableLayout layout = tableLayout(targets, span, o.maxAge);
  // Set after tableLayout, which does not know the zone, and before the writer is made, which
  // builds its columns from the layout.
  layout.stamps = o.stamps;
  if (network) {
    // The header's own length comes first, so short station names do not make the column narrower
    // than its title.
    layout.stationWidth = kStationColumn.size();
    for (const search::Station& s : stations) layout.stationWidth = std::max(layout.stationWidth, s.name.size());
  }
  RowWriter writer(o.format, out, layout,
                   network ? networkHeading(o, span, stations.size()) : heading(o, span),
                   network ? &stations : nullptr, withRadio ? &radio : nullptr);
  writer.begin();
  // Filled only with --svg; without it, memory does not grow with the number of passes.
  std::vector<search::PassRow> plotted;
  // The callbacks refer to the locals of this function, which is fine because they are called
  // during searchCatalogue and these locals outlive it.
  search::CatalogueSinks sinks;
  common::PassFilter filter(o.maxMagnitude, o.maxAge);
  std::size_t listed = 0;
  // Passes every row through the filter, which also gathers the counts that the summary asks it
  // for later, so rows must not be dropped before it. The callback takes no lock of its own and
  // relies on being called for one batch at a time.
  sinks.rows = [&](std::vector<search::PassRow>&& all) {
    std::vector<search::PassRow> batch;
    for (search::PassRow& r : all)
      if (filter.keep(r)) batch.push_back(std::move(r));
    listed += batch.size();
    writer.write(batch);
    // Comes after the writing, which only reads the batch, so the rows are still whole when they
    // are copied.
    if (!o.svgFile.empty()) plotted.insert(plotted.end(), batch.begin(), batch.end());
  };
  // Once the output has failed, for instance because a pipe was closed, searching on would be
  // wasted; the check after the search then gives status 1.
  sinks.cancelled = [&] { return !out; };
  // A failed propagation is reported with its catalogue line but does not change the exit status.
  sinks.failure = [&](const search::TargetFailure& f) {
    const Job& job = jobs[f.target];
    err << catalogueName << ":" << job.item.line << ": " << job.item.label() << ": propagation failed at "
        << o.stamps.format(f.time) << ": " << f.reason << "\n";
  };
  if (environment.errorIsTerminal)
    sinks.progress = [&](std::size_t done, std::size_t total) {
      // Nothing is shown in the first second, so a short run leaves the terminal quiet.
      if (std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) return;
      progressShown = true;
      err << "\r" << kProgram << ": " << done << "/" << total << " element set windows" << std::flush;
    };
  const search::CatalogueSummary summary = network
                                               ? search::searchCatalogue(targets, stations, span, settings, sinks)
                                               : search::searchCatalogue(targets, observer, span, settings, sinks);
  // Overwrites the progress line with blanks and goes back to its start, so the summary does not
  // mix with what is left of it.
  if (progressShown) err << "\r" << std::string(60, ' ') << "\r" << std::flush;
  const std::int64_t evaluations = summary.evaluations;
  const std::int64_t exhaustiveEvaluations = summary.exhaustiveEvaluations;
  // Has to come before the flush and the check, since it writes the closing text, and that may
  // fail as well.
  writer.end();
  // A full disk may show only when the buffer is written out, so the stream is tested after the
  // flush.
  out << std::flush;
  if (!out) {
    err << kProgram << ": cannot write the output\n";
    return 1;
  }
  if (!o.svgFile.empty()) {
    std::vector<passes::SkyTrack> tracks;
    // Each row goes back to its job, because the track is propagated anew from the element set,
    // which a row does not hold.
    for (const search::PassRow& r : plotted) {
      // The jobs are in catalogue order.
      const auto job =
          std::lower_bound(jobs.begin(), jobs.end(), r.position,
                           [](const Job& j, std::size_t position) { return j.target.position < position; });
      tracks.push_back(track(*job, r, observer, o.stamps, settings.search.refraction));
    }
    const std::string title = catalogueName + " from " + startText(o, span);
    const std::string zone = "(" + o.stamps.zoneName() + ")";
    passes::SkyPlotStyle style;
    style.stamps = o.stamps;
    style.labelMeaning = "its name and start time " + zone;
    style.legendColumns = {{"Satnum", true, 0, ""},
                           {"Name", false, 0, ""},
                           {"Acquisition " + zone, false, 0, ""},
                           {"Max El", true, 0, ""},
                           {"Visible", false, 0, ""}};
    const std::string error =
        common::writeFileReplacing(o.svgFile, passes::renderSkyPlot(tracks, title, o.minElevation, style));
    // Ends with status 1 although the rows are already on `out`; the summary is then left out.
    if (!error.empty()) {
      err << kProgram << ": " << error << "\n";
      return 1;
    }
  }
  // Goes to `err`, so `out` holds the listing alone and can be read by another program.
  err << kProgram << ": " << considered << " element sets read, " << skips.count() << " skipped, " << listed
      << " passes found\n";
  err << common::ageMessage(kProgram, kOptMaxAge, o.maxAge, summary.setsOutsideAge, summary.passesTooOld)
      << common::unknownMagnitudeMessage(kProgram, kOptMaxMagnitude, filter.unknownMagnitude()) << common::staleMessage(kProgram, filter);
  if (o.stats && network) {
    // The evaluation counts are read with the index of the station list, so they follow the order
    // of the stations file.
    for (std::size_t j = 0; j < stations.size(); ++j)
      err << "station " << stations[j].name << ": evaluations " << summary.stationEvaluations[j]
          << ", exhaustive evaluations " << summary.stationExhaustiveEvaluations[j] << "\n";
    err << "propagations: " << summary.propagations << "\n";
  }
  if (o.stats)
    err << "evaluations: " << evaluations << "\nexhaustive evaluations: " << exhaustiveEvaluations
        << "\nevaluations inside passes: " << summary.passEvaluations << "\n";
  return 0;
}

}  // namespace skypasses
