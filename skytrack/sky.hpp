// The satellite at one whole second as the station sees it: the pass search's own look angles and
// range rate, the sub-satellite point and the light.
#pragma once

#include <string>

#include "common/passes.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace skytrack {

using passes::Seconds;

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
};

// Propagates one satellite second by second for an observer with the pass search's evaluator: its
// look angles and its range rate (the Earth-fixed relative velocity on the line of sight), the
// sub-satellite point at the evaluator's sidereal angle, and the light.
class Sky {
 public:
  Sky(const satellite::Satellite& sat, const satellite::Observer& observer);
  Sky(const Sky&) = delete;
  Sky& operator=(const Sky&) = delete;
  SkyState at(Seconds time);

 private:
  satellite::Satellite sat_;
  satellite::Observer observer_;
  search::SecondEvaluator evaluator_;
};

}  // namespace skytrack
