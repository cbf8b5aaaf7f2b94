// The search with bounds of one station: its steps between passes, the seconds of a pass, and the
// culmination by branch and bound over the gaps between a pass's evaluated seconds (bounds.cpp).
#include "search/station_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "search/bounds.hpp"
#include "search/search.hpp"

namespace search {

namespace {

using namespace bounds;
using satellite::Observer;
using satellite::Vector3;

constexpr double kShortestWindow = 16;  // s, the first window tried beyond the orbit's horizon
constexpr std::int64_t kSharedGap = 16;  // s, the narrowest gap of a pass split at a shared second
// The arcs of the line of sight tried for a threshold that depends on the azimuth (rad), and the
// margins for the rounding of the computed line of sight: 1e-9 rad of arc (the bounds' own margin,
// on top of sightNoise) and 1e-7 degree of azimuth.
constexpr double kWidestArc = 1.2;
constexpr std::size_t kArcs = 11;  // down to kWidestArc / 1024, 0.07 degree
constexpr int kHorizonBisections = 1;
// s: a step of horizonStep shorter than this is carried on by predictedStep (Bound 12). On the
// bundled catalogue over two days in Paris behind a street, a valley and trees, 8 to 32 s took
// about the same time, and each fewer evaluations than without; longer steps gain little from it.
constexpr double kPredictBelow = 16;
constexpr double kGoldenRatioBound = 1.6181;  // above (1 + sqrt 5) / 2, of Bound 6's |u''|
constexpr double kTurnMarginKmS = 1e-6;  // km/s: gstime's turn against kEarthRotationRadPerSec, and rounding
constexpr double kArcMargin = 1e-9;
constexpr double kAzimuthMarginDeg = 1e-7;
// s, the widest gap that takes Bound 11 (wider, it seldom proves more than Bound 6: on the bundled
// catalogue over two days, 64 s took fewer evaluations and less time than 16 s or every gap).
constexpr std::int64_t kThirdOrderGap = 64;
// The culmination's cone (bounds::gapBelow) is tried on gaps of a pass whose rates do not bracket
// the culmination, whose ends both stand below the best so far, at least kConeGap seconds wide, and
// whose Bound 6 stands above what they must stay below by less than kConeReach times the higher
// end's distance below it. On the bundled catalogue over two days, over one station, tries outside
// these proved little: narrower gaps 3 in 100, gaps with an end at the best or above 1 in 150,000,
// and beyond kConeReach a fifth or fewer.
constexpr std::int64_t kConeGap = 16;
constexpr double kConeReach = 8;
// The samples a pass's new storage holds before it grows: about those of a low orbit's pass.
constexpr std::size_t kPassSamples = 32;

// Geometric elevations (degrees) on either side of the one whose apparent elevation is T: the
// apparent elevation h + R(h) rises with h and R falls (for h >= -1), so h -> T - R(h) is a rising
// map whose fixed point h* is the geometric elevation sought; iterated from above h* (from T) it
// stays above h*, from below (from T less the greatest refraction, R(-1)) below h*, each step
// shrinking the distance by |dR/dh|, at most 0.35 over the pressures and temperatures accepted.
// Below -1 nothing is refracted; a T between -1 and the apparent elevation of -1 (the refraction's
// step there) has h* = -1. A margin of kGeometricMarginDeg on the outer side covers the rounding.
constexpr double kGeometricMarginDeg = 1e-9;

double geometricBound(double thresholdDeg, const Atmosphere& air, bool above, int iterations) {
  if (thresholdDeg < kLowestRefracted) return above ? thresholdDeg : thresholdDeg - kGeometricMarginDeg;
  const double refractedLowest = apparentElevation(kLowestRefracted, air);
  if (thresholdDeg <= refractedLowest)
    return above ? kLowestRefracted : kLowestRefracted - kGeometricMarginDeg;
  double h = above ? thresholdDeg : std::max(kLowestRefracted, thresholdDeg - refraction(kLowestRefracted, air));
  for (int i = 0; i < iterations; ++i) {
    const double next = thresholdDeg - refraction(h, air);
    if (next == h) break;  // (the fixed point as computed: every step keeps the side)
    h = next;
  }
  return above ? h + kGeometricMarginDeg : h - kGeometricMarginDeg;
}

// Iterations of the fixed point for the sky line's own thresholds and its grid's (formed once), and
// for those the steps take beyond the grid (0.35^4: within 1/60 of the refraction of the threshold).
constexpr int kExactIterations = 40;
constexpr int kStepIterations = 4;

}  // namespace

namespace detail {

// The geometric bounds of apparent thresholds on a grid from kLowestRefracted up to 90 degrees, for
// one atmosphere.
struct GeometricGrid {
  static constexpr double kPerDegree = 64;
  static constexpr std::size_t kSize = 91 * 64 + 2;  // up to 90 degrees and one beyond
  static double threshold(double i) { return kLowestRefracted + i / kPerDegree; }
  Atmosphere air;
  std::array<std::vector<double>, 2> bound;  // below, above

