// The search with bounds of one station: its steps between passes, the seconds of a pass, and the
// culmination by branch and bound over the gaps between a pass's evaluated seconds (bounds.cpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "search/bounds.hpp"
#include "search/search.hpp"
#include "search/station_search.hpp"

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
constexpr double kGoldenRatioBound = 1.6181;  // above (1 + sqrt 5) / 2, of Bound 6's |u''|
constexpr double kTurnMarginKmS = 1e-6;  // km/s: gstime's turn against kEarthRotationRadPerSec, and rounding  // of the steps near a horizon (see kNetworkBisections)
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
  for (int i = 0; i < iterations; ++i) h = thresholdDeg - refraction(h, air);
  return above ? h + kGeometricMarginDeg : h - kGeometricMarginDeg;
}

// Iterations of the fixed point for the sky line's own thresholds (formed once) and for those the
// steps near a horizon take (0.35^4: within 1/60 of the refraction of the threshold).
constexpr int kExactIterations = 40;
constexpr int kStepIterations = 4;

}  // namespace

namespace detail {

SkyLine::SkyLine(const SearchSettings& settings)
    : minElevation_(settings.minElevation),
      horizon_(settings.horizon),
      air_(settings.refraction),
      plain_(!settings.horizon && !settings.refraction) {
  lowestThreshold_ = horizon_ ? std::max(minElevation_, horizon_->lowest()) : minElevation_;
  highestThreshold_ = horizon_ ? std::max(minElevation_, horizon_->highest()) : minElevation_;
  varies_ = highestThreshold_ > lowestThreshold_;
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
  const double a = apparent(elDeg);
  // (Every threshold lies in [lowest, highest]: Horizon::elevationAt keeps to its points' range.)
  if (a < lowestThreshold_) return false;
  if (a >= highestThreshold_) return true;
  return a >= threshold(satellite::TopocentricAzimuth(topo) * kRad2Deg);
}

double SkyLine::geometricBelow(double thresholdDeg, bool fine) const {
  if (!air_) return thresholdDeg;
  if (fine) return geometricBound(thresholdDeg, *air_, false, kExactIterations);
  return remembered(thresholdDeg, false);
}

double SkyLine::geometricAbove(double thresholdDeg, bool fine) const {
  if (!air_) return thresholdDeg;
  if (fine) return geometricBound(thresholdDeg, *air_, true, kExactIterations);
  return remembered(thresholdDeg, true);
}

double SkyLine::remembered(double thresholdDeg, bool above) const {
  // The thresholds the steps ask for are mostly the horizon's own points, asked again and again.
  Remembered& r = remembered_[above ? 1 : 0];
  for (std::size_t i = 0; i < r.threshold.size(); ++i)
    if (r.threshold[i] == thresholdDeg) return r.geometric[i];
  const double g = geometricBound(thresholdDeg, *air_, above, kStepIterations);
  r.threshold[r.next] = thresholdDeg;
  r.geometric[r.next] = g;
  r.next = (r.next + 1) % r.threshold.size();
  return g;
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
          observer, Vector3{p.cosGmst * p.state.position.X + p.sinGmst * p.state.position.Y,
                            -p.sinGmst * p.state.position.X + p.cosGmst * p.state.position.Y,
                            p.state.position.Z})),
      state(p.state),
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
  return last.k + safeStep(last);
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
// (horizonStep); one second where s lies within the rounding margin of a threshold that does not
// depend on the azimuth.
std::int64_t StationSearch::safeStep(const Sample& s) const {
  if (!s.motion.valid) return 1;
  double h = 0;
  if (line_.plain()) {
    h = flatHorizon(s, minRad_, sinMin_, up(s));
  } else {
    const bool isUp = up(s);
    if (!isUp && s.elDeg < line_.lowDeg())
      h = flatHorizon(s, minRad_, sinMin_, false);
    else if (isUp && s.elDeg >= line_.highDeg())
      h = flatHorizon(s, highRad_, sinHigh_, true);
    else if (line_.varies())
      h = horizonStep(s, isUp);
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

// The threshold that depends on the azimuth. Bound 2 (bounds.cpp): the line of sight turns at most
// at V / rho, so within elevationHorizon(a, rho, V) seconds it moves an arc of less than a (less the
// margins for the rounding of the computed line of sight). The directions within an arc a of one
// at elevation e (a < 90 deg - |e|) span the azimuths within asin(sin a / cos e) of its own (the
// spherical cap's half width), the whole circle where the cap holds the zenith or the nadir. Over
// those seconds the threshold then stays within [lowestOver, highestOver] of those azimuths, so
// that keeping the elevation above the geometric elevation of the highest (below that of the
// lowest) keeps the side: Bounds 2, 6 and 8 of thresholdHorizon toward that fixed elevation,
// capped at the arc's seconds. Arcs from kWidestArc down, halved while the arc's seconds exceed the
// best step found (a narrower arc gives a nearer threshold and fewer seconds).
double StationSearch::horizonStep(const Sample& s, bool isUp) const {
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
  const double radius = std::sqrt(dot(s.state.position, s.state.position));
  const double cap = std::min(m.period, horizon(radius - source_.record().whichconst.radiusearthkm - kDistanceMarginKm,
                                                m.radialSpeed));
  const double azimuthDeg = satellite::TopocentricAzimuth(s.topo) * kRad2Deg;
  const double cosEl = std::cos(s.elRad);
  const double toPole = kPi / 2 - std::fabs(s.elRad);  // the widest arc that holds neither zenith nor nadir
  // The rounding of the line of sight, taken at the least range any arc allows (the widest's):
  // an arc's seconds are those within which the line of sight moves less than the arc less this.
  const double margin = kArcMargin + 2 * sightNoise(observer_, s.range * std::exp(-kWidestArc));
  // The line of sight's turn to second order: |u(t) - u(0)| <= |u'(0)| t + sup |u''| t^2 / 2, with
  // |u'(0)| = |v perpendicular to u| / rho from the returned Earth-fixed velocity (widened by the
  // velocity's error and the turn of gstime's axes against kEarthRotationRadPerSec) and |u''| <=
  // A / rho + (1 + sqrt 5) / 2 V^2 / rho^2 (Bound 6), rho at least rho0 - V L over L seconds (L
  // keeping rho above half of rho0).
  const satellite::Vector3& r = s.state.position;
  const satellite::Vector3& v = s.state.velocity;
  const double omega = satellite::kEarthRotationRadPerSec;
  const satellite::Vector3 relative{v.X + omega * r.Y, v.Y - omega * r.X, v.Z};
  const double across = std::sqrt(std::max(0.0, dot(relative, relative) - s.sight.rangeRate * s.sight.rangeRate)) +
                        m.velocityError + kTurnMarginKmS;
  const double span = std::min(cap, s.range / (2 * m.earthFixedSpeed));
  const double rangeLow = s.range - m.earthFixedSpeed * span;
  const double turnRate = across / s.range;
  const double turnCurvature =
      m.acceleration / rangeLow + kGoldenRatioBound * m.earthFixedSpeed * m.earthFixedSpeed / (rangeLow * rangeLow);
  double best = 0;
  for (const Arc& a : arcs) {
    if (!(a.arc < toPole)) continue;  // (the whole circle: no nearer threshold than the extremes)
    // 1 - exp(-(arc - margin)) >= (1 - exp(-arc)) - margin (Bound 2, first order).
    const double firstOrder = s.range * (a.reach - margin) / m.earthFixedSpeed;
    const double secondOrder = std::min(span, secondOrderHorizon(a.arc - margin, turnRate, turnCurvature));
    const double seconds = std::min(std::max(firstOrder, secondOrder), cap);
    if (!(seconds > best)) break;
    const double halfWidthDeg = std::asin(std::min(1.0, a.sine / cosEl)) * kRad2Deg + kAzimuthMarginDeg;
    const double from = azimuthDeg - halfWidthDeg;
    const double to = azimuthDeg + halfWidthDeg;
    const double thresholdDeg =
        isUp ? line_.geometricAbove(line_.highestOver(from, to), false)
             : line_.geometricBelow(line_.lowestOver(from, to), false);
    const double thresholdRad = thresholdDeg * kDeg2Rad;
    // On the other side already: nothing proven with this arc (a narrower one may do).
    if (isUp ? !(s.elRad >= thresholdRad + kArcMargin) : !(s.elRad + kArcMargin < thresholdRad)) continue;
    // The cap itself keeps the elevation within `arc` of its own: where that stays on its side of
    // the threshold, the arc's seconds are proven whole (and no narrower arc proves more).
    if (isUp ? s.elRad - a.arc >= thresholdRad + kArcMargin : s.elRad + a.arc + kArcMargin < thresholdRad) {
      best = seconds;
      break;
    }
    double h = thresholdHorizon(observer_, m, s.sight, s.elRad, thresholdRad, std::sin(thresholdRad), isUp, seconds,
                                kHorizonBisections);
    if (!isUp && thresholdRad >= 0) h = std::max(h, std::min(planeHorizon(m, s.sight), seconds));
    best = std::max(best, h);
  }
  return best;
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
