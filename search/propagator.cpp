// The propagation of one element set over a span for the search: each second's state with its
// motion bounds (bounds.cpp), formed once for every station, and the seconds kept for a network.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "satellite/batch.hpp"
#include "search/bounds.hpp"
#include "search/search.hpp"
#include "search/station_search.hpp"

namespace search {

namespace {

using namespace bounds;
using satellite::Satellite;

constexpr double kDriftWindow = 10800;  // s, on either side of a second, where bounds over the span fail
constexpr double kLargestAngle = 20;    // rad, above the 999.9999 deg a TLE's columns can hold

// Whether the record's angles are small enough for the model to resolve a second's motion, as
// the bounds take it (bounds.cpp): a record whose angles are not is searched second by second.
bool anglesResolved(const Satellite& sat) {
  for (double angle : {sat.inclo, sat.nodeo, sat.argpo, sat.mo})
    if (!(std::fabs(angle) <= kLargestAngle)) return false;
  return true;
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
  p.ok = search::recordNotFinite(sat_, p.state);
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

}  // namespace detail

// The not-finite failure of the batch interface, so that the search and the batches fail alike.
bool recordNotFinite(satellite::Satellite& sat, const satellite::PosVel& state) {
  return satellite::recordNotFinite(sat, state);
}

}  // namespace search
