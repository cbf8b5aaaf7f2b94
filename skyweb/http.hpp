// The HTTP side of skyweb, on Boost.Beast and Asio: every request bounded before any work is done
// for it, connections that cost memory and not threads, a route table, event streams, and HTTPS.
//
// Why Beast: the server is meant to be left running beside an antenna, reachable from a network.
// A library that gives each connection a thread of its own lets a few slow clients take every
// thread, and one that stores a request's head or body before its limits apply lets one client
// fill the memory. Beast's parser stops at a head or body limit as the bytes arrive, and Asio's
// asynchronous connections wait for their bytes without a thread each; Asio's SSL streams give
// HTTPS over OpenSSL.
//
// The bounds of one connection:
//   - the head (request line and headers) at most kMaxHeadBytes and kMaxHeadLines header lines,
//     read within kHeadDeadline from its first byte; an idle connection waits kIdleTimeout for it;
//   - a body only with Content-Length (else 411; no chunked bodies), at most kMaxBodyBytes (413),
//     read within kBodyDeadline;
//   - an answer is written within kWriteDeadline;
//   - a request beyond a limit, or one the parser refuses, is answered and the connection closed;
//   - at most kMaxConnectionsPerAddress connections from one address at once, the rest answered
//     503 and closed without being read.
// A request's Host must name the server (421 otherwise, on every path): the names of
// Settings::hostNames, with any port. This stops DNS rebinding: a page whose own name was pointed
// at this machine still sends its own name.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "skyweb/skyweb.hpp"

namespace skyweb::http {

inline constexpr std::size_t kMaxHeadBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeadLines = 100;
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
inline constexpr auto kHeadDeadline = std::chrono::seconds(10);
inline constexpr auto kBodyDeadline = std::chrono::seconds(10);
inline constexpr auto kIdleTimeout = std::chrono::seconds(5);
inline constexpr auto kWriteDeadline = std::chrono::seconds(30);
inline constexpr auto kStreamKeepAlive = std::chrono::seconds(15);  // a comment line on a silent stream
inline constexpr int kMaxConnectionsPerAddress = 32;
inline constexpr int kKeepAliveRequests = 100;

// One request as a handler sees it.
struct Request {
  std::string method;
  std::string path;  // percent-decoded, without the query
  Query query;       // percent-decoded, '+' as a space; the first of repeated names
  std::string body;
  std::string remoteAddress;  // the peer's address as text
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  // The first header of `name` (lower case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

// The query of a request target's part after '?'.
Query parseQuery(std::string_view text);
// `text` with %XX decoded (and '+' as a space when `plusIsSpace`); nothing when an escape is bad.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace);

// The host name of a Host header value, in lower case and without the port ("[::1]:8080" -> "::1").
std::string hostName(std::string_view host);

// Where a route's handler runs: at once on the connection's thread (answers that cost nothing,
// the station's control: they always get through), or on a worker (answers that compute).
enum class Work { Quick, Computed };

using Handler = std::function<Response(const Request&)>;

struct Route {
  std::string path;
  std::vector<std::string> methods;  // "GET" answers "HEAD" too
  Work work = Work::Quick;
  Handler handler;
  bool ranges = false;  // a single byte range of the body is served (206); never on the interface
};

// An event-stream route: the handler's Response is the refusal (status other than 200) or, with
// 200, its headers start the stream; `key` groups the streams that get the same events.
struct StreamAdmission {
  Response response;
  double key = 0;
  std::string first;  // sent at once after the head (the latest event), if any
};
using StreamHandler = std::function<StreamAdmission(const Request&)>;

struct Settings {
  std::vector<std::string> hostNames;  // the names of Host accepted (lower case, no brackets, no port)
  int maxStreams = 128;                // event streams at once; more get 503
  std::size_t maxConnections = 2048;   // connections at once from every address together
  int ioThreads = 2;
  int workers = 16;             // threads for Work::Computed
  std::string tlsCertificate;  // PEM files; both empty: plain HTTP
  std::string tlsKey;
};

class Server {
 public:
  explicit Server(Settings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // An error when the TLS files cannot be used (empty otherwise).
  std::string tlsError() const;

  void add(Route route);
  void addStream(std::string path, StreamHandler admit);

  // Binds and listens; the port taken (`port` 0: any free one), or -1.
  int bind(const std::string& host, int port);
  // Serves on background threads until stop().
  void start();
  // Closes the listening socket and every connection, and ends the connection threads. Answers
  // still being computed are left to the workers: `workersIdle` says when they are done.
  void stop();
  // True once no worker computes an answer.
  bool workersIdle() const;
  // Ends the workers; call only when workersIdle() (or accept the wait).
  void joinWorkers();

  // Sends an event to every stream: `textFor(key)` once per distinct key of the streams (on the
  // caller's thread); a stream still writing its previous event skips this one.
  void broadcast(const std::function<std::string(double key)>& textFor);
  int streams() const;

  struct Impl;  // the connections' machinery

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace skyweb::http
