#include "common/timestamp.hpp"

#include <chrono>
#include <cstdio>

namespace common {

namespace {

constexpr std::string_view kBadTimeStamp = "time stamp is not \"YYYY-MM-DD HH:MM:SS\"";
constexpr std::string_view kBadDate = "time stamp is not a valid UTC date and time";
constexpr std::size_t kTimeStampLength = 19;  // "YYYY-MM-DD HH:MM:SS"
constexpr Seconds kSecondsPerDay = 86400;

template <typename T>
Result<T> failure(std::string text) {
  Result<T> r;
  r.error = std::move(text);
  return r;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Value of the digits text[from, from + count); the caller has checked they are digits.
int digitsValue(std::string_view text, std::size_t from, std::size_t count) {
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

Result<Seconds> parseTimeStamp(std::string_view text) {
  // Positions of the separators in "YYYY-MM-DD HH:MM:SS"; every other character is a digit.
  constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kTimeStampLength) return failure<Seconds>(std::string(kBadTimeStamp));
  for (std::size_t i = 0; i < kTimeStampLength; ++i) {
    const bool ok = kPattern[i] == 'd' ? isDigit(text[i]) : text[i] == kPattern[i];
    if (!ok) return failure<Seconds>(std::string(kBadTimeStamp));
  }
  const std::chrono::year_month_day date{std::chrono::year(digitsValue(text, 0, 4)),
                                         std::chrono::month(static_cast<unsigned>(digitsValue(text, 5, 2))),
                                         std::chrono::day(static_cast<unsigned>(digitsValue(text, 8, 2)))};
  const int hour = digitsValue(text, 11, 2);
  const int minute = digitsValue(text, 14, 2);
  const int second = digitsValue(text, 17, 2);
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return failure<Seconds>(std::string(kBadDate));
  const Seconds days = std::chrono::sys_days(date).time_since_epoch().count();
  return {days * kSecondsPerDay + hour * 3600 + minute * 60 + second, {}};
}

std::string formatTimeStamp(Seconds time) {
  // Floor division, so that times before 1970 keep a time of day from 0 to 86399.
  Seconds days = time / kSecondsPerDay;
  Seconds rest = time % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    days -= 1;
  }
  const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60),
                static_cast<int>(rest % 60));
  return text;
}

}  // namespace common
