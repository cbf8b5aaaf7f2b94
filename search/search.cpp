// The pass search: every second (exhaustive), or with skips that the bounds of bounds.cpp prove
// safe.
#include "search/search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <queue>

#include "magnitude/magnitude.hpp"
#include "search/bounds.hpp"
#include "search/brightest.hpp"
#include "search/station_search.hpp"

namespace search {

namespace {

using namespace bounds;
using satellite::Observer;
using satellite::PosVel;
using satellite::Satellite;
using satellite::Vector3;

constexpr double kRad2Deg = 180 / kPi;
constexpr double kDeg2Rad = kPi / 180;
// Whole: the time arithmetic of whole seconds stays in integers; a double meets it as 86400.0.
constexpr Seconds kSecondsPerDay = 86400;
constexpr double kJulianDate1970 = 2440587.5;
constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr double kMicrosPerMinute = 6e7;
constexpr double kMicrosPerDay = 8.64e10;
constexpr std::string_view kSunlitName = "sunlit";
constexpr std::string_view kPenumbraName = "penumbra";
constexpr std::string_view kUmbraName = "umbra";
constexpr double kDriftWindow = 10800;  // s, on either side of a second, where bounds over the span fail
constexpr double kShortestWindow = 16;  // s, the first window tried beyond the orbit's horizon
constexpr double kLargestAngle = 20;    // rad, above the 999.9999 deg a TLE's columns can hold
constexpr std::int64_t kSharedGap = 16;  // s, the narrowest gap of a pass split at a shared second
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

// A UTC microsecond as its whole second (rounded down) and the microseconds after it (0 to 999999).
struct WholeSecond {
  Seconds second;
  std::int64_t micros;
};

WholeSecond splitMicros(Microseconds time) {
  Seconds second = time / kMicrosPerSecond;
  std::int64_t rest = time % kMicrosPerSecond;
  if (rest < 0) {
    rest += kMicrosPerSecond;
    second -= 1;
  }
  return {second, rest};
}

// Whether the record's angles are small enough for the model to resolve a second's motion, as
// the bounds take it (bounds.cpp): a record whose angles are not is searched second by second.
bool anglesResolved(const Satellite& sat) {
  for (double angle : {sat.inclo, sat.nodeo, sat.argpo, sat.mo})
    if (!(std::fabs(angle) <= kLargestAngle)) return false;
  return true;
}

using detail::Propagated;
using detail::Sample;
using detail::stepFor;

// Seconds within which a quantity that must change by `gap` at `rate` (both positive) cannot do so.
double horizon(double gap, double rate) {
  return gap > 0 && rate > 0 ? gap / rate : 0;
}

// Whether the satellite is in the umbra, and the Sun's elevation, at one second.
struct SunSide {
  bool umbra = false;
  satellite::Illumination light = satellite::Illumination::Sunlit;
  double sunElevation = 0;  // rad
};

SunSide sunSide(const Observer& observer, Seconds time, const Vector3& position) {
  const double jd = julianDate(time);
  const satellite::SunPosition sun = satellite::SunAt(jd);
  SunSide s;
  s.light = satellite::ShadowAt(position, sun.position);
  s.umbra = s.light == satellite::Illumination::Umbra;
  // satellite::SunElevation's own steps, with the Sun formed once.
  s.sunElevation = satellite::ObserverLookAngles(observer, sun.position, satellite::gstime(jd)).El;
  return s;
}

PassPoint point(const Span& span, const Sample& s) {
  return {span.start + s.k, satellite::TopocentricAzimuth(s.topo) * kRad2Deg, s.elDeg};
}

// The Sun's elevation and the satellite's light at a pass's culmination.
void atCulmination(const Observer& observer, const Span& span, Pass& pass, const Sample& best) {
  const SunSide side = sunSide(observer, span.start + best.k, best.state.position);
  pass.sunElevation = side.sunElevation * kRad2Deg;
  pass.light = lightOf(side.light);
}

using detail::Run;

bool runsMeet(const std::vector<Run>& a, const std::vector<Run>& b) {
  for (const Run& x : a)
    for (const Run& y : b)
      if (std::max(x.first, y.first) <= std::min(x.last, y.last)) return true;
  return false;
}

}  // namespace

namespace detail {

std::int64_t stepFor(double h, std::int64_t limit) {
  if (!(h > 1)) return 1;
  if (h >= static_cast<double>(limit)) return limit;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(h)));
}