  explicit GeometricGrid(const Atmosphere& a) : air(a) {
    for (int side = 0; side < 2; ++side) {
      bound[side].resize(kSize);
      for (std::size_t i = 0; i < kSize; ++i)
        bound[side][i] = geometricBound(threshold(static_cast<double>(i)), air, side == 1, kExactIterations);
    }
  }
  bool of(const Atmosphere& a) const {
    return air.pressureHpa == a.pressureHpa && air.temperatureC == a.temperatureC;
  }
};

namespace {

// The grid of an atmosphere, formed once for the process (a few milliseconds) and kept for the
// last few atmospheres asked for; each thread keeps the one it used last.
std::shared_ptr<const GeometricGrid> geometricGrid(const Atmosphere& air) {
  constexpr std::size_t kKept = 8;
  thread_local std::shared_ptr<const GeometricGrid> last;
  if (last && last->of(air)) return last;
  static std::mutex mutex;
  static std::vector<std::shared_ptr<const GeometricGrid>> kept;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& g) { return g->of(air); });
  if (found != kept.end()) {
    last = *found;
  } else {
    last = std::make_shared<const GeometricGrid>(air);
    if (kept.size() == kKept) kept.erase(kept.begin());
    kept.push_back(last);
  }
  return last;
}

}  // namespace

SkyLine::SkyLine(const SearchSettings& settings)
    : minElevation_(settings.minElevation),
      horizon_(settings.horizon),
      air_(settings.refraction),
      plain_(!settings.horizon && !settings.refraction) {
  lowestThreshold_ = horizon_ ? std::max(minElevation_, horizon_->lowest()) : minElevation_;
  highestThreshold_ = horizon_ ? std::max(minElevation_, horizon_->highest()) : minElevation_;
  varies_ = highestThreshold_ > lowestThreshold_;
  if (air_ && varies_) grid_ = geometricGrid(*air_);
  lowDeg_ = geometricBelow(lowestThreshold_);
  highDeg_ = geometricAbove(highestThreshold_);
  lowRad_ = lowDeg_ * kDeg2Rad;
  highRad_ = highDeg_ * kDeg2Rad;
}

double SkyLine::threshold(double azimuthDeg) const {
  return horizon_ ? std::max(minElevation_, horizon_->elevationAt(azimuthDeg)) : minElevation_;
}

double SkyLine::lowestOver(double fromDeg, double toDeg) const {
  return horizon_ ? std::max(minElevation_, horizon_->lowestOver(fromDeg, toDeg)) : minElevation_;
}

double SkyLine::highestOver(double fromDeg, double toDeg) const {
  return horizon_ ? std::max(minElevation_, horizon_->highestOver(fromDeg, toDeg)) : minElevation_;
}

bool SkyLine::up(double elDeg, const satellite::Topocentric& topo) const {
  if (plain_) return elDeg >= minElevation_;
  // (Below lowDeg the apparent elevation lies below every threshold, at or above highDeg above.)
  if (elDeg < lowDeg_) return false;
  if (elDeg >= highDeg_) return true;
  if (air_ && varies_) return refractedUp(elDeg, topo);
  const double a = apparent(elDeg);
  // (Every threshold lies in [lowest, highest]: Horizon::elevationAt keeps to its points' range.)
  if (a < lowestThreshold_) return false;
  if (a >= highestThreshold_) return true;
  return a >= threshold(satellite::TopocentricAzimuth(topo) * kRad2Deg);
}

double SkyLine::geometricBelow(double thresholdDeg, bool fine) const {
  if (!air_) return thresholdDeg;
  if (fine) return geometricBound(thresholdDeg, *air_, false, kExactIterations);
  return gridBound(thresholdDeg, false);
}

double SkyLine::geometricAbove(double thresholdDeg, bool fine) const {
  if (!air_) return thresholdDeg;
  if (fine) return geometricBound(thresholdDeg, *air_, true, kExactIterations);
  return gridBound(thresholdDeg, true);
}

std::optional<std::size_t> SkyLine::gridBelow(double thresholdDeg) const {
  // The thresholds the steps and the looks ask for are continuous, the horizon's at each azimuth:
  // each is taken to the grid threshold next to it on the side that keeps the bound (below: the
  // one at or under it, whose geometric bound is lower; above: the next one over it).
  if (!grid_) return std::nullopt;
  double i = std::floor((thresholdDeg - kLowestRefracted) * GeometricGrid::kPerDegree);
  // (Held to threshold(i) <= T < threshold(i + 1) against the rounding.)
  if (GeometricGrid::threshold(i) > thresholdDeg) --i;
  if (GeometricGrid::threshold(i + 1) <= thresholdDeg) ++i;
  if (!(i >= 0 && i + 1 < static_cast<double>(GeometricGrid::kSize)) ||
      GeometricGrid::threshold(i) > thresholdDeg || !(GeometricGrid::threshold(i + 1) > thresholdDeg))
    return std::nullopt;
  return static_cast<std::size_t>(i);
}

double SkyLine::gridBound(double thresholdDeg, bool above) const {
  const std::optional<std::size_t> i = gridBelow(thresholdDeg);
  if (!i) return geometricBound(thresholdDeg, *air_, above, kStepIterations);
  if (!above) return grid_->bound[0][*i];
  return grid_->bound[1][*i + 1];  // (of the grid threshold over it)
}

