// The station's command-line options.
#include "station/options.hpp"

#include <cstdint>
#include <vector>

#include "common/options.hpp"
#include "common/site.hpp"
#include "common/text.hpp"

namespace station {

namespace {

constexpr double kMaxFrequencyMHz = 1e6;  // 1 THz

using satellite::failure;

// Without a colon the whole text is the host and the default port stays: "localhost" with 4533
// gives localhost:4533. With one, the part after the last colon must be a port, so "localhost:" is
// refused.
Result<Endpoint> parseEndpoint(std::string_view option, const std::string& text, int defaultPort) {
  Endpoint e{text, defaultPort};
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    e.host = text.substr(0, colon);
    const satellite::Result<std::int64_t> port = satellite::tryParseInt(text.substr(colon + 1));
    if (!port.ok() || port.value < 1 || port.value > 65535)
      return failure<Endpoint>(std::string(option) + ": expected HOST[:PORT] with a port 1 to 65535");
    e.port = static_cast<int>(port.value);
  }
  // Catches an empty text as well as a port without a host, such as ":4533".
  if (e.host.empty()) return failure<Endpoint>(std::string(option) + ": expected HOST[:PORT]");
  return {e, {}};
}

}  // namespace

// Stops at the first bad option and returns its error alone. Options not given leave the fields of
// StationOptions at their defaults.
Result<StationOptions> parseStationOptions(const std::map<std::string, std::string>& values) {
  StationOptions o;
  // Returns a pointer into `values`, null when the option is absent, so an option given as an
  // empty text is still parsed.
  auto find = [&](std::string_view name) -> const std::string* {
    const auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
  };
  struct Number {
    std::string_view option;
    double low, high;
    std::optional<double>* target;
  };
  // Read into an optional of its own, so that o.tolerance is overwritten only when the option was
  // given.
  std::optional<double> tolerance;
  for (const Number& n :
       {Number{kOptDownlink, 0, kMaxFrequencyMHz, &o.downlinkMHz},
        Number{kOptUplink, 0, kMaxFrequencyMHz, &o.uplinkMHz}, Number{kOptTolerance, 0, 180, &tolerance}}) {
    const Result<std::optional<double>> d = common::parseNumberOption(values, n.option, n.low, n.high);
    if (!d.ok()) return failure<StationOptions>(d.error);
    *n.target = d.value;
  }
  if (tolerance) o.tolerance = *tolerance;
  // The table's lower bound is 0, so 0 itself is refused here.
  if (o.downlinkMHz && !(*o.downlinkMHz > 0))
    return failure<StationOptions>("--downlink: must be more than 0 MHz");
  if (o.uplinkMHz && !(*o.uplinkMHz > 0)) return failure<StationOptions>("--uplink: must be more than 0 MHz");
  if (const std::string* v = find(kOptRotctld)) {
    const Result<Endpoint> e = parseEndpoint(kOptRotctld, *v, kRotctldPort);
    if (!e.ok()) return failure<StationOptions>(e.error);
    o.rotctld = e.value;
  }
  if (const std::string* v = find(kOptRigctld)) {
    const Result<Endpoint> e = parseEndpoint(kOptRigctld, *v, kRigctldPort);
    if (!e.ok()) return failure<StationOptions>(e.error);
    o.rigctld = e.value;
  }
  // Must come before --park, which is checked against these limits.
  if (const std::string* v = find(kOptRotatorLimits)) {
    const std::vector<std::string_view> parts = common::splitAt(*v, ':');
    if (parts.size() != 3) return failure<StationOptions>("--rotator-limits: expected AZMIN:AZMAX:ELMAX");
    double n[3];
    for (int i = 0; i < 3; ++i) {
      const satellite::Result<double> d =
          common::parseDecimal(kOptRotatorLimits, parts[static_cast<std::size_t>(i)]);
      if (!d.ok()) return failure<StationOptions>(d.error);
      n[i] = d.value;
    }
    // At least a full turn, so that every direction can be reached, and at most two. 0:450 and
    // -180:540 pass, 0:350 is too short. Written as a negated condition, so a NaN would be refused
    // too.
    if (!(n[0] >= -360 && n[1] <= 720 && n[1] - n[0] >= 360 && n[1] - n[0] <= 720))
      return failure<StationOptions>(
          "--rotator-limits: the azimuth range must span 360 to 720 degrees within -360 to 720");
    // 90 reaches the zenith; up to 180 the antenna can tip over to the other side.
    if (!(n[2] >= 90 && n[2] <= 180))
      return failure<StationOptions>("--rotator-limits: ELMAX must be 90 to 180");
    o.limits = {n[0], n[1], n[2]};
  }
  if (const std::string* v = find(kOptPark)) {
    const std::vector<std::string_view> parts = common::splitAt(*v, ',');
    if (parts.size() != 2) return failure<StationOptions>("--park: expected AZ,EL");
    const satellite::Result<double> az = common::parseDecimal(kOptPark, parts[0]);
    const satellite::Result<double> el = common::parseDecimal(kOptPark, parts[1]);
    if (!az.ok()) return failure<StationOptions>(az.error);
    if (!el.ok()) return failure<StationOptions>(el.error);
    // Uses the limits just read, or the defaults. Azimuth 400 is accepted with limits 0:450:90 but
    // not with 0:360:90. The elevation is checked only if the azimuth passed, so one error is
    // reported.
    std::string e = common::rangeError("--park azimuth", az.value, o.limits.azMin, o.limits.azMax);
    if (e.empty()) e = common::rangeError("--park elevation", el.value, 0, o.limits.elMax);
    if (!e.empty()) return failure<StationOptions>(e);
    o.park = RotatorAngles{az.value, el.value};
  }
  return {o, {}};
}

}  // namespace station
