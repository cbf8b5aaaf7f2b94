// Time in the search: UTC seconds and microseconds since 1970 as Julian dates and as minutes from
// an element set's epoch, and the span of a number of hours.
#include "search/search.hpp"

#include <cmath>

#include "satellite/batch.hpp"

namespace search {

using satellite::Satellite;

// The conversions are the batch interface's own, so that the search and the batches propagate to
// the same minutes.
double julianDate(Seconds time) {
  return satellite::julianDateOfSecond(time);
}

double julianDateMicros(Microseconds time) {
  return satellite::julianDateOfMicros(time);
}

double minutesSinceEpoch(const Satellite& sat, Seconds time) {
  return satellite::minutesSinceEpochOfSecond(sat, time);
}

double minutesSinceEpochMicros(const Satellite& sat, Microseconds time) {
  return satellite::minutesSinceEpochOfMicros(sat, time);
}

Span spanOfHours(Seconds start, double hours) {
  return Span{start, static_cast<std::int64_t>(std::floor(hours * 3600)) + 1};
}

}  // namespace search