Propagator::Propagator(Satellite& sat, Span span, bool exhaustive) : sat_(sat), span_(span) {
  const double t1 = minutesSinceEpoch(span.start);
  const double t2 = minutesSinceEpoch(span.start + span.count - 1);
  drift_ = driftBounds(sat, t1, t2);
  exhaustive_ = exhaustive || !anglesResolved(sat);
  windowed_ = !drift_.valid || !secularFaultsExcluded(sat, t1, t2);
}

double Propagator::minutesSinceEpoch(Seconds time) const {
  return search::minutesSinceEpoch(sat_, time);
}

Propagator::Ring& Propagator::threadRing() {
  thread_local Ring ring;
  return ring;
}

void Propagator::share() {
  ring_ = &threadRing();
  ring_->seconds.assign(static_cast<std::size_t>(kRing), -1);
  ring_->held.resize(static_cast<std::size_t>(kRing));
  ring_->bits.assign(static_cast<std::size_t>(kRing / 64), 0);
}

const Propagated& Propagator::at(std::int64_t k) {
  if (ring_) {
    if (k < latest_ - kKeptSeconds) {
      const auto found = older_.find(k);
      return found != older_.end() ? found->second : older_.emplace(k, propagate(k)).first->second;
    }
    const auto place = static_cast<std::size_t>(k % kRing);
    if (ring_->seconds[place] == k) return ring_->held[place];
    std::vector<std::uint64_t>& bits = ring_->bits;
    if (k > latest_) {
      // The places of the seconds after the latest up to k held older seconds, or none.
      if (k - latest_ >= kRing) {
        std::fill(bits.begin(), bits.end(), 0);
      } else {
        for (std::int64_t s = latest_ + 1; s <= k;) {
          const auto at = static_cast<std::size_t>(s % kRing);
          const auto bit = static_cast<int>(at % 64);
          const std::int64_t count = std::min<std::int64_t>(64 - bit, k - s + 1);  // seconds of this word
          const std::uint64_t mask = count < 64 ? ((std::uint64_t{1} << count) - 1) << bit : ~std::uint64_t{0};
          bits[at / 64] &= ~mask;
          s += count;
        }
      }
      latest_ = k;
      older_.clear();
    }
    ring_->held[place] = propagate(k);
    ring_->seconds[place] = k;
    bits[place / 64] |= std::uint64_t{1} << (place % 64);
    return ring_->held[place];
  }
  Propagated& p = cache_[static_cast<std::size_t>(k) % kCached];
  if (p.k != k) p = propagate(k);
  return p;
}

const Propagated* Propagator::kept(std::int64_t low, std::int64_t high, std::int64_t target) const {
  if (!ring_) return nullptr;
  // The nearest kept second at or after the target up to `high`, or before it down to `low` where
  // that one is nearer (of two as near, the later).
  const Propagated* after = nullptr;
  const Propagated* before = nullptr;
  auto nearer = [&](const Propagated* p) {
    if (p->k >= target) {
      if (p->k <= high && (!after || p->k < after->k)) after = p;
    } else if (p->k >= low && (!before || p->k > before->k)) {
      before = p;
    }
  };
  const auto next = older_.lower_bound(target);
  if (next != older_.end()) nearer(&next->second);
  if (next != older_.begin()) nearer(&std::prev(next)->second);
  // The kept seconds of the ring all lie after those of older_.
  const std::int64_t oldest = std::max<std::int64_t>(0, latest_ - kKeptSeconds);
  if (!after) {
    const std::int64_t k = firstHeld(std::max(target, oldest), std::min(high, latest_));
    if (k >= 0) nearer(&ring_->held[static_cast<std::size_t>(k % kRing)]);
  }
  {
    const std::int64_t k = lastHeld(std::max(low, oldest), std::min(target - 1, latest_));
    if (k >= 0) nearer(&ring_->held[static_cast<std::size_t>(k % kRing)]);
  }
  if (before && (!after || target - before->k < after->k - target)) return before;
  return after;
}

