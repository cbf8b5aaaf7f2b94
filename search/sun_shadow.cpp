// The Sun and the Earth's shadow in the search: the light of a pass's seconds, the darkness of the
// observer's sky (Bounds 4, 5, 9 and 10 of bounds.cpp), and the brightest visible second.
#include <algorithm>
#include <cmath>

#include "magnitude/magnitude.hpp"
#include "search/bounds.hpp"
#include "search/brightest.hpp"
#include "search/search.hpp"
#include "search/station_search.hpp"

namespace search {

namespace {

using namespace bounds;
using satellite::Observer;
using satellite::Vector3;

constexpr std::string_view kSunlitName = "sunlit";
constexpr std::string_view kPenumbraName = "penumbra";
constexpr std::string_view kUmbraName = "umbra";

using detail::Run;
using detail::stepFor;

bool runsMeet(const std::vector<Run>& a, const std::vector<Run>& b) {
  for (const Run& x : a)
    for (const Run& y : b)
      if (std::max(x.first, y.first) <= std::min(x.last, y.last)) return true;
  return false;
}

}  // namespace

namespace detail {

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

void atCulmination(const Observer& observer, const Span& span, Pass& pass, const Sample& best) {
  const SunSide side = sunSide(observer, span.start + best.k, best.state.position);
  pass.sunElevation = side.sunElevation * kRad2Deg;
  pass.light = lightOf(side.light);
}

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

}  // namespace search
