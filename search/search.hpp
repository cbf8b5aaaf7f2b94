// The passes of one satellite over one observer in a span of whole seconds.
//
// A pass is a maximal run of whole seconds of the span (both ends included) at which the
// satellite's elevation in degrees (the double, before any rounding) is at or above the minimum
// elevation. The exhaustive search evaluates every second. The default search evaluates far fewer
// and finds exactly the same passes: it skips a second only where a bound proves that the second
// cannot be at or above the minimum elevation (or, inside a pass, below it), cannot be the
// culmination, and cannot be the first second at which the propagation fails (see bounds.cpp for
// the bounds and their derivation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/passes.hpp"
#include "satellite/satellite.hpp"

namespace search {

using passes::PassEvents;
using passes::PassPoint;
using passes::Seconds;

// The whole seconds start, start + 1, ..., start + count - 1 (UTC seconds since 1970).
struct Span {
  Seconds start = 0;
  std::int64_t count = 0;
};

// What to look for and how.
struct SearchSettings {
  double minElevation = 10;  // degrees
  double twilight = -6;      // degrees: the sky is dark while the Sun stands below this
  bool exhaustive = false;   // evaluate every second
};

// How the satellite is lit at a second.
enum class Light { Sunlit, Penumbra, Umbra };

// One pass as found.
struct Pass {
  PassEvents events;
  bool upAtStart = false;          // under way at the first second of the span
  bool upAtEnd = false;            // still under way at the last second of the span
  bool stopped = false;            // ended by a propagation failure at the next second
  double sunElevation = 0;         // the Sun's elevation at the observer at culmination, degrees
  Light light = Light::Sunlit;     // the satellite at culmination
  std::int64_t sunlitSeconds = 0;  // seconds of the pass, both ends included, outside the umbra
  bool visible = false;  // some second of the pass outside the umbra with the Sun below the twilight
};

// Everything the search found for one satellite.
struct SatelliteResult {
  std::vector<Pass> passes;                // in time order
  bool failed = false;                     // propagation failed inside the span
  Seconds failureTime = 0;                 // the first failing second
  std::string failure;                     // the model's text for it
  std::int64_t evaluations = 0;            // propagations performed
  std::int64_t exhaustiveEvaluations = 0;  // what the every-second scan performs
  std::int64_t passEvaluations = 0;  // of the evaluations, those inside passes (the seconds up, the
                                     // loss, the culmination's and the light's): beyond the stepping
};

// One evaluation as the search performs it: the propagation to one second of a span and the look
// angles of the position found, with no allocation and no copy of the record.
class SecondEvaluator {
 public:
  // `sat` (initialised) is the working record: its Error, ErrorStr and t change.
  SecondEvaluator(satellite::Satellite& sat, const satellite::Observer& observer, Span span)
      : sat_(sat), observer_(observer), span_(span) {}

  struct Evaluation {
    satellite::PosVel state;  // inertial, km and km/s
    satellite::LookAngles look;
    bool ok = false;     // the propagation recorded no failure
    double gmst = 0;     // the sidereal angle of the look angles, rad
    double cosGmst = 1;  // its cosine and sine
    double sinGmst = 0;
  };

  // The second `k` of the span (0 is its start).
  Evaluation at(std::int64_t k);

  // Minutes from the element set's epoch to a UTC second: the whole days exactly, then the
  // seconds of the day.
  double minutesSinceEpoch(Seconds time) const;

  const satellite::Satellite& record() const { return sat_; }
  std::int64_t evaluations() const { return evaluations_; }

 private:
  satellite::Satellite& sat_;
  satellite::IntegratorState state_;
  const satellite::Observer& observer_;
  Span span_;
  std::int64_t evaluations_ = 0;
};

// The passes of `sat` (initialised, with the "wgs72" constants) over `observer` in `span`.
// `sat` is used as the working record of the propagation (its Error, ErrorStr and t change).
SatelliteResult findPasses(satellite::Satellite& sat, const satellite::Observer& observer, Span span,
                           const SearchSettings& settings);

// Julian date (UT) of a UTC second since 1970.
double julianDate(Seconds time);

}  // namespace search
