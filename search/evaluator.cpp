// One evaluation as the search performs it (SecondEvaluator), and the observer of a latitude,
// longitude and height.
#include <cmath>

#include "search/bounds.hpp"
#include "search/search.hpp"

namespace search {

using satellite::Vector3;

SecondEvaluator::Evaluation SecondEvaluator::at(std::int64_t k) {
  ++evaluations_;
  Evaluation e;
  const Seconds time = span_.start + k;
  const double jd = julianDate(time);
  e.state = satellite::sgp4(sat_, minutesSinceEpoch(time), state_);
  e.ok = search::recordNotFinite(sat_, e.state);
  e.gmst = satellite::gstime(jd);
  // ObserverLookAngles step by step, the sidereal angle's cosine and sine kept for the bounds.
  e.cosGmst = std::cos(e.gmst);
  e.sinGmst = std::sin(e.gmst);
  const Vector3& p = e.state.position;
  const Vector3 earthFixed{e.cosGmst * p.X + e.sinGmst * p.Y, -e.sinGmst * p.X + e.cosGmst * p.Y, p.Z};
  e.look = satellite::TopocentricToLookAngles(satellite::EarthFixedToTopocentric(observer_, earthFixed));
  return e;
}

double SecondEvaluator::rangeRate(const Evaluation& e) const {
  return bounds::sightAt(observer_, e.state, e.cosGmst, e.sinGmst).rangeRate;
}

double SecondEvaluator::minutesSinceEpoch(Seconds time) const {
  return search::minutesSinceEpoch(sat_, time);
}

satellite::Observer makeObserver(double latitudeDeg, double longitudeDeg, double altitudeM) {
  return satellite::MakeObserver(latitudeDeg * bounds::kPi / 180, longitudeDeg * bounds::kPi / 180, altitudeM / 1000);
}

}  // namespace search
