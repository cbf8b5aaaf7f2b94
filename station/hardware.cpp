// The rotator and the radio on their own threads.
#include "station/hardware.hpp"

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "catalogue/catalogue.hpp"
#include "station/record.hpp"

namespace station {

namespace {

// 435000010 Hz after 435000000 Hz is not sent, 435000011 Hz is.
constexpr double kFrequencyStepHz = 10;  // the radio is retuned when its frequency is off by more
constexpr const char* kSplitOn = "S 1 VFOB";
constexpr const char* kWhereIsTheRotator = "p";
constexpr const char* kWhatMode = "m";  // answered by the mode's name and its passband (Hz)
// Sets the mode with the radio's normal passband for it (Hamlib's passband 0).
std::string setModeCommand(const std::string& mode) {
  return "M " + mode + " 0";
}

std::string milliseconds(double seconds) {
  return std::to_string(std::llround(seconds * 1000)) + " ms";
}

}  // namespace

// Does not start the thread: carry() belongs to the derived class, which is not yet built at this
// point.
template <class Order>
Driver<Order>::Driver(std::unique_ptr<DaemonPort> port, FaultReport report)
    : port_(std::move(port)), report_(std::move(report)) {}

// The derived destructors have already called stop(), as carry() must not run once their members
// are gone. This second call then finds nothing to join.
template <class Order>
Driver<Order>::~Driver() {
  stop();
}

template <class Order>
void Driver<Order>::start() {
  // The thread takes no signal: SIGINT and SIGTERM go to the tracking's thread, whose sleep they end.
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits the signal mask of the one that creates it, so the signals are blocked
  // around the creation and the caller's mask is put back after it.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([this] { loop(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Blocks until the order under way returns; a posted order not yet begun is dropped. May be called
// again.
template <class Order>
void Driver<Order>::stop() {
  {
    // Set under the mutex, so a thread between testing its condition and falling asleep cannot
    // miss the change.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Keeps only the newest order. With tickets 5, 6 and 7 posted while 4 is carried out, the thread
// next takes 7 and never sees 5 or 6. Does not wait for the daemon, since the mutex is free while
// commands run.
template <class Order>
std::uint64_t Driver<Order>::post(const Order& order) {
  std::uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    order_ = order;
    ticket = ++posted_;
  }
  changed_.notify_all();
  return ticket;
}

// A stop wakes the waiter too, hence the second look at done_: the result is true only when the
// order was finished. A negative time counts as 0 and just tests the state.
template <class Order>
bool Driver<Order>::wait(std::uint64_t ticket, double realSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto done = [&] { return done_ >= ticket || stop_; };
  if (!std::isfinite(realSeconds)) {
    changed_.wait(lock, done);
    return done_ >= ticket;
  }
  return changed_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, realSeconds)), done) &&
         done_ >= ticket;
}

template <class Order>
bool Driver<Order>::connected() const {
  std::lock_guard<std::mutex> lock(results_);
  return connected_;
}

// Sleeps until there is a newer order than the last one done, and checks for a stop before each
// order.
template <class Order>
void Driver<Order>::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stop_ || posted_ > done_; });
    if (stop_) return;
    // The ticket and the order are copied together under the lock, so they belong to each other
    // even if a newer order is posted meanwhile.
    const std::uint64_t ticket = posted_;
    const Order order = order_;
    lock.unlock();
    const double begun = steadySeconds();
    carry(order);
    const double took = steadySeconds() - begun;
    const bool connected = port_->connected();
    {
      std::lock_guard<std::mutex> results(results_);
      connected_ = connected;
    }
    // Slow: connected throughout, but one order's commands took longer than a tick. Said once a
    // connection.
    if (!connected) slowReported_ = false;
    if (connected && order.realTick > 0 && took > order.realTick && !slowReported_) {
      report_(port_->name() + ": slow: one second's commands took " + milliseconds(took) + ", a second lasts " +
              milliseconds(order.realTick) + "; commanded at the pace it answers");
      slowReported_ = true;
    }
    lock.lock();
    // Done means carried out, not obeyed: a failed order counts as well. The ticket taken above is
    // stored, not posted_, so an order posted meanwhile still runs. Results are written before
    // this, so whoever wait() releases can read them.
    done_ = ticket;
    changed_.notify_all();
  }
}

// The member functions are defined in this file, so each order type needs its instantiation here
// to link; a new one needs a line of its own.
template class Driver<RotatorOrder>;
template class Driver<RadioOrder>;

// The tolerance is set before start(), because the thread may call carry() at once.
RotatorDriver::RotatorDriver(std::unique_ptr<DaemonPort> port, double toleranceDeg, FaultReport report)
    : Driver(std::move(port), std::move(report)), tolerance_(toleranceDeg) {
  start();
}

// Joins the thread while the members carry() uses still exist.
RotatorDriver::~RotatorDriver() {
  stop();
}

