// UTC time stamps "YYYY-MM-DD HH:MM:SS" as the tools write and read them: seconds since 1970, every
// day 86400 seconds (no leap seconds).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "satellite/satellite.hpp"

namespace common {

using satellite::Result;

// A UTC time as seconds since 1970-01-01 00:00:00.
using Seconds = std::int64_t;

// "YYYY-MM-DD HH:MM:SS", a valid UTC calendar date and time, to seconds since 1970.
Result<Seconds> parseTimeStamp(std::string_view text);

// Seconds since 1970 as "YYYY-MM-DD HH:MM:SS" (UTC); times before 1970 keep a time of day from 0
// to 86399.
std::string formatTimeStamp(Seconds time);

}  // namespace common
