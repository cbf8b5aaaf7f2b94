// A TCP connection to a Hamlib daemon.
#include "station/daemon.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "catalogue/catalogue.hpp"
#include "satellite/satellite.hpp"

namespace station {

namespace {

// A run of faults waits 1, 2, 4, 8, 16 and then 30 s: the sixth doubling step would give 32 and is
// capped.
constexpr double kFirstRetrySeconds = 1;
constexpr double kLongestRetrySeconds = 30;
constexpr std::size_t kMaxReplyLine = 256;  // bytes: a longer reply line is no answer of the protocol
constexpr std::size_t kQuotedReply = 40;    // bytes of an unexpected reply quoted in a message

// Cuts the text to its first 40 bytes before cleaning it, so a long garbage reply cannot swell the
// message.
std::string quoted(std::string_view text) {
  if (text.size() > kQuotedReply) text = text.substr(0, kQuotedReply);
  std::string out = "\"";
  out += catalogue::cleanName(text);
  out += '"';
  return out;
}

}  // namespace

// A monotonic clock does not jump when the system's time is set, so a retry delay keeps its
// length.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An empty `realSeconds` is replaced here, so fault() and ready() can call realSeconds_ without
// testing it. Nothing connects yet: the first ready() does.
DaemonLink::DaemonLink(std::string daemon, Endpoint endpoint, int timeoutMs, FaultReport report,
                       RealSeconds realSeconds)
    : daemon_(std::move(daemon)),
      endpoint_(std::move(endpoint)),
      timeoutMs_(timeoutMs),
      report_(std::move(report)),
      realSeconds_(realSeconds ? std::move(realSeconds) : RealSeconds(steadySeconds)) {}

std::string DaemonLink::name() const {
  return daemon_ + " " + endpoint_.host + ":" + std::to_string(endpoint_.port);
}

DaemonLink::~DaemonLink() {
  close();
}

// May be called repeatedly, connected or not. Clearing the buffer keeps the rest of an old
// connection's reply from being read as an answer on the next one. The retry delay is left alone.
void DaemonLink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

// Every failure of the link ends here. The connection is dropped even when the socket still works,
// because a late or surplus line would otherwise be taken for the reply to the next command. The
// delay doubles from one fault to the next until set() or query() gets a valid answer and puts it
// back to 0.
void DaemonLink::fault(const std::string& reason) {
  close();
  delay_ = delay_ == 0 ? kFirstRetrySeconds : std::min(delay_ * 2, kLongestRetrySeconds);
  retryAt_ = realSeconds_() + delay_;
  char text[32];
  std::snprintf(text, sizeof text, "%g", delay_);
  report_(name() + ": " + reason + "; retrying in " + text + " s");
}

// Reading the flag clears it, so the caller must drop what it remembers of the daemon's state at
// that moment; a second call returns false until ready() connects again.
bool DaemonLink::fresh() {
  const bool was = fresh_;
  fresh_ = false;
  return was;
}

// Returns at once while connected or while the delay runs. The tracking time passed in is ignored,
// as the delays are in real seconds.
bool DaemonLink::ready(double) {
  if (fd_ >= 0) return true;
  // A delay of 0 means no fault since the last valid answer, so the attempt is made at once.
  if (delay_ != 0 && realSeconds_() < retryAt_) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(endpoint_.port);
  if (const int rc = getaddrinfo(endpoint_.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    fault(std::string("cannot resolve the host: ") + gai_strerror(rc));
    return false;
  }
  std::string reason = "cannot connect";
  // Tries the resolved addresses in turn until one connects; `reason` keeps the last failure for
  // the message.
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    // Non-blocking, so that connect() returns at once and poll() sets the limit on the wait. The
    // later reads and writes depend on this too.
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      rc = poll(&p, 1, timeoutMs_);
      if (rc == 0) {
        reason = "no connection within " + std::to_string(timeoutMs_) + " ms";
        ::close(fd);
        continue;
      }
      // The socket turns writable when the attempt ends, whether it succeeded or failed; SO_ERROR
      // tells which. Its value goes into errno so that the test below reports both kinds of
      // failure alike.
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      rc = error == 0 ? 0 : -1;
      errno = error;
    }
    if (rc != 0) {
      // Taken before the socket is closed, since close() may change errno.
      reason = std::strerror(errno);
      ::close(fd);
      continue;
    }
    // Commands are short lines that each wait for an answer; without this the system may hold one
    // back to merge it with later data.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
  }
  freeaddrinfo(found);
  if (fd_ < 0) {
    fault(reason);
    return false;
  }
  // The delay is not reset here: a daemon that accepts connections but never answers properly is
  // still retried ever more slowly.
  fresh_ = true;
  buffer_.clear();
  return true;
}

