// The rotator's plan of a pass: its mechanical range, and the angles it follows a pass with
// (straight through, over the back, or across its azimuth stop).
#pragma once

#include <string>
#include <vector>

#include "common/passes.hpp"
#include "common/timezone.hpp"

namespace station {

using search::Seconds;

// The rotator's mechanical range in its own angles, degrees: azimuth azMin to azMax (north 0, east
// 90; an extended range such as -180 to 540 reaches some azimuths twice), elevation 0 to elMax (beyond
// 90 the antenna points over the back: the "flip").
struct RotatorLimits {
  double azMin = 0;
  double azMax = 360;
  double elMax = 90;
};

// Azimuth and elevation in the rotator's own angles (degrees).
struct RotatorAngles {
  double azimuth = 0;
  double elevation = 0;
  bool operator==(const RotatorAngles&) const = default;
};

enum class PlanKind {
  Direct,    // the pass fits the rotator's azimuth range as it runs (an extended range, or no stop)
  Flip,      // over the back: azimuth turned by 180 degrees, elevation 180 - el
  CrossStop  // neither: the rotator loses the satellite at the stop while it turns back
};

// How one pass is followed: the rotator's angles at each second from `start`.
struct PassPlan {
  Seconds start = 0;  // first second at or above the minimum elevation (or the plan's start)
  Seconds end = 0;    // last second of the pass
  PlanKind kind = PlanKind::Direct;
  std::vector<RotatorAngles> angles;  // one a second, start to end
  std::string note;                   // for the records; empty when the pass runs clear
  // The rotator's angles at `time` (clamped to the pass).
  RotatorAngles at(Seconds time) const;
};

// The plan of a pass whose satellite azimuths and elevations (degrees, one a second from `start`)
// are given: Direct when the azimuth track, followed continuously, fits in [azMin, azMax] at some
// multiple of 360 degrees (the one nearest the middle of the range); else Flip when ELMAX leaves
// room for 180 - el at every second and the turned track fits; else CrossStop with each azimuth
// brought into the range on its own and a note saying where the track is lost.
PassPlan planPass(Seconds start, const std::vector<double>& azimuths, const std::vector<double>& elevations,
                  const RotatorLimits& limits, const common::TimeStamps& stamps = {});

// An azimuth (degrees) in the rotator's range: az + 360 k for the k that lands in [azMin, azMax]
// nearest the middle of the range (the azimuth as it is when none does).
double rotatorAzimuth(double azimuth, const RotatorLimits& limits);

}  // namespace station
