// The transit search: the centreline of a satellite across the Sun or the Moon near one observer.
//
// The bounds that let the search skip (angles in radians, lengths km, times s):
//
// Transit Bound 1 (where an event can be). Let C be the centreline's point at some time, within R
// of the observer O, S the satellite and B the body's centre: B, S and C lie on one line, S
// between B and C. Seen from O the separation of S and B is at most the angle at S between the
// directions to O and to C (the direction from S to C is the direction from B to S) plus the angle
// at B between the directions to O and to C: with rho = |S - O| and rho_B = |B - O|,
//   separation <= asin(R / rho) + asin(R / rho_B)     (each asin taken as pi/2 where R >= the range).
// So no event's central time lies where the separation exceeds that.
//
// Transit Bound 2 (how fast the separation can close). With V a bound on the satellite's Earth-fixed
// speed (the pass search's Bound 1 and 3, motionBounds: the osculating orbit's largest Earth-fixed
// speed and the model's perturbations, valid for the second's horizon cap), the satellite's
// direction from O turns at most at V / rho(t), and rho(t) >= rho_0 - V t, so over t seconds it
// turns at most
//   integral_0^t V / (rho_0 - V s) ds = ln(rho_0 / (rho_0 - V t)).
// The body's topocentric direction turns at most kBodyRate: the Earth's rotation (7.29e-5 rad/s), the
// Moon's motion (2.7e-6) and its parallax's change as the observer turns (0.465 km/s over 356000
// km, 1.3e-6), 7.7e-5 together, taken as 8e-5. The separation after t seconds is then at least
//   sep_0 - ln(rho_0 / (rho_0 - V t)) - kBodyRate t,
// and Bound 1's limit at most asin(R / (rho_0 - V t)) + asin(R / rho_B,low). The seconds up to the
// first t where the first could fall to the second are skipped: no event's central time lies there.
//
// Transit Bound 3 (the body's table). Far from events the body's topocentric position comes from a
// table every kTableStep = 60 s over the span, linearly interpolated. A vector turning at w rad/s
// interpolated over h seconds departs from the true direction by at most (w h)^2 / 8, 2.9e-6 rad for
// w = 8e-5 and h = 60; the separation is taken kInterpolationMargin = 1e-5 rad smaller. Near events
// every body position is computed.
//
// Transit Bound 4 (the body below the horizon). Its topocentric elevation changes by at most
// kBodyRate per second, so a table entry at elevation e < 0 and its successor 60 s later bound the
// elevation between them by max(e_j, e_j+1) + kBodyRate x 30 (the two lines from either end meet
// there at most): where that stays below 0 no event can have its central time (the body must stand
// above the horizon then), and those seconds are not searched.
//
// Near an event (Bound 2 skips less than kCoarseLeast seconds) the satellite is evaluated at a fine
// step h = (Bound 1's limit) / 20 / (V / rho + kBodyRate), between 0.01 and 1 s; the fine phase ends
// at a sample from which Bound 2 skips at least kCoarseLeast s. That step only sets the cost: what
// lies between its samples is decided by Bounds 5 and 6.
//
// Transit Bound 5 (brackets without an event). Bound 2's argument holds backward in time as well
// (the range before a sample is at least rho_0 - V t too). Between two fine samples a and b = a + h,
// V a bound over [a, b] (the second's motion bounds before a, valid to b), the separation at a + t,
// t <= h / 2, is at least Bound 2's sep_a - ln(rho_a / (rho_a - V t)) - kBodyRate t, and at b - t
// at least the same from b. Where both stay above Bound 1's limit at the range rho - V t up to
// t = h / 2 (the gap decreases in t: it is taken at h / 2), no central time lies in the bracket. The
// margins: kAngleMargin in the limit for the rounding of the angles, the separation there computed
// from exact positions.
//
// Transit Bound 6 (the scan where an event may be). Every bracket that Bound 5 does not clear is
// sampled at kScanStep = 0.01 s or less (the step of the definition's scan), so that every time at
// which an event may have its central time lies within 0.01 s of samples on either side: the least
// distances are the samples' local minima of the distance over the whole fine phase, each refined
// over its two neighbouring samples (the slope's bisection below, or golden-section search), and
// the least separation of an event is the samples' separation minimum nearest its central time,
// refined alike (one that lies in a bracket Bound 5 clears stands above Bound 1's limit there, and
// is found from the fine step's samples only). Two minima are told apart, as by a scan at that step, where a
// higher sample lies between them: minima within 2 x kScanStep are taken as one, the lower (a shallow
// minimum's refinement may stop at a whole second too, where the model's time base steps by its rounding).
// Within a bracket the body's position is interpolated linearly between its ends (at most 1 s
// apart; exact values decide every reported figure): its Earth-fixed direction turns at most at the
// Earth's rate and the Moon's (7.6e-5 rad/s), so the chord departs from it by at most (w h)^2 / 8 =
// 7.3e-10 rad, some centimetres at the centreline, against the metres a minimum's neighbouring
// samples differ by at 0.01 s.
//
// Transit Bound 7 (seconds without motion bounds: the model's angles beyond its resolution, an
// orbit not closed, secular terms too large). No bound limits how far the satellite moves within a
// second there, so such seconds are scanned every kScanStep, the body from its table (Bound 3, the
// separation taken kInterpolationMargin smaller); from the scan time before one whose separation is
// not above Bound 1's limit they are searched as in the fine phase at kScanStep, up to a sample
// outside the limit. An event is found there as a scan at 0.01 s finds it.
#include "search/transits.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "search/bounds.hpp"
#include "search/station_search.hpp"

