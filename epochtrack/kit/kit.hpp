// The propagation kit of the epoch tracker: a two-line element set, an orbit propagated by the
// SGP4/SDP4 model of the satellite library (WGS-72 constants, initialised at the element set's
// exact epoch), an observer site on the WGS-72 ellipsoid, and the topocentric look angle from the
// site to a propagated position.
//
// Units at this interface: angles in radians (degrees only where a name says so), lengths in
// kilometres, velocities in kilometres per second, times in minutes after the element set's exact
// epoch or as Julian dates (days). Failures are raised as ElementSetError or PropagationError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "satellite/satellite.hpp"

namespace epochtrack::kit {

// Raised when three lines cannot be read as an element set.
class ElementSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Kind of a failed propagation step, from the model's error code.
enum class PropagationFault {
  Eccentricity,  // codes 1 and 3: mean or perturbed eccentricity out of its range
  Decayed,       // code 6: radius below one earth radius
  Other,         // codes 2 and 4: negative mean motion, negative semi-latus rectum
};

// Raised when a propagation step records an error code.
class PropagationError : public std::runtime_error {
 public:
  PropagationError(PropagationFault fault, std::int64_t code, double minutesAfterEpoch,
                   const std::string& what);
  PropagationFault fault() const { return fault_; }
  std::int64_t code() const { return code_; }  // the model's error code
  double minutesAfterEpoch() const { return minutesAfterEpoch_; }

 private:
  PropagationFault fault_;
  std::int64_t code_;
  double minutesAfterEpoch_;
};

// A NORAD two-line element set: the three lines as given and the fields read from them.
struct ElementSet {
  std::string name;
  std::string line1;
  std::string line2;
  satellite::ElementFields fields;  // element-set units (degrees, revolutions per day)
  int epochYear = 0;                // four digits: 57-99 are 1957-1999, 00-56 are 2000-2056
  double epochDayOfYear = 0;        // with its full fraction, 1.0 = 1 January 00:00:00 UTC
};

// Reads the element set. Line 1 needs at least 64 characters and line 2 at least 63; every field
// must be a number. Raises ElementSetError otherwise.
ElementSet makeElementSet(std::string name, std::string line1, std::string line2);

// A propagated state, stamped with its instant.
struct Position {
  satellite::Vector3 positionKm;      // true-equator mean-equinox frame of the model
  satellite::Vector3 velocityKmPerS;  // same frame
  double julianDate = 0;              // exact epoch + the minutes propagated, days
};

// An orbit ready to propagate: the SGP4/SDP4 record initialised with the "wgs72" constants at the
// element set's exact epoch, near-Earth or deep-space by the model's 225-minute period rule.
class Orbit {
 public:
  explicit Orbit(const ElementSet& elements);

  // The state `minutesAfterEpoch` minutes after the exact epoch (negative: before it). Each step
  // starts from the initialised record on a working copy, so steps do not depend on each other.
  // Raises PropagationError when the step records an error code.
  Position positionAt(double minutesAfterEpoch);

  const satellite::Satellite& record() const { return record_; }  // initialised, never changed
  double epochJulianDate() const { return record_.jdsatepoch; }   // the exact epoch, days

 private:
  satellite::Satellite record_;
  satellite::Satellite work_;
};

// An observer on the WGS-72 ellipsoid (equatorial radius 6378.135 km, flattening 1/298.26).
struct Site {
  double latitudeRad = 0;   // geodetic, north positive
  double longitudeRad = 0;  // east positive
  double altitudeKm = 0;    // above the ellipsoid
};

//   latitudeDeg, longitudeDeg  geodetic, degrees, north and east positive, not range-checked
//   altitudeKm                 above the ellipsoid, km
Site makeSite(double latitudeDeg, double longitudeDeg, double altitudeKm);

// Where a satellite stands in the site's sky.
struct LookAngle {
  double azimuthRad = 0;       // clockwise from north, [0, 2pi)
  double elevationRad = 0;     // above the horizon, [-pi/2, pi/2]
  double rangeKm = 0;          // site to satellite
  double rangeRateKmPerS = 0;  // positive when the satellite moves away
};

// Topocentric look angle from `site` to `position` at the position's instant: the site's inertial
// position and velocity from the IAU-82 Greenwich mean sidereal time plus east longitude and the
// Earth's rotation (7.292115855228083e-5 rad/s); the range vector in south, east and up components.
LookAngle lookAngle(const Site& site, const Position& position);

}  // namespace epochtrack::kit
