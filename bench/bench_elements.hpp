// Element sets and helpers shared by the benchmarks. The element lines are kept here so that the
// benchmarks run without the verification folder.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fatalstop/fatalstop.hpp"
#include "satellite/satellite.hpp"

namespace bench {

struct ElementSet {
  const char* name;
  const char* line1;
  const char* line2;
};

// Near-Earth (period about 93 minutes): the bundled example element set.
inline constexpr ElementSet kNearEarth = {
    "ISS (ZARYA)", "1 25544U 98067A   26347.51041667  .00018536  00000+0  33172-3 0  9993",
    "2 25544  51.6334 112.4071 0004312  85.1234 274.9876 15.49812345587121"};
// Deep space without resonance (period about 97 hours), verification element set 20413.
inline constexpr ElementSet kDeepSpace = {
    "20413", "1 20413U 83020D   05363.79166667  .00000000  00000-0  00000+0 0  7041",
    "2 20413  12.3514 187.4253 7864447 196.3027 356.5478  0.24690082  7978"};
// One-day resonance (geostationary), verification element set 28626.
inline constexpr ElementSet kOneDay = {
    "28626", "1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190",
    "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"};
// Half-day resonance (Molniya), verification element set 08195.
inline constexpr ElementSet kHalfDay = {
    "08195", "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
    "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"};

// The observer of the bundled example location (Paris), radians.
inline const satellite::LatLong kObserver = {(48.8566 * 3.141592653589793) / 180,
                                             (2.3522 * 3.141592653589793) / 180};
inline constexpr double kObserverLatitudeDeg = 48.8566;
inline constexpr double kObserverLongitudeDeg = 2.3522;

// The record as the current-time tracker builds it.
inline satellite::Satellite record(const ElementSet& set) {
  return satellite::TLEToSat(set.line1, set.line2, "wgs84");
}

// The element set's epoch (its whole second) plus `days`, as a system-clock time.
inline std::chrono::sys_seconds epochPlusDays(const satellite::Satellite& sat, int days) {
  double unixSeconds = (sat.jdsatepoch - 2440587.5) * 86400.0;
  auto epoch = std::chrono::sys_seconds{std::chrono::seconds{std::llround(unixSeconds)}};
  return epoch + std::chrono::days{days};
}

// Per-line figures of a benchmark whose every iteration handles `lines` lines: lines per second
// ("items_per_second") and seconds per line ("line").
inline void reportLines(benchmark::State& state, std::int64_t lines) {
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["line"] =
      benchmark::Counter(static_cast<double>(lines),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// CPU seconds used so far by the calling thread (what the benchmarks' CPU figures count).
inline double threadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall-clock seconds on a steady clock (for work spread over several threads).
inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The time of `measured` over that of `yardstick` on the clock `seconds` (a function returning
// seconds), both run once in every iteration, in turn first, so that each pair is measured side by
// side while the shared machine's speed drifts. The ratio of the sums is the "ratio" counter; each
// figure per `unit` (`lines` of them in a run) is a counter too: ns_per_<unit> and
// yardstick_ns_per_<unit>.
template <typename Clock, typename Measured, typename Yardstick>
void reportPairedRatioOn(benchmark::State& state, Clock seconds, const std::string& unit, std::int64_t lines,
                         Measured measured, Yardstick yardstick) {
  double measuredSeconds = 0;
  double yardstickSeconds = 0;
  bool measuredFirst = true;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool isMeasured = (turn == 0) == measuredFirst;
      const double start = seconds();
      if (isMeasured) {
        measured();
      } else {
        yardstick();
      }
      (isMeasured ? measuredSeconds : yardstickSeconds) += seconds() - start;
    }
    measuredFirst = !measuredFirst;
  }
  const double perLine = 1e9 / static_cast<double>(state.iterations() * lines);
  state.counters["ratio"] = measuredSeconds / yardstickSeconds;
  state.counters["ns_per_" + unit] = measuredSeconds * perLine;
  state.counters["yardstick_ns_per_" + unit] = yardstickSeconds * perLine;
}

// The CPU time of the calling thread of `measured` over that of `yardstick`, per line.
template <typename Measured, typename Yardstick>
void reportPairedRatio(benchmark::State& state, std::int64_t lines, Measured measured, Yardstick yardstick) {
  reportPairedRatioOn(state, threadCpuSeconds, "line", lines, measured, yardstick);
}

// A file name in the temporary directory, removed when this goes out of scope.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& stem)
      : path_(std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(::getpid()) + ".txt")) {}
  ~TemporaryFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  std::string name() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace bench
