// UTC time stamps "YYYY-MM-DD HH:MM:SS" as the tools write and read them: seconds since 1970, every
// day 86400 seconds (no leap seconds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace common {

using satellite::Result;

// A UTC time as seconds since 1970-01-01 00:00:00 (the search library's).
using search::Seconds;

// Reading a time stamp: catalogue::parseTimeStamp (the catalogue reader's, <satellite/catalogue.hpp>),
// the one reader of "YYYY-MM-DD HH:MM:SS" for every program; the days of a date:
// catalogue::daysFromCivil.

// A proleptic Gregorian calendar time in UTC.
struct UtcTime {
  std::int64_t year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The UTC calendar time `unixSeconds` seconds after 1970-01-01 00:00:00 UTC (negative: before;
// the time of day stays 0 to 86399).
UtcTime utcFromUnixSeconds(Seconds unixSeconds);

// Room for any time stamp and its terminating NUL.
inline constexpr std::size_t kTimeStampBufferSize = 30;

// Writes the UTC time stamp "YYYY-MM-DD HH:MM:SS" of `unixSeconds` and a NUL into `out` (at least
// kTimeStampBufferSize bytes), allocating nothing (the trackers write one a second); returns its
// length. Years outside 0-9999 keep all their digits and a leading '-' when negative.
std::size_t writeTimeStamp(Seconds unixSeconds, char* out);

// writeTimeStamp's text as a string.
std::string formatTimeStamp(Seconds time);

}  // namespace common