std::int64_t Propagator::firstHeld(std::int64_t from, std::int64_t to) const {
  for (std::int64_t s = from; s <= to;) {
    const auto place = static_cast<std::size_t>(s % kRing);
    const auto bit = static_cast<int>(place % 64);
    const std::int64_t count = std::min<std::int64_t>(64 - bit, to - s + 1);  // seconds of this word
    std::uint64_t word = ring_->bits[place / 64] >> bit;
    if (count < 64) word &= (std::uint64_t{1} << count) - 1;
    if (word != 0) return s + std::countr_zero(word);
    s += count;
  }
  return -1;
}

std::int64_t Propagator::lastHeld(std::int64_t from, std::int64_t to) const {
  for (std::int64_t s = to; s >= from;) {
    const auto place = static_cast<std::size_t>(s % kRing);
    const auto bit = static_cast<int>(place % 64);
    const std::int64_t count = std::min<std::int64_t>(bit + 1, s - from + 1);  // seconds of this word
    std::uint64_t word = ring_->bits[place / 64] << (63 - bit);  // second s the top bit
    if (count < 64) word &= ~std::uint64_t{0} << (64 - count);
    if (word != 0) return s - std::countl_zero(word);
    s -= count;
  }
  return -1;
}

const Propagator::ShadeRun* Propagator::shadeRunAt(std::int64_t k) const {
  auto next = shade_.upper_bound(k);
  if (next == shade_.begin()) return nullptr;
  const ShadeRun& run = std::prev(next)->second;
  return run.last >= k ? &run : nullptr;
}

void Propagator::recordShade(std::int64_t first, std::int64_t last, bool umbra) {
  if (!ring_ || last < first) return;
  // Joined with every run on the same side that it meets or touches (runs on the other side can
  // only touch it: each second has one side).
  auto at = shade_.upper_bound(first);
  if (at != shade_.begin()) {
    const auto before = std::prev(at);
    if (before->second.last + 1 >= first) at = before;
  }
  while (at != shade_.end() && at->first <= last + 1) {
    if (at->second.umbra == umbra) {
      first = std::min(first, at->second.first);
      last = std::max(last, at->second.last);
      at = shade_.erase(at);
    } else {
      ++at;
    }
  }
  shade_.emplace(first, ShadeRun{first, last, umbra});
}

Propagated Propagator::propagate(std::int64_t k) {
  ++propagations_;
  Propagated p;
  p.k = k;
  const Seconds time = span_.start + k;
  const double jd = julianDate(time);
  p.state = satellite::sgp4(sat_, minutesSinceEpoch(time), integrator_);
  p.ok = recordNotFinite(sat_, p.state);
  const double gmst = satellite::gstime(jd);
  p.cosGmst = std::cos(gmst);
  p.sinGmst = std::sin(gmst);
  if (!p.ok) {
    failure_ = sat_.ErrorStr;
    return p;
  }
  if (exhaustive_) return p;
  if (windowed_) {
    // Bounds over the window of kDriftWindow seconds on either side of this second only.
    const double t = minutesSinceEpoch(time);
    const double w = kDriftWindow / 60;
    const Drift drift = driftBounds(sat_, t - w, t + w);
    if (drift.valid && secularFaultsExcluded(sat_, t - w, t + w)) {
      p.motion = motionBounds(p.state, sat_.whichconst, drift);
      p.motion.period = std::min(p.motion.period, kDriftWindow);
    }
  } else {
    p.motion = motionBounds(p.state, sat_.whichconst, drift_);
  }
  if (p.motion.valid) {
    const double radius = std::sqrt(dot(p.state.position, p.state.position));
    p.horizonCap = std::min(p.motion.period, horizon(radius - sat_.whichconst.radiusearthkm - kDistanceMarginKm,
                                                     p.motion.radialSpeed));
  }
  return p;
}

