// The command line of skyweb.
#include <algorithm>
#include <string_view>

#include "common/commandline.hpp"
#include "common/magnitudes.hpp"
#include "common/options.hpp"
#include "common/transmitter_file.hpp"
#include "skyweb/skyweb.hpp"
#include "station/options.hpp"

namespace skyweb {

namespace {

constexpr std::string_view kOptListen = "--listen";
constexpr std::string_view kOptMaxStreams = "--max-streams";
constexpr std::string_view kOptControlToken = "--control-token";
// The station's options skyweb takes, read by the station's parser: the same forms, ranges and
// messages as skytrack's.
constexpr std::string_view kStationOptions[] = {station::kOptRotctld, station::kOptRigctld,
                                                station::kOptRotatorLimits, station::kOptPark};
constexpr std::string_view kOptAllowHost = "--allow-host";
constexpr std::string_view kOptTlsCert = "--tls-cert";
constexpr std::string_view kOptTlsKey = "--tls-key";
// The messages of parseOptions write out this limit and the one below as text, so a changed value
// needs its message changed with it.
constexpr int kMaxPort = 65535;
constexpr int kMaxStreamsLimit = 1000;

using satellite::failure;

// A whole number low to high written in decimal digits.
std::optional<long> wholeNumber(std::string_view text, long low, long high) {
  // Nine digits at most keep the sum below from overflowing even a 32-bit long: 999999999 is under
  // 2147483647. Signs, spaces and an empty text give nothing, so "--listen host:" is refused for
  // its missing port.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// The names the server answers to besides its own (--allow-host) and its HTTPS files.
std::string serverOptions(const commandline::CommandLine& line, Options& o) {
  if (const auto it = line.repeated.find(std::string(kOptAllowHost)); it != line.repeated.end())
    for (const std::string& name : it->second) {
      // Exactly one colon reads as HOST:PORT and is refused, while an IPv6 address has two or more
      // and passes. Brackets are refused too, so "::1" is accepted, but "[::1]" and "sky:8080" are
      // not.
      const bool plain = !name.empty() && name.find_first_of(" /?#@[]") == std::string::npos &&
                         std::count(name.begin(), name.end(), ':') != 1;
      if (!plain) return "--allow-host: expected a host name or address without a port, not \"" + name + "\"";
      o.allowHosts.push_back(name);
    }
  // An option that was not given reads as an empty string, the same as one given with an empty
  // value.
  const auto value = [&](std::string_view name) {
    const auto it = line.values.find(std::string(name));
    return it == line.values.end() ? std::string() : it->second;
  };
  o.tlsCertificate = value(kOptTlsCert);
  o.tlsKey = value(kOptTlsKey);
  // The two differ in emptiness only when just one file was named. Both empty means plain HTTP,
  // which is how runSkyweb chooses the scheme.
  if (o.tlsCertificate.empty() != o.tlsKey.empty()) return "--tls-cert and --tls-key go together";
  return {};
}

}  // namespace

// Splits the arguments once, then lets the parser of each group take its values from that one
// split line. The first error ends the parse, so the order of the blocks decides which message a
// line with several mistakes gets.
Result<Options> parseOptions(const std::vector<std::string>& args) {
  // Options followed by a value are gathered here; flags and repeatable options go to
  // splitCommandLine as two lists of their own. A new option has to join the list that fits how it
  // is looked up later.
  std::vector<std::string> valueOptions;
  for (std::string_view o : {common::kOptLocation, kOptListen, common::kOptStart, common::kOptSpeed, kOptMaxStreams,
                             kOptControlToken})
    valueOptions.emplace_back(o);
  for (std::string_view o : kStationOptions) valueOptions.emplace_back(o);
  for (std::string_view o : {kOptTlsCert, kOptTlsKey, common::kOptTransmitters}) valueOptions.emplace_back(o);
  for (std::string_view o : common::kSkyValueOptions) valueOptions.emplace_back(o);
  const auto line = commandline::splitCommandLine(
      args, valueOptions,
      {std::string(common::kOptNoMagnitudes), std::string(common::kOptAllTransmitters),
       std::string(common::kOptRefraction)},
      {std::string(common::kOptMagnitudes), std::string(kOptAllowHost)});
  if (!line.ok()) return failure<Options>(line.error);
  Options o;
  o.help = line.value.help;
  o.version = line.value.version;
  // Returned before the catalogue is asked for, so "skyweb --help" alone succeeds; the other
  // fields keep their defaults.
  if (o.help || o.version) return {o, {}};
  if (line.value.positional.size() != 1) return failure<Options>("expected one catalogue file");
  o.catalogue = line.value.positional[0];
  if (o.catalogue == "-") return failure<Options>("the catalogue must be a file (it is watched for changes)");
  if (const std::string e = common::takeMagnitudeOptions(line.value, o); !e.empty())
    return failure<Options>(e);
  const Result<common::SkyOptions> sky = common::parseSkyOptions(line.value.values, line.value.flags);
  if (!sky.ok()) return failure<Options>(sky.error);
  o.sky = sky.value;
  const auto& values = line.value.values;
  auto find = [&](std::string_view name) -> const std::string* {
    const auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
  };
  if (const std::string e = common::takeLocationOption(line.value, o); !e.empty()) return failure<Options>(e);
  if (const std::string* v = find(kOptListen)) {
    // HOST:PORT; the host may be an IPv6 address in brackets.
    const std::size_t colon = v->rfind(':');
    // The split is at the last colon, so "[::1]:8080" gives the host "[::1]" and the port "8080".
    // A colon in first place means there is no host.
    if (colon == std::string::npos || colon == 0) return failure<Options>("--listen: expected HOST:PORT");
    std::string host = v->substr(0, colon);
    // The host is kept without brackets; runSkyweb puts them back in the address it prints when
    // the host holds a colon.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::optional<long> port = wholeNumber(std::string_view(*v).substr(colon + 1), 0, kMaxPort);
    if (!port) return failure<Options>("--listen: the port must be 0 to 65535");
    o.host = host;
    o.port = static_cast<int>(*port);
  }
  const Result<common::ClockOptions> clock = common::parseClockOptions(line.value);
  if (!clock.ok()) return failure<Options>(clock.error);
  o.start = clock.value.start;
  o.speed = clock.value.speed;
  if (const std::string* v = find(kOptMaxStreams)) {
    const std::optional<long> n = wholeNumber(*v, 1, kMaxStreamsLimit);
    if (!n) return failure<Options>("--max-streams: expected 1 to 1000");
    o.maxStreams = static_cast<int>(*n);
  }
  const Result<station::StationOptions> parsed = station::parseStationOptions(values);
  if (!parsed.ok()) return failure<Options>(parsed.error);
  o.rotctld = parsed.value.rotctld;
  o.rigctld = parsed.value.rigctld;
  o.limits = parsed.value.limits;
  o.park = parsed.value.park;
  // Whether the options were given is asked of the command line itself, since the parsed limits
  // alone do not tell a default from a typed value.
  if ((find(station::kOptRotatorLimits) || find(station::kOptPark)) && !o.rotctld)
    return failure<Options>("--rotator-limits and --park need --rotctld");
  if (const std::string* v = find(kOptControlToken)) {
    // An empty controlTokenFile means "no token" to readStartFiles, so an empty name must stop
    // here or the server would start without the token the user asked for.
    if (v->empty()) return failure<Options>("--control-token: empty file name");
    if (!o.rotctld && !o.rigctld) return failure<Options>("--control-token: needs --rotctld or --rigctld");
    o.controlTokenFile = *v;
  }
  if (const std::string e = serverOptions(line.value, o); !e.empty()) return failure<Options>(e);
  const Result<common::TransmitterOptions> transmitters = common::transmitterOptions(line.value);
  if (!transmitters.ok()) return failure<Options>(transmitters.error);
  o.transmittersFile = transmitters.value.file;
  o.allTransmitters = transmitters.value.all;
  return {o, {}};
}

}  // namespace skyweb
