// The observer's own sky on the command line.
#include "common/sky_options.hpp"

#include "common/site.hpp"
#include "common/text.hpp"

namespace common {

// Stops at the first error. Test the error before using the value, because `horizonFile` may
// already be set when a later check fails.
satellite::Result<SkyOptions> parseSkyOptions(const std::map<std::string, std::string>& values,
                                              const std::set<std::string>& flags) {
  satellite::Result<SkyOptions> out;
  // Returns a pointer into `values`, or null when the option was not given, which keeps an absent
  // option distinct from an empty value.
  auto find = [&](std::string_view name) -> const std::string* {
    const auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
  };
  if (const std::string* v = find(kOptHorizon)) {
    if (v->empty()) {
      out.error = std::string(kOptHorizon) + ": empty file name";
      return out;
    }
    out.value.horizonFile = *v;
  }
  const bool refraction = flags.count(std::string(kOptRefraction)) > 0;
  // Pressure and temperature only feed the refraction settings, so giving either without the flag
  // is an error instead of being silently ignored.
  if (!refraction && (find(kOptPressure) || find(kOptTemperature))) {
    out.error = std::string(kOptPressure) + " and " + std::string(kOptTemperature) + " need " +
                std::string(kOptRefraction);
    return out;
  }
  if (!refraction) return out;
  // An option that is not given leaves its field of `air` at the default, so the flag works alone
  // or with just one number.
  search::Atmosphere air;
  struct Number {
    std::string_view option;
    double low, high;
    double* target;
  };
  for (const Number& n : {Number{kOptPressure, search::kMinPressureHpa, search::kMaxPressureHpa, &air.pressureHpa},
                          Number{kOptTemperature, search::kMinTemperatureC, search::kMaxTemperatureC,
                                 &air.temperatureC}}) {
    const std::string* v = find(n.option);
    if (!v) continue;
    const satellite::Result<double> x = common::parseDecimal(n.option, *v);
    if (!x.ok()) {
      out.error = x.error;
      return out;
    }
    if (const std::string e = common::rangeError(n.option, x.value, n.low, n.high); !e.empty()) {
      out.error = e;
      return out;
    }
    *n.target = x.value;
  }
  // Reached only once every given number has passed, so a failed parse never carries a half-filled
  // atmosphere.
  out.value.refraction = air;
  return out;
}

satellite::Result<std::shared_ptr<const search::Horizon>> loadHorizon(const std::string& file) {
  satellite::Result<std::shared_ptr<const search::Horizon>> out;
  // No file name is not a failure: the caller gets a null pointer without an error and must allow
  // for it.
  if (file.empty()) return out;
  satellite::Result<search::Horizon> read = search::readHorizonFile(file);
  if (!read.ok()) {
    out.error = read.error;
    return out;
  }
  out.value = std::make_shared<const search::Horizon>(std::move(read.value));
  return out;
}

}  // namespace common