bool SkyLine::refractedUp(double elDeg, const satellite::Topocentric& topo) const {
  const double thresholdDeg = threshold(satellite::TopocentricAzimuth(topo) * kRad2Deg);
  // (The apparent elevation is formed only within the grid's bounds of the threshold.)
  if (const std::optional<std::size_t> i = gridBelow(thresholdDeg)) {
    if (elDeg < grid_->bound[0][*i]) return false;
    if (elDeg >= grid_->bound[1][*i + 1]) return true;  // (the threshold lies at or under the next)
  }
  return apparent(elDeg) >= thresholdDeg;
}

SearchSettings stationSettings(const SearchSettings& common, const Station& station) {
  SearchSettings own = common;
  own.minElevation = station.minElevation;
  own.horizon = station.horizon;
  return own;
}

PassPoint point(const Span& span, const Sample& s, const SkyLine& sky) {
  return {span.start + s.k, satellite::TopocentricAzimuth(s.topo) * kRad2Deg, sky.apparent(s.elDeg)};
}

StationSearch::StationSearch(Propagator& source, const Observer& observer, const SearchSettings& settings,
                             SkyMemo* sky, Storage* storage)
    : source_(source),
      observer_(observer),
      settings_(settings),
      line_(settings),
      minRad_(line_.lowRad()),
      sinMin_(std::sin(minRad_)),
      highRad_(line_.highRad()),
      sinHigh_(std::sin(highRad_)),
      twilightRad_(settings.twilight * kDeg2Rad),
      sky_(sky),
      smooth_(source.record().method != "d"),
      sharedStorage_(storage) {}

// ObserverLookAngles step by step, from the sidereal angle's cosine and sine of the propagation.
Sample::Sample(const Propagated& p, const satellite::Observer& observer, bool bounded)
    : k(p.k),
      ok(p.ok),
      topo(satellite::EarthFixedToTopocentric(
          observer,
          Vector3{p.cosGmst * p.state.position.X + p.sinGmst * p.state.position.Y,
                  -p.sinGmst * p.state.position.X + p.cosGmst * p.state.position.Y, p.state.position.Z})),
      state(p.state),
      cosGmst(p.cosGmst),
      sinGmst(p.sinGmst),
      motion(bounded ? p.motion : bounds::Motion{}),
      sight(bounded ? sightAt(observer, p.state, p.cosGmst, p.sinGmst) : bounds::Sight{}) {
  const satellite::LookAngles look = satellite::TopocentricElevationAndRange(topo);
  elRad = look.El;
  elDeg = look.El * kRad2Deg;
  range = look.Rg;
}

void StationSearch::look(const Propagated& p) {
  // Evaluated in place (before any further propagation moves the cache on): into the pass's samples
  // while one is under way, else as the latest look.
  if (isUp_) {
    const Sample& n = sampleOnto(passSamples_, p);
    if (up(n)) {
      ++passEvaluations_;
    } else {
      last_ = n;
      passSamples_.pop_back();
      isUp_ = false;
      closePass(last_.k - 1, false, false);
    }
  } else {
    last_ = sampleOf(p);
    if (up(last_)) {
      ++passEvaluations_;
      std::vector<std::vector<Sample>>& spare = storage().spare;
      if (passSamples_.capacity() == 0) {  // a pass begins: storage a closed pass left, or new
        if (!spare.empty()) {
          passSamples_ = std::move(spare.back());
          spare.pop_back();
        } else {
          passSamples_.reserve(kPassSamples);
        }
      }
      passSamples_.push_back(last_);
      isUp_ = true;
    }
  }
  looked_ = true;
}

std::int64_t StationSearch::nextDue() const {
  const std::int64_t lastK = source_.span().count - 1;
  if (!looked_) return 0;
  const Sample& last = isUp_ ? passSamples_.back() : last_;  // (a look up is the pass's latest sample)
  if (result_.failed || last.k >= lastK) return lastK + 1;
  return last.k + safeStep(last, isUp_);  // (the latest look's side)
}

void StationSearch::fail(const Propagated& p) {
  // The seconds skipped could not fail (Bound 3 and secularFaultsExcluded): this is the first.
  ++evaluations_;
  const std::int64_t k = p.k;
  result_.failed = true;
  result_.failureTime = source_.span().start + k;
  result_.failure = source_.failure();
  if (isUp_) closePass(k - 1, false, true);
  isUp_ = false;
}

SatelliteResult StationSearch::finish() {
  const Span span = source_.span();
  if (isUp_ && !result_.failed) closePass(span.count - 1, true, false);
  isUp_ = false;
  result_.evaluations = evaluations_;
  result_.passEvaluations = passEvaluations_;
  result_.exhaustiveEvaluations = result_.failed ? result_.failureTime - span.start + 1 : span.count;
  return std::move(result_);
}

// Bisections of the interval of a station's own step in a network (Bound 8's, as
// bounds::kLengthBisections for one station alone): its looks mostly come early, at seconds
// propagated for its neighbours, so that the longer steps more bisections find are rarely reached,
// while each costs a bound.
constexpr int kNetworkBisections = 1;