namespace search {

using satellite::Body;
using satellite::Observer;
using satellite::Vector3;

namespace {

using satellite::kPi;
constexpr double kRad2Deg = 180 / kPi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTableStep = 60;             // s, Bound 3
constexpr double kBodyRate = 8e-5;            // rad/s, Bound 2 and 4
constexpr double kInterpolationMargin = 1e-5;  // rad, Bound 3
constexpr double kAngleMargin = 1e-7;         // rad: the rounding of the computed angles
constexpr double kCoarseLeast = 2;            // s
constexpr double kFineLeast = 0.01, kFineMost = 1.0;  // s
constexpr double kRefineTolerance = 1e-4;     // s
constexpr double kSlopeStep = 1e-3;           // s, of the slope at a minimum
constexpr double kSlopeTolerance = 1e-6;      // s (a time since 1970 holds 2.4e-7 s)
constexpr double kScanStep = 0.01;            // s: Bound 6 and 7, the step of the definition's scan
constexpr Seconds kLead = 600;                // s searched before and after the span, so that events near
                                              // its ends are found whole
constexpr double kHalfWidthStep = 0.005;      // s, of the centreline's direction by central difference

Vector3 sub(Vector3 a, Vector3 b) {
  return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
Vector3 add(Vector3 a, Vector3 b) {
  return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
Vector3 scale(Vector3 a, double s) {
  return {a.X * s, a.Y * s, a.Z * s};
}
double dot(Vector3 a, Vector3 b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}
double norm(Vector3 a) {
  return std::sqrt(dot(a, a));
}
Vector3 unit(Vector3 a) {
  return scale(a, 1 / norm(a));
}
Vector3 cross(Vector3 a, Vector3 b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
// The angle between two vectors, accurate at small angles (atan2 of the cross and dot products).
double angleBetween(Vector3 a, Vector3 b) {
  return std::atan2(norm(cross(a, b)), dot(a, b));
}
double asinOrRightAngle(double x) {
  return x >= 1 ? kPi / 2 : std::asin(x);
}

// Julian date and minutes since epoch at a UTC time with fraction.
double julianDateAt(double t) {
  const double whole = std::floor(t);
  return julianDate(static_cast<Seconds>(whole)) + (t - whole) / 86400;
}
// The model's mean sidereal angle at a UTC time with fraction: gstime at the UTC day's start, plus
// the seconds since then times the angle's rate (1.00273790935 turns a day, 7.2921158553e-5 rad/s:
// gstime's rate to 1e-13 at 2000, to 6e-11 up to 2100 by its quadratic term, so that the angle
// departs from gstime's by at most 4e-10 rad within a day, 3 mm at the satellite). A Julian date holds a time
// only to 40 microseconds, at which steps gstime of the date turns the axes by up to 2.9e-9 rad (2 cm at the
// satellite): taken at every second, or at every time, the distance would step by centimetres, and a shallow
// minimum's refinement stop at such a step; from the day's start it steps only at midnight.
constexpr double kSiderealRate = 7.2921158553e-5;  // rad/s
double siderealAngleAt(double t) {
  const double day = std::floor(t / 86400) * 86400;
  return satellite::gstime(julianDate(static_cast<Seconds>(day))) + (t - day) * kSiderealRate;
}

// A body's apparent place in Earth-fixed axes at a UTC time with fraction: BodyAt's, turned by the
// smooth sidereal angle (the place of date changes by 1e-11 rad in 40 microseconds).
Vector3 bodyAt(Body body, double t) {
  const double jde = satellite::TerrestrialJulianDate(julianDateAt(t));
  const satellite::ApparentPlace place = body == Body::Sun ? satellite::SunApparent(jde) : satellite::MoonApparent(jde);
  const double gast = siderealAngleAt(t) + satellite::NutationAt(jde).equationOfEquinoxes();
  return satellite::InertialToEarthFixed(place.position, gast);
}

double minutesAt(const satellite::Satellite& sat, double t) {
  const double whole = std::floor(t);
  return minutesSinceEpoch(sat, static_cast<Seconds>(whole)) + (t - whole) / 60;
}

double bodyRadiusAngle(Body body, double distanceKm) {
  return asinOrRightAngle(satellite::BodyRadiusKm(body) / distanceKm);
}

}  // namespace

std::optional<Vector3> raisedEllipsoidCrossing(Vector3 from, Vector3 through, double heightKm) {
  const double A = satellite::kWgs84RadiusKm + heightKm;
  const double Bz = satellite::kWgs84RadiusKm * (1 - satellite::kWgs84Flattening) + heightKm;
  const Vector3 u = unit(sub(through, from));
  // The line through + lambda u in coordinates scaled to the unit sphere.
  const Vector3 q{through.X / A, through.Y / A, through.Z / Bz};
  const Vector3 qu{u.X / A, u.Y / A, u.Z / Bz};
  const double a = dot(qu, qu);
  const double b = dot(q, qu);
  const double c = dot(q, q) - 1;
  const double discriminant = b * b - a * c;
  if (!(discriminant >= 0) || !(c > 0)) return std::nullopt;  // misses, or `through` is not above it
  const double lambda = (-b - std::sqrt(discriminant)) / a;
  if (!(lambda > 0)) return std::nullopt;  // the surface lies behind `through` as seen from `from`
  return add(through, scale(u, lambda));
}

TransitGeometry transitGeometry(const Observer& observer, Vector3 sat, Vector3 body, Body which) {
  TransitGeometry g;
  g.satellite = sat;
  g.body = body;
  g.centreline = raisedEllipsoidCrossing(body, sat, observer.altitude);
  g.distanceKm = g.centreline ? norm(sub(*g.centreline, observer.position)) : kInf;
  const Vector3 toSat = sub(sat, observer.position);
  const Vector3 toBody = sub(body, observer.position);
  g.separation = angleBetween(toSat, toBody);
  g.discRadius = bodyRadiusAngle(which, norm(toBody));
  return g;
}

// ---------------------------------------------------------------------------------------------
// The bodies over the span (Bound 3 and 4)

class BodySky {
 public:
  BodySky(const Observer& observer, Span span) : observer_(observer) {
    first_ = static_cast<double>(span.start - kLead - static_cast<Seconds>(kTableStep));
    const double last = static_cast<double>(span.start + span.count + kLead) + kTableStep;
    const auto entries = static_cast<std::size_t>(std::ceil((last - first_) / kTableStep)) + 1;
    for (int b = 0; b < 2; ++b) {
      Table& table = tables_[b];
      table.topocentric.resize(entries);
      table.elevation.resize(entries);
      table.leastDistance = kInf;
      for (std::size_t j = 0; j < entries; ++j) {
        const double t = first_ + kTableStep * static_cast<double>(j);
        const Vector3 body = bodyAt(static_cast<Body>(b), t);
        table.topocentric[j] = sub(body, observer.position);
        table.elevation[j] =
            satellite::TopocentricElevationAndRange(satellite::EarthFixedToTopocentric(observer, body)).El;
        table.leastDistance = std::min(table.leastDistance, norm(table.topocentric[j]));
      }
      // Bound 4: the runs of seconds over which the body may stand above the horizon.
      for (std::size_t j = 0; j + 1 < entries; ++j) {
        const double highest =
            std::max(table.elevation[j], table.elevation[j + 1]) + kBodyRate * kTableStep / 2;
        if (!(highest > -kAngleMargin)) continue;
        const auto from = static_cast<Seconds>(first_ + kTableStep * static_cast<double>(j));
        const Seconds to = from + static_cast<Seconds>(kTableStep);
        if (!table.up.empty() && table.up.back().second >= from)
          table.up.back().second = to;
        else
          table.up.emplace_back(from, to);
      }
    }
  }

  // The body's topocentric position (km), interpolated (Bound 3).
  Vector3 topocentric(Body body, double t) const {
    const Table& table = tables_[static_cast<int>(body)];
    const double x = (t - first_) / kTableStep;
    const double j = std::clamp(std::floor(x), 0.0, static_cast<double>(table.topocentric.size() - 2));
    const double f = x - j;
    const auto i = static_cast<std::size_t>(j);
    return add(scale(table.topocentric[i], 1 - f), scale(table.topocentric[i + 1], f));
  }
  double leastDistance(Body body) const { return tables_[static_cast<int>(body)].leastDistance; }
  const std::vector<std::pair<Seconds, Seconds>>& up(Body body) const { return tables_[static_cast<int>(body)].up; }
  const Observer& observer() const { return observer_; }

 private:
  struct Table {
    std::vector<Vector3> topocentric;
    std::vector<double> elevation;
    double leastDistance = 0;
    std::vector<std::pair<Seconds, Seconds>> up;  // UTC seconds, both ends included
  };
  Observer observer_;
  double first_ = 0;  // the first entry's time
  Table tables_[2];   // by Body
};

std::shared_ptr<const BodySky> makeBodySky(const Observer& observer, Span span) {
  return std::make_shared<const BodySky>(observer, span);
}

namespace {

// ---------------------------------------------------------------------------------------------
// One element set against one body

// One evaluated instant.
struct Sample {
  double time = 0;
  TransitGeometry geometry;
  double rho = 0;  // km, the satellite's range
};

class TransitFinder {
 public:
  TransitFinder(satellite::Satellite& sat, const Observer& observer, Span span, const TransitSettings& settings,
                const BodySky& sky, TransitResult& result)
      : sat_(sat),
        observer_(observer),
        span_(span),
        settings_(settings),
        sky_(sky),
        result_(result),
        propagator_(sat, Span{span.start - kLead, span.count + 2 * kLead}, false) {}

  // Searches `body`; false where the propagation failed.
  bool search(Body body) {
    body_ = body;
    resumeAt_ = 0;
    const Seconds origin = span_.start - kLead;
    const Seconds end = span_.start + span_.count + kLead;  // excluded
    for (const auto& [upFrom, upTo] : sky_.up(body)) {
      Seconds k = std::max({upFrom, origin, resumeAt_});
      const Seconds last = std::min(upTo, end - 1);
      while (k <= last) {
        const detail::Propagated& p = propagator_.at(k - origin);
        if (!p.ok) return fail(static_cast<double>(k), propagator_.failure());
        std::optional<double> resume;
        if (p.motion.valid) {
          const Vector3 sat = earthFixed(p);
          const Vector3 toSat = sub(sat, observer_.position);
          const double rho = norm(toSat);
          const double sep = angleBetween(toSat, sky_.topocentric(body, static_cast<double>(k)));
          const double skip =
              skipFrom(sep - kInterpolationMargin, rho, p.motion.earthFixedSpeed, p.horizonCap);
          if (skip >= kCoarseLeast) {
            k += static_cast<Seconds>(std::floor(skip));
            continue;
          }
          resume = fine(static_cast<double>(k));
        } else {
          resume = static_cast<double>(k);  // Bound 7
        }
        if (resume && *resume <= static_cast<double>(last) &&
            (*resume != std::floor(*resume) ||
             !propagator_.at(static_cast<Seconds>(*resume) - origin).motion.valid))
          resume = resumeFrom(*resume, last);
        if (!resume) return false;
        k = static_cast<Seconds>(std::ceil(*resume));
        resumeAt_ = k;
      }
    }
    return true;
  }

 private:
  satellite::Satellite& sat_;
  const Observer& observer_;
  Span span_;
  const TransitSettings& settings_;
  const BodySky& sky_;
  TransitResult& result_;
  detail::Propagator propagator_;
  satellite::IntegratorState integrator_;  // of the fine evaluations
  Body body_ = Body::Sun;
  Seconds resumeAt_ = 0;  // searched up to here (a fine phase may run on past a body's setting)

  Vector3 earthFixed(const detail::Propagated& p) const {
    const Vector3& r = p.state.position;
    return {p.cosGmst * r.X + p.sinGmst * r.Y, -p.sinGmst * r.X + p.cosGmst * r.Y, r.Z};
  }

  bool fail(double time, const std::string& reason) {
    result_.failed = true;
    result_.failureTime = static_cast<Seconds>(std::floor(time));
    result_.failure = reason;
    return false;
  }

  // Bound 1's limit at a satellite range `rho`.
  double limit(double rho) const {
    const double R = settings_.radiusKm;
    return asinOrRightAngle(R / rho) + asinOrRightAngle(R / sky_.leastDistance(body_)) + kAngleMargin;
  }

  // Bound 2: the least separation t seconds from (or, the argument being the same backward in time,
  // before) a sample at separation `sep` and range `rho` with the speed bound `V` held throughout,
  // less Bound 1's limit there; positive where no central time can lie then. Decreasing in t.
  double closingGap(double sep, double rho, double V, double t) const {
    const double low = rho - V * t;
    if (!(low > 0)) return -kInf;
    return sep - std::log(rho / low) - kBodyRate * t - limit(low);
  }

  // Bound 2: seconds from a sample at separation `sep` and range `rho` within which no central time
  // can lie, with the speed bound `V` (valid `cap` seconds); 0 where none are proven.
  double skipFrom(double sep, double rho, double V, double cap) const {
    if (!(closingGap(sep, rho, V, 0) > 0)) return 0;
    double t = std::min(cap, closingGap(sep, rho, V, 0) / (V / rho + kBodyRate));
    for (int i = 0; i < 60 && !(closingGap(sep, rho, V, t) > 0); ++i) t *= 0.7;
    return closingGap(sep, rho, V, t) > 0 ? t : 0;
  }

  // The satellite at a time with fraction; nothing where the propagation failed.
  std::optional<Vector3> satelliteAt(double t) {
    ++result_.evaluations;
    const satellite::PosVel pv = satellite::sgp4(sat_, minutesAt(sat_, t), integrator_);
    if (!recordNotFinite(sat_, pv)) {
      fail(t, sat_.ErrorStr);
      return std::nullopt;
    }
    return satellite::InertialToEarthFixed(pv.position, siderealAngleAt(t));
  }

  std::optional<Sample> sampleAt(double t) { return sampleWith(t, std::nullopt); }
  // With the body at `body` (geocentric Earth-fixed, km) where given.
  std::optional<Sample> sampleWith(double t, std::optional<Vector3> body) {
    const std::optional<Vector3> sat = satelliteAt(t);
    if (!sat) return std::nullopt;
    Sample s;
    s.time = t;
    s.geometry = transitGeometry(observer_, *sat, body ? *body : bodyAt(body_, t), body_);
    s.rho = norm(sub(*sat, observer_.position));
    return s;
  }

  // The speed bound for the fine phase at `t` (the whole second's before it, from the propagator)
  // and the seconds after `t` for which it holds; a speed of 0 where there is none.
  struct Speed {
    double bound = 0;  // km/s
    double cap = 0;    // s
  };
  std::optional<Speed> fineSpeed(double t) {
    const Seconds origin = span_.start - kLead;
    const auto k = static_cast<Seconds>(std::floor(t));
    if (k - origin < 0 || k - origin >= span_.count + 2 * kLead) return Speed{};
    const detail::Propagated& p = propagator_.at(k - origin);
    if (!p.ok) {
      fail(static_cast<double>(k), propagator_.failure());
      return std::nullopt;
    }
    if (!p.motion.valid) return Speed{};
    return Speed{p.motion.earthFixedSpeed, p.horizonCap - (t - static_cast<double>(k))};
  }

  // The fine phase from `start`: samples until Bound 2 skips again (or, at seconds without motion
  // bounds, until a sample stands outside Bound 1's limit: Bound 7); the events found. Returns the
  // time to resume at (a whole second after a skip, the next scan time after Bound 7's end), nothing
  // where the propagation failed.
  std::optional<double> fine(double start) {
    std::vector<Sample> samples;
    std::vector<Speed> speeds;  // of each sample
    double t = start;
    const double end = static_cast<double>(span_.start + span_.count + kLead);
    for (;;) {
      const std::optional<Sample> s = sampleAt(t);
      if (!s) return std::nullopt;
      samples.push_back(*s);
      const std::optional<Speed> V = fineSpeed(t);
      if (!V) return std::nullopt;
      speeds.push_back(*V);
      const double sep = s->geometry.separation;
      const bool bounded = V->bound > 0;
      const bool ends =
          bounded ? skipFrom(sep, s->rho, V->bound, V->cap) >= kCoarseLeast : sep > limit(s->rho);
      if ((ends && samples.size() > 2) || t >= end) {
        const std::optional<std::vector<Sample>> dense = scanBrackets(samples, speeds);
        if (!dense || !assemble(samples, *dense)) return std::nullopt;
        // A skip of 2 s or more covers up to the next whole second.
        return bounded ? std::floor(t) + 1 : t + kScanStep;
      }
      const double h = bounded ? limit(s->rho) / 20 / (V->bound / s->rho + kBodyRate) : kScanStep;
      t += std::clamp(h, kFineLeast, kFineMost);
    }
  }

  // Bound 5: whether no central time can lie strictly between the samples a and b, the speed bound
  // `V` of a holding up to b.
  bool bracketExcluded(const Sample& a, const Sample& b, const Speed& V) const {
    const double h = b.time - a.time;
    if (!(V.bound > 0) || !(h <= V.cap)) return false;
    return closingGap(a.geometry.separation, a.rho, V.bound, h / 2) > 0 &&
           closingGap(b.geometry.separation, b.rho, V.bound, h / 2) > 0;
  }

  // Bound 6: the fine phase's samples with every bracket that Bound 5 does not exclude sampled at
  // kScanStep or less, the body's position there interpolated linearly between the bracket's ends;
  // nothing where the propagation failed.
  std::optional<std::vector<Sample>> scanBrackets(const std::vector<Sample>& samples,
                                                  const std::vector<Speed>& speeds) {
    std::vector<Sample> dense;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      dense.push_back(samples[i]);
      if (i + 1 == samples.size() || bracketExcluded(samples[i], samples[i + 1], speeds[i])) continue;
      const double a = samples[i].time, b = samples[i + 1].time;
      // (A bracket of the scan's step itself, to the rounding of its ends, is not divided.)
      const auto n = static_cast<int>(std::ceil((b - a) / kScanStep * (1 - 1e-9)));
      const Vector3 from = samples[i].geometry.body, to = samples[i + 1].geometry.body;
      for (int j = 1; j < n; ++j) {
        const double f = static_cast<double>(j) / n;
        const std::optional<Sample> s = sampleWith(a + (b - a) * f, add(scale(from, 1 - f), scale(to, f)));
        if (!s) return std::nullopt;
        dense.push_back(*s);
      }
    }
    return dense;
  }

  // From `t` (a fraction of a second, or a second without motion bounds) until a whole second at
  // which the coarse search can take over again, up to `last`: seconds without motion bounds are
  // scanned every kScanStep, with the body from its table (Bound 3), and searched finely from the
  // scan time before one that the table's separation does not put outside Bound 1's limit (Bound
  // 7); a fraction of a second with motion bounds goes to the next whole second where Bound 2
  // skips there, finely else. Returns that second, nothing where the propagation failed.
  std::optional<double> resumeFrom(double t, Seconds last) {
    const Seconds origin = span_.start - kLead;
    double before = t;  // the scan time before t
    for (;;) {
      const auto k = static_cast<Seconds>(std::floor(t));
      if (k > last) return std::ceil(t);
      const detail::Propagated& p = propagator_.at(k - origin);
      if (!p.ok) {
        fail(static_cast<double>(k), propagator_.failure());
        return std::nullopt;
      }
      if (p.motion.valid) {
        if (t == std::floor(t)) return t;
        const std::optional<Sample> s = sampleAt(t);
        const std::optional<Speed> V = fineSpeed(t);
        if (!s || !V) return std::nullopt;
        if (skipFrom(s->geometry.separation, s->rho, V->bound, V->cap) >= std::ceil(t) - t)
          return std::ceil(t);
        const std::optional<double> next = fine(t);
        if (!next) return std::nullopt;
        before = t = *next;
        continue;
      }
      const std::optional<Vector3> sat = satelliteAt(t);
      if (!sat) return std::nullopt;
      const Vector3 toSat = sub(*sat, observer_.position);
      const double sep = angleBetween(toSat, sky_.topocentric(body_, t));
      if (sep - kInterpolationMargin > limit(norm(toSat))) {
        before = t;
        t += kScanStep;
        continue;
      }
      const std::optional<double> next = fine(before);
      if (!next) return std::nullopt;
      before = t = *next;
    }
  }

  // The minimum of f over [a, b]: where the slope f(t + kSlopeStep) - f(t - kSlopeStep) changes
  // sign, by bisection to kSlopeTolerance (the values alone would fix the time of a shallow minimum
  // only to about sqrt(rounding / curvature), some 1e-4 s; the slope's zero stands within
  // kSlopeStep^2 f''' / (6 f'') of the minimum, below 1e-6 s for the nearly uniform motion here);
  // golden-section search to kRefineTolerance where the slope does not change sign there (a minimum
  // at an end of the centreline). Returns the time and the value there.
  template <class F>
  std::optional<std::pair<double, double>> minimise(double a, double b, F f) {
    auto slope = [&](double t) -> std::optional<double> {
      const std::optional<double> before = f(t - kSlopeStep), after = f(t + kSlopeStep);
      if (!before || !after) return std::nullopt;
      return *after - *before;
    };
    const std::optional<double> sa = slope(a), sb = slope(b);
    if (!sa || !sb) return std::nullopt;
    double best = 0;
    if (*sa < 0 && *sb > 0 && std::isfinite(*sa) && std::isfinite(*sb)) {
      while (b - a > kSlopeTolerance) {
        const double m = (a + b) / 2;
        if (m <= a || m >= b) break;
        const std::optional<double> sm = slope(m);
        if (!sm) return std::nullopt;
        if (*sm < 0)
          a = m;
        else
          b = m;
      }
      best = (a + b) / 2;
    } else {
      constexpr double kInvPhi = 0.6180339887498949;
      double c = b - kInvPhi * (b - a), d = a + kInvPhi * (b - a);
      std::optional<double> fc = f(c), fd = f(d);
      if (!fc || !fd) return std::nullopt;
      while (b - a > kRefineTolerance) {
        if (*fc <= *fd) {
          b = d;
          d = c;
          fd = fc;
          c = b - kInvPhi * (b - a);
          fc = f(c);
          if (!fc) return std::nullopt;
        } else {
          a = c;
          c = d;
          fc = fd;
          d = a + kInvPhi * (b - a);
          fd = f(d);
          if (!fd) return std::nullopt;
        }
      }
      best = *fc <= *fd ? c : d;
    }
    const std::optional<double> value = f(best);
    if (!value) return std::nullopt;
    return std::make_pair(best, *value);
  }

  std::optional<double> distanceAt(double t) {
    const std::optional<Sample> s = sampleAt(t);
    if (!s) return std::nullopt;
    return s->geometry.distanceKm;
  }
  std::optional<double> separationAt(double t) {
    const std::optional<Sample> s = sampleAt(t);
    if (!s) return std::nullopt;
    return s->geometry.separation;
  }
  std::optional<double> insideBy(double t) {  // separation less the disc's radius
    const std::optional<Sample> s = sampleAt(t);
    if (!s) return std::nullopt;
    return s->geometry.separation - s->geometry.discRadius;
  }

  // Indices of the samples' local minima of `value` (ties: the first).
  template <class F>
  static std::vector<std::size_t> localMinima(const std::vector<Sample>& samples, F value) {
    std::vector<std::size_t> minima;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double v = value(samples[i]);
      if (!std::isfinite(v)) continue;
      const double before = i > 0 ? value(samples[i - 1]) : kInf;
      const double after = i + 1 < samples.size() ? value(samples[i + 1]) : kInf;
      if (v <= before && v < after) minima.push_back(i);
    }
    return minima;
  }

  // The time within [a, b] where `f` changes sign (f(a) < 0 <= f(b) or the reverse), by bisection.
  template <class F>
  std::optional<double> crossing(double a, double b, F f) {
    std::optional<double> fa = f(a);
    if (!fa) return std::nullopt;
    while (std::fabs(b - a) > kRefineTolerance / 10) {
      const double m = (a + b) / 2;
      if (m == a || m == b) break;
      const std::optional<double> fm = f(m);
      if (!fm) return std::nullopt;
      if ((*fm < 0) == (*fa < 0)) {
        a = m;
        fa = fm;
      } else {
        b = m;
      }
    }
    return (a + b) / 2;
  }

  // Half the band's width at time t (km): see Transit::bandKm.
  std::optional<double> halfWidthAt(double t) {
    const std::optional<Sample> before = sampleAt(t - kHalfWidthStep);
    const std::optional<Sample> now = sampleAt(t);
    const std::optional<Sample> after = sampleAt(t + kHalfWidthStep);
    if (!before || !now || !after) return std::nullopt;
    if (!before->geometry.centreline || !now->geometry.centreline || !after->geometry.centreline) return 0.0;
    const Vector3 motion = sub(*after->geometry.centreline, *before->geometry.centreline);
    return bandHalfWidthKm(observer_, *now->geometry.centreline, motion, now->geometry.satellite, now->geometry.body,
                           body_);
  }

  // The events of one fine phase's samples; false where the propagation failed.
  // The minima are those of `dense` (Bound 6), the centreline's points for pictures those of
  // `samples`.
  bool assemble(const std::vector<Sample>& samples, const std::vector<Sample>& dense) {
    const double R = settings_.radiusKm;
    std::optional<std::size_t> previous;  // the last event found here (in result_.transits)
    const auto distanceOf = [](const Sample& s) { return s.geometry.distanceKm; };
    const std::vector<std::size_t> coarseMinima = localMinima(samples, distanceOf);
    for (std::size_t i : localMinima(dense, distanceOf)) {
      const double a = dense[i > 0 ? i - 1 : i].time;
      const double b = dense[i + 1 < dense.size() ? i + 1 : i].time;
      const auto best = minimise(a, b, [this](double t) { return distanceAt(t); });
      if (!best) return false;
      const auto [central, distance] = *best;
      if (!(distance <= R)) continue;
      // Minima within two of the scan's steps are one for it (a scan tells two apart only by a
      // higher sample between them): the lower is kept. (A shallow minimum's refinement may also
      // stop at a whole second, where the model's time base steps by its rounding.)
      std::optional<std::size_t> replaces;
      if (previous && std::fabs(central - result_.transits[*previous].centralTime) < 2 * kScanStep) {
        if (!(distance < result_.transits[*previous].distanceKm)) continue;
        replaces = previous;
      }
      if (central < static_cast<double>(span_.start) ||
          central >= static_cast<double>(span_.start + span_.count))
        continue;
      const std::optional<Sample> at = sampleAt(central);
      if (!at) return false;
      const Vector3 body = at->geometry.body;
      const satellite::LookAngles bodyLook =
          satellite::TopocentricToLookAngles(satellite::EarthFixedToTopocentric(observer_, body));
      if (!(bodyLook.El > 0)) continue;

      Transit e;
      e.body = body_;
      e.centralTime = central;
      const satellite::Geodetic point = satellite::EarthFixedToGeodetic(*at->geometry.centreline);
      e.latitude = point.latitude * kRad2Deg;
      e.longitude = std::remainder(point.longitude * kRad2Deg, 360.0);
      e.distanceKm = distance;
      e.bearingDeg = satellite::TopocentricAzimuth(
                         satellite::EarthFixedToTopocentric(observer_, *at->geometry.centreline)) *
                     kRad2Deg;
      const std::optional<double> half = halfWidthAt(central);
      if (!half) return false;
      e.bandKm = 2 * *half;
      e.bodyElevation = bodyLook.El * kRad2Deg;
      e.bodyAzimuth = bodyLook.Az * kRad2Deg;
      e.rangeKm = at->rho;
      e.discRadiusArcmin = at->geometry.discRadius * kRad2Deg * 60;
      const Vector3 sun = body_ == Body::Sun ? body : bodyAt(Body::Sun, central);
      e.sunElevation =
          satellite::TopocentricElevationAndRange(satellite::EarthFixedToTopocentric(observer_, sun)).El * kRad2Deg;
      e.illumination = body_ == Body::Moon ? satellite::MoonIlluminatedFraction(body, sun) : 1;

      // The least separation at the observer: the samples' minimum nearest the central time.
      const std::vector<std::size_t> sepMinima =
          localMinima(dense, [](const Sample& s) { return s.geometry.separation; });
      if (sepMinima.empty()) continue;
      std::size_t j = sepMinima.front();
      for (std::size_t m : sepMinima)
        if (std::fabs(dense[m].time - central) < std::fabs(dense[j].time - central)) j = m;
      const auto sep = minimise(dense[j > 0 ? j - 1 : j].time, dense[j + 1 < dense.size() ? j + 1 : j].time,
                                [this](double t) { return separationAt(t); });
      if (!sep) return false;
      e.separationTime = sep->first;
      e.separationArcmin = sep->second * kRad2Deg * 60;
      const std::optional<double> inside = insideBy(sep->first);
      if (!inside) return false;
      e.transit = *inside < 0;
      if (e.transit) {
        // The disc's edge on either side: walk out at the samples' step until outside, then bisect.
        const double step = std::max(kFineLeast, samples.size() > 1 ? (samples[1].time - samples[0].time) : kFineLeast);
        double ends[2];
        for (int side = 0; side < 2; ++side) {
          const double direction = side == 0 ? -1 : 1;
          double inner = sep->first, outer = sep->first;
          for (int n = 0; n < 100000; ++n) {
            outer = inner + direction * step;
            const std::optional<double> v = insideBy(outer);
            if (!v) return false;
            if (*v >= 0) break;
            inner = outer;
          }
          const std::optional<double> edge = crossing(inner, outer, [this](double t) { return insideBy(t); });
          if (!edge) return false;
          ends[side] = *edge;
        }
        e.durationS = ends[1] - ends[0];
      }

      // The centreline for pictures: the samples of this minimum's basin within twice the radius,
      // from the coarse samples' minimum nearest the central time.
      std::size_t c = coarseMinima.empty() ? 0 : coarseMinima.front();
      for (std::size_t m : coarseMinima)
        if (std::fabs(samples[m].time - central) < std::fabs(samples[c].time - central)) c = m;
      std::size_t lo = c, hi = c;
      while (lo > 0 && samples[lo - 1].geometry.distanceKm >= samples[lo].geometry.distanceKm &&
             samples[lo - 1].geometry.distanceKm <= 2 * R)
        --lo;
      while (hi + 1 < samples.size() && samples[hi + 1].geometry.distanceKm >= samples[hi].geometry.distanceKm &&
             samples[hi + 1].geometry.distanceKm <= 2 * R)
        ++hi;
      std::vector<double> times;
      for (std::size_t m = lo; m <= hi; ++m) times.push_back(samples[m].time);
      times.push_back(central);
      std::sort(times.begin(), times.end());
      for (double t : times) {
        const std::optional<Sample> s = sampleAt(t);
        if (!s) return false;
        if (!s->geometry.centreline) continue;
        const std::optional<double> halfThere = halfWidthAt(t);
        if (!halfThere) return false;
        const satellite::Geodetic g = satellite::EarthFixedToGeodetic(*s->geometry.centreline);
        e.centreline.push_back({t, g.latitude * kRad2Deg, std::remainder(g.longitude * kRad2Deg, 360.0), *halfThere});
      }
      if (replaces) {
        result_.transits[*replaces] = std::move(e);
      } else {
        previous = result_.transits.size();
        result_.transits.push_back(std::move(e));
      }
    }
    return true;
  }
};

}  // namespace

double bandHalfWidthKm(const Observer& observer, Vector3 C, Vector3 track, Vector3 S, Vector3 B, Body which) {
  const double A = satellite::kWgs84RadiusKm + observer.altitude;
  const double Bz = satellite::kWgs84RadiusKm * (1 - satellite::kWgs84Flattening) + observer.altitude;
  const Vector3 n = unit({C.X / (A * A), C.Y / (A * A), C.Z / (Bz * Bz)});
  const Vector3 along = unit(sub(track, scale(n, dot(track, n))));
  const Vector3 across = cross(n, along);
  const Vector3 u = unit(sub(S, B));
  const double DS = norm(sub(S, C));
  const double DB = norm(sub(B, C));
  const double k = 1 / DS - 1 / DB;  // rad of separation per km across the line of sight
  const double discRadius = bodyRadiusAngle(which, DB);
  const double un = dot(u, n);
  if (!(std::fabs(un) > 1e-9) || !(k > 0)) return 0;
  const Vector3 w = sub(across, scale(n, dot(across, u) / un));
  const Vector3 wAcross = sub(w, scale(u, dot(w, u)));
  return discRadius / k * norm(wAcross);
}

TransitResult findTransits(satellite::Satellite& sat, const Observer& observer, Span span,
                           const TransitSettings& settings, const BodySky& sky) {
  TransitResult result;
  TransitFinder finder(sat, observer, span, settings, sky, result);
  bool ok = true;
  if (settings.sun) ok = finder.search(Body::Sun);
  if (ok && settings.moon) finder.search(Body::Moon);
  std::sort(result.transits.begin(), result.transits.end(), [](const Transit& a, const Transit& b) {
    if (a.centralTime != b.centralTime) return a.centralTime < b.centralTime;
    return a.body < b.body;
  });
  if (result.failed && result.failureTime >= span.start + span.count) result.failed = false;
  return result;
}

TransitSummary searchTransits(const std::vector<Target>& targets, const Observer& observer, Span span,
                              const TransitSettings& settings, int threads) {
  const std::shared_ptr<const BodySky> sky = makeBodySky(observer, span);
  std::vector<TransitResult> results(targets.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(1, threads))
  for (std::size_t i = 0; i < targets.size(); ++i) {
    satellite::Satellite sat = targets[i].sat;
    results[i] = findTransits(sat, observer, span, settings, *sky);
  }
  TransitSummary summary;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    summary.evaluations += results[i].evaluations;
    if (results[i].failed) summary.failures.push_back({i, results[i].failureTime, results[i].failure});
    for (Transit& t : results[i].transits) {
      const double whole = std::floor(t.centralTime);
      const double age = daysSinceEpoch(targets[i].sat, static_cast<Seconds>(whole)) + (t.centralTime - whole) / 86400;
      summary.rows.push_back({targets[i].satnum, targets[i].name, targets[i].position, age, std::move(t)});
    }
  }
  std::stable_sort(summary.rows.begin(), summary.rows.end(), [](const TransitRow& a, const TransitRow& b) {
    if (a.transit.centralTime != b.transit.centralTime) return a.transit.centralTime < b.transit.centralTime;
    if (a.satnum != b.satnum) return a.satnum < b.satnum;
    return a.position < b.position;
  });
  return summary;
}

}  // namespace search
