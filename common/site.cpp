/*
 * Turns an observer's coordinates from text into a range-checked Site, taken either from a
 * command-line value or from a two-line file. Both routes parse the numbers first and then check
 * latitude before longitude, so a caller gets one error, the first one met. Nothing is printed
 * here; failures travel back in the Result.
 */
#include "common/site.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "catalogue/catalogue.hpp"
#include "common/lines.hpp"
#include "common/text.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace site {

namespace {

constexpr std::string_view kOptLocation = "--location";

using satellite::failure;

}  // namespace

Result<Site> parseLocationArgument(std::string_view text) {
  const std::vector<std::string_view> parts = common::splitAt(text, ',');
  if (parts.size() != 2 && parts.size() != 3)
    return failure<Site>("--location: expected LAT,LON or LAT,LON,ALT_M");
  // With only two parts the loop leaves the third number at 0, so "52.5,13.4" yields altitude 0
  // and still passes through the same checks.
  double numbers[3] = {0, 0, 0};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Result<double> n = common::parseDecimal(kOptLocation, parts[i]);
    if (!n.ok()) return failure<Site>(n.error);
    numbers[i] = n.value;
  }
  // Each later check runs only while `e` is empty: "95,400" reports the latitude alone.
  std::string e = common::rangeError("--location latitude", numbers[0], search::kMinLatitude, search::kMaxLatitude);
  if (e.empty())
    e = common::rangeError("--location longitude", numbers[1], search::kMinLongitude, search::kMaxLongitude);
  if (e.empty())
    e = common::rangeError("--location altitude", numbers[2], search::kMinAltitudeM, search::kMaxAltitudeM);
  if (!e.empty()) return failure<Site>(e);
  return {{numbers[0], numbers[1], numbers[2]}, {}};
}

// Parses without checking ranges; siteFromLocationFile adds that check.
Result<std::pair<double, double>> readLocationFile(const std::string& path) {
  const Result<std::vector<std::string>> lines = common::readLines(path);
  if (!lines.ok()) return failure<std::pair<double, double>>(lines.error);  // names the file
  const Result<common::Location> read = common::locationFromLines(lines.value);
  // locationFromLines sees only the lines, so the path is added here.
  if (!read.ok()) return failure<std::pair<double, double>>(path + ": " + read.error);
  return {{read.value.latitude, read.value.longitude}, {}};
}

Result<Site> siteFromLocationFile(const std::string& path) {
  const auto location = readLocationFile(path);
  if (!location.ok()) return failure<Site>("no --location, and " + location.error);
  std::string e =
      common::rangeError("location latitude", location.value.first, search::kMinLatitude, search::kMaxLatitude);
  if (e.empty())
    e = common::rangeError("location longitude", location.value.second, search::kMinLongitude, search::kMaxLongitude);
  if (!e.empty()) return failure<Site>(path + ": " + e);
  return {{location.value.first, location.value.second, 0}, {}};
}

}  // namespace site
