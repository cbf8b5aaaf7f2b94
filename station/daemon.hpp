// The line protocol of Hamlib's network daemons rotctld and rigctld (the default protocol: a command
// per line, set commands answered by "RPRT n", get commands by their values a line each), and a
// connection to one of them over TCP.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace station {

// A daemon's address.
struct Endpoint {
  std::string host;
  int port = 0;
};

// One daemon as the station talks to it: the piece a test replaces. Every call may block for up to
// the link's own timeout; `now` is the tracking clock's time (seconds). The retries are scheduled
// in real time (DaemonLink), whatever the tracking clock's speed.
class DaemonPort {
 public:
  virtual ~DaemonPort() = default;
  // Connected, or connects when the retry delay is over at `now`. A failure is reported and
  // schedules the next attempt.
  virtual bool ready(double now) = 0;
  // True once after each new connection (the daemon may have restarted: set its state again).
  virtual bool fresh() = 0;
  // A set command answered by "RPRT 0"; false (reported, disconnected) otherwise.
  virtual bool set(const std::string& command, double now) = 0;
  // A get command answered by `lines` lines of numbers.
  virtual std::optional<std::vector<double>> get(const std::string& command, std::size_t lines,
                                                 double now) = 0;
  // A get command answered by `lines` lines of text (a radio's mode: its name, then its passband);
  // an answer "RPRT n" in their place is a fault (reported, disconnected).
  virtual std::optional<std::vector<std::string>> query(const std::string& command, std::size_t lines,
                                                        double now) = 0;
  virtual void close() = 0;
  virtual bool connected() const = 0;
  // The daemon and its address for messages: "rotctld 127.0.0.1:4533".
  virtual std::string name() const = 0;
};

// A fault of a daemon as one line of text, without the program's name: "rotctld 127.0.0.1:4533:
// connection lost: ...; retrying in 2 s".
using FaultReport = std::function<void(const std::string&)>;

// Real (monotonic) seconds from any fixed instant: the clock of the reconnection delays.
using RealSeconds = std::function<double()>;

// The monotonic clock of the system, in seconds.
double steadySeconds();

// A TCP connection to rotctld or rigctld with its own timeout, and the reconnection policy: after
// a fault the link waits 1, 2, 4, ... 30 real seconds before it connects again, at any speed of the
// tracking clock (a simulated clock at --speed 0.001 would make 1 s of its own 1000 real seconds).
class DaemonLink : public DaemonPort {
 public:
  // `daemon` names it in messages ("rotctld"); `timeoutMs` bounds connecting and each reply;
  // `realSeconds` times the delays (empty: steadySeconds).
  DaemonLink(std::string daemon, Endpoint endpoint, int timeoutMs, FaultReport report,
             RealSeconds realSeconds = {});
  ~DaemonLink() override;
  DaemonLink(const DaemonLink&) = delete;
  DaemonLink& operator=(const DaemonLink&) = delete;

  bool ready(double now) override;
  bool fresh() override;
  bool set(const std::string& command, double now) override;
  std::optional<std::vector<double>> get(const std::string& command, std::size_t lines, double now) override;
  std::optional<std::vector<std::string>> query(const std::string& command, std::size_t lines,
                                                double now) override;
  void close() override;
  bool connected() const override { return fd_ >= 0; }
  std::string name() const override;

 private:
  void fault(const std::string& reason);
  bool send(const std::string& command);
  std::optional<std::string> readLine();

  std::string daemon_;
  Endpoint endpoint_;
  int timeoutMs_;
  FaultReport report_;
  RealSeconds realSeconds_;
  int fd_ = -1;
  bool fresh_ = false;
  std::string buffer_;
  double retryAt_ = 0;  // real seconds (realSeconds_) of the next attempt
  double delay_ = 0;    // real seconds before the next attempt after a fault; 0 before any fault
};

}  // namespace station
