// The satellite skytrack follows: the one element set of the catalogue that --satellite or --name
// selects.
#pragma once

#include <iosfwd>
#include <string>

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

}  // namespace skytrack
