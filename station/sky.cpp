// The satellite at one whole second.
#include "station/sky.hpp"

#include <cstdint>
#include <limits>

#include "magnitude/magnitude.hpp"

namespace station {

namespace {
// Works out what a record says about the satellite at one second. The evaluator supplies the look
// angles and the inertial position, and the range rate, sub-point, light and magnitude are derived
// from that same evaluation. If the propagation fails, only the time, the flag and the failure
// text are filled in.
constexpr double kRad2Deg = 180 / 3.141592653589793;
}  // namespace

// The evaluator is built on the members sat_ and observer_, not on the parameters. Members are
// initialised in the order of their declaration, so both must stay declared before evaluator_ in
// the class.
Sky::Sky(const satellite::Satellite& sat, const satellite::Observer& observer,
         std::optional<double> standardMagnitude)
    : standardMagnitude_(standardMagnitude),
      sat_(sat),
      observer_(observer),
      evaluator_(sat_, observer_, search::Span{0, std::numeric_limits<std::int64_t>::max()}) {}

SkyState Sky::at(Seconds time) {
  SkyState s;
  s.time = time;
  const search::SecondEvaluator::Evaluation e = evaluator_.at(time);
  s.ok = e.ok;
  if (!s.ok) {
    // The text comes from sat_, the satellite the evaluator was built on, and is copied into the
    // state right after the failed evaluation.
    s.failure = sat_.ErrorStr;
    return s;
  }
  s.look = e.look;
  s.azimuth = e.look.Az * kRad2Deg;
  s.elevation = e.look.El * kRad2Deg;
  s.rangeRate = evaluator_.rangeRate(e);
  s.subPoint = satellite::EarthFixedToGeodetic(satellite::InertialToEarthFixed(e.state.position, e.gmst));
  const double jd = search::julianDate(time);
  s.light = search::lightOf(satellite::ShadowAt(e.state.position, satellite::SunAt(jd).position));
  // The elevation tested here is the one before refraction: Station::tick raises it afterwards, in
  // its own copy of the state.
  if (standardMagnitude_ && s.elevation >= 0)
    s.magnitude = magnitude::magnitudeAt(*standardMagnitude_, observer_, e.state.position, jd);
  return s;
}

}  // namespace station
