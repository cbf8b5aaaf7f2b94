// The pass search: every second (exhaustive), or with skips that the bounds of bounds.cpp prove
// safe.
#include "search/search.hpp"

#include <cmath>
#include <optional>

#include "magnitude/magnitude.hpp"
#include "search/station_search.hpp"

namespace search {

namespace {

using satellite::Observer;
using satellite::Satellite;
using detail::kRad2Deg;
using detail::point;
using detail::Propagated;
using detail::Sample;
using detail::SunSide;
using detail::atCulmination;
using detail::sunSide;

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

  // Call this once per object: both paths move the collected result out.
  SatelliteResult run() {
    // An empty span skips the scan even when exhaustive; the loop below then has lastK = -1, makes
    // no step, and finish() returns a result without passes.
    if (span_.count > 0 && source_.exhaustive()) {
      scanEverySecond();
      result_.evaluations = evaluations_;
      // The failing second counts as evaluated: a failure at start + 5 gives 6, for seconds 0 to
      // 5.
      result_.exhaustiveEvaluations = result_.failed ? result_.failureTime - span_.start + 1 : span_.count;
      return std::move(result_);
    }
    const std::int64_t lastK = span_.count - 1;
    for (std::int64_t k = 0; k <= lastK;) {
      const Propagated& p = source_.at(k);
      if (!p.ok) {
        // fail() also closes a pass under way, with its loss at the second before, so finish()
        // does not close it again.
        station_.fail(p);
        break;
      }
      station_.look(p);
      // nextDue() steps on from the latest look, so look() must come first. After the last second
      // it returns lastK + 1, which ends the loop.
      k = station_.nextDue();
    }
    return station_.finish();
  }

 private:
  bool up(const Sample& s) const { return station_.isUp(s); }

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
        // Here last still holds second k - 1, which becomes the loss.
        if (inPass) {
          pass.stopped = true;
          closeExhaustive(pass, best, last, sunlit, visible);
        }
        return;
      }
      if (up(s)) {
        if (!inPass) {
          inPass = true;
          // A fresh pass drops the magnitude and flags of the one before.
          pass = Pass{};
          pass.events.acquisition = point(span_, s, station_.skyLine());
          pass.upAtStart = k == 0;
          best = s;
          sunlit = 0;
          visible = false;
        }
        // The strict comparison keeps the earliest second on a tie, the same rule closePass uses,
        // so both searches choose the same culmination.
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
        // The loss is the last second up, not the first one down: up from k = 100 to 400 and down
        // at 401 gives a loss at start + 400.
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

  // Fills in what is known only once the pass has ended. The pass is copied into the result here,
  // so callers must set stopped or upAtEnd beforehand.
  void closeExhaustive(Pass& pass, const Sample& best, const Sample& last, std::int64_t sunlit, bool visible) {
    pass.events.culmination = point(span_, best, station_.skyLine());
    pass.events.loss = point(span_, last, station_.skyLine());
    pass.sunlitSeconds = sunlit;
    pass.visible = visible;
    atCulmination(observer_, span_, pass, best);
    result_.passes.push_back(pass);
  }

  const Observer& observer_;
  Span span_;
  SearchSettings settings_;
  // Must stay declared before station_, whose constructor receives it: members are initialised in
  // declaration order.
  detail::Propagator source_;
  detail::StationSearch station_;
  // Counts the exhaustive scan only; the bounded search keeps its own count in station_.
  std::int64_t evaluations_ = 0;
  SatelliteResult result_;
};

}  // namespace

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
