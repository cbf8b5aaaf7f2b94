// Batch propagation and look angles: the UTC time conversions, the exact path (sgp4 with the kept
// integrator state, ObserverLookAngles) spread over OpenMP threads, and the dispatch to the fast path.
#include "satellite/batch.hpp"

#include <omp.h>

#include <cmath>
#include <vector>

#include <stdexcept>

#include "satellite/batch_fast.hpp"

namespace satellite {

namespace {

using satellite::kPi;
constexpr double kRad2Deg = 180 / kPi;  // as the pass search converts its angles
// Julian days begin at noon, so midnight at the start of 1970 ends in .5.
constexpr double kJulianDate1970 = 2440587.5;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr double kMicrosPerMinute = 6e7;
constexpr double kMicrosPerDay = 8.64e10;

// A time as a floored second plus a non-negative remainder, so times before 1970 split the same
// way as later ones.
struct WholeSecond {
  std::int64_t second;
  std::int64_t micros;  // 0 to 999999 after it
};

// C++ division truncates toward zero, so a negative remainder borrows one second: -1 microsecond
// becomes second -1 with 999999 micros, not second 0 with -1.
WholeSecond splitMicros(UtcMicros time) {
  std::int64_t second = time / kMicrosPerSecond;
  std::int64_t rest = time % kMicrosPerSecond;
  if (rest < 0) {
    rest += kMicrosPerSecond;
    second -= 1;
  }
  return {second, rest};
}

// Zero or a negative thread count means OpenMP's own default.
int threadsOf(const BatchOptions& options) {
  return options.threads > 0 ? options.threads : omp_get_max_threads();
}

// Minutes since the epoch of `sat` of time j of set i.
double minutesAt(const BatchTimes& times, const Satellite& sat, std::size_t i, std::size_t j) {
  // Per-set times lie set after set: with count 10, time 3 of set 2 is entry 23. Shared times use
  // entry 3 for each set.
  const std::size_t k = times.perSet ? i * times.count + j : j;
  if (times.kind == BatchTimes::Kind::Minutes) return times.minutes[k];
  return minutesSinceEpochOfMicros(sat, times.utc[k]);
}

// The sidereal angle of every shared time, formed once for the whole call (none for per-set times).
struct SharedAngles {
  // Empty when the times are per set, so check perSet before indexing them.
  std::vector<double> gmst, cosGmst, sinGmst;
};

// Reads times.utc, so the times must be of the UTC kind; lookAnglesBatch rejects minutes before
// calling this.
SharedAngles sharedAngles(const BatchTimes& times) {
  SharedAngles a;
  if (times.perSet) return a;
  a.gmst.resize(times.count);
  a.cosGmst.resize(times.count);
  a.sinGmst.resize(times.count);
  for (std::size_t j = 0; j < times.count; ++j) {
    a.gmst[j] = gstime(julianDateOfMicros(times.utc[j]));
    a.cosGmst[j] = std::cos(a.gmst[j]);
    a.sinGmst[j] = std::sin(a.gmst[j]);
  }
  return a;
}

// Range rate (km/s, positive receding) of an inertial state at sidereal angle cos/sin: the velocity in
// Earth-fixed axes less omega x r (omega the Earth's rotation rate), on the line of sight.
double rangeRateOf(const Observer& observer, const PosVel& pv, double c, double sn) {
  const Vector3& p = pv.position;
  const Vector3& u = pv.velocity;
  const Vector3 r{c * p.X + sn * p.Y, -sn * p.X + c * p.Y, p.Z};  // as InertialToEarthFixed
  const Vector3 w{c * u.X + sn * u.Y, -sn * u.X + c * u.Y, u.Z};
  const double omega = kEarthRotationRadPerSec;
  // omega x r is (-omega * r.Y, omega * r.X, 0), hence the plus on X and the minus on Y. A
  // satellite turning with the Earth comes out with zero velocity here.
  const Vector3 v{w.X + omega * r.Y, w.Y - omega * r.X, w.Z};
  const Vector3 rel{r.X - observer.position.X, r.Y - observer.position.Y, r.Z - observer.position.Z};
  const double range = std::sqrt(rel.X * rel.X + rel.Y * rel.Y + rel.Z * rel.Z);
  return (v.X * rel.X + v.Y * rel.Y + v.Z * rel.Z) / range;
}

// Row k takes three consecutive doubles in position and velocity and one entry in error. A null
// array is an output the caller did not ask for. The state is written even with a nonzero error,
// so the code has to be read alongside it.
void writeState(const StateArrays& out, std::size_t k, const PosVel& pv, std::int64_t error) {
  if (out.position != nullptr) {
    out.position[3 * k] = pv.position.X;
    out.position[3 * k + 1] = pv.position.Y;
    out.position[3 * k + 2] = pv.position.Z;
  }
  if (out.velocity != nullptr) {
    out.velocity[3 * k] = pv.velocity.X;
    out.velocity[3 * k + 1] = pv.velocity.Y;
    out.velocity[3 * k + 2] = pv.velocity.Z;
  }
  if (out.error != nullptr) out.error[k] = error;
}

// The exact path over the sets: `step(sat, state, i, j)` for every time of every set, each set's
// record copied into the thread's own and its integrator state kept from one time to the next.
template <typename Step>
void exactOverSets(const Satellite* const* sets, std::size_t n, std::size_t m, int threads, Step step) {
  const std::int64_t count = static_cast<std::int64_t>(n);
#pragma omp parallel num_threads(threads)
  {
    // Declared inside the parallel region, so each thread has its own record and errors set on it
    // never reach the caller's sets.
    Satellite sat;
#pragma omp for schedule(dynamic, 4)
    // Sets are handed out four at a time as threads come free. The order in which they finish does
    // not matter, because the steps passed in write to rows fixed by i and j.
    for (std::int64_t s = 0; s < count; ++s) {
      const std::size_t i = static_cast<std::size_t>(s);
      sat = *sets[i];
      // A fresh integrator state for each set: carrying one over would mix two orbits. The times
      // of one set stay on one thread, in order, because each call may continue from the state the
      // last one left.
      IntegratorState state;
      for (std::size_t j = 0; j < m; ++j) step(sat, state, i, j);
    }
  }
}

}  // namespace

double julianDateOfSecond(std::int64_t second) {
  return kJulianDate1970 + static_cast<double>(second) / static_cast<double>(kSecondsPerDay);
}

// The fraction of a second is added after the whole second has been converted.
double julianDateOfMicros(UtcMicros time) {
  const WholeSecond t = splitMicros(time);
  const double jd = julianDateOfSecond(t.second);
  return t.micros == 0 ? jd : jd + static_cast<double>(t.micros) / kMicrosPerDay;
}

namespace {

// Splits a time into a day's Julian date, the minutes within that day and the leftover
// microseconds, kept apart so that minutesOf can subtract the epoch before adding the small parts.
fast::MinuteTerms termsOf(WholeSecond t) {
  // Floors the day for negative seconds too: -1 gives day -1 with 86399 seconds left, and -86400
  // gives exactly day -1 with none left, so dayMinutes stays from 0 to below 1440.
  const std::int64_t day =
      t.second >= 0 ? t.second / kSecondsPerDay : -((-t.second + kSecondsPerDay - 1) / kSecondsPerDay);
  fast::MinuteTerms terms;
  terms.dayJd = kJulianDate1970 + static_cast<double>(day);
  terms.dayMinutes = static_cast<double>(t.second - day * kSecondsPerDay) / 60.0;
  terms.microMinutes = static_cast<double>(t.micros) / kMicrosPerMinute;
  terms.hasMicros = t.micros != 0;
  return terms;
}

// The two large Julian dates are subtracted first and the minutes added afterwards; summing them
// into one Julian date would round away digits of the time. With an epoch of 2440587.5, second
// 86460 gives 1 * 1440 + 1 = 1441 minutes.
double minutesOf(const Satellite& sat, const fast::MinuteTerms& terms) {
  const double minutes = (terms.dayJd - sat.jdsatepoch) * 1440.0 + terms.dayMinutes;
  return terms.hasMicros ? minutes + terms.microMinutes : minutes;
}

}  // namespace

fast::MinuteTerms fast::minuteTerms(UtcMicros time) {
  return termsOf(splitMicros(time));
}

// Goes through the same terms as the microsecond version, so a whole second gives the same minutes
// from either function.
double minutesSinceEpochOfSecond(const Satellite& sat, std::int64_t time) {
  return minutesOf(sat, termsOf({time, 0}));
}

double minutesSinceEpochOfMicros(const Satellite& sat, UtcMicros time) {
  return minutesOf(sat, termsOf(splitMicros(time)));
}

// True when the record has no error and all six components are finite. An error already present is
// kept, so the propagator's own code is not replaced by the not-finite one.
bool recordNotFinite(Satellite& sat, const PosVel& state) {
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

// Results for time j of set i go to row i * count + j, so each requested array needs n * count
// rows.
void propagateBatch(const Satellite* const* sets, std::size_t n, const BatchTimes& times, const StateArrays& out,
                    const BatchOptions& options) {
  const std::size_t m = times.count;
  if (options.path == BatchPath::Fast) {
    fast::propagate(sets, n, times, out, threadsOf(options));
    return;
  }
  exactOverSets(sets, n, m, threadsOf(options),
                [&](Satellite& sat, IntegratorState& state, std::size_t i, std::size_t j) {
                  const PosVel pv = sgp4(sat, minutesAt(times, sat, i, j), state);
                  // Must come between sgp4 and the write, since it may set the sat.Error that is
                  // written next; its return value is not needed here.
                  recordNotFinite(sat, pv);
                  writeState(out, i * m + j, pv, sat.Error);
                });
}

void lookAnglesBatch(const Observer& observer, const Satellite* const* sets, std::size_t n,
                     const BatchTimes& times, const LookArrays& out, const BatchOptions& options) {
  // Sidereal angles need an absolute time. The check comes before any output is written and
  // outside the parallel region, which an exception must not leave.
  if (times.kind != BatchTimes::Kind::Utc)
    throw std::invalid_argument("look angles need UTC times, not minutes since the epoch");
  const std::size_t m = times.count;
  // Formed before the threads start and only read by them, so the exact path needs no locking.
  const SharedAngles shared = sharedAngles(times);
  if (options.path == BatchPath::Fast) {
    // With per-set times the shared vector is empty, so this pointer must not be read then.
    fast::lookAngles(observer, sets, n, times, shared.gmst.data(), out, threadsOf(options), options.degrees);
    return;
  }
  const double scale = options.degrees ? kRad2Deg : 1.0;
  exactOverSets(sets, n, m, threadsOf(options),
                [&](Satellite& sat, IntegratorState& state, std::size_t i, std::size_t j) {
                  const std::size_t k = i * m + j;
                  const PosVel pv = sgp4(sat, minutesAt(times, sat, i, j), state);
                  recordNotFinite(sat, pv);
                  double gmst, c, sn;
                  // Per-set times have no shared angle, so it is formed here from the set's own
                  // entry k.
                  if (times.perSet) {
                    gmst = gstime(julianDateOfMicros(times.utc[k]));
                    c = std::cos(gmst);
                    sn = std::sin(gmst);
                  } else {
                    gmst = shared.gmst[j];
                    c = shared.cosGmst[j];
                    sn = shared.sinGmst[j];
                  }
                  const LookAngles look = ObserverLookAngles(observer, pv.position, gmst);
                  if (out.azimuth != nullptr) out.azimuth[k] = options.degrees ? look.Az * scale : look.Az;
                  if (out.elevation != nullptr) out.elevation[k] = options.degrees ? look.El * scale : look.El;
                  if (out.range != nullptr) out.range[k] = look.Rg;
                  // Uses the same sidereal angle as the look angles above, so range and range rate
                  // belong to the same instant; degrees do not affect either.
                  if (out.rangeRate != nullptr) out.rangeRate[k] = rangeRateOf(observer, pv, c, sn);
                  if (out.error != nullptr) out.error[k] = sat.Error;
                });
}

}  // namespace satellite
