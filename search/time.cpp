// Time in the search: UTC seconds and microseconds since 1970 as Julian dates and as minutes from
// an element set's epoch, and the span of a number of hours.
#include <cmath>

#include "search/search.hpp"

namespace search {

namespace {

using satellite::Satellite;

// Whole: the time arithmetic of whole seconds stays in integers; a double meets it as 86400.0.
constexpr Seconds kSecondsPerDay = 86400;
constexpr double kJulianDate1970 = 2440587.5;
constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr double kMicrosPerMinute = 6e7;
constexpr double kMicrosPerDay = 8.64e10;

// A UTC microsecond as its whole second (rounded down) and the microseconds after it (0 to 999999).
struct WholeSecond {
  Seconds second;
  std::int64_t micros;
};

WholeSecond splitMicros(Microseconds time) {
  Seconds second = time / kMicrosPerSecond;
  std::int64_t rest = time % kMicrosPerSecond;
  if (rest < 0) {
    rest += kMicrosPerSecond;
    second -= 1;
  }
  return {second, rest};
}

}  // namespace

double julianDate(Seconds time) {
  return kJulianDate1970 + static_cast<double>(time) / kSecondsPerDay;
}

double julianDateMicros(Microseconds time) {
  const WholeSecond t = splitMicros(time);
  const double jd = julianDate(t.second);
  return t.micros == 0 ? jd : jd + static_cast<double>(t.micros) / kMicrosPerDay;
}

double minutesSinceEpoch(const Satellite& sat, Seconds time) {
  const Seconds day = time >= 0 ? time / kSecondsPerDay : -((-time + kSecondsPerDay - 1) / kSecondsPerDay);
  const Seconds second = time - day * kSecondsPerDay;
  const double jdDay = kJulianDate1970 + static_cast<double>(day);
  return (jdDay - sat.jdsatepoch) * 1440.0 + static_cast<double>(second) / 60.0;
}

double minutesSinceEpochMicros(const Satellite& sat, Microseconds time) {
  const WholeSecond t = splitMicros(time);
  const double minutes = minutesSinceEpoch(sat, t.second);
  return t.micros == 0 ? minutes : minutes + static_cast<double>(t.micros) / kMicrosPerMinute;
}

Span spanOfHours(Seconds start, double hours) {
  return Span{start, static_cast<std::int64_t>(std::floor(hours * 3600)) + 1};
}

}  // namespace search
