// skypasses: every pass of a catalogue of element sets over one observer.
//
//   skypasses CATALOGUE [--location LAT,LON[,ALT_M]] [--start "YYYY-MM-DD HH:MM:SS" | --start now]
//             [--hours H] [--min-elevation DEG] [--satellite NUM[,NUM...]] [--name TEXT]
//             [--visible] [--twilight DEG] [--format table|csv|json] [--svg OUT] [--threads N]
//             [--shard K/N] [--exhaustive] [--stats] [--input-format tle|csv|json|xml|kvn] [--all-skips]
//             [--magnitudes FILE]... [--no-magnitudes] [--max-magnitude M] [--max-age DAYS]
//             [--stations FILE]
//
// With --stations, the passes over every station of FILE (a CSV file: name,lat,lon,alt_m and an
// optional min_el column) in one run, each row led by its station's name; the rows of one station
// are those of a run over that station alone.
//
// Orbits: the library's SGP4/SDP4 with the "wgs72" constants at each element set's exact epoch.
// Observer: geodetic latitude and longitude (degrees) and altitude (metres) on the WGS-84 ellipsoid.
// Exit status: 0 done (element sets that cannot be used are skipped with a line on standard error,
// the first 100 listed unless --all-skips, all counted in the closing summary), 1 the output could
// not be written, 2 a bad command line (with the usage), an unreadable catalogue or one with no
// readable element set (its one line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/options.hpp"
#include "common/passes.hpp"
#include "common/text.hpp"
#include "common/sky_options.hpp"
#include "common/timezone.hpp"
#include "search/horizon.hpp"
#include "search/network_search.hpp"
#include "common/pass_filter.hpp"
#include "search/search.hpp"

