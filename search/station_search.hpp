// The parts of the pass search that the single-station and the network searches share: the
// propagation of one second (with its motion bounds, formed once for every station) and the search
// of one station driven one evaluated second at a time. Internal to the search library.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search/bounds.hpp"
#include "search/horizon.hpp"
#include "search/search.hpp"

namespace search::detail {

inline constexpr double kRad2Deg = 180 / bounds::kPi;
inline constexpr double kDeg2Rad = bounds::kPi / 180;

// One propagated second, as every station's search takes it.
struct Propagated {
  std::int64_t k = -1;  // the second of the span (0 its start)
  bool ok = false;      // the propagation recorded no failure
  satellite::PosVel state;
  double cosGmst = 1;  // of the sidereal angle of the second
  double sinGmst = 0;
  bounds::Motion motion;   // invalid where the search steps second by second
  double horizonCap = 0;   // s: the motion bounds' period and the decay horizon (Bound 3), the
                           // longest any step from this second may be
};

// Whole seconds to advance after a real horizon h: seconds k + 1 ... k + ceil(h) - 1 lie inside
// (k, k + h). At least one, at most `limit`.
std::int64_t stepFor(double h, std::int64_t limit);

// Seconds within which a quantity that must change by `gap` at `rate` (both positive) cannot do so.
inline double horizon(double gap, double rate) {
  return gap > 0 && rate > 0 ? gap / rate : 0;
}

// The propagation of one element set over a span, the last few seconds kept.
class Propagator {
 public:
  // `sat` (initialised) is the working record; `exhaustive`: every second asked for.
  Propagator(satellite::Satellite& sat, Span span, bool exhaustive);

  const Propagated& at(std::int64_t k);

  // Keep every second propagated within kKeptSeconds of the latest (for a network, whose stations
  // may take a second propagated for another where any second of a range serves).
  void share();
  bool shared() const { return ring_ != nullptr; }
  // The kept second nearest `target`: at or after it up to `high`, or before it down to `low` (of
  // two as near, the later); nothing where none is.
  const Propagated* kept(std::int64_t low, std::int64_t high, std::int64_t target) const;

  // When shared: runs of seconds proven on one side of the Earth's umbra (the satellite's alone, so
  // that one station's pass serves another's), recorded by the stations' searches.
  struct ShadeRun {
    std::int64_t first, last;
    bool umbra;
  };
  const ShadeRun* shadeRunAt(std::int64_t k) const;  // the run holding k; nothing where none does
  void recordShade(std::int64_t first, std::int64_t last, bool umbra);

  bool exhaustive() const { return exhaustive_; }  // asked for, or the record's angles too large
  std::int64_t propagations() const { return propagations_; }
  const satellite::Satellite& record() const { return sat_; }
  Span span() const { return span_; }
  double minutesSinceEpoch(Seconds time) const;
  const std::string& failure() const { return failure_; }  // the model's text for the last failure

