/*
 * Decides whether a request may steer the station, and prepares the two things that decision
 * needs. serverHosts lists the Host values the server answers to and readControlToken loads the
 * secret; both belong in a ControlPolicy, against which checkControl tests each request. Nothing
 * is kept between calls. Host names are compared in lower case, so the policy's hosts have to be
 * stored that way, as serverHosts does.
 */
#include "skyweb/control.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "common/commandline.hpp"
#include "common/text.hpp"

namespace skyweb {

namespace {

// The error message in readControlToken repeats this number as text.
constexpr std::size_t kShortestToken = 16;
constexpr unsigned kOthersBits = 077;  // the token file's permission bits for group and others
constexpr int kHttpPort = 80;
// The trailing space belongs to the prefix: checkControl cuts off exactly this length to get the
// token.
constexpr const char* kBearer = "Bearer ";
constexpr const char* kJsonType = "application/json";

// For " abc \r\n" first is 1 and last is 3, which gives "abc"; text of white space alone gives an
// empty string.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

using common::lowerCase;

// Equal in time independent of where they differ (the token is a secret).
bool sameSecret(const std::string& a, const std::string& b) {
  // Differences are gathered with OR and judged after the loop, so an early mismatch does not end
  // it.
  unsigned difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i % b.size()]);
  return difference == 0 && !b.empty();
}

}  // namespace

// For "::1" and port 80 this gives "[::1]:80", "[::1]", and the same pair for localhost and
// 127.0.0.1.
std::vector<std::string> serverHosts(const std::string& host, int port) {
  std::string suffix(1, ':');
  suffix += std::to_string(port);
  const bool ipv6 = host.find(':') != std::string::npos;
  std::string bracketed = host;
  if (ipv6) bracketed.insert(0, 1, '[').push_back(']');
  std::vector<std::string> names = {bracketed};
  if (host == "0.0.0.0" || host == "::" || isLoopback(host) || host == "localhost")
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"})
      if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  std::vector<std::string> hosts;
  for (const std::string& name : names) {
    hosts.push_back(lowerCase(name) + suffix);
    if (port == kHttpPort) hosts.push_back(lowerCase(name));  // a browser leaves out the default port
  }
  return hosts;
}

// Expects a numeric address: these are prefix tests, and a name beginning with "127." would pass
// too.
bool isLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// The first failing check decides the answer. With a token set, loopback requests need it as well.
ControlDecision checkControl(const ControlPolicy& policy, const ControlRequest& request) {
  if (policy.token) {
    const std::string given = request.authorization.value_or("");
    if (given.rfind(kBearer, 0) != 0 || !sameSecret(given.substr(std::string(kBearer).size()), *policy.token))
      return {401, "control needs Authorization: Bearer and the server's token"};
  } else if (!isLoopback(request.remoteAddress)) {
    return {401, "control is open to this machine only (start skyweb with --control-token to allow others)"};
  }
  const std::string type = lowerCase(request.contentType.value_or(""));
  // Parameters are cut off first, so "application/json; charset=utf-8" passes.
  if (type.substr(0, type.find(';')) != kJsonType) return {403, "control needs Content-Type: application/json"};
  const auto ours = [&](const std::string& hostPort) {
    return std::find(policy.hosts.begin(), policy.hosts.end(), lowerCase(hostPort)) != policy.hosts.end();
  };
  if (!request.host || !ours(*request.host)) return {403, "the Host header does not name this server"};
  if (request.origin) {
    const std::string origin = lowerCase(*request.origin);
    const std::string& scheme = policy.scheme;
    if (origin.rfind(scheme, 0) != 0 || !ours(origin.substr(scheme.size())))
      return {403, "the request comes from a page of another origin"};
  }
  return {0, {}};
}

satellite::Result<std::string> readControlToken(const std::string& path) {
  std::ifstream file;
  unsigned mode = 0;
  const std::string error = commandline::openRegularFile(path, file, &mode);
  if (!error.empty()) return {{}, "--control-token: " + error};
  // As ssh refuses a private key that others may read.
  if ((mode & kOthersBits) != 0) {
    // Mode 0644 ends here, since 0644 & 077 is 044; 0600 leaves 0.
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    return {{}, "--control-token: " + path + " is open to group or others (mode " + octal + "): chmod 600 " + path};
  }
  std::string line;
  std::getline(file, line);
  // Only a read error counts here. An empty file falls through to the length check, which is made
  // after trimming.
  if (file.bad()) return {{}, "--control-token: cannot read " + path};
  const std::string token = trimmed(line);
  if (token.size() < kShortestToken)
    return {{}, "--control-token: " + path + ": the token must be at least 16 characters"};
  return {token, {}};
}

}  // namespace skyweb
