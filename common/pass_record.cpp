/*
 * Builds one pass's JSON object by adding the keys in output order, which ordered_json keeps.
 * Angles, magnitude and age are formatted as text and read back as numbers, so the JSON carries
 * the rounded values and not the full doubles.
 */
#include "common/pass_record.hpp"

#include <cstdlib>

#include "common/passes.hpp"
#include "magnitude/magnitude.hpp"

namespace passes {

nlohmann::ordered_json passRecord(const search::PassRow& r, const common::TimeStamps& stamps) {
  // 12.34567 becomes the text 12.346, then the number 12.346; a tiny negative angle comes out as
  // plain 0.
  auto angle = [](double degrees) { return std::strtod(formatAngle(degrees).c_str(), nullptr); };
  const PassEvents& e = r.pass.events;
  nlohmann::ordered_json o;
  o["satnum"] = r.satnum;
  o["name"] = r.name;
  o["aos"] = stamps.format(e.acquisition.time);
  o["aos_az"] = angle(e.acquisition.azimuth);
  o["tca"] = stamps.format(e.culmination.time);
  o["tca_az"] = angle(e.culmination.azimuth);
  o["tca_el"] = angle(e.culmination.elevation);
  o["los"] = stamps.format(e.loss.time);
  o["los_az"] = angle(e.loss.azimuth);
  o["duration_s"] = e.loss.time - e.acquisition.time;
  o["note"] = r.note;
  o["sun_el"] = angle(r.pass.sunElevation);
  o["light"] = std::string(search::lightName(r.pass.light));
  o["sunlit_s"] = r.pass.sunlitSeconds;
  o["visible"] = r.pass.visible ? "yes" : "no";
  // The magnitude and the age as the numbers their one-decimal text reads as.
  auto tenths = [](double value) { return std::strtod(magnitude::formatMagnitude(value).c_str(), nullptr); };
  if (r.pass.magnitude) {
    o["mag"] = tenths(*r.pass.magnitude);
    o["mag_time"] = stamps.format(r.pass.magnitudeTime);
  } else {
    // Null keeps both keys present, so a record has the same shape with or without a magnitude.
    o["mag"] = nullptr;
    o["mag_time"] = nullptr;
  }
  o["age_days"] = tenths(r.ageDays);
  return o;
}

}  // namespace passes