 private:
  satellite::Satellite& sat_;
  satellite::IntegratorState integrator_;
  Span span_;
  bounds::Drift drift_;
  bool exhaustive_ = false;
  bool windowed_ = false;  // the drift and the secular faults bounded around each second only
  std::int64_t propagations_ = 0;
  std::string failure_;
  Propagated propagate(std::int64_t k);
  static constexpr std::size_t kCached = 16;  // seconds kept, by k modulo this
  std::array<Propagated, kCached> cache_;
  static constexpr std::int64_t kKeptSeconds = 3600;
  // When shared: every second within kKeptSeconds of the latest, each at its second modulo kRing
  // (wider than kKeptSeconds, so that no kept second takes another's place). The storage is the
  // thread's, taken again by each element set it searches.
  static constexpr std::int64_t kRing = 4096;
  struct Ring {
    std::vector<std::int64_t> seconds;  // the second held at each place (-1: none)
    std::vector<Propagated> held;
    // A bit a place, set where the place holds its second of the latest kRing seconds (so that
    // the nearest kept second is found a word at a time).
    std::vector<std::uint64_t> bits;
  };
  // The earliest (latest) second of [from, to] (at most kRing seconds, within the latest kRing)
  // whose place holds it; -1 where none does.
  std::int64_t firstHeld(std::int64_t from, std::int64_t to) const;
  std::int64_t lastHeld(std::int64_t from, std::int64_t to) const;
  static Ring& threadRing();
  Ring* ring_ = nullptr;
  std::map<std::int64_t, Propagated> older_;  // when shared: seconds asked for before kKeptSeconds
                                              // from the latest, until the latest moves on
  std::int64_t latest_ = 0;
  std::map<std::int64_t, ShadeRun> shade_;  // by first second; runs that meet or touch on the same side joined
};

// A run of seconds [first, last] of one kind.
struct Run {
  std::int64_t first, last;
};

// The darkness of one observer's sky (the Sun below the twilight elevation, as the passes' Sun
// and shadow decide it) over the seconds proven so far, for the passes of every element set one
// thread searches over that observer: darkness depends on the observer and the second alone.
// Runs of seconds (UTC, since 1970) of one side, in time order, those that touch on the same side
// joined; filled by the Sun's bounds (Bounds 5 and 9) where a pass asks for seconds not yet
// proven. For one observer and one twilight elevation; emptied with clear().
class SkyMemo {
 public:
  // The dark runs of [first, last] as seconds after `origin`, appended to `dark` (a run that
  // touches the last one there joined to it).
  void darkRuns(const satellite::Observer& observer, double twilightDeg, double twilightRad, Seconds first,
                Seconds last, Seconds origin, std::vector<Run>& dark);
  void clear() { runs_.clear(); }

 private:
  // A step of the Sun's bounds from one evaluated second stops here at most, so that a run is
  // never proven far beyond the passes that asked for it.
  static constexpr std::int64_t kLongestStep = 86400;
  struct SkyRun {
    Seconds first, last;
    bool dark;
  };
  std::vector<SkyRun> runs_;
};

// One evaluated second of one station.
struct Sample {
  Sample() = default;
  // The observer's view of the propagated second p, every field formed in place (the motion
  // bounds and the line of sight left empty where `bounded` is false).
  Sample(const Propagated& p, const satellite::Observer& observer, bool bounded);

  std::int64_t k = 0;
  bool ok = false;
  double elDeg = 0;
  satellite::Topocentric topo;  // the azimuth is formed from it where a pass's point needs it
  double elRad = 0;
  double range = 0;  // km
  satellite::PosVel state;
  double cosGmst = 1;  // of the sidereal angle of the second
  double sinGmst = 0;
  bounds::Motion motion;
  bounds::Sight sight;
};

struct GeometricGrid;  // the geometric bounds of a grid of apparent thresholds (station_search.cpp)

// The observer's sky line: whether a second is up, and the geometric elevations the bounds step by.
// A second is up where its apparent elevation (the geometric one without refraction) is at or above
// the threshold at its azimuth, the larger of the minimum elevation and the horizon there. Plain
// (no horizon, no refraction): up where the geometric elevation in degrees is at or above the
// minimum elevation, as the bounds take it.
class SkyLine {
 public:
  explicit SkyLine(const SearchSettings& settings);

  bool plain() const { return plain_; }
  bool varies() const { return varies_; }  // the threshold depends on the azimuth
  bool refracted() const { return air_.has_value(); }