namespace skypasses {

using search::Light;
using search::Pass;
using search::PassEvents;
using search::passNote;
using search::PassRow;
using search::SecondEvaluator;
using search::Seconds;
using search::Span;

using common::Format;

struct Options {
  std::string catalogue;  // a path, or "-" for standard input
  bool hasLocation = false;
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  double altitude = 0;   // metres above the WGS-84 ellipsoid
  bool startNow = true;
  Seconds start = 0;  // UTC seconds since 1970, when not now
  std::string timeZone;   // --time-zone: the zone times are read and written in; empty: UTC
  std::string startText;  // --start as given, read in the zone by resolveTimeZone
  common::TimeStamps stamps;  // how time stamps are written: the zone's, once resolved
  double hours = 48;
  double minElevation = common::kDefaultMinElevation;
  double twilight = common::kDefaultTwilight;
  std::vector<std::int64_t> satellites;  // empty: all
  std::string name;                      // empty: all
  bool visibleOnly = false;
  Format format = Format::Table;
  std::string svgFile;
  int threads = 0;  // 0: all cores
  std::int64_t shardIndex = 0;
  std::int64_t shardCount = 1;
  bool exhaustive = false;
  bool stats = false;
  bool allSkips = false;  // list every skipped element set, not only the first common::kListedSkips
  std::optional<catalogue::Format> inputFormat;  // nothing: found from the content
  std::vector<std::string> magnitudeFiles;       // --magnitudes, in order (later files win)
  bool noMagnitudes = false;
  std::optional<double> maxMagnitude;  // only passes at most this bright (implies visibleOnly)
  double maxAge = search::kDefaultMaxAgeDays;  // days between the epoch and a pass
  std::string stationsFile;  // empty: the one observer of --location or the location file
  std::string transmittersFile;  // empty: no list of transmitters
  std::string transmitterMode;   // --mode: a word of the transmitters' mode; empty: any
  bool allTransmitters = false;  // transmitters that are not usable too
  common::SkyOptions sky;  // --horizon (with --stations, the stations' default), --refraction
  bool help = false;
  bool version = false;
};

using satellite::Result;

// The command line after the program name.
Result<Options> parseOptions(const std::vector<std::string>& args);

// With --time-zone: finds the zone and reads --start in it (o.start, o.stamps); the error of an
// unknown zone, or of a start its clocks skip or repeat, as one line. Without one: nothing to do.
std::string resolveTimeZone(Options& o);

// The most stations a stations file may hold.
using search::kMaxStations;

// The stations of a stations file (its text `in`, named `file` in the errors): the header
// "name,lat,lon,alt_m", optionally followed by ",min_el", ",horizon" or ",min_el,horizon", then one
// station a line (fields as RFC 4180 writes them; blank lines skipped). lat and lon are geodetic
// degrees (-90 to 90, -180 to 360), alt_m metres above WGS-84 (-12000 to 100000), min_el degrees
// (-90 to 90; empty or absent: `minElevation`), horizon the station's horizon file (relative to the
// folder of `file`; empty or absent: `defaultHorizon`), each file read once. Names are unique and
// not empty; at most kMaxStations stations. The error is one line, "FILE:LINE: REASON" (a horizon
// file's own fault names that file and its line).
Result<std::vector<search::Station>> readStations(std::istream& in, const std::string& file, double minElevation,
                                                  std::shared_ptr<const search::Horizon> defaultHorizon = nullptr);

// Widths of the table's columns, fixed before its first row (characters; a column is never
// narrower than its header).
struct TableLayout {
  std::size_t stationWidth = 0;  // 0: no station column
  std::size_t satnumWidth = 0;
  std::size_t nameWidth = 0;
  std::size_t durationWidth = 0;  // "H:MM:SS" of the longest pass
  std::size_t sunlitWidth = 0;
  common::TimeStamps stamps;  // the time columns' zone
};

// The layout for the rows of `targets` over `span`: the numbers and names of the element sets
// searched (those within `maxAgeDays` of the span, search::epochNearSpan), and the longest pass the
// span can hold.
TableLayout tableLayout(const std::vector<search::Target>& targets, const Span& span, double maxAgeDays);

// The width of the table's station column for rows over `stations`: the longest name, at least
// the header's.
std::size_t stationColumnWidth(const std::vector<search::Station>& stations);

// The last two columns of a run with --transmitters, for each catalogue number: the listening
// frequency (Hz, a transponder's passband centre; nothing where the record gives no downlink) and
// the mode of the satellite's first transmitter in the list.
struct RadioColumn {
  std::optional<double> downlinkHz;
  std::string mode;
};
using RadioColumns = std::unordered_map<std::int64_t, RadioColumn>;

// The output in one format, written as its rows come: begin() (the table's heading and header, the
// CSV header), then write() for each batch of rows in output order, then end() (the table's count,
// the JSON array's close). The JSON text is byte for byte nlohmann's dump(2) of the whole array.
class RowWriter {
 public:
  // `stations`: the names rows' station indices refer to, led by a station column; nothing: no
  // such column (one observer). `radio`: the columns downlink_mhz and mode after the others, for
  // every row's catalogue number; nothing: no such columns.
  RowWriter(Format format, std::ostream& out, const TableLayout& layout, std::string heading,
            const std::vector<search::Station>* stations = nullptr, const RadioColumns* radio = nullptr);
  void begin();
  void write(const std::vector<PassRow>& rows);
  void end();

 private:
  Format format_;
  std::ostream& out_;
  std::string heading_;
  const std::vector<search::Station>* stations_;
  const RadioColumns* radio_;
  std::vector<passes::TableColumn> columns_;
  common::TimeStamps stamps_;
  std::size_t written_ = 0;
  std::string text_;  // a window's rows' text, its storage kept for the next
};

// The output of all `rows` in each format (the table's widths those of these rows).
std::string formatTable(const std::vector<PassRow>& rows, const std::string& heading);
std::string formatCsv(const std::vector<PassRow>& rows);
std::string formatJson(const std::vector<PassRow>& rows);

using common::csvField;

// Where the run is and what it prints around its results.
struct Environment {
  Seconds now = 0;               // the current UTC time, whole seconds
  bool errorIsTerminal = false;  // progress goes to standard error only then
  std::string locationFile = "location.txt";
  std::string magnitudesFile;  // the standard magnitudes used by default; empty: none
};

// The whole program: results on `out`, messages on `err`, standard input `in` for "-".
int runSkypasses(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                 const Environment& environment);

}  // namespace skypasses
