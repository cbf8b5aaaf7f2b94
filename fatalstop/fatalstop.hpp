// The fatal-stop forms of the library's readers and builders, for the two trackers whose documented
// behaviour is to end the process on a bad element set or gravity-model name: the message is one
// line on standard error, the local date and time followed by the library's error text, and the
// exit status is 1. The library itself never ends the process; these wrappers are the programs' edge.
#pragma once

#include <cstdint>
#include <string_view>

#include "satellite/satellite.hpp"

namespace satellite {

// Ends the process at once with exit status 1 after writing one line to standard error: the local
// date and time as "YYYY/MM/DD HH:MM:SS", a blank, then `message`. No clean-up runs.
[[noreturn]] void fatalStop(std::string_view message);

// tryGetGravConst, or a fatal stop with its error ("<name>is not a valid gravity model").
GravConst getGravConst(const Gravity& name);

// tryParseFloat / tryParseInt, or a fatal stop with their error.
double parseFloat(std::string_view strIn);
std::int64_t parseInt(std::string_view strIn);

// tryParseTLE, or a fatal stop with its error.
Satellite ParseTLE(std::string_view line1, std::string_view line2, const Gravity& gravConst);

// tryTLEToSat (whole-second epoch), or a fatal stop with its error.
Satellite TLEToSat(std::string_view line1, std::string_view line2, const Gravity& gravConst);

}  // namespace satellite