  // The elevation reported for a geometric elevation (degrees): the apparent one.
  double apparent(double elDeg) const { return air_ ? apparentElevation(elDeg, *air_) : elDeg; }
  // The threshold (apparent degrees) at an azimuth in degrees.
  double threshold(double azimuthDeg) const;
  // The least and the greatest threshold over the azimuths from `fromDeg` to `toDeg` (as
  // Horizon::lowestOver).
  double lowestOver(double fromDeg, double toDeg) const;
  double highestOver(double fromDeg, double toDeg) const;
  // Whether a second of geometric elevation elDeg (degrees) and line of sight `topo` is up; the
  // azimuth is formed only where the elevation alone does not decide.
  bool up(double elDeg, const satellite::Topocentric& topo) const;

  // Geometric elevations (degrees) for an apparent threshold T: every geometric elevation below
  // geometricBelow(T) has an apparent one below T, every one at or above geometricAbove(T) one at
  // or above T (the apparent elevation rises with the geometric one). T itself without refraction.
  // `fine`: as close as the rounding allows; else those of the next threshold on a grid of 1/64
  // degree on the bound's side (gridBound).
  double geometricBelow(double thresholdDeg, bool fine = true) const;
  double geometricAbove(double thresholdDeg, bool fine = true) const;

  // Below lowRad() (geometric, rad) no second is up; at or above highRad() every second is up.
  // Plain: both the minimum elevation.
  double lowDeg() const { return lowDeg_; }
  double lowRad() const { return lowRad_; }
  double highDeg() const { return highDeg_; }
  double highRad() const { return highRad_; }

 private:
  double minElevation_;
  std::shared_ptr<const Horizon> horizon_;
  std::optional<Atmosphere> air_;
  bool plain_;
  bool varies_;
  double lowestThreshold_, highestThreshold_;  // apparent degrees
  double lowDeg_, lowRad_, highDeg_, highRad_;
  std::shared_ptr<const GeometricGrid> grid_;  // with refraction and a varying threshold
  // The geometric bounds of the steps and the looks (geometricBelow and geometricAbove, not fine):
  // those of the grid threshold next to `thresholdDeg` on the bound's side.
  double gridBound(double thresholdDeg, bool above) const;
  // The grid threshold at or under `thresholdDeg` where it and the next lie on the grid.
  std::optional<std::size_t> gridBelow(double thresholdDeg) const;
  bool refractedUp(double elDeg, const satellite::Topocentric& topo) const;
};

// The settings of one station of a network: the common ones at the station's minimum elevation
// and horizon.
SearchSettings stationSettings(const SearchSettings& common, const Station& station);

// The point of a sample: its second, azimuth and elevation (degrees, apparent as `sky` reports it).
PassPoint point(const Span& span, const Sample& s, const SkyLine& sky);

// Whether the satellite is in the umbra, and the Sun's elevation, at one second.
struct SunSide {
  bool umbra = false;
  satellite::Illumination light = satellite::Illumination::Sunlit;
  double sunElevation = 0;  // rad
};
SunSide sunSide(const satellite::Observer& observer, Seconds time, const satellite::Vector3& position);

// The Sun's elevation and the satellite's light at a pass's culmination.
void atCulmination(const satellite::Observer& observer, const Span& span, Pass& pass, const Sample& best);

// A pass's evaluated seconds in time order, where they lie: its samples and their order.
struct Known {
  const std::vector<Sample>& all;
  const std::vector<std::uint32_t>& order;
  std::size_t size() const { return order.size(); }
  const Sample& operator[](std::size_t i) const { return all[order[i]]; }
  const Sample& front() const { return (*this)[0]; }
  const Sample& back() const { return (*this)[size() - 1]; }
  // The sample of second k, nothing where k was not evaluated; the latest at or before k, nothing
  // where none is.
  const Sample* at(std::int64_t k) const {
    const Sample* s = atOrBefore(k);
    return s && s->k == k ? s : nullptr;
  }
  const Sample* atOrBefore(std::int64_t k) const {
    std::size_t low = 0, high = size();  // the first sample after k is in [low, high]
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if ((*this)[middle].k <= k)
        low = middle + 1;
      else
        high = middle;
    }
    return low > 0 ? &(*this)[low - 1] : nullptr;
  }
};

