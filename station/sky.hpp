// The satellite at one whole second as the station sees it: the pass search's own look angles and
// range rate, the sub-satellite point and the light.
#pragma once

#include <optional>
#include <string>

#include "common/passes.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace station {

using search::Seconds;

// Everything a record says about the satellite at one whole second.
struct SkyState {
  Seconds time = 0;
  bool ok = false;               // the propagation recorded no failure
  std::string failure;           // the model's text otherwise
  satellite::LookAngles look;    // azimuth and elevation in radians, range km, as SecondEvaluator
  double azimuth = 0;            // degrees, 0 to 360
  double elevation = 0;          // degrees
  double rangeRate = 0;          // km/s, positive receding
  satellite::Geodetic subPoint;  // sub-satellite point on WGS-84
  search::Light light = search::Light::Sunlit;
  std::optional<double> magnitude;  // apparent, where the standard magnitude is known, the
                                    // satellite above the horizon and not in the umbra
};

// Propagates one satellite second by second for an observer with the pass search's evaluator: its
// look angles and its range rate (the Earth-fixed relative velocity on the line of sight), the
// sub-satellite point at the evaluator's sidereal angle, the light, and the apparent magnitude of
// the standard magnitude given (none: no magnitude).
class Sky {
 public:
  Sky(const satellite::Satellite& sat, const satellite::Observer& observer,
      std::optional<double> standardMagnitude = std::nullopt);
  Sky(const Sky&) = delete;
  Sky& operator=(const Sky&) = delete;
  SkyState at(Seconds time);

 private:
  std::optional<double> standardMagnitude_;
  satellite::Satellite sat_;
  satellite::Observer observer_;
  search::SecondEvaluator evaluator_;
};

}  // namespace station
