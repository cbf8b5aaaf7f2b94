// The bounds of the pass search (their derivations are in bounds.cpp), for the search itself and
// for tests that check each of them against every-second evaluation.
#pragma once

#include <limits>

#include "satellite/satellite.hpp"

namespace search::bounds {

using satellite::kPi;
constexpr double kDistanceMarginKm = 1e-6;
constexpr double kSineMargin = 1e-10;        // rounding of computed sines of the elevation
constexpr double kLocalEccentricity = 0.05;  // bounds over windows (within) from this eccentricity
constexpr int kLengthBisections = 3;         // bisections of the interval of Bound 6 and 8

inline double dot(const satellite::Vector3& a, const satellite::Vector3& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

// Bounds over a span on what the model's secular terms add to the motion (Bound 1 and 3).
struct Drift {
  bool valid = false;
  double relative = 0;   // along-track rate not held by the returned velocity, fraction of the speed
  double radialKmS = 0;  // radial speed from the decay of the semi-major axis and eccentricity drift
};

// The model's drag scale of the semi-major axis (tempa; the axis scales as its square) at minutes
// t1 to t2 after the epoch: S bounds |tempa - 1| from the epoch, and low to high bounds |tempa| over
// the window itself.
struct TempaRange {
  double S = 0;          // sum of |coefficient| T^k, T the largest |t|
  double rate = 0;       // 1/min, bound on |d tempa / dt|
  double middle = 0;     // tempa at the window's middle
  double low = 0, high = 0;
};
TempaRange tempaRange(const satellite::Satellite& sat, double t1, double t2);

// The drift of the record `sat` at minutes t1 to t2 after its epoch.
Drift driftBounds(const satellite::Satellite& sat, double t1, double t2);

// Whether the model's failures that depend on its secular elements alone are proven absent at
// minutes t1 to t2 after the epoch of `sat`.
bool secularFaultsExcluded(const satellite::Satellite& sat, double t1, double t2);

// Bounds on the motion near an evaluated second (Bound 1, 3, 4, 6), for `period` seconds.
struct Motion {
  bool valid = false;
  double earthFixedSpeed = 0;  // km/s, V: the speed relative to the Earth-fixed observer
  double inertialSpeed = 0;    // km/s, V_in
  double radialSpeed = 0;      // km/s, V_r
  double velocityError = 0;    // km/s, dV: returned velocity against the position's true rate
  double acceleration = 0;     // km/s^2, A: the Earth-fixed acceleration of the position
  double jerk = 0;             // km/s^3, J: the Earth-fixed rate of that acceleration (Bound 11)
  double period = 0;           // s: how long the bounds hold

  // The osculating orbit of the evaluated second, for bounds over shorter windows (within).
  struct Orbit {
    double mu = 0;             // km^3/s^2
    double a = 0;              // km, semi-major axis
    double e = 0;              // eccentricity
    double hZ = 0;             // km^2/s, polar component of the angular momentum
    double radius = 0;         // km, at the evaluated second
    double rp = 0, ra = 0;     // km, perigee and apogee radii
    double rLow = 0;           // km, the lowest radius the model reaches (short-period lowering)
    double margin = 0;         // km/s, the perturbations' share of the speed
    double gravityFactor = 0;  // 1 + the zonal and short-period share of the acceleration
    double turnAcceleration = 0;  // km/s^2, the secular drift's turn and the acceleration margin
    double jerkFactor = 0;        // 1 + the zonal and short-period share of the jerk
    double turnJerk = 0;          // km/s^3, the secular drift's share of the jerk and its margin
  } orbit;
};

// The motion bounds from the inertial state `pv` (km, km/s) of one evaluated second.
Motion motionBounds(const satellite::PosVel& pv, const satellite::GravConst& grav, const Drift& drift);

// The bounds of `m` over the `seconds` on either side of its evaluated second only (at most its
// period): the radius moves at most radialSpeed x seconds from the evaluated one, so the speeds
// and the acceleration of the radii reached in that time bound the motion (Bound 1, time-local).
// Never looser than `m`.
Motion within(const Motion& m, double seconds);

// The line of sight at one evaluated second.
struct Sight {
  double sinElevation = 0;  // up / range
  double rate = 0;          // d(sin elevation)/dt from the returned velocity, 1/s
  double range = 0;         // km
  double rangeRate = 0;     // km/s, from the returned velocity
  double height = 0;        // km above the observer's horizon plane (R.z, z the local up)
  double heightRate = 0;    // km/s, from the returned velocity
  double radius = 0;        // km, of the satellite from the Earth's centre
};

// The line of sight from `observer` to the inertial state `pv` at the sidereal angle whose cosine
// and sine are given. Its rates are those of Earth-fixed axes turning at the Earth's rotation rate
// satellite::kEarthRotationRadPerSec, 9.7e-8 (relatively) below the rate of gstime's angle.
Sight sightAt(const satellite::Observer& observer, const satellite::PosVel& pv, double cosGmst,
              double sinGmst);

// Bound on how far a computed sine of the elevation can stand from that of the model's exact
// position function, for a range of at least `rangeLow` km (the sidereal angle's rounding).
double sightNoise(const satellite::Observer& observer, double rangeLow);

// Seconds s > 0 such that sin(elevation) cannot move by `gap` (its noise already taken off) in the
// direction in which it moves at the rate `slope` (1/s, already widened by the velocity error),
// for an elevation whose second derivative stays within `curvature` (1/s^2): the root of
// slope s + curvature s^2 / 2 = gap. Infinity where it never can, 0 where gap <= 0.
double secondOrderHorizon(double gap, double slope, double curvature);

// Bound on |d2(sin elevation)/dt2| (1/s^2) while the range stays above `rangeLow` km and its rate
// within `rangeRate` km/s (Bound 6).
double sightCurvature(const Motion& m, double rangeLow, double rangeRate);

// Bound on |d range/dt| (km/s) for `seconds` after a second at which the returned velocity gives
// `rangeRate`, while the range stays above `rangeLow` (Bound 6).
double rangeRateBound(const Motion& m, double rangeRate, double rangeLow, double seconds);

// Seconds within which the elevation cannot change by `gap` rad (Bound 2), from the range (km) and
// the speed bound (km/s).
double elevationHorizon(double gap, double range, double speed);

// Bound 8 for a cone of any apex: seconds after an evaluated second (at most `cap`, at least `best`)
// within which g = s.height - s.range * sinThreshold + offset (km) provably keeps its sign (`up`:
// positive) as computed there, taken `noiseFactor` times the sidereal angle's rounding of the radius
// off: the cone of the minimum elevation of an observer (offset 0), or the cone that holds those of
// a group of observers (network_search.cpp). With `least`, 0 where the horizon would fall short of it
// (found from one bound). `bisections`: of the interval's length, each one bound more for a horizon
// that may reach a little farther.
double coneHorizon(const Motion& m, const Sight& s, double sinThreshold, double offset, double noiseFactor,
                   bool up, double cap, double best, double least = 0, int bisections = kLengthBisections);

// Seconds after an evaluated second within which the elevation provably stays on its side of
// `thresholdRad` (whose sine is `sinThreshold`): Bounds 2, 6 and 8 together, at most `cap`. `up` is
// the side of the evaluated second; `bisections` as for coneHorizon.
double thresholdHorizon(const satellite::Observer& observer, const Motion& m, const Sight& s, double elRad,
                        double thresholdRad, double sinThreshold, bool up, double cap,
                        int bisections = kLengthBisections);

// Seconds after an evaluated second below the observer's horizon plane within which it provably
// stays below it (Bound 7), so below any minimum elevation of 0 or more.
double planeHorizon(const Motion& m, const Sight& s);

// One evaluated second as the culmination bound needs it.
struct Point {
  double time = 0;  // s
  const Sight& sight;
  double elRad = 0;
  const Motion& motion;
};

// Bound on |d3(sin elevation)/dt3| (1/s^3) over an interval in which the range stays above
// `rangeLow` km, |d range/dt| within `rangeRate` km/s, |sin elevation| within `sine`, its rate within
// `slope` (1/s) and its second derivative within `curvature` (1/s^2) (Bound 11).
double sightJerk(const Motion& m, double rangeLow, double rangeRate, double sine, double slope, double curvature);

// Bound on sin(elevation) at the whole seconds strictly between a and b (b.time - a.time >= 2)
// from the quadratic through a, b and a third evaluated second c outside [a, b] (Bound 11), as
// computed there; infinity where none is proven. `peak` (if given) receives the seconds after a at
// which the bound is largest.
double cubicUpper(const satellite::Observer& observer, const Point& a, const Point& b, const Point& c,
                  double* peak = nullptr);

// Bound on sin(elevation) at the whole seconds strictly between a and b (b.time - a.time >= 2)
// as computed there (Bound 2 and 6); infinity where none is proven. `peak` (if given) receives the
// seconds after a at which the bound of Bound 6 is largest (left unchanged where that is unproven).
// Where Bound 2's angle alone (sin x <= x) already puts the bound below `floor`, that cruder bound
// is returned (and `peak` left unchanged): a caller that needs only to know the gap lies below
// `floor` is spared Bound 6.
double gapUpper(const satellite::Observer& observer, const Point& a, const Point& b, double* peak = nullptr,
                double floor = -std::numeric_limits<double>::infinity());

// Whether the computed elevation at every whole second strictly between a and b (b.time - a.time >=
// 2) provably stays below the elevation whose sine is `sinThreshold`: Bound 8 from a forward and from
// b backward (the culmination's cone, bounds.cpp). `bisections` as for coneHorizon.
bool gapBelow(const Point& a, const Point& b, double sinThreshold, int bisections = kLengthBisections);

// The Sun in the observer's sky at one second (Bound 9).
struct SunSky {
  double elevation = 0;  // rad, as SunElevation gives it: the elevation the sky's darkness is decided on
  Sight sight;           // of the Sun's position turning with the Earth: the rate of sin(elevation),
                         // the range (km) and the Sun's distance from the Earth's centre (radius, km)
};

// The Sun for `observer` at the Julian date `jd` (UT).
SunSky sunSkyAt(const satellite::Observer& observer, double jd);

// Bound on |d2(sin elevation)/dt2| of the Sun for `observer` (1/s^2), at any time (Bound 9).
double sunSkyCurvature(const satellite::Observer& observer);

// Seconds after a second whose Sun is `sky` within which the elevation that SunElevation computes
// stays on its side of `thresholdRad` (`below`: the side under it), for thresholds given in
// degrees and compared as elevation * 180 / pi < degrees as well (Bounds 5 and 9).
double sunHorizon(const satellite::Observer& observer, const SunSky& sky, double thresholdRad, bool below);

// A satellite against the Earth's umbra at one evaluated second (Bound 10), in the quantities of
// satellite::ShadowAt: s the unit vector to the Sun, u = -r.s, d the distance from the Sun-Earth axis.
struct Shade {
  bool umbra = false;       // ShadowAt's decision: in the umbra
  double boundary = 0;      // km, UmbraBoundaryDistance
  double depth = 0;         // km, u: behind the terminator plane where positive
  double depthRate = 0;     // km/s, of u from the returned velocity
  double cone = 0;          // km, signed distance to the tangent plane of the umbra's cone along the
                            // satellite's generator, positive inside the cone
  double coneRate = 0;      // km/s, of `cone` from the returned velocity
  double axis = 0;          // km, d
  double radius = 0;        // km, |r|
  double apex = 0;          // km, x_u: the umbra's apex behind the Earth
  double sinHalfAngle = 0;  // sin(alpha_u)
};

// The inertial state `pv` (km, km/s) against the umbra of the Sun at `sun` (km, same axes).
Shade shadeAt(const satellite::PosVel& pv, const satellite::Vector3& sun);

// Seconds after an evaluated second within which ShadowAt's umbra / not-umbra decision provably
// stays as it is there (Bounds 4 and 10), at most m.period.
double shadeHorizon(const Motion& m, const Shade& s);

}  // namespace search::bounds
