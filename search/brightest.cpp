#include "search/brightest.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

namespace search {

namespace {

constexpr double kLog10Factor = 2.1714724095162588;  // 5 / ln 10
constexpr double kSunTurnRate = 7.4e-5;              // rad/s, the Sun's direction in Earth-fixed axes
constexpr double kSunDistanceKm = 1.4e8;             // km, below the Sun's least distance from a satellite
constexpr double kLargestPhase = 3.0;                // rad (172 degrees): no bound beyond
constexpr double kMagnitudeMargin = 1e-7;            // rounding of computed magnitudes

double phaseAngle(const MagnitudeSample& s) {
  return std::acos(std::clamp(s.apparent->geometry.cosPhase, -1.0, 1.0));
}

// Bound below the apparent magnitude at the seconds strictly between a and b; minus infinity where
// none is proven.
double lowerBetween(const MagnitudeSample& a, const MagnitudeSample& b) {
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  const double length = static_cast<double>(b.k - a.k);
  if (!a.apparent || !b.apparent || !a.motion.valid || length > a.motion.period) return kNone;
  const double V = a.motion.earthFixedSpeed;
  const double rhoLow = (a.apparent->geometry.rangeKm + b.apparent->geometry.rangeKm - V * length) / 2;
  if (!(rhoLow > 0)) return kNone;
  const double phaseRate = V / rhoLow + kSunTurnRate + V / kSunDistanceKm;
  const double phaseHigh = (phaseAngle(a) + phaseAngle(b) + phaseRate * length) / 2;
  if (!(phaseHigh < kLargestPhase)) return kNone;
  const double rate = kLog10Factor * V / rhoLow + kLog10Factor / 2 * std::tan(phaseHigh / 2) * phaseRate;
  const double bound =
      (a.apparent->magnitude + b.apparent->magnitude - rate * length) / 2 - kMagnitudeMargin;
  return std::isfinite(bound) ? bound : kNone;
}

struct Gap {
  double lower;
  std::size_t a, b;  // positions in the samples
  bool operator<(const Gap& o) const { return lower > o.lower; }  // least bound first
};

}  // namespace

void brightestInRun(std::int64_t first, std::int64_t last,
                    const std::function<MagnitudeSample(std::int64_t)>& sampleAt, Brightest& best) {
  if (last < first) return;
  std::vector<MagnitudeSample> samples;
  auto add = [&](std::int64_t k) {
    samples.push_back(sampleAt(k));
    if (samples.back().apparent) best.offer(k, samples.back().apparent->magnitude);
    return samples.size() - 1;
  };
  const std::size_t a = add(first);
  if (last == first) return;
  const std::size_t b = add(last);
  std::priority_queue<Gap> gaps;
  auto push = [&](std::size_t x, std::size_t y) {
    if (samples[y].k - samples[x].k >= 2) gaps.push(Gap{lowerBetween(samples[x], samples[y]), x, y});
  };
  push(a, b);
  auto least = [&] { return best.magnitude ? *best.magnitude : std::numeric_limits<double>::infinity(); };
  while (!gaps.empty() && !(gaps.top().lower > least())) {
    const Gap g = gaps.top();
    gaps.pop();
    const std::int64_t middle = samples[g.a].k + (samples[g.b].k - samples[g.a].k) / 2;
    const std::size_t m = add(middle);
    push(g.a, m);
    push(m, g.b);
  }
}

}  // namespace search
