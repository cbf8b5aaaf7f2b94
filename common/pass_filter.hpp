// The rows a program's listing keeps by brightness and by the element set's age, with the counts of
// those it leaves out and of the stale element sets behind the rows it keeps, and the messages the
// programs word them with.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "search/search.hpp"

namespace common {

// Days from the epoch beyond which a listed pass rests on a stale element set (a warning).
inline constexpr double kStaleDays = 14;
class PassFilter {
 public:
  PassFilter(std::optional<double> maxMagnitude, double maxAgeDays)
      : maxMagnitude_(maxMagnitude), maxAge_(maxAgeDays) {}

  // Whether `row` is listed: its age at most the limit, and (with a magnitude limit) its magnitude,
  // as shown to one decimal, at most that limit. Counts what it leaves out and the stale sets.
  bool keep(const search::PassRow& row);

  std::size_t tooOld() const { return tooOld_; }                      // passes beyond --max-age
  std::size_t unknownMagnitude() const { return unknownMagnitude_; }  // with no magnitude known
  std::size_t fainter() const { return fainter_; }                    // fainter than the limit
  std::size_t staleSets() const { return stale_.size(); }  // sets of listed rows beyond kStaleDays
  double oldestDays() const { return oldest_; }            // the greatest |age| of those rows

 private:
  std::optional<double> maxMagnitude_;
  double maxAge_;
  std::size_t tooOld_ = 0;
  std::size_t unknownMagnitude_ = 0;
  std::size_t fainter_ = 0;
  std::set<std::size_t> stale_;  // catalogue positions
  double oldest_ = 0;
};

// The messages of a listing on standard error (each one line with its end, or empty): the passes
// and sets left out for age, those left out with no magnitude known, the stale sets' warning;
// `option` names the limit as the caller's user sets it.
std::string ageMessage(std::string_view program, std::string_view option, double maxAgeDays,
                       std::size_t setsOutside, std::size_t passesTooOld);
std::string unknownMagnitudeMessage(std::string_view program, std::string_view option, std::size_t passes);
std::string staleMessage(std::string_view program, const PassFilter& filter);

}  // namespace common
