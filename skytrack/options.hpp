// skytrack's command line:
//
//   skytrack CATALOGUE (--satellite NUM | --name TEXT) [--location LAT,LON[,ALT_M]]
//            [--start "YYYY-MM-DD HH:MM:SS" --speed X] [--duration S] [--min-elevation DEG]
//            [--downlink MHZ] [--uplink MHZ] [--rotctld HOST[:PORT]] [--rigctld HOST[:PORT]]
//            [--rotator-limits AZMIN:AZMAX:ELMAX] [--tolerance DEG] [--park AZ,EL] [--format table|csv|json]
//            [--magnitudes FILE]... [--no-magnitudes] [--max-age DAYS]
//            [--transmitters FILE [--transmitter TEXT] [--passband-offset KHZ] [--data-mode MODE]
//             [--all-transmitters]]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lookfile.hpp"
#include "common/text.hpp"
#include "common/sky_options.hpp"
#include "common/timezone.hpp"
#include "search/search.hpp"
#include "station/options.hpp"
#include "station/sink.hpp"

namespace skytrack {

using search::Seconds;
using satellite::Result;
using station::Format;

inline constexpr std::string_view kProgram = "skytrack";
extern const std::string_view kUsage;
extern const std::string_view kHelp;
inline constexpr std::string_view kOptSatellite = "--satellite";
inline constexpr std::string_view kOptName = "--name";
inline constexpr std::string_view kOptTransmitter = "--transmitter";
inline constexpr std::string_view kOptPassbandOffset = "--passband-offset";
inline constexpr std::string_view kOptDataMode = "--data-mode";

struct Options {
  std::string catalogue;  // a path, or "-" for standard input
  std::string satellite;  // --satellite as given (digits or Alpha-5), or empty
  std::string name;       // --name in lower case, or empty
  bool hasLocation = false;
  double latitude = 0;              // degrees, north positive
  double longitude = 0;             // degrees, east positive
  double altitude = 0;              // metres above the WGS-84 ellipsoid
  std::optional<Seconds> start;     // simulated clock from this UTC second; none: the system clock
  std::string timeZone;             // --time-zone: the zone times are read and written in; empty: UTC
  std::string startText;            // --start as given with a zone, read in it by runSkytrack
  common::TimeStamps stamps;        // how the records' times are written
  double speed = 1;                 // simulated seconds per real second
  std::optional<double> duration;   // seconds of (simulated) time; none: until interrupted
  double minElevation = 0;          // degrees
  common::SkyOptions sky;           // --horizon, --refraction
  station::StationOptions station;  // the frequencies, the daemons and the rotator
  Format format = Format::Table;
  std::vector<std::string> magnitudeFiles;  // --magnitudes, in order (later files win)
  bool noMagnitudes = false;
  double maxAge = search::kDefaultMaxAgeDays;  // days between the epoch and the start
  std::string transmittersFile;                // --transmitters: the list of transmitters; empty: none
  std::string transmitter;       // --transmitter: a uuid, or a part of a description or mode; empty: any
  double passbandOffsetKHz = 0;  // a transponder's offset from its passband's centre
  std::string dataMode = "FM";   // the radio's mode (Hamlib's name) for a data mode
  bool allTransmitters = false;  // transmitters that are not usable too
  bool help = false;
  bool version = false;
};

// The command line after the program name.
Result<Options> parseOptions(const std::vector<std::string>& args);

// ASCII letters in lower case (--name matches any letter case).
using common::lowerCase;

}  // namespace skytrack