// Seconds after sample `s` that provably keep its side of the threshold and do not fail. Plain: the
// minimum elevation's bounds. With a horizon or refraction: below the geometric elevation of the
// least threshold (lowRad) the bounds toward it, as for a flat minimum there; at or above that of
// the greatest (highRad) the bounds above it; between them, the threshold of each second's azimuth
// (horizonStep, carried on by predictedStep where it proves little); one second where s lies within
// the rounding margin of a threshold that does not depend on the azimuth. `isUp`: whether s is up.
std::int64_t StationSearch::safeStep(const Sample& s, bool isUp) const {
  if (!s.motion.valid) return 1;
  double h = 0;
  if (line_.plain()) {
    h = flatHorizon(s, minRad_, sinMin_, isUp);
  } else {
    if (!isUp && s.elDeg < line_.lowDeg())
      h = flatHorizon(s, minRad_, sinMin_, false);
    else if (isUp && s.elDeg >= line_.highDeg())
      h = flatHorizon(s, highRad_, sinHigh_, true);
    else if (line_.varies()) {
      const LineOfSight sight = lineOfSight(s);
      h = horizonStep(s, isUp, sight);
      if (h < kPredictBelow) h = std::max(h, predictedStep(s, isUp, sight, std::floor(h)));
    }
  }
  return stepFor(h, source_.span().count - 1 - s.k);
}

double StationSearch::flatHorizon(const Sample& s, double thresholdRad, double sinThreshold, bool isUp) const {
  auto horizonWith = [&](const Motion& m) {
    double h = thresholdHorizon(observer_, m, s.sight, s.elRad, thresholdRad, sinThreshold, isUp, m.period,
                                source_.shared() ? kNetworkBisections : bounds::kLengthBisections);
    if (!isUp && thresholdRad >= 0) h = std::max(h, std::min(planeHorizon(m, s.sight), m.period));
    return h;
  };
  double h = horizonWith(s.motion);
  if (s.motion.orbit.e >= kLocalEccentricity) {
    // Bounds over windows that double from beyond the orbit's horizon, while a window's horizon
    // fills it: near apogee the satellite crawls, and the window's bounds say so.
    for (double length = std::max(2 * h, kShortestWindow); length < s.motion.period; length *= 2) {
      const double local = horizonWith(within(s.motion, length));
      h = std::max(h, local);
      if (local < length) break;
    }
  }
  const double radius = std::sqrt(dot(s.state.position, s.state.position));
  h = std::min(h, horizon(radius - source_.record().whichconst.radiusearthkm - kDistanceMarginKm,
                          s.motion.radialSpeed));
  return std::min(h, s.motion.period);
}

StationSearch::LineOfSight StationSearch::lineOfSight(const Sample& s) const {
  const Motion& m = s.motion;
  LineOfSight l;
  const double radius = std::sqrt(dot(s.state.position, s.state.position));
  l.cap = std::min(m.period, horizon(radius - source_.record().whichconst.radiusearthkm - kDistanceMarginKm,
                                     m.radialSpeed));
  l.span = std::min(l.cap, s.range / (2 * m.earthFixedSpeed));
  l.rangeLow = s.range - m.earthFixedSpeed * l.span;
  l.curvature = m.acceleration / l.rangeLow +
                kGoldenRatioBound * m.earthFixedSpeed * m.earthFixedSpeed / (l.rangeLow * l.rangeLow);
  const satellite::Vector3& r = s.state.position;
  const satellite::Vector3& v = s.state.velocity;
  const double omega = satellite::kEarthRotationRadPerSec;
  l.relative = {v.X + omega * r.Y, v.Y - omega * r.X, v.Z};
  return l;
}

