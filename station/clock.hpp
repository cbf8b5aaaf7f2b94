// The tracking's clocks: the system's UTC clock, a simulated one running at a chosen speed from a
// chosen instant, and a stepped one that never waits (tests and benchmarks).
#pragma once

#include <atomic>
#include <cmath>

namespace station {

// Time as the tracking sees it: UTC seconds since 1970 with their fraction.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;
  // Waits until now() >= `time`, or until `stop` is set; returns false when stopped.
  virtual bool sleepUntil(double time, const std::atomic<bool>& stop) = 0;
  // Clock seconds a real second (infinite for a clock that never waits).
  virtual double speed() const { return 1; }
};

// The system's UTC clock; sleeps to absolute instants (no drift however long it runs).
class SystemClock : public Clock {
 public:
  double now() override;
  bool sleepUntil(double time, const std::atomic<bool>& stop) override;
};

// A clock running `speed` times as fast as the system's from `start` (UTC seconds) now.
class SimulatedClock : public Clock {
 public:
  SimulatedClock(double start, double speed);
  double now() override;
  bool sleepUntil(double time, const std::atomic<bool>& stop) override;
  double speed() const override { return speed_; }

 private:
  double start_;
  double speed_;
  double realStart_;
};

// A clock that stands still until asked to sleep, then is at once where it was asked to be: every
// tick is on time and nothing waits. Read from any thread.
class SteppedClock : public Clock {
 public:
  explicit SteppedClock(double start) : now_(start) {}
  double now() override { return now_.load(); }
  bool sleepUntil(double time, const std::atomic<bool>& stop) override;
  double speed() const override { return HUGE_VAL; }

 private:
  std::atomic<double> now_;
};

}  // namespace station
