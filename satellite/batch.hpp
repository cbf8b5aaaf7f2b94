// satellite/batch.hpp: many element sets at many times in one call. Positions and velocities (TEME)
// with the model's codes, and look angles (azimuth, elevation, range, range rate) for an observer,
// written into arrays the caller provides, so that a caller can work in chunks of sets and of times.
// The sets are spread over OpenMP threads.
//
// Two paths:
//  - exact (the default): sgp4 with the resonance integrator's state kept from one time to the next,
//    then ObserverLookAngles: their results bit for bit, on every core;
//  - fast: the model vectorised across element sets (structure of arrays, near-Earth and deep space,
//    the resonance integrator included), with Highway's vectors and its math functions, the vector
//    width chosen at run time for the CPU. It differs from the exact path by at most
//    kFastPositionBoundKm in position and kFastVelocityBoundKmS in velocity at times up to 30 days
//    from the epoch (the bound the tests hold it to over the bundled catalogue), with the same codes.
//
// Output layout: set i at time j is element i * m + j of the per-step arrays, and elements
// 3 (i * m + j) to 3 (i * m + j) + 2 (x, y, z) of the vector arrays, for n sets and m times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "satellite/satellite.hpp"

namespace satellite {

// ---------------------------------------------------------------------------------------------
// Times

// UTC microseconds since 1970-01-01 00:00:00 (every day 86400 seconds, no leap seconds).
using UtcMicros = std::int64_t;

// Julian date (UT) of a UTC second since 1970: 2440587.5 + seconds / 86400.
double julianDateOfSecond(std::int64_t second);

// Julian date (UT) of a UTC microsecond: julianDateOfSecond of its whole second (rounded down), plus
// the microseconds after it / 8.64e10 where there are any.
double julianDateOfMicros(UtcMicros time);

// Minutes from the epoch of `sat` to a UTC second: the whole days from the epoch's Julian date
// exactly, times 1440, plus the seconds of the day / 60.
double minutesSinceEpochOfSecond(const Satellite& sat, std::int64_t second);

// minutesSinceEpochOfSecond of the whole second (rounded down) plus the microseconds after it / 6e7
// where there are any.
double minutesSinceEpochOfMicros(const Satellite& sat, UtcMicros time);

// The code of a step whose position or velocity is not finite although the model recorded no fault:
// a failure like the model's own codes 1 to 6.
inline constexpr std::int64_t kNotFiniteCode = 7;
inline constexpr const char* kNotFiniteText = "position or velocity is not finite";

// Records kNotFiniteCode in `sat` when its step succeeded but gave a value that is not finite.
// Returns whether the step is usable (no code at all).
bool recordNotFinite(Satellite& sat, const PosVel& state);

// The times of a batch call: m times shared by every set, or m times for each set (n rows of m).
struct BatchTimes {
  enum class Kind { Utc, Minutes };
  Kind kind = Kind::Utc;
  const UtcMicros* utc = nullptr;   // Kind::Utc: UTC microseconds
  const double* minutes = nullptr;  // Kind::Minutes: minutes since each set's own epoch
  std::size_t count = 0;            // m
  bool perSet = false;              // true: row i (m values) belongs to set i

  static BatchTimes shared(const UtcMicros* t, std::size_t m) { return {Kind::Utc, t, nullptr, m, false}; }
  static BatchTimes eachSet(const UtcMicros* t, std::size_t m) { return {Kind::Utc, t, nullptr, m, true}; }
  static BatchTimes sharedMinutes(const double* t, std::size_t m) { return {Kind::Minutes, nullptr, t, m, false}; }
  static BatchTimes eachSetMinutes(const double* t, std::size_t m) { return {Kind::Minutes, nullptr, t, m, true}; }
};

// ---------------------------------------------------------------------------------------------
// Options

enum class BatchPath { Exact, Fast };

// The fast path's largest difference from the exact path, for every set of the bundled catalogue at
// times up to 30 days from its epoch (the codes are the same).
inline constexpr double kFastPositionBoundKm = 1e-6;
inline constexpr double kFastVelocityBoundKmS = 1e-9;

struct BatchOptions {
  BatchPath path = BatchPath::Exact;
  int threads = 0;       // OpenMP threads; 0: OpenMP's default (OMP_NUM_THREADS, else every core)
  bool degrees = false;  // look angles: azimuth and elevation in degrees (radians * (180 / pi))
};

// ---------------------------------------------------------------------------------------------
// Propagation

// Where a propagation batch writes: n * m * 3 doubles each for position (km) and velocity (km/s),
// n * m codes (0, the model's 1 to 6, or kNotFiniteCode). A null array is not written.
struct StateArrays {
  double* position = nullptr;
  double* velocity = nullptr;
  std::int64_t* error = nullptr;
};

// Every set of `sets` (n pointers to initialised records, read only) at every time. A step the model
// ends early (code 4) gives zero vectors, as sgp4 returns them.
void propagateBatch(const Satellite* const* sets, std::size_t n, const BatchTimes& times, const StateArrays& out,
                    const BatchOptions& options = {});

// ---------------------------------------------------------------------------------------------
// Look angles

// Where a look-angle batch writes: n * m values each. Azimuth from north through east, 0 to 2pi (or
// 360), elevation -pi/2 to pi/2 (or -90 to 90), range km, range rate km/s (positive receding). A
// null array is not written.
struct LookArrays {
  double* azimuth = nullptr;
  double* elevation = nullptr;
  double* range = nullptr;
  double* rangeRate = nullptr;
  std::int64_t* error = nullptr;
};

// Look angles of every set at every time (Kind::Utc times only) for an observer: the model's
// position, the sidereal angle gstime(julianDateOfMicros(t)), then ObserverLookAngles. The range
// rate is the Earth-fixed relative velocity along the line of sight: the velocity turned to the
// Earth-fixed axes less kEarthRotationRadPerSec x r, dotted with the observer-to-satellite vector
// over its length (the angle's own rate differs from that rotation rate by 9.7e-8 relatively, less
// than 7.1e-12 |r| km/s).
void lookAnglesBatch(const Observer& observer, const Satellite* const* sets, std::size_t n,
                     const BatchTimes& times, const LookArrays& out, const BatchOptions& options = {});

// ---------------------------------------------------------------------------------------------
// The fast path's vector width

// The instruction sets the fast path was built for that this CPU runs, best first (for example
// "AVX3", "AVX2", "SSE4", "SSSE3", "EMU128"), and the doubles of one vector in each.
struct FastTarget {
  std::string name;
  int lanes = 0;
};
std::vector<FastTarget> fastTargets();

// Restricts the fast path to the named target of fastTargets() (tests and benchmarks); an empty name
// gives back the best. Returns false for a name that is not there. Not to be called while a batch
// runs.
bool useFastTarget(const std::string& name);

// The target the fast path runs now.
FastTarget currentFastTarget();

}  // namespace satellite