// The threshold that depends on the azimuth. Bound 2 (bounds.cpp): the line of sight turns at most
// at V / rho, so within elevationHorizon(a, rho, V) seconds it moves an arc of less than a (less the
// margins for the rounding of the computed line of sight). The directions within an arc a of one
// at elevation e (a < 90 deg - |e|) span the azimuths within asin(sin a / cos e) of its own (the
// spherical cap's half width), the whole circle where the cap holds the zenith or the nadir. Over
// those seconds the threshold then stays within [lowestOver, highestOver] of those azimuths, so
// that keeping the elevation above the geometric elevation of the highest (below that of the
// lowest) keeps the side: Bounds 2, 6 and 8 of thresholdHorizon toward that fixed elevation,
// capped at the arc's seconds. Arcs kWidestArc / 2^i (a narrower arc gives a nearer threshold and
// fewer seconds); any arc's seconds are a bound, and the step is the best of those tried.
double StationSearch::horizonStep(const Sample& s, bool isUp, const LineOfSight& turn) const {
  // The arcs tried, kWidestArc / 2^i, with their sines and 1 - exp(-arc), formed once.
  struct Arc {
    double arc, sine, reach;
  };
  static const std::array<Arc, kArcs> arcs = [] {
    std::array<Arc, kArcs> a{};
    for (std::size_t i = 0; i < kArcs; ++i) {
      const double arc = std::ldexp(kWidestArc, -static_cast<int>(i));
      a[i] = Arc{arc, std::sin(arc), -std::expm1(-arc)};
    }
    return a;
  }();
  const Motion& m = s.motion;
  const double cap = turn.cap;
  const double span = turn.span;
  const double azimuthDeg = satellite::TopocentricAzimuth(s.topo) * kRad2Deg;
  const double cosEl = std::cos(s.elRad);
  const double toPole = kPi / 2 - std::fabs(s.elRad);  // the widest arc that holds neither zenith nor nadir
  // The rounding of the line of sight, taken at the least range any arc allows (the widest's):
  // an arc's seconds are those within which the line of sight moves less than the arc less this.
  const double margin = kArcMargin + 2 * sightNoise(observer_, s.range * std::exp(-kWidestArc));
  // The line of sight's turn to second order: |u(t) - u(0)| <= |u'(0)| t + sup |u''| t^2 / 2, with
  // |u'(0)| = |v perpendicular to u| / rho from the returned Earth-fixed velocity (widened by the
  // velocity's error and the turn of gstime's axes against kEarthRotationRadPerSec) and sup |u''|
  // as LineOfSight::curvature.
  const double across =
      std::sqrt(std::max(0.0, dot(turn.relative, turn.relative) - s.sight.rangeRate * s.sight.rangeRate)) +
      m.velocityError + kTurnMarginKmS;
  const double turnRate = across / s.range;
  const double turnCurvature = turn.curvature;
  // The seconds one arc proves (0 where none), and whether they are the arc's whole seconds.
  struct Tried {
    double proven = 0;
    double seconds = 0;  // the arc's
    bool whole = false;
  };
  auto tryArc = [&](const Arc& a) {
    Tried t;
    // 1 - exp(-(arc - margin)) >= (1 - exp(-arc)) - margin (Bound 2, first order).
    const double firstOrder = s.range * (a.reach - margin) / m.earthFixedSpeed;
    const double secondOrder = std::min(span, secondOrderHorizon(a.arc - margin, turnRate, turnCurvature));
    t.seconds = std::min(std::max(firstOrder, secondOrder), cap);
    const double halfWidthDeg = std::asin(std::min(1.0, a.sine / cosEl)) * kRad2Deg + kAzimuthMarginDeg;
    const double from = azimuthDeg - halfWidthDeg;
    const double to = azimuthDeg + halfWidthDeg;
    const double thresholdDeg =
        isUp ? line_.geometricAbove(line_.highestOver(from, to), false)
             : line_.geometricBelow(line_.lowestOver(from, to), false);
    const double thresholdRad = thresholdDeg * kDeg2Rad;
    // On the other side already: nothing proven with this arc (a narrower one may do).
    if (isUp ? !(s.elRad >= thresholdRad + kArcMargin) : !(s.elRad + kArcMargin < thresholdRad)) return t;
    // The cap itself keeps the elevation within `arc` of its own: where that stays on its side of
    // the threshold, the arc's seconds are proven whole (and no narrower arc proves more).
    if (isUp ? s.elRad - a.arc >= thresholdRad + kArcMargin : s.elRad + a.arc + kArcMargin < thresholdRad) {
      t.proven = t.seconds;
      t.whole = true;
      return t;
    }
    double h = thresholdHorizon(observer_, m, s.sight, s.elRad, thresholdRad, std::sin(thresholdRad), isUp,
                                t.seconds, kHorizonBisections);
    if (!isUp && thresholdRad >= 0) h = std::max(h, std::min(planeHorizon(m, s.sight), t.seconds));
    t.proven = h;
    return t;
  };
  // The arcs are tried from the one that proved most at the station's last step (the satellite's
  // neighbourhood changes little from one step to the next): wider ones while each proves more,
  // then narrower ones while their seconds exceed the best.
  std::size_t first = 0;
  while (first < kArcs && !(arcs[first].arc < toPole)) ++first;  // (the whole circle: no nearer threshold)
  if (first == kArcs) return 0;
  const std::size_t start = std::clamp(lastArc_, first, kArcs - 1);
  const Tried own = tryArc(arcs[start]);
  double best = own.proven;
  std::size_t bestArc = start;
  for (std::size_t i = start; i > first;) {
    const Tried wider = tryArc(arcs[--i]);
    if (!(wider.proven > best)) break;
    best = wider.proven;
    bestArc = i;
  }
  if (!own.whole) {
    for (std::size_t i = start + 1; i < kArcs; ++i) {
      const Tried narrower = tryArc(arcs[i]);
      if (!(narrower.seconds > best)) break;
      if (narrower.proven > best) {
        best = narrower.proven;
        bestArc = i;
      }
      if (narrower.whole) break;
    }
  }
  lastArc_ = bestArc;
  return best;
}

