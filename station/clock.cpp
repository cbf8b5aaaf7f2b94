// The tracking's clocks.
#include "station/clock.hpp"

#include <time.h>

#include <cerrno>

namespace station {

namespace {

double realSeconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Unaffected by someone setting the system time, so simulated time never jumps with it.
double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sleeps on `clockId` until the absolute instant `seconds`; false when a signal woke it early and
// `stop` is set.
bool sleepAbsolute(clockid_t clockId, double seconds, const std::atomic<bool>& stop) {
  timespec until{};
  // Rounding down keeps tv_nsec from being negative, even for an instant before zero.
  until.tv_sec = static_cast<time_t>(std::floor(seconds));
  until.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  // Guards against rounding up to a full second, which clock_nanosleep rejects as invalid.
  if (until.tv_nsec >= 1000000000L) until.tv_nsec = 999999999L;
  while (!stop.load()) {
    // The wake time is absolute, so sleeping again after a signal does not lengthen the wait.
    const int rc = clock_nanosleep(clockId, TIMER_ABSTIME, &until, nullptr);
    if (rc == 0) return true;
    if (rc != EINTR) return !stop.load();
  }
  return false;
}

}  // namespace

double SystemClock::now() {
  return realSeconds();
}

bool SystemClock::sleepUntil(double time, const std::atomic<bool>& stop) {
  return sleepAbsolute(CLOCK_REALTIME, time, stop);
}

SimulatedClock::SimulatedClock(double start, double speed)
    : start_(start), speed_(speed), realStart_(monotonicSeconds()) {}

double SimulatedClock::now() {
  return start_ + (monotonicSeconds() - realStart_) * speed_;
}

bool SimulatedClock::sleepUntil(double time, const std::atomic<bool>& stop) {
  // The inverse of now(): with start 1000 and speed 10, time 1050 is reached 5 real seconds after
  // construction. The speed must not be zero.
  return sleepAbsolute(CLOCK_MONOTONIC, realStart_ + (time - start_) / speed_, stop);
}

bool SteppedClock::sleepUntil(double time, const std::atomic<bool>& stop) {
  if (stop.load()) return false;
  // Jumps forward only; a time already past leaves the clock where it is.
  if (time > now_.load()) now_.store(time);
  return true;
}

}  // namespace station