StationSearch::StationSearch(Propagator& source, const Observer& observer, const SearchSettings& settings,
                             SkyMemo* sky, Storage* storage)
    : source_(source),
      observer_(observer),
      settings_(settings),
      minRad_(settings.minElevation * kDeg2Rad),
      sinMin_(std::sin(minRad_)),
      twilightRad_(settings.twilight * kDeg2Rad),
      sky_(sky),
      smooth_(source.record().method != "d"),
      sharedStorage_(storage) {}

void SkyMemo::darkRuns(const Observer& observer, double twilightDeg, double twilightRad, Seconds first,
                       Seconds last, Seconds origin, std::vector<Run>& dark) {
  auto darkAt = [&](Seconds a, Seconds b) {
    if (!dark.empty() && dark.back().last + 1 == a - origin)
      dark.back().last = b - origin;
    else
      dark.push_back({a - origin, b - origin});
  };
  for (Seconds t = first; t <= last;) {
    // The first run that ends at or after t.
    auto at = std::lower_bound(runs_.begin(), runs_.end(), t,
                               [](const SkyRun& r, Seconds s) { return r.last < s; });
    if (at != runs_.end() && at->first <= t) {
      const Seconds end = std::min(at->last, last);
      if (at->dark) darkAt(t, end);
      t = end + 1;
      continue;
    }
    // Not proven yet: the Sun at t, and the seconds its bounds keep on that side, up to the next
    // run proven.
    const SunSky sky = sunSkyAt(observer, julianDate(t));
    const bool isDark = sky.elevation * kRad2Deg < twilightDeg;
    const std::int64_t room = at != runs_.end() ? at->first - t : kLongestStep;
    const Seconds end =
        t + stepFor(sunHorizon(observer, sky, twilightRad, isDark), std::min(room, kLongestStep)) - 1;
    const bool joinsBefore =
        at != runs_.begin() && std::prev(at)->dark == isDark && std::prev(at)->last + 1 == t;
    const bool joinsAfter = at != runs_.end() && at->dark == isDark && at->first == end + 1;
    if (joinsBefore && joinsAfter) {
      std::prev(at)->last = at->last;
      runs_.erase(at);
    } else if (joinsBefore) {
      std::prev(at)->last = end;
    } else if (joinsAfter) {
      at->first = t;
    } else {
      runs_.insert(at, SkyRun{t, end, isDark});
    }
    // The next turn of the loop takes the seconds up to `end` from the runs.
  }
}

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