// The search with bounds of one station, driven by looks at the seconds of the span: each look at
// a second after the last, every second between them proven on the side of the last (the station's
// own step, nextDue, or a bound that covers it with others).
class StationSearch {
 public:
  // Interval between two evaluated seconds of a pass whose inner seconds are not yet evaluated.
  struct Gap {
    double upper = -std::numeric_limits<double>::infinity();  // bound on the sine of the elevation at
                                                              // its inner seconds (minus infinity: none)
    double peak = 0;     // seconds after its start where that bound is largest
    bool third = false;  // the bounds of Bound 11 are taken
  };
  // A gap in the heap of closePass: its bound when it was offered, its first second, its first
  // sample (by place among the pass's samples) and that gap's version then.
  struct GapEntry {
    double upper;
    std::int64_t k;
    std::uint32_t sample;
    std::uint32_t version;
  };
  // The storage of the passes a search closes: the gaps' (used only while a pass is closed), and
  // the samples' storage of closed passes, taken again by the passes that begin. A network's
  // stations share one, so that what is held follows the passes under way, not the stations
  // searched (thousands of stations each keeping that of the longest pass it met would hold
  // several times as much).
  struct Storage {
    std::vector<std::vector<Sample>> spare;
    std::vector<std::uint32_t> next, prev, order, version;
    std::vector<Gap> gaps;
    std::vector<GapEntry> heap;
  };

  // `sky` (if given): the observer's sky, kept across the element sets searched over it;
  // `storage` (if given): shared with other stations' searches, else the search's own.
  StationSearch(Propagator& source, const satellite::Observer& observer, const SearchSettings& settings,
                SkyMemo* sky = nullptr, Storage* storage = nullptr);

  // The station's side of its minimum elevation at p.k (p propagated without failure), and what
  // follows from it: a pass begins, goes on or is closed at the second before.
  void look(const Propagated& p);
  // The latest second the next look may be at (the span's count where none is needed).
  std::int64_t nextDue() const;
  bool up() const { return isUp_; }
  // The search's span continues one in which a pass of this station was under way at its end: a
  // pass up at the first second of this span is that one going on, and its culmination and its
  // brightest second here matter only where they beat those found before (`earlier`).
  void openAtStart(const Pass& earlier) {
    openCulmination_ = earlier.events.culmination.elevation;
    openMagnitude_ = earlier.magnitude;
  }
  // The propagation failed at p.k, the first failing second: a pass under way is stopped there.
  void fail(const Propagated& p);
  // The result, once the looks are done (the last at the span's last second where a pass is up).
  SatelliteResult finish();

  const SkyLine& skyLine() const { return line_; }
  // Whether the sample is up at this station.
  bool isUp(const Sample& s) const { return up(s); }

  // The station's view of the second k (counted among its evaluations, and among those of a pass).
  Sample evaluate(std::int64_t k) {
    ++passEvaluations_;
    return sampleOf(source_.at(k));
  }

