#include "common/site.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "catalogue/catalogue.hpp"
#include "common/lines.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace site {

namespace {

constexpr std::string_view kOptLocation = "--location";

using satellite::failure;

}  // namespace

Result<double> parseDecimal(std::string_view option, std::string_view text) {
  const satellite::Result<double> v = satellite::tryParseFloat(text);
  if (!v.ok() || !std::isfinite(v.value))
    return failure<double>(std::string(option) + ": not a decimal number: \"" + catalogue::cleanName(text) +
                           "\"");
  return {v.value, {}};
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string rangeError(std::string_view option, double value, double low, double high) {
  if (value < low || value > high) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: %g is out of range (%g to %g)", std::string(option).c_str(), value,
                  low, high);
    return text;
  }
  return {};
}

Result<Site> parseLocationArgument(std::string_view text) {
  const std::vector<std::string_view> parts = splitAt(text, ',');
  if (parts.size() != 2 && parts.size() != 3)
    return failure<Site>("--location: expected LAT,LON or LAT,LON,ALT_M");
  double numbers[3] = {0, 0, 0};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Result<double> n = parseDecimal(kOptLocation, parts[i]);
    if (!n.ok()) return failure<Site>(n.error);
    numbers[i] = n.value;
  }
  std::string e = rangeError("--location latitude", numbers[0], search::kMinLatitude, search::kMaxLatitude);
  if (e.empty())
    e = rangeError("--location longitude", numbers[1], search::kMinLongitude, search::kMaxLongitude);
  if (e.empty())
    e = rangeError("--location altitude", numbers[2], search::kMinAltitudeM, search::kMaxAltitudeM);
  if (!e.empty()) return failure<Site>(e);
  return {{numbers[0], numbers[1], numbers[2]}, {}};
}

Result<std::pair<double, double>> readLocationFile(const std::string& path) {
  const Result<std::vector<std::string>> lines = common::readLines(path);
  if (!lines.ok()) return failure<std::pair<double, double>>(lines.error);  // names the file
  const Result<common::Location> read = common::locationFromLines(lines.value);
  if (!read.ok()) return failure<std::pair<double, double>>(path + ": " + read.error);
  return {{read.value.latitude, read.value.longitude}, {}};
}

Result<Site> siteFromLocationFile(const std::string& path) {
  const auto location = readLocationFile(path);
  if (!location.ok()) return failure<Site>("no --location, and " + location.error);
  std::string e =
      rangeError("location latitude", location.value.first, search::kMinLatitude, search::kMaxLatitude);
  if (e.empty())
    e = rangeError("location longitude", location.value.second, search::kMinLongitude, search::kMaxLongitude);
  if (!e.empty()) return failure<Site>(path + ": " + e);
  return {{location.value.first, location.value.second, 0}, {}};
}

}  // namespace site