// Bound 12, the line of sight predicted along its great circle. With u(t) the unit vector from the
// observer to the satellite (Earth-fixed axes), u0 and u0' its value and rate at the evaluated
// second (u0' = v perpendicular to u0 / rho from the returned Earth-fixed velocity, within
// delta = (dV + the axes' turn margin) / rho of the true rate) and |u''| <= K over the span (Bound
// 6, as in horizonStep), Taylor's theorem with the integral remainder gives
//   |u(t) - q(t)| <= delta t + K t^2 / 2 =: d(t),   q(t) = u0 + u0' t.
// |q(t)| >= 1 (u0' is perpendicular to u0), so the angle between u(t) and q(t) is at most
// asin(d(t)) <= d / sqrt(1 - d^2) (the sine of the angle at the origin is the distance of the unit
// vector u(t) from the line of q, at most d(t)). Over [ta, tb] every u(t) then lies within
// eps = asin(d(tb)) (and the margins of the rounding of the computed line of sight) of the
// directions of q over [ta, tb]: an arc of a great circle along which
//   - the sine of the elevation, f(t) = (u0.z + u0'.z t) / |q(t)|, has one critical point on the
//     whole line, t* = u0'.z / (u0.z |u0'|^2) (|q|^2 = 1 + |u0'|^2 t^2), so its extremes over
//     [ta, tb] are among f(ta), f(tb) and f(t*) where t* lies inside;
//   - the azimuth atan2(east, north) moves one way only (q's horizontal part runs along a straight
//     line, whose angle about the observer turns at (q'_e q_n - q_e q'_n) / |q_h|^2, of constant sign).
// The directions within eps of that arc have elevations within eps of its extremes and azimuths
// within asin(sin eps / cos e) of its azimuths' range, e the greatest |elevation| there
// (cos(e + eps) >= cos e - eps; the whole circle where that reaches 0). Where their elevations all
// stay on the sample's side of the threshold over those azimuths (lowestOver, highestOver), no
// second of [ta, tb] changes side. The intervals follow one another from the seconds proven
// already: the first as long as the station's last step of this kind proved, each one after a
// proven one twice as long (twice at most), one after an unproven one half as long; the step ends
// at the first proven after an unproven one, or where an interval would add less than an eighth.
double StationSearch::predictedStep(const Sample& s, bool isUp, const LineOfSight& sight, double from) const {
  constexpr int kMostIntervals = 16;
  constexpr double kFirstInterval = 8;    // s
  constexpr double kLeastInterval = 0.5;  // s
  constexpr double kLeastGain = 0.125;
  constexpr int kMostDoublings = 2;
  const Motion& m = s.motion;
  const double span = sight.span;
  if (!(span >= 1)) return 0;
  const double K = sight.curvature;
  const double delta = (m.velocityError + kTurnMarginKmS) / s.range;
  const double margin = kArcMargin + 2 * sightNoise(observer_, sight.rangeLow);
  // The line of sight and its rate in the observer's east, north and up axes.
  const satellite::Vector3& relative = sight.relative;
  const satellite::Vector3 w{s.cosGmst * relative.X + s.sinGmst * relative.Y,
                             -s.sinGmst * relative.X + s.cosGmst * relative.Y, relative.Z};
  const Observer& o = observer_;
  const satellite::Vector3 rate{-o.sinLon * w.X + o.cosLon * w.Y,
                                -o.sinLat * o.cosLon * w.X - o.sinLat * o.sinLon * w.Y + o.cosLat * w.Z,
                                o.cosLat * o.cosLon * w.X + o.cosLat * o.sinLon * w.Y + o.sinLat * w.Z};
  const satellite::Vector3 u0{s.topo.east / s.range, s.topo.north / s.range, s.topo.up / s.range};
  const double along = dot(rate, u0);
  const satellite::Vector3 turn{(rate.X - along * u0.X) / s.range, (rate.Y - along * u0.Y) / s.range,
                                (rate.Z - along * u0.Z) / s.range};
  const double turnSquared = dot(turn, turn);
  const bool eastward = turn.X * u0.Y - u0.X * turn.Y >= 0;  // the azimuth's one sense
  auto q = [&](double t) {
    return satellite::Vector3{u0.X + turn.X * t, u0.Y + turn.Y * t, u0.Z + turn.Z * t};
  };
  auto sine = [](const satellite::Vector3& x) { return x.Z / std::sqrt(dot(x, x)); };
  auto azimuth = [](const satellite::Vector3& x) { return std::atan2(x.X, x.Y) * kRad2Deg; };
  const double critical = u0.Z != 0 && turnSquared > 0 ? turn.Z / (u0.Z * turnSquared) : -1;
  double proven = std::min(from, span);
  double sineAt = sine(q(proven));
  double azimuthAt = azimuth(q(proven));
  double length = std::clamp(bandLength_, 1.0, span);
  bool failed = false;
  int doublings = 0;
  for (int i = 0; i < kMostIntervals && proven < span; ++i) {
    const double tb = std::min(span, proven + length);
    const double d = delta * tb + K * tb * tb / 2;
    bool clear = false;
    double sineB = 0, azimuthB = 0;
    if (d < 0.5) {
      const satellite::Vector3 qb = q(tb);
      sineB = sine(qb);
      azimuthB = azimuth(qb);
      double high = std::max(sineAt, sineB), low = std::min(sineAt, sineB);
      if (critical > proven && critical < tb) {
        const double c = sine(q(critical));
        high = std::max(high, c);
        low = std::min(low, c);
      }
      const double eps = d / std::sqrt(1 - d * d) + margin;
      const double steepest = std::max(std::fabs(high), std::fabs(low));
      const double cosLeast = std::sqrt(std::max(0.0, 1 - steepest * steepest)) - eps;
      const double x = cosLeast > 0 ? eps / cosLeast : 1;
      double from = eastward ? azimuthAt : azimuthB;
      double to = eastward ? azimuthB : azimuthAt;
      if (to < from) to += 360;
      if (x < 0.5) {
        const double halfWidthDeg = x / std::sqrt(1 - x * x) * kRad2Deg + kAzimuthMarginDeg;
        from -= halfWidthDeg;
        to += halfWidthDeg;
      } else {
        to = from + 360;  // (the whole circle)
      }
      if (isUp) {
        const double threshold = line_.geometricAbove(line_.highestOver(from, to), false) * kDeg2Rad;
        clear = std::asin(std::clamp(low, -1.0, 1.0)) - eps >= threshold + kArcMargin;
      } else {
        const double threshold = line_.geometricBelow(line_.lowestOver(from, to), false) * kDeg2Rad;
        clear = std::asin(std::clamp(high, -1.0, 1.0)) + eps + kArcMargin < threshold;
      }
    }
    if (!clear) {
      length /= 2;
      failed = true;
      if (length < kLeastInterval || length < proven * kLeastGain) break;
      continue;
    }
    proven = tb;
    sineAt = sineB;
    azimuthAt = azimuthB;
    if (!failed && doublings++ < kMostDoublings)
      length *= 2;
    else if (failed)
      break;
  }
  bandLength_ = proven > from ? proven - from : kFirstInterval;
  return std::min(proven, sight.cap);
}

