// The satellite skytrack follows: the one element set of the catalogue that --satellite or --name
// selects, and the one of its transmitters that --transmitters and --transmitter choose.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "radio/transmitters.hpp"
#include "radio/tuning.hpp"
#include "satellite/satellite.hpp"
#include "skytrack/options.hpp"

namespace skytrack {

// The selected element set, initialised with the "wgs72" constants, with its name.
struct Selected {
  satellite::Satellite sat;
  std::string label;
};

// The satellite of `o`'s selection, read from its catalogue (`in` for "-"); the error is the
// message line (an unreadable catalogue, none or several matches, a set the model refuses).
Result<Selected> selectSatellite(const Options& o, std::istream& in);

// The transmitter tuned to, with its nominal frequencies and the radio's mode (Hamlib's name;
// none: the mode is left as it is).
struct ChosenTransmitter {
  radio::Transmitter transmitter;
  radio::NominalTuning tuning;
  std::optional<std::string> mode;
};

// Why no transmitter could be chosen: the one line, and whether it is a mistake of the command
// line (printed with the usage).
struct TransmitterFault {
  std::string line;
  bool commandLine = false;
};

// The transmitter of o.transmittersFile for the satellite `selected` (those whose motion is its
// element set's; the usable ones unless --all-transmitters) that --transmitter matches, where
// exactly one does. Lists the matching ones on `err` ("PROGRAM: transmitters of LABEL (NUM) in
// FILE:" then one line each), the skipped records of the file, and a mode with no radio mode once.
// The fault: the file cannot be read or is no list, none matches, several match (choose one), or
// the passband offset cannot be used.
std::optional<TransmitterFault> chooseTransmitter(const Options& o, const Selected& selected,
                                                  std::ostream& err, ChosenTransmitter& chosen);

}  // namespace skytrack
