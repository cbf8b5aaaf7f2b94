// Who may steer the station through skyweb: the checks of a control request (POST
// /api/station/...), apart from the HTTP library so that a test can call them.
//
// A web page from elsewhere, open in the operator's browser, can send requests to the server (the
// browser sends them, with the operator's network position): it must not be able to steer the
// antenna. So a control request needs
//   1. the token: `Authorization: Bearer TOKEN` when a token file is given; without one, control is
//      open only to requests from the loopback address (anything else: 401);
//   2. `Content-Type: application/json` (a cross-site form cannot send it without the browser
//      asking first, and skyweb answers no such asking), an `Origin` (when present) and a `Host` that
//      name the server itself (anything else: 403). The Host check stops DNS rebinding: a page whose
//      own name has been pointed at this machine still sends its own name as Host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "satellite/satellite.hpp"

namespace skyweb {

// The names the server answers to: `host:port` as a browser writes them in Host.
struct ControlPolicy {
  std::optional<std::string> token;  // none: loopback only
  std::vector<std::string> hosts;    // e.g. "127.0.0.1:8080", "localhost:8080"
  std::string scheme = "http://";    // of the server's own origin ("https://" when it serves HTTPS)
};

// The parts of a request the checks read.
struct ControlRequest {
  std::string remoteAddress;  // the peer's address as text
  std::optional<std::string> authorization;
  std::optional<std::string> contentType;
  std::optional<std::string> origin;
  std::optional<std::string> host;
};

struct ControlDecision {
  int status = 0;  // 0 allowed, else 401 or 403
  std::string reason;
};

// The names of a server listening on `host` (as --listen gives it) at `port`: the host itself, and
// for a loopback or wildcard host "localhost", "127.0.0.1" and "[::1]" (each with ":port").
std::vector<std::string> serverHosts(const std::string& host, int port);

// True for 127.0.0.0/8, ::1 and ::ffff:127.x.y.z.
bool isLoopback(const std::string& address);

ControlDecision checkControl(const ControlPolicy& policy, const ControlRequest& request);

// The token of --control-token FILE: its first line, white space around it removed; an error when
// the file cannot be read, is no regular file, is open to group or others (any of the mode's bits
// 077), or the token is shorter than 16 characters.
satellite::Result<std::string> readControlToken(const std::string& path);

}  // namespace skyweb
