// skytrack against Hamlib's own daemons: the dummy rotator (rotctld -m 1) and the dummy radio
// (rigctld -m 1) on free loopback ports, through a real pass; the daemons are asked afterwards
// where the rotator went and what the radio is tuned to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "skytrack_run.hpp"

namespace {

using namespace skytrack_test;

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Sends `command` on a fresh connection and reads `lines` reply lines; empty on any failure.
std::vector<std::string> askOnce(int port, const std::string& command, std::size_t lines) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::vector<std::string> reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string line = command + "\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string buffer;
    char chunk[256];
    while (std::count(buffer.begin(), buffer.end(), '\n') < static_cast<long>(lines)) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (std::count(buffer.begin(), buffer.end(), '\n') >= static_cast<long>(lines)) {
      std::istringstream text(buffer);
      std::string l;
      while (std::getline(text, l)) reply.push_back(l);
    }
  }
  close(fd);
  return reply;
}

// askOnce, asked again (at most five times) while the reply is short: Hamlib 4.5's daemons now and
// then reset a fresh connection before they answer (some 2 in 100 quick queries on the loopback).
std::vector<std::string> ask(int port, const std::string& command, std::size_t lines) {
  std::vector<std::string> reply;
  for (int attempt = 0; attempt < 5 && reply.empty(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reply = askOnce(port, command, lines);
  }
  return reply;
}

// A Hamlib daemon with its dummy device on a free loopback port, stopped when it goes out of scope.
class Daemon {
 public:
  explicit Daemon(const char* program) : port_(freePort()) {
    const std::string port = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp(program, program, "-m", "1", "-T", "127.0.0.1", "-t", port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Up when it answers (at most 10 s, for a loaded machine).
    for (int i = 0; i < 200 && askOnce(port_, "_", 1).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Daemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() { return !ask(port_, "_", 1).empty(); }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_ = -1;
};

double number(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// The radio of `rigctld` is on the downlink and, on VFO B, the uplink of `record` (within the 10 Hz
// it is retuned by).
void expectRadioOn(int rigctld, const std::vector<std::string>& record) {
  const std::vector<std::string> f = ask(rigctld, "f", 1);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_LE(std::fabs(number(f[0]) - number(record[kDown])), 10);
  const std::vector<std::string> i = ask(rigctld, "i", 1);
  ASSERT_EQ(i.size(), 1u);
  EXPECT_LE(std::fabs(number(i[0]) - number(record[kUp])), 10);
}

// The ISS over 35 N 139 E, 2023-11-18: skypasses lists acquisition 10:17:05 at 291.158 and loss
// 10:25:18 at 30.043 (--min-elevation 0). The run covers the pass's last 40 seconds and the 20 after
// (the dummy radio takes some 40 ms a frequency, the dummy rotator turns a few degrees a second).
TEST(SkytrackDaemons, RotatorAndRadioFollowAPass) {
  Daemon rotctld("rotctld"), rigctld("rigctld");
  ASSERT_TRUE(rotctld.ready()) << "rotctld -m 1 did not start (Debian package libhamlib-utils)";
  ASSERT_TRUE(rigctld.ready()) << "rigctld -m 1 did not start (Debian package libhamlib-utils)";
  const RunResult run =
      runStepped({kCatalogue, "--satellite", "25544", "--location", "35,139", "--format", "csv", "--duration",
                  "60", "--downlink", "145.8", "--uplink", "437.8", "--rotctld", rotctld.address(),
                  "--rigctld", rigctld.address()},
                 static_cast<double>(catalogue::parseTimeStamp("2023-11-18 10:24:38").value));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 61u);
  std::vector<std::string> loss;
  for (const auto& r : rows)
    if (number(r[kEl]) >= 0) loss = r;
  ASSERT_EQ(loss[kTime], "2023-11-18 10:25:18");
  EXPECT_EQ(loss[kAz], "30.043");

  // The dummy rotator turns a few degrees a second: wait for it (bounded) to reach the last
  // command, which lies within the tolerance (0.5 degree) of the loss's angles.
  std::vector<std::string> p;
  for (int i = 0; i < 200; ++i) {
    p = ask(rotctld.port(), "p", 2);
    if (p.size() == 2 && std::fabs(number(p[0]) - number(loss[kAz])) <= 0.51 &&
        std::fabs(number(p[1]) - number(loss[kEl])) <= 0.51)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(number(p[0]), number(loss[kAz]), 0.51);
  EXPECT_NEAR(number(p[1]), number(loss[kEl]), 0.51);

  // The radio: on the Doppler-corrected downlink of the loss second (retuned at 10 Hz steps), split on
  // with the uplink on VFO B.
  expectRadioOn(rigctld.port(), loss);
  EXPECT_NEAR(number(loss[kDown]), radio::dopplerDownlinkHz(145.8e6, number(loss[kRate])), 1);
  EXPECT_EQ(ask(rigctld.port(), "s", 2), (std::vector<std::string>{"1", "VFOB"}));
}

// A busy loop in a child process for as long as it lives (at most two minutes), so that the
// tracking competes for the processor.
class CpuHog {
 public:
  CpuHog() {
    pid_ = fork();
    if (pid_ == 0) {
      alarm(120);
      while (true) asm volatile("" ::: "memory");  // not optimised away
    }
  }
  ~CpuHog() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// The same daemons at 60 simulated seconds a real second beside a busy processor, over a whole pass
// (10:16:00 to 10:26:00): a record for every simulated second, the rotator and the radio driven at
// the pace they follow, with no fault (a daemon slower than a tick is reported as such, no more).
TEST(SkytrackDaemons, EverySecondRecordedAtSpeed60BesideABusyProcessor) {
  Daemon rotctld("rotctld"), rigctld("rigctld");
  ASSERT_TRUE(rotctld.ready()) << "rotctld -m 1 did not start (Debian package libhamlib-utils)";
  ASSERT_TRUE(rigctld.ready()) << "rigctld -m 1 did not start (Debian package libhamlib-utils)";
  CpuHog hog;
  const search::Seconds start = catalogue::parseTimeStamp("2023-11-18 10:16:00").value;
  const RunResult run =
      runOwnClock({kCatalogue, "--satellite", "25544", "--location", "35,139", "--format", "csv", "--start",
                   "2023-11-18 10:16:00", "--speed", "60", "--duration", "600", "--downlink", "145.8",
                   "--uplink", "437.8", "--rotctld", rotctld.address(), "--rigctld", rigctld.address()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 601u);
  std::size_t readBack = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k][kTime], passes::formatTimeStamp(start + static_cast<search::Seconds>(k)));
    readBack += !rows[k][kRotAz].empty();
  }
  EXPECT_GT(readBack, 500u);
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) EXPECT_NE(line.find(": slow: "), std::string::npos) << line;

  // The radio was tuned to a Doppler-corrected downlink of the pass's records.
  const std::vector<std::string> f = ask(rigctld.port(), "f", 1);
  ASSERT_EQ(f.size(), 1u);
  bool recorded = false;
  for (const auto& r : rows)
    recorded = recorded || (!r[kDown].empty() && std::fabs(number(f[0]) - number(r[kDown])) <= 10);
  EXPECT_TRUE(recorded) << f[0];
}

const std::string kTransmitters = std::string(SATELLITE_SOURCE_DIR) + "/examples/radio/transmitters.json";

// The record of the last second the satellite was up (at or above 0 degrees).
std::vector<std::string> lastUp(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> last;
  for (const auto& r : rows)
    if (number(r[kEl]) >= 0) last = r;
  return last;
}

// The ISS's FM voice transceiver through the end of the same pass: the radio, left in USB before
// the run, reads FM after it, tuned to the Doppler-corrected downlink of the last second up (and
// the uplink on VFO B).
TEST(SkytrackDaemons, FmTransmitterSetsTheRadiosMode) {
  Daemon rigctld("rigctld");
  ASSERT_TRUE(rigctld.ready()) << "rigctld -m 1 did not start (Debian package libhamlib-utils)";
  ASSERT_EQ(ask(rigctld.port(), "M USB 0", 1), std::vector<std::string>{"RPRT 0"});
  ASSERT_EQ(ask(rigctld.port(), "m", 2).at(0), "USB");
  const RunResult run = runStepped(
      {kCatalogue, "--satellite", "25544", "--location", "35,139", "--format", "csv", "--duration", "60",
       "--transmitters", kTransmitters, "--transmitter", "voice", "--rigctld", rigctld.address()},
      static_cast<double>(catalogue::parseTimeStamp("2023-11-18 10:24:38").value));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 61u);
  const std::vector<std::string> loss = lastUp(rows);
  ASSERT_EQ(loss[kTime], "2023-11-18 10:25:18");
  EXPECT_EQ(loss.back(), "FM");
  EXPECT_EQ(ask(rigctld.port(), "m", 2).at(0), "FM");
  expectRadioOn(rigctld.port(), loss);
  EXPECT_NEAR(number(loss[kDown]), radio::dopplerDownlinkHz(145.8e6, number(loss[kRate])), 1);
  EXPECT_NEAR(number(loss[kUp]), radio::dopplerUplinkHz(145.2e6, number(loss[kRate])), 1);
}

// FO-29's inverting transponder (downlink 435.800-435.900 MHz, uplink 145.900-146.000 MHz) 20 kHz
// below its downlink centre, through the culmination of its pass of 2023-11-18 18:07:34 over
// 35 N 139 E (80 degrees up): heard about 435.830 MHz, worked about 145.970 MHz. The downlink falls
// and the uplink rises, each within its passband; the radio follows both and reads USB.
TEST(SkytrackDaemons, InvertingTransponderWithAnOffset) {
  Daemon rigctld("rigctld");
  ASSERT_TRUE(rigctld.ready()) << "rigctld -m 1 did not start (Debian package libhamlib-utils)";
  const RunResult run =
      runStepped({kCatalogue, "--satellite", "24278", "--location", "35,139", "--format", "csv", "--duration",
                  "90", "--transmitters", kTransmitters, "--transmitter", "sample-fo29-transponder",
                  "--passband-offset", "-20", "--rigctld", rigctld.address()},
                 static_cast<double>(catalogue::parseTimeStamp("2023-11-18 18:06:50").value));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 91u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double down = number(rows[k][kDown]);
    const double up = number(rows[k][kUp]);
    EXPECT_GT(down, 435.8e6);
    EXPECT_LT(down, 435.9e6);
    EXPECT_GT(up, 145.9e6);
    EXPECT_LT(up, 146.0e6);
    EXPECT_NEAR(down, radio::dopplerDownlinkHz(435.83e6, number(rows[k][kRate])), 1);
    EXPECT_NEAR(up, radio::dopplerUplinkHz(145.97e6, number(rows[k][kRate])), 1);
    if (k > 0) {
      EXPECT_LT(down, number(rows[k - 1][kDown]));
      EXPECT_GT(up, number(rows[k - 1][kUp]));
    }
  }
  // Near the zenith the shift changes fastest: some 4.5 kHz at 435.83 MHz within the 90 s.
  EXPECT_GT(number(rows.front()[kDown]) - number(rows.back()[kDown]), 4000);
  EXPECT_EQ(ask(rigctld.port(), "m", 2).at(0), "USB");
  expectRadioOn(rigctld.port(), rows.back());
}

// AO-73's BPSK telemetry beacon (145.935 MHz) with --data-mode PKTUSB: the radio reads PKTUSB,
// tuned to the downlink; there is no uplink.
TEST(SkytrackDaemons, DataModeOfTheCommandLine) {
  Daemon rigctld("rigctld");
  ASSERT_TRUE(rigctld.ready()) << "rigctld -m 1 did not start (Debian package libhamlib-utils)";
  const RunResult run =
      runStepped({kCatalogue, "--satellite", "39444", "--location", "35,139", "--format", "csv", "--duration",
                  "20", "--transmitters", kTransmitters, "--transmitter", "telemetry", "--data-mode",
                  "pktusb", "--rigctld", rigctld.address()},
                 static_cast<double>(catalogue::parseTimeStamp("2023-11-18 17:39:00").value));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csvRows(run.out);
  ASSERT_EQ(rows.size(), 21u);
  for (const auto& r : rows) {
    EXPECT_EQ(r.back(), "PKTUSB");
    EXPECT_EQ(r[kUp], "");
    EXPECT_NEAR(number(r[kDown]), radio::dopplerDownlinkHz(145.935e6, number(r[kRate])), 1);
  }
  EXPECT_EQ(ask(rigctld.port(), "m", 2).at(0), "PKTUSB");
  const std::vector<std::string> f = ask(rigctld.port(), "f", 1);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_LE(std::fabs(number(f[0]) - number(rows.back()[kDown])), 10);
  // Split was never turned on: no uplink to transmit.
  EXPECT_EQ(ask(rigctld.port(), "s", 2).at(0), "0");
}

}  // namespace
