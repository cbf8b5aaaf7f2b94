// The options several programs take, each read here once with its form, range and messages:
//
//   --location LAT,LON[,ALT_M]          the observer (skypasses, skytrack, skyweb)
//   --start "YYYY-MM-DD HH:MM:SS"       a simulated clock from this UTC second (skytrack, skyweb;
//   --speed X                           skypasses reads its own --start, which takes "now" and a zone)
//   --magnitudes FILE... | --no-magnitudes   the standard magnitudes (skypasses, skytrack, skyweb)
//   --max-age DAYS                      the oldest element set used (skypasses, skytrack)
//   --format table|csv|json             the output (skypasses, skytrack)
//   --satellite LIST, --name TEXT       the element sets listed (skypasses, skytransits)
//
// with the limits the programs share (skyweb's interface takes the same ones for its parameters).
// Every error is one line that names the option.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/commandline.hpp"
#include "common/magnitudes.hpp"
#include "common/site.hpp"
#include "common/timestamp.hpp"
#include "satellite/satellite.hpp"

namespace common {

using satellite::Result;

inline constexpr std::string_view kOptLocation = "--location";
inline constexpr std::string_view kOptStart = "--start";
inline constexpr std::string_view kOptSpeed = "--speed";
inline constexpr std::string_view kOptMaxAge = "--max-age";
inline constexpr std::string_view kOptFormat = "--format";

// The limits and defaults the programs share.
inline constexpr double kMaxSpeed = 1e6;             // simulated seconds per real second
inline constexpr double kMaxAgeLimit = 1e6;          // days, the largest --max-age
inline constexpr double kMagnitudeLimit = 50;        // the largest |--max-magnitude|
inline constexpr double kDefaultMinElevation = 10;   // degrees, a listing's least elevation of a pass
inline constexpr double kDefaultTwilight = -6;       // degrees, the Sun's elevation at civil twilight

// The records' and the listings' formats (--format).
enum class Format { Table, Csv, Json };

// --magnitudes FILE (repeatable, in order) and --no-magnitudes; the two exclude each other.
struct MagnitudeOptions {
  std::vector<std::string> files;
  bool none = false;
};
Result<MagnitudeOptions> parseMagnitudeOptions(const commandline::CommandLine& line);

// --magnitudes and --no-magnitudes into a program's options (`magnitudeFiles`, `noMagnitudes`); the
// error, or empty.
template <class Options>
std::string takeMagnitudeOptions(const commandline::CommandLine& line, Options& o) {
  const Result<MagnitudeOptions> magnitudes = parseMagnitudeOptions(line);
  if (!magnitudes.ok()) return magnitudes.error;
  o.magnitudeFiles = magnitudes.value.files;
  o.noMagnitudes = magnitudes.value.none;
  return {};
}

// What a program that reads a catalogue takes first: --help and --version (`help`, `version`; where
// either is given, nothing more is read), then its one catalogue, a file or - for standard input
// (`catalogue`); the error, or empty.
template <class Options>
std::string takeCatalogueArgument(const commandline::CommandLine& line, Options& o) {
  o.help = line.help;
  o.version = line.version;
  if (o.help || o.version) return {};
  if (line.positional.size() != 1) return "expected one catalogue (a file, or - for standard input)";
  o.catalogue = line.positional[0];
  return {};
}

// --location, when given.
Result<std::optional<site::Site>> parseLocationOption(const commandline::CommandLine& line);

// --location into a program's options (`hasLocation`, `latitude`, `longitude`, `altitude`); the
// error, or empty.
template <class Options>
std::string takeLocationOption(const commandline::CommandLine& line, Options& o) {
  const Result<std::optional<site::Site>> location = parseLocationOption(line);
  if (!location.ok()) return location.error;
  if (location.value) {
    o.hasLocation = true;
    o.latitude = location.value->latitude;
    o.longitude = location.value->longitude;
    o.altitude = location.value->altitude;
  }
  return {};
}

// --start and --speed: a simulated clock from `start` running `speed` times as fast as real time;
// no start: the system clock (and then no --speed). With `startInZone` (a --time-zone given) the
// start is kept as text, `startText`, to be read in the zone once it is found (resolveTimeZone).
struct ClockOptions {
  std::optional<Seconds> start;  // UTC seconds since 1970
  std::string startText;         // --start as given, with startInZone
  double speed = 1;
};
Result<ClockOptions> parseClockOptions(const commandline::CommandLine& line, bool startInZone = false);

// The decimal number `low` to `high` of the value option `option` among `values` (as the splitter
// gives them), or nothing when it is not given; the error names the option.
Result<std::optional<double>> parseNumberOption(const std::map<std::string, std::string>& values,
                                                std::string_view option, double low, double high);

// --max-age, or `defaultDays` when not given.
Result<double> parseMaxAgeOption(const commandline::CommandLine& line, double defaultDays);

// The element sets a listing keeps: --satellite NUM[,NUM...] (every value where the program takes it
// more than once; digits, or Alpha-5 such as A0056) and --name TEXT (not empty; kept in lower case,
// matched in any letter case).
inline constexpr std::string_view kOptSatellite = "--satellite";
inline constexpr std::string_view kOptName = "--name";
struct SelectionOptions {
  std::vector<std::int64_t> satellites;  // none: every one
  std::string name;                      // lower case; empty: any
};
Result<SelectionOptions> parseSelectionOptions(const commandline::CommandLine& line);

// --format, or `defaultFormat` when not given.
Result<Format> parseFormatOption(const commandline::CommandLine& line, Format defaultFormat = Format::Table);

}  // namespace common
