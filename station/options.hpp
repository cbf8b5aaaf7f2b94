// The station's command-line options, one parser for every program that drives a station:
//
//   [--downlink MHZ] [--uplink MHZ] [--rotctld HOST[:PORT]] [--rigctld HOST[:PORT]]
//   [--rotator-limits AZMIN:AZMAX:ELMAX] [--tolerance DEG] [--park AZ,EL]
//
// A program takes all of them or some (it names those it accepts to its command-line splitter) and
// gives the values it was given to parseStationOptions; the forms, ranges and messages are the same
// in every program.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "satellite/satellite.hpp"
#include "station/daemon.hpp"
#include "station/rotator.hpp"

namespace station {

using satellite::Result;

inline constexpr std::string_view kOptDownlink = "--downlink";
inline constexpr std::string_view kOptUplink = "--uplink";
inline constexpr std::string_view kOptRotctld = "--rotctld";
inline constexpr std::string_view kOptRigctld = "--rigctld";
inline constexpr std::string_view kOptRotatorLimits = "--rotator-limits";
inline constexpr std::string_view kOptTolerance = "--tolerance";
inline constexpr std::string_view kOptPark = "--park";

// Every option of the station, each taking a value.
inline constexpr std::string_view kStationOptions[] = {
    kOptDownlink, kOptUplink, kOptRotctld, kOptRigctld, kOptRotatorLimits, kOptTolerance, kOptPark};

// The daemons' default ports (Hamlib's).
inline constexpr int kRotctldPort = 4533;
inline constexpr int kRigctldPort = 4532;

struct StationOptions {
  std::optional<double> downlinkMHz;  // the satellite's transmit frequency
  std::optional<double> uplinkMHz;    // its receive frequency
  std::optional<Endpoint> rotctld;
  std::optional<Endpoint> rigctld;
  RotatorLimits limits;
  double tolerance = 0.5;             // degrees
  std::optional<RotatorAngles> park;  // azimuth, elevation in degrees
};

// The station's options among `values` (option name with its dashes -> value, as the command-line
// splitter gives them; other options are ignored). The error is one line naming the option.
Result<StationOptions> parseStationOptions(const std::map<std::string, std::string>& values);

}  // namespace station
