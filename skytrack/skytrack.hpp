// skytrack: follows one satellite live, second by second, with its range rate and Doppler shift,
// and drives an antenna rotator and a radio through Hamlib's network daemons rotctld and rigctld.
// The command line is in options.hpp.
//
// Orbits: the library's SGP4/SDP4 with the "wgs72" constants at the element set's exact epoch; look
// angles and range rate exactly as the pass search computes them (search::SecondEvaluator). Observer:
// geodetic latitude and longitude (degrees) and altitude (metres) on the WGS-84 ellipsoid.
// Exit status: 0 done (the duration ran out, or SIGINT/SIGTERM), 1 the propagation failed or the
// records could not be written, 2 a bad command line, catalogue or selection.
//
// The pieces: the command line (options.hpp), the selected satellite (select.hpp) and the run
// (skytrack.cpp) are the program's; the station library (station/) gives the sky at one second
// (sky.hpp), the rotator's plans (rotator.hpp), the station that
// follows a satellite with its hardware (station.hpp, hardware.hpp, daemon.hpp), the records
// (record.hpp) and where they go (sink.hpp), the clocks (clock.hpp) and the station's options
// (options.hpp); the radio library (radio/) reads the satellite's transmitters and gives their
// frequencies, the Doppler shift and the radio's mode. A test replaces the clock, the daemons (any endpoint:
// a fake daemon on the loopback, or a DaemonPort), the records' destination (a RecordSink) and the stop
// request (an atomic flag).
#pragma once

#include <atomic>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "radio/tuning.hpp"
#include "skytrack/options.hpp"
#include "station/clock.hpp"
#include "station/sink.hpp"
#include "station/station.hpp"

namespace skytrack {

// Where the run is and what it may use.
struct Environment {
  station::Clock* clock = nullptr;          // none: the system clock, or the simulated one of --start
  const std::atomic<bool>* stop = nullptr;  // set by SIGINT/SIGTERM
  bool outputIsTerminal = false;            // the table refreshes in place only then
  station::RecordSink* sink = nullptr;      // none: the records on `out` in the chosen format
  std::string locationFile = "location.txt";
  std::string magnitudesFile;  // the standard magnitudes used by default; empty: none
  int daemonTimeoutMs = 2000;
  station::RealSeconds realSeconds;  // the daemons' reconnection delays are real time (empty: the system's)
};

// The whole program: records on `out`, messages on `err`, standard input `in` for "-".
int runSkytrack(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                const Environment& environment);

}  // namespace skytrack