// Needs an open connection, which set() and query() check. The socket may take only part of the
// line, so the loop goes on from `sent`.
bool DaemonLink::send(const std::string& command) {
  const std::string line = command + "\n";
  std::size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would by
    // default end the program.
    const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, timeoutMs_) > 0) continue;
      fault("does not take the command " + quoted(command) + " within " + std::to_string(timeoutMs_) + " ms");
      return false;
    }
    if (n < 0 && errno == EINTR) continue;
    fault(std::string("connection lost: ") + std::strerror(errno));
    return false;
  }
  return true;
}

// Returns one line without its line ending. Bytes after it stay in the buffer for the next call,
// as a reply of two lines may arrive in one piece.
std::optional<std::string> DaemonLink::readLine() {
  // One deadline for the whole line, so a daemon that sends a byte now and then cannot stretch the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (true) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Tested before each read of up to 512 bytes, so the buffer never holds more than 768.
    if (buffer_.size() > kMaxReplyLine) {
      fault("answered garbage: " + quoted(buffer_));
      return std::nullopt;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    pollfd p{fd_, POLLIN, 0};
    const int rc = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) {
      fault("no answer within " + std::to_string(timeoutMs_) + " ms");
      return std::nullopt;
    }
    char chunk[512];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    fault(n == 0 ? "closed the connection" : std::string("connection lost: ") + std::strerror(errno));
    return std::nullopt;
  }
}

// Anything but "RPRT 0" disconnects, a plain refusal such as "RPRT -1" included; the two branches
// below differ only in their message.
bool DaemonLink::set(const std::string& command, double) {
  if (fd_ < 0 || !send(command)) return false;
  const std::optional<std::string> reply = readLine();
  if (!reply) return false;
  if (*reply == "RPRT 0") {
    delay_ = 0;
    return true;
  }
  if (reply->rfind("RPRT ", 0) == 0)
    fault("answered " + quoted(*reply) + " to " + quoted(command));
  else
    fault("answered garbage: " + quoted(*reply) + " to " + quoted(command));
  return false;
}

// Builds on query(), then wants a finite number in each line: one bad line discards the whole
// answer, so the caller gets exactly `lines` values or none.
std::optional<std::vector<double>> DaemonLink::get(const std::string& command, std::size_t lines,
                                                   double now) {
  const std::optional<std::vector<std::string>> replies = query(command, lines, now);
  if (!replies) return std::nullopt;
  std::vector<double> values;
  for (const std::string& reply : *replies) {
    const satellite::Result<double> v = satellite::tryParseFloat(reply);
    if (!v.ok() || !std::isfinite(v.value)) {
      fault("answered garbage: " + quoted(reply) + " to " + quoted(command));
      return std::nullopt;
    }
    values.push_back(v.value);
  }
  return values;
}

std::optional<std::vector<std::string>> DaemonLink::query(const std::string& command, std::size_t lines,
                                                          double) {
  if (fd_ < 0 || !send(command)) return std::nullopt;
  std::vector<std::string> replies;
  for (std::size_t i = 0; i < lines; ++i) {
    std::optional<std::string> reply = readLine();
    if (!reply) return std::nullopt;
    // An error comes as a single line in place of the values. Stopping here avoids waiting for
    // further lines until the timeout.
    if (reply->rfind("RPRT ", 0) == 0) {
      fault("answered " + quoted(*reply) + " to " + quoted(command));
      return std::nullopt;
    }
    replies.push_back(std::move(*reply));
  }
  delay_ = 0;
  return replies;
}

}  // namespace station