 private:
  // The station's view of p (counted among its evaluations); samples are formed in place, not
  // cleared first and then written.
  bool bounded(const Propagated& p) const { return p.ok && !source_.exhaustive(); }
  Sample sampleOf(const Propagated& p) {
    ++evaluations_;
    return Sample(p, observer_, bounded(p));
  }
  Sample& sampleOnto(std::vector<Sample>& samples, const Propagated& p) {
    ++evaluations_;
    return samples.emplace_back(p, observer_, bounded(p));
  }
  // Evaluates second k into a new sample at the end of `samples` (which may move).
  void evaluateOnto(std::vector<Sample>& samples, std::int64_t k) {
    ++passEvaluations_;
    sampleOnto(samples, source_.at(k));
  }
  bool up(const Sample& s) const { return line_.plain() ? s.elDeg >= settings_.minElevation : line_.up(s.elDeg, s.topo); }
  std::int64_t safeStep(const Sample& s, bool isUp) const;
  // Seconds after s that provably keep its side (`isUp`) of the geometric elevation thresholdRad
  // (whose sine is sinThreshold) and do not fail, where s stands on that side.
  double flatHorizon(const Sample& s, double thresholdRad, double sinThreshold, bool isUp) const;
  // Where the threshold depends on the azimuth and s stands between its least and greatest:
  // seconds after s that provably keep its side of the threshold at each second's azimuth.
  // What both bound of the line of sight's turn after s: the seconds the motion bounds hold (their
  // period and the decay horizon), the span over which the range stays above half its own (and
  // at most that), the least range then, sup |u''| of the unit line of sight u over it (Bound 6:
  // A / rho + (1 + sqrt 5) / 2 V^2 / rho^2 at the least range) and the Earth-fixed velocity in
  // inertial axes (km/s).
  struct LineOfSight {
    double cap = 0, span = 0;  // s
    double rangeLow = 0;       // km
    double curvature = 0;      // rad/s^2
    satellite::Vector3 relative;
  };
  LineOfSight lineOfSight(const Sample& s) const;
  double horizonStep(const Sample& s, bool isUp, const LineOfSight& sight) const;
  // The same from the line of sight predicted along its great circle (Bound 12), the seconds up to
  // `from` proven already.
  double predictedStep(const Sample& s, bool isUp, const LineOfSight& sight, double from) const;
  Gap gapAfter(const Sample& x, const Sample& y, double floor) const;  // floor: as for gapUpper
  void tighten(Gap& g, const Sample* before, const Sample& x, const Sample& y, const Sample* after) const;
  static bounds::Point pointOf(const Sample& s) {
    return bounds::Point{static_cast<double>(s.k), s.sight, s.elRad, s.motion};
  }
  void closePass(std::int64_t lossK, bool upAtEnd, bool stopped);
  void sunAndShadow(Pass& pass, const Known& known);
  void brightest(Pass& pass, const Known& known, const std::vector<Run>& lit,
                 const std::vector<Run>& dark);

  Propagator& source_;
  const satellite::Observer& observer_;
  SearchSettings settings_;
  SkyLine line_;
  double minRad_;  // the geometric elevation below which no second is up (plain: the minimum elevation)
  double sinMin_;
  double highRad_;  // the geometric elevation at or above which every second is up
  double sinHigh_;
  double twilightRad_;
  SkyMemo* sky_;
  bool smooth_;  // the model's position is smooth in time (near-earth): the culmination takes Bound 11
  std::optional<double> openCulmination_;  // deg
  std::optional<double> openMagnitude_;
  bool looked_ = false;
  bool isUp_ = false;
  mutable double bandLength_ = 8;    // s: the first interval of predictedStep, the last step it proved
  mutable std::size_t lastArc_ = 0;  // the arc of horizonStep that proved most at its last call
  Sample last_;  // the latest look where it is not up (one that is up is the pass's latest sample)
  std::vector<Sample> passSamples_;
  Storage ownStorage_;
  Storage* sharedStorage_;  // nothing: ownStorage_
  Storage& storage() { return sharedStorage_ ? *sharedStorage_ : ownStorage_; }
  std::int64_t evaluations_ = 0;
  std::int64_t passEvaluations_ = 0;
  SatelliteResult result_;
};

// findPasses over a span that continues one in which the observer had the pass `open` under way
// at its last second (nothing: none): a pass up at the span's first second goes on from it, to be
// merged with it (mergePasses), and its culmination and magnitude are the span's own only where
// they beat those of `open` (StationSearch::openAtStart). `sky` as for StationSearch.
SatelliteResult findPassesAfter(satellite::Satellite& sat, const satellite::Observer& observer, Span span,
                                const SearchSettings& settings, const Pass* open, SkyMemo* sky = nullptr);

}  // namespace search::detail