// Seconds after sample `s` that provably keep its side of the minimum elevation and do not fail.
std::int64_t StationSearch::safeStep(const Sample& s) const {
  if (!s.motion.valid) return 1;
  auto horizonWith = [&](const Motion& m) {
    double h = thresholdHorizon(observer_, m, s.sight, s.elRad, minRad_, sinMin_, up(s), m.period,
                                source_.shared() ? kNetworkBisections : bounds::kLengthBisections);
    if (!up(s) && minRad_ >= 0) h = std::max(h, std::min(planeHorizon(m, s.sight), m.period));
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
  h = std::min(h, s.motion.period);
  return stepFor(h, source_.span().count - 1 - s.k);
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
  pass.events.acquisition = point(span, all.front());
  pass.events.loss = point(span, all.back());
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
  const double floorSin = all.front().k == 0 && openCulmination_ ? std::sin(*openCulmination_ * kDeg2Rad)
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
  pass.events.culmination = point(span, all[best]);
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

// Seconds outside the umbra and whether one of them has a dark sky (Bounds 4, 5, 9 and 10).
// `known`: the pass's evaluated seconds in time order, from its acquisition to its loss; the
// umbra's side is taken from them where one lies within a step, else evaluated.
void StationSearch::sunAndShadow(Pass& pass, const Known& known) {
  const Span span = source_.span();
  const Sample& aos = known.front();
  const std::int64_t lossK = known.back().k;
  std::vector<Run> lit;
  std::vector<Run> dark;
  auto shadeOf = [&](const Sample& x) {
    return shadeAt(x.state, satellite::SunAt(julianDate(span.start + x.k)).position);
  };
  // The satellite's side of the umbra: from the runs other stations' passes proved where they
  // hold the second, else stepped from an evaluated second (the pass's own where one lies within
  // the step: every second before it keeps the side).
  auto outside = [&](std::int64_t first, std::int64_t last) {
    if (!lit.empty() && lit.back().last + 1 == first)
      lit.back().last = last;
    else
      lit.push_back({first, last});
  };
  auto sampleAt = [&](std::int64_t k) {
    const Sample* x = known.at(k);
    return x ? *x : evaluate(k);
  };
  for (std::int64_t k = aos.k; k <= lossK;) {
    if (const detail::Propagator::ShadeRun* run = source_.shadeRunAt(k)) {
      const std::int64_t last = std::min(run->last, lossK);
      if (!run->umbra) outside(k, last);
      k = last + 1;
      continue;
    }
    Sample s = sampleAt(k);
    Shade shade = shadeOf(s);
    while (true) {
      std::int64_t next = s.k < lossK ? s.k + stepFor(shadeHorizon(s.motion, shade), lossK - s.k) : lossK + 1;
      if (next <= lossK) {
        const Sample* within = known.atOrBefore(next);
        if (within && within->k > s.k) next = within->k;
      }
      const std::int64_t last = std::min(next - 1, lossK);
      source_.recordShade(s.k, last, shade.umbra);
      if (!shade.umbra) outside(s.k, last);
      k = last + 1;
      if (k > lossK || source_.shadeRunAt(k)) break;
      s = sampleAt(k);
      shade = shadeOf(s);
    }
  }
  // The observer's sky: from the runs other element sets' passes proved where it is kept.
  if (sky_) {
    sky_->darkRuns(observer_, settings_.twilight, twilightRad_, span.start + aos.k, span.start + lossK,
                   span.start, dark);
  } else {
    std::int64_t k = aos.k;
    std::int64_t runStart = k;
    SunSky sky = sunSkyAt(observer_, julianDate(span.start + k));
    bool isDark = sky.elevation * kRad2Deg < settings_.twilight;
    while (true) {
      const std::int64_t next =
          k < lossK ? k + stepFor(sunHorizon(observer_, sky, twilightRad_, isDark), lossK - k) : lossK + 1;
      if (next > lossK) {
        if (isDark) dark.push_back({runStart, lossK});
        break;
      }
      const SunSky nSky = sunSkyAt(observer_, julianDate(span.start + next));
      const bool nDark = nSky.elevation * kRad2Deg < settings_.twilight;
      if (nDark != isDark) {
        if (isDark) dark.push_back({runStart, next - 1});
        runStart = next;
      }
      k = next;
      sky = nSky;
      isDark = nDark;
    }
  }
  pass.sunlitSeconds = 0;
  for (const Run& r : lit) pass.sunlitSeconds += r.last - r.first + 1;
  pass.visible = runsMeet(lit, dark);
  if (pass.visible && settings_.standardMagnitude) brightest(pass, known, lit, dark);
}

// The least apparent magnitude over the visible seconds (the lit and dark runs' common seconds),
// by branch and bound (brightestInRun); `known` as for sunAndShadow.
void StationSearch::brightest(Pass& pass, const Known& known, const std::vector<Run>& lit,
                              const std::vector<Run>& dark) {
  const Span span = source_.span();
  auto sampleAt = [&](std::int64_t k) {
    const Sample* x = known.at(k);
    const Sample s = x ? *x : evaluate(k);
    return MagnitudeSample{k,
                           magnitude::apparentAt(*settings_.standardMagnitude, observer_, s.state.position,
                                                 julianDate(span.start + k)),
                           s.motion};
  };
  // Going on from a pass found before (openAtStart): only a brighter second than its brightest is
  // taken (none found: no magnitude here, and the earlier one stands).
  constexpr std::int64_t kEarlier = -1;
  Brightest best;
  if (known.front().k == 0 && openMagnitude_) {
    best.magnitude = openMagnitude_;
    best.k = kEarlier;
  }
  for (const Run& x : lit)
    for (const Run& y : dark)
      brightestInRun(std::max(x.first, y.first), std::min(x.last, y.last), sampleAt, best);
  if (best.magnitude && best.k != kEarlier) {
    pass.magnitude = best.magnitude;
    pass.magnitudeTime = span.start + best.k;
  }
}

}  // namespace detail

namespace {

// The search of one satellite over one observer: every second (exhaustive), or the station's
// search with bounds driven by its own steps.
class Search {
 public:
  Search(Satellite& sat, const Observer& observer, Span span, const SearchSettings& settings,
         const Pass* open, detail::SkyMemo* sky)
      : observer_(observer),
        span_(span),
        settings_(settings),
        source_(sat, span, settings.exhaustive),
        station_(source_, observer, settings, sky) {
    if (open) station_.openAtStart(*open);
  }

  SatelliteResult run() {
    if (span_.count > 0 && source_.exhaustive()) {
      scanEverySecond();
      result_.evaluations = evaluations_;
      result_.exhaustiveEvaluations = result_.failed ? result_.failureTime - span_.start + 1 : span_.count;
      return std::move(result_);
    }
    const std::int64_t lastK = span_.count - 1;
    for (std::int64_t k = 0; k <= lastK;) {
      const Propagated& p = source_.at(k);
      if (!p.ok) {
        station_.fail(p);
        break;
      }
      station_.look(p);
      k = station_.nextDue();
    }
    return station_.finish();
  }

 private:
  bool up(const Sample& s) const { return s.elDeg >= settings_.minElevation; }

  Sample evaluate(std::int64_t k) {
    ++evaluations_;
    return station_.evaluate(k);
  }

  void fail(const Sample& s) {
    result_.failed = true;
    result_.failureTime = span_.start + s.k;
    result_.failure = source_.failure();
  }

  void scanEverySecond() {
    bool inPass = false;
    Pass pass;
    Sample best, last;
    std::int64_t sunlit = 0;
    bool visible = false;
    for (std::int64_t k = 0; k < span_.count; ++k) {
      const Sample s = evaluate(k);
      if (!s.ok) {
        fail(s);
        if (inPass) {
          pass.stopped = true;
          closeExhaustive(pass, best, last, sunlit, visible);
        }
        return;
      }
      if (up(s)) {
        if (!inPass) {
          inPass = true;
          pass = Pass{};
          pass.events.acquisition = point(span_, s);
          pass.upAtStart = k == 0;
          best = s;
          sunlit = 0;
          visible = false;
        }
        if (s.elDeg > best.elDeg) best = s;
        const SunSide side = sunSide(observer_, span_.start + k, s.state.position);
        if (!side.umbra) {
          ++sunlit;
          if (side.sunElevation * kRad2Deg < settings_.twilight) {
            visible = true;
            if (settings_.standardMagnitude)
              if (const std::optional<double> m = magnitude::magnitudeAt(
                      *settings_.standardMagnitude, observer_, s.state.position, julianDate(span_.start + k)))
                if (!pass.magnitude || *m < *pass.magnitude) {
                  pass.magnitude = m;
                  pass.magnitudeTime = span_.start + k;
                }
          }
        }
        last = s;
      } else if (inPass) {
        inPass = false;
        closeExhaustive(pass, best, last, sunlit, visible);
      }
    }
    if (inPass) {
      pass.upAtEnd = true;
      closeExhaustive(pass, best, last, sunlit, visible);
    }
  }

  void closeExhaustive(Pass& pass, const Sample& best, const Sample& last, std::int64_t sunlit, bool visible) {
    pass.events.culmination = point(span_, best);
    pass.events.loss = point(span_, last);
    pass.sunlitSeconds = sunlit;
    pass.visible = visible;
    atCulmination(observer_, span_, pass, best);
    result_.passes.push_back(pass);
  }

  const Observer& observer_;
  Span span_;
  SearchSettings settings_;
  detail::Propagator source_;
  detail::StationSearch station_;
  std::int64_t evaluations_ = 0;
  SatelliteResult result_;
};

}  // namespace

SecondEvaluator::Evaluation SecondEvaluator::at(std::int64_t k) {
  ++evaluations_;
  Evaluation e;
  const Seconds time = span_.start + k;
  const double jd = julianDate(time);
  e.state = satellite::sgp4(sat_, minutesSinceEpoch(time), state_);
  e.ok = recordNotFinite(sat_, e.state);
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

bool recordNotFinite(satellite::Satellite& sat, const satellite::PosVel& state) {
  if (sat.Error != 0) return false;
  for (double v : {state.position.X, state.position.Y, state.position.Z, state.velocity.X, state.velocity.Y,
                   state.velocity.Z}) {
    if (!std::isfinite(v)) {
      sat.Error = kNotFiniteCode;
      sat.ErrorStr = kNotFiniteText;
      return false;
    }
  }
  return true;
}

double julianDate(Seconds time) {
  return kJulianDate1970 + static_cast<double>(time) / kSecondsPerDay;
}

double julianDateMicros(Microseconds time) {
  const WholeSecond t = splitMicros(time);
  const double jd = julianDate(t.second);
  return t.micros == 0 ? jd : jd + static_cast<double>(t.micros) / kMicrosPerDay;
}

double minutesSinceEpoch(const Satellite& sat, Seconds time) {
  const Seconds day = time >= 0 ? time / kSecondsPerDay : -((-time + kSecondsPerDay - 1) / kSecondsPerDay);
  const Seconds second = time - day * kSecondsPerDay;
  const double jdDay = kJulianDate1970 + static_cast<double>(day);
  return (jdDay - sat.jdsatepoch) * 1440.0 + static_cast<double>(second) / 60.0;
}

double minutesSinceEpochMicros(const Satellite& sat, Microseconds time) {
  const WholeSecond t = splitMicros(time);
  const double minutes = minutesSinceEpoch(sat, t.second);
  return t.micros == 0 ? minutes : minutes + static_cast<double>(t.micros) / kMicrosPerMinute;
}

Span spanOfHours(Seconds start, double hours) {
  return Span{start, static_cast<std::int64_t>(std::floor(hours * 3600)) + 1};
}

satellite::Observer makeObserver(double latitudeDeg, double longitudeDeg, double altitudeM) {
  return satellite::MakeObserver(latitudeDeg * kPi / 180, longitudeDeg * kPi / 180, altitudeM / 1000);
}

Light lightOf(satellite::Illumination illumination) {
  switch (illumination) {
    case satellite::Illumination::Umbra:
      return Light::Umbra;
    case satellite::Illumination::Penumbra:
      return Light::Penumbra;
    default:
      return Light::Sunlit;
  }
}

std::string_view lightName(Light light) {
  switch (light) {
    case Light::Umbra:
      return kUmbraName;
    case Light::Penumbra:
      return kPenumbraName;
    default:
      return kSunlitName;
  }
}

SatelliteResult findPasses(Satellite& sat, const Observer& observer, Span span,
                           const SearchSettings& settings) {
  return detail::findPassesAfter(sat, observer, span, settings, nullptr, nullptr);
}

namespace detail {

SatelliteResult findPassesAfter(Satellite& sat, const Observer& observer, Span span,
                                const SearchSettings& settings, const Pass* open, SkyMemo* sky) {
  return Search(sat, observer, span, settings, open, sky).run();
}

}  // namespace detail

}  // namespace search