// The gap between the pass's samples x and y (in time order): the bound of Bound 2 and 6 over its
// inner seconds, and where it peaks (the middle where none is proven); a cruder bound where one
// below `floor` is found first.
StationSearch::Gap StationSearch::gapAfter(const Sample& x, const Sample& y, double floor) const {
  Gap g;
  if (y.k - x.k < 2) return g;
  g.peak = static_cast<double>(y.k - x.k) / 2;
  g.upper = gapUpper(observer_, pointOf(x), pointOf(y), &g.peak, floor);
  return g;
}

// Lowers the bound of the gap between x and y by that of Bound 11 with the nearer of the sample
// before x and the one after y as the third (either may be missing). (The farther one, tried as
// well while the bound stayed above `enough`, lowered it below the nearer one's in 3 to 4 of 100
// tries: on the bundled catalogue, 10 stations within 200 km took 3% more time with it for under
// 0.1% fewer evaluations.)
void StationSearch::tighten(Gap& g, const Sample* before, const Sample& x, const Sample& y,
                            const Sample* after) const {
  g.third = true;
  const Sample* third = before && (!after || x.k - before->k <= after->k - y.k) ? before : after;
  if (!third) return;
  double peak = 0;
  const double upper = cubicUpper(observer_, pointOf(x), pointOf(y), pointOf(*third), &peak);
  if (upper < g.upper) {
    g.upper = upper;
    g.peak = peak;
  }
}

