/*
 * Decides row by row which passes a listing keeps, and words the totals afterwards. keep tests
 * age, then magnitude, and returns at the first failure, so a dropped row raises exactly one
 * counter; only rows that pass both can count as stale. The totals are complete only once the last
 * row has gone through keep, so the messages come after that.
 */
#include "common/pass_filter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "magnitude/magnitude.hpp"

namespace common {

using search::PassRow;

bool PassFilter::keep(const PassRow& row) {
  // A pass 3 days before the epoch counts as being as old as one 3 days after it.
  const double age = std::fabs(row.ageDays);
  if (age > maxAge_) {
    ++tooOld_;
    return false;
  }
  if (maxMagnitude_) {
    if (!row.pass.magnitude) {
      ++unknownMagnitude_;
      return false;
    }
    // Compares the value as printed: with a limit of 4.0, magnitude 4.04 shows as 4.0 and stays,
    // while 4.06 shows as 4.1 and goes.
    const double shown = std::strtod(magnitude::formatMagnitude(*row.pass.magnitude).c_str(), nullptr);
    if (shown > *maxMagnitude_) {
      ++fainter_;
      return false;
    }
  }
  if (age > kStaleDays) {
    // The set holds each position once, so ten stale passes of one element set count as one.
    stale_.insert(row.position);
    oldest_ = std::max(oldest_, age);
  }
  return true;
}

std::string ageMessage(std::string_view program, std::string_view option, double maxAgeDays,
                       std::size_t setsOutside, std::size_t passesTooOld) {
  if (setsOutside == 0 && passesTooOld == 0) return {};
  char text[256];
  std::snprintf(text, sizeof text,
                ": left out %zu element sets and %zu passes more than %g days from the epoch (%s)\n",
                setsOutside, passesTooOld, maxAgeDays, std::string(option).c_str());
  return std::string(program) + text;
}

std::string unknownMagnitudeMessage(std::string_view program, std::string_view option, std::size_t passes) {
  if (passes == 0) return {};
  return std::string(program) + ": left out " + std::to_string(passes) +
         " visible passes with no standard magnitude known (" + std::string(option) + ")\n";
}

std::string staleMessage(std::string_view program, const PassFilter& filter) {
  if (filter.staleSets() == 0) return {};
  char text[256];
  std::snprintf(text, sizeof text,
                ": %zu element sets are more than %g days from their epoch at a listed pass (the oldest "
                "%.1f days): the predictions drift with age; use a fresh catalogue\n",
                filter.staleSets(), kStaleDays, filter.oldestDays());
  return std::string(program) + text;
}

}  // namespace common