std::optional<RotatorAngles> RotatorDriver::readBack() const {
  std::lock_guard<std::mutex> lock(results_);
  return readBack_;
}

std::optional<RotatorAngles> RotatorDriver::commanded() const {
  std::lock_guard<std::mutex> lock(results_);
  return commanded_;
}

// Runs on the driver's thread, the one that talks to the port. The results lock is held only to
// copy or store values, not during a command, so readers are not held up by a slow daemon.
void RotatorDriver::carry(const RotatorOrder& order) {
  // A fault clears the position but not the last command, which stays until a new connection.
  const auto lost = [&] {
    std::lock_guard<std::mutex> lock(results_);
    readBack_.reset();
  };
  if (!port_->ready(order.now)) return lost();
  std::optional<RotatorAngles> last;
  {
    std::lock_guard<std::mutex> lock(results_);
    if (port_->fresh()) commanded_.reset();
    last = commanded_;
  }
  if (order.target) {
    const RotatorAngles& target = *order.target;
    // The comparison is with the last command, not the last target, so small moves add up. With a
    // tolerance of 2 and a last command of 100, azimuths 101 and 102 are not sent and 103 is.
    // Azimuths are not wrapped: 359 and 1 are 358 apart.
    const bool same = last && (order.exact ? target == *last
                                           : std::fabs(target.azimuth - last->azimuth) <= tolerance_ &&
                                                 std::fabs(target.elevation - last->elevation) <= tolerance_);
    if (!same) {
      if (!port_->set("P " + angleText(target.azimuth) + " " + angleText(target.elevation), order.now))
        return lost();
      std::lock_guard<std::mutex> lock(results_);
      // Stored only after the daemon's acknowledgement, so a failed command is sent again.
      commanded_ = target;
    }
  }
  if (order.readBack && port_->connected()) {
    const auto p = port_->get(kWhereIsTheRotator, 2, order.now);
    if (!p) return lost();
    std::lock_guard<std::mutex> lock(results_);
    readBack_ = RotatorAngles{(*p)[0], (*p)[1]};
  }
}

RadioDriver::RadioDriver(std::unique_ptr<DaemonPort> port, FaultReport report)
    : Driver(std::move(port), std::move(report)) {
  start();
}

RadioDriver::~RadioDriver() {
  stop();
}

std::optional<std::int64_t> RadioDriver::downlinkHz() const {
  std::lock_guard<std::mutex> lock(results_);
  return downlink_;
}

std::optional<std::int64_t> RadioDriver::uplinkHz() const {
  std::lock_guard<std::mutex> lock(results_);
  return uplink_;
}

std::optional<std::string> RadioDriver::mode() const {
  std::lock_guard<std::mutex> lock(results_);
  return modeReadBack_;
}

// Each step returns at the first failure and records only what was acknowledged, so a later order
// repeats what is still due.
void RadioDriver::carry(const RadioOrder& order) {
  if (!port_->ready(order.now)) return;
  std::optional<std::int64_t> down, up;
  {
    std::lock_guard<std::mutex> lock(results_);
    // The daemon may have restarted, so nothing set before counts: the mode, the split and both
    // frequencies are sent again when an order asks for them.
    if (port_->fresh()) {
      downlink_.reset();
      uplink_.reset();
      splitOn_ = false;
      modePass_.reset();
      modeReadBack_.reset();
    }
    down = downlink_;
    up = uplink_;
  }
  // The mode first, once a pass on this connection: the radio may move its frequency with it.
  if (order.mode && modePass_ != order.pass) {
    if (!port_->set(setModeCommand(*order.mode), order.now)) return;
    const std::optional<std::vector<std::string>> readBack = port_->query(kWhatMode, 2, order.now);
    if (!readBack) return;
    std::lock_guard<std::mutex> lock(results_);
    // Stored only once the mode has also been read back; if either command fails, the next order
    // starts over with the mode.
    modePass_ = order.pass;
    modeReadBack_ = catalogue::cleanName((*readBack)[0]);
  }
  const auto off = [](std::int64_t want, const std::optional<std::int64_t>& have) {
    return !have || std::llabs(want - *have) > kFrequencyStepHz;
  };
  if (order.downlinkHz && off(*order.downlinkHz, down)) {
    if (!port_->set("F " + std::to_string(*order.downlinkHz), order.now)) return;
    std::lock_guard<std::mutex> lock(results_);
    downlink_ = order.downlinkHz;
  }
  if (order.uplinkHz) {
    // Split goes on before the first uplink frequency of a connection, as that frequency is for
    // the split side. The flag needs no lock: only this thread uses it.
    if (!splitOn_) {
      if (!port_->set(kSplitOn, order.now)) return;
      splitOn_ = true;
    }
    if (off(*order.uplinkHz, up)) {
      if (!port_->set("I " + std::to_string(*order.uplinkHz), order.now)) return;
      std::lock_guard<std::mutex> lock(results_);
      uplink_ = order.uplinkHz;
    }
  }
}

}  // namespace station
