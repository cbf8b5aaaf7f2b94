// The rotator and the radio, each driven on its own thread so that the records never wait for
// them: the tracking posts what it wants at each tick (an order), the driver carries out the latest
// order at the pace its daemon answers (orders it had no time for are replaced by newer ones), and
// the tracking waits for it only as long as its per-tick budget allows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "station/daemon.hpp"
#include "station/rotator.hpp"

namespace station {

// One order's common part.
struct OrderClock {
  double now = 0;       // the tracking clock's time (seconds), for the daemon's retry schedule
  double realTick = 0;  // real seconds a tick lasts (0: a clock that never waits); a daemon whose
                        // commands of one order take longer is reported as slow
};

// A thread that carries out the latest of the orders posted to it.
template <class Order>
class Driver {
 public:
  Driver(std::unique_ptr<DaemonPort> port, FaultReport report);
  virtual ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Posts `order` in place of any not yet begun; returns its ticket.
  std::uint64_t post(const Order& order);
  // Waits until the order of `ticket` (or a later one) is done, at most `realSeconds` (infinite:
  // no limit; every command is bounded by the daemon's timeout); true when it is.
  bool wait(std::uint64_t ticket, double realSeconds);
  // Ends the thread after the order under way, if any.
  void stop();
  bool connected() const;

 protected:
  // Starts the thread; the derived class calls it last in its constructor.
  void start();
  // Carries out one order on the driver's thread.
  virtual void carry(const Order& order) = 0;

  std::unique_ptr<DaemonPort> port_;
  FaultReport report_;
  mutable std::mutex results_;  // guards what the derived class reports to other threads

 private:
  void loop();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Order order_{};
  std::uint64_t posted_ = 0;
  std::uint64_t done_ = 0;
  bool stop_ = false;
  bool connected_ = false;
  bool slowReported_ = false;  // this connection was found slower than a tick
};

// What the station wants of the rotator at one tick.
struct RotatorOrder : OrderClock {
  std::optional<RotatorAngles> target;  // none: leave it where it is
  bool exact = false;     // sent unless the last command is exactly the target (turning ahead of a
                          // pass, parking); else only once it is more than the tolerance away
  bool readBack = true;   // then asks where the rotator is
};

class RotatorDriver : public Driver<RotatorOrder> {
 public:
  // `toleranceDeg`: a target within this of the last command (each axis) is not sent.
  RotatorDriver(std::unique_ptr<DaemonPort> port, double toleranceDeg, FaultReport report);
  ~RotatorDriver() override;
  // The last position the rotator reported (none since a fault).
  std::optional<RotatorAngles> readBack() const;
  // The last command it acknowledged (none since a new connection).
  std::optional<RotatorAngles> commanded() const;

 private:
  void carry(const RotatorOrder& order) override;
  double tolerance_;
  std::optional<RotatorAngles> readBack_;
  std::optional<RotatorAngles> commanded_;
};

// What the station wants of the radio at one tick: the downlink on the main frequency, the
// uplink on the split (TX) frequency, and the mode (Hamlib's name), set once for each pass and
// connection.
struct RadioOrder : OrderClock {
  std::optional<std::int64_t> downlinkHz;
  std::optional<std::int64_t> uplinkHz;
  std::optional<std::string> mode;  // none: the radio's mode is left as it is
  std::int64_t pass = 0;            // the pass the order belongs to (its acquisition second)
};

class RadioDriver : public Driver<RadioOrder> {
 public:
  RadioDriver(std::unique_ptr<DaemonPort> port, FaultReport report);
  ~RadioDriver() override;
  // The frequencies the radio last acknowledged (none since a new connection).
  std::optional<std::int64_t> downlinkHz() const;
  std::optional<std::int64_t> uplinkHz() const;
  // The mode the radio read back (`m`) after the station last set it (none since a new connection).
  std::optional<std::string> mode() const;

 private:
  void carry(const RadioOrder& order) override;
  std::optional<std::int64_t> downlink_;
  std::optional<std::int64_t> uplink_;
  bool splitOn_ = false;
  std::optional<std::int64_t> modePass_;  // the pass whose mode was set on this connection
  std::optional<std::string> modeReadBack_;
};

}  // namespace station
