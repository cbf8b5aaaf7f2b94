// The JSON record of one pass, as skypasses writes it and skyweb serves it: the same keys, in the
// same order, with the same numbers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/timezone.hpp"
#include "search/search.hpp"

namespace passes {

// The record of `row`: satnum, name, aos, aos_az, tca, tca_az, tca_el, los, los_az, duration_s,
// note, sun_el, light, sunlit_s, visible, mag, mag_time, age_days (mag and mag_time null where no
// magnitude is known). Times are UTC "YYYY-MM-DD HH:MM:SS", or as `stamps` writes them; angles (degrees)
// are the numbers their three-decimal text reads as, the magnitude and the age (days) those of their
// one-decimal text, so that every output format shows the same.
nlohmann::ordered_json passRecord(const search::PassRow& row, const common::TimeStamps& stamps = {});

}  // namespace passes