// The pass whose evaluated seconds are the pass's samples (in time order, the first its
// acquisition) and whose loss is `lossK`: culmination by branch and bound over the gaps between
// them (the gap of the highest bound first, the earliest of equal ones, split where its bound
// peaks; Bound 11 taken for a gap when Bound 6 leaves it open). The seconds evaluated for it are
// added to the samples, which are left empty (in a network, their storage passed on to the passes
// that begin).
void StationSearch::closePass(std::int64_t lossK, bool upAtEnd, bool stopped) {
  const Span span = source_.span();
  std::vector<Sample>& all = passSamples_;
  if (all.back().k != lossK) evaluateOnto(all, lossK);
  Pass pass;
  pass.events.acquisition = point(span, all.front(), line_);
  pass.events.loss = point(span, all.back(), line_);
  // The samples in time order as a list (next and previous of each, by its place in `all`), the
  // gap after each sample (gaps[i] between i and next[i]), and the gaps in a heap by bound (an
  // entry is stale once its gap's version has moved on).
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  Storage& storage = this->storage();
  std::vector<std::uint32_t>& next = storage.next;
  std::vector<std::uint32_t>& prev = storage.prev;
  std::vector<Gap>& gaps = storage.gaps;
  std::vector<std::uint32_t>& version = storage.version;
  std::vector<GapEntry>& heap = storage.heap;
  const std::size_t n = all.size();
  next.resize(n);
  prev.resize(n);
  gaps.assign(n, Gap{});
  version.assign(n, 0);
  heap.clear();
  // An inner second stands provably lower than the best evaluated one where the bound on its
  // sine stays kSineMargin below the best sine (sin b - sin a <= b - a: the elevation then stays
  // that far below, far more than the rounding to degrees).
  // A pass under way at the span's first second continues one found before it (openAtStart):
  // seconds provably below that one's culmination cannot be this pass's, so the bound only has to
  // fall below the higher of the two.
  double bestRad = -std::numeric_limits<double>::infinity();
  for (const Sample& s : all) bestRad = std::max(bestRad, s.elRad);
  double bestSin = std::sin(bestRad);
  const double floorSin = all.front().k == 0 && openCulmination_
                              ? std::sin(line_.geometricBelow(*openCulmination_) * kDeg2Rad)
                                                                  : -std::numeric_limits<double>::infinity();
  auto enough = [&] { return std::max(bestSin, floorSin) - kSineMargin; };
  // A gap is heaped only while its bound is not below `enough` (which only rises): one below it
  // would never be split.
  const auto higher = [](const GapEntry& x, const GapEntry& y) {
    return x.upper < y.upper || (x.upper == y.upper && x.k > y.k);
  };
  auto offer = [&](std::uint32_t i) {
    if (gaps[i].upper < enough()) return;  // (also where there are no inner seconds)
    heap.push_back(GapEntry{gaps[i].upper, all[i].k, i, version[i]});
    std::push_heap(heap.begin(), heap.end(), higher);
  };
  for (std::size_t i = 0; i < n; ++i) {
    next[i] = i + 1 < n ? static_cast<std::uint32_t>(i + 1) : kNone;
    prev[i] = i > 0 ? static_cast<std::uint32_t>(i - 1) : kNone;
  }
  // The first gaps heaped at once (the order in which gaps come to the top is that of their bounds
  // and seconds alone, however the heap was built).
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    gaps[i] = gapAfter(all[i], all[i + 1], enough());
    if (gaps[i].upper >= enough()) heap.push_back(GapEntry{gaps[i].upper, all[i].k, i, 0});
  }
  std::make_heap(heap.begin(), heap.end(), higher);
  while (!heap.empty()) {
    const GapEntry top = heap.front();
    std::pop_heap(heap.begin(), heap.end(), higher);
    heap.pop_back();
    if (top.version != version[top.sample]) continue;
    const std::uint32_t i = top.sample;
    Gap& g = gaps[i];
    if (g.upper < enough()) break;
    const std::uint32_t j = next[i];
    if (smooth_ && !g.third && all[j].k - all[i].k <= kThirdOrderGap) {
      tighten(g, prev[i] == kNone ? nullptr : &all[prev[i]], all[i], all[j], next[j] == kNone ? nullptr : &all[next[j]]);
      ++version[i];
      offer(i);
      continue;
    }
    const Sample& x = all[i];
    const Sample& y = all[j];
    const bool bracketed = x.sight.rate > 0 && y.sight.rate < 0;
    // Split where the bound peaks; where the rates bracket the culmination, where the rate's chord
    // between the two ends crosses zero (the secant step on the rate).
    double at = g.peak;
    if (bracketed) at = x.sight.rate / (x.sight.rate - y.sight.rate) * static_cast<double>(y.k - x.k);
    std::int64_t split = x.k + std::clamp<std::int64_t>(static_cast<std::int64_t>(std::llround(at)), 1, y.k - x.k - 1);
    // In a network, a wide gap away from the culmination is split at a second propagated for
    // another station where one lies in its middle half (any second there serves the bound).
    const Propagated* kept = nullptr;
    if (source_.shared() && !bracketed && y.k - x.k >= kSharedGap) {
      const std::int64_t quarter = (y.k - x.k) / 4;
      kept = source_.kept(x.k + quarter, y.k - quarter, split);
      if (kept) split = kept->k;
    }
    // Where no such second is kept, a gap whose rates do not bracket a culmination is tried against
    // the cone of the best so far (gapBelow, kConeGap) before it is split: on the bundled catalogue
    // over two days it spared one station one in seven of its splits, mostly of the wide gaps next
    // to the acquisition and the loss. (A look at a kept second costs less than the cone.)
    if (!kept && !bracketed && y.k - x.k >= kConeGap) {
      const double sine = enough();
      const double below = sine - std::max(x.sight.sinElevation, y.sight.sinElevation);
      if (below > 0 && g.upper - sine < kConeReach * below && gapBelow(pointOf(x), pointOf(y), sine)) continue;
    }
    const auto m = static_cast<std::uint32_t>(all.size());
    evaluateOnto(all, split);  // (x and y are not used past here: `all` may have moved)
    next.push_back(j);
    prev.push_back(i);
    next[i] = m;
    prev[j] = m;
    if (all.back().elRad > bestRad) {
      bestRad = all.back().elRad;
      bestSin = std::sin(bestRad);
    }
    // The two new gaps; their neighbours, whose third seconds changed, keep their bounds (which
    // still hold) until they come to the top again and are tightened with the new third second.
    gaps.push_back(gapAfter(all[m], all[j], enough()));
    version.push_back(0);
    gaps[i] = gapAfter(all[i], all[m], enough());
    ++version[i];
    offer(i);
    offer(m);
    if (prev[i] != kNone) gaps[prev[i]].third = false;
    if (next[j] != kNone) gaps[j].third = false;
  }
  std::vector<std::uint32_t>& order = storage.order;
  order.clear();
  for (std::uint32_t i = 0; i != kNone; i = next[i]) order.push_back(i);
  // The culmination: the earliest evaluated second of the greatest elevation in degrees; every
  // other second stands provably lower.
  std::uint32_t best = order.front();
  for (std::uint32_t i : order)
    if (all[i].elDeg > all[best].elDeg) best = i;
  pass.events.culmination = point(span, all[best], line_);
  pass.upAtStart = all.front().k == 0;
  pass.upAtEnd = upAtEnd;
  pass.stopped = stopped;
  atCulmination(observer_, span, pass, all[best]);
  sunAndShadow(pass, detail::Known{all, order});
  result_.passes.push_back(pass);
  all.clear();
  // Shared: the samples' storage goes to the passes that begin at any station.
  if (sharedStorage_) {
    sharedStorage_->spare.push_back(std::move(all));
    passSamples_.clear();  // (moved from)
  }
}

}  // namespace detail

}  // namespace search
