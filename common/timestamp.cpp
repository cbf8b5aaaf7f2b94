#include "common/timestamp.hpp"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "catalogue/catalogue.hpp"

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

// Quotient rounded toward minus infinity (b > 0).
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

char* writeTwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// The year with at least four digits, '-' first when negative.
char* writeYear(char* out, std::int64_t year) {
  if (year < 0) *out++ = '-';
  std::uint64_t magnitude =
      year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  for (std::ptrdiff_t pad = 4 - (end - digits); pad > 0; --pad) *out++ = '0';
  std::memcpy(out, digits, static_cast<std::size_t>(end - digits));
  return out + (end - digits);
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

// Civil-date algorithms of H. Hinnant ("chrono-Compatible Low-Level Date Algorithms"): 400-year
// eras of 146097 days counted from 0000-03-01, valid for the whole 64-bit range of seconds.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  return catalogue::daysFromCivil(year, month, day);
}

UtcTime utcFromUnixSeconds(Seconds unixSeconds) {
  std::int64_t days = floorDiv(unixSeconds, kSecondsPerDay);
  std::int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;

  std::int64_t z = days + 719468;
  std::int64_t era = floorDiv(z, 146097);
  std::int64_t dayOfEra = z - era * 146097;  // [0, 146096]
  std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;            // [0, 399]
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);  // [0, 365]
  std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // [0, 11], March first

  UtcTime time;
  time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
  time.hour = static_cast<int>(secondOfDay / 3600);
  time.minute = static_cast<int>(secondOfDay / 60 % 60);
  time.second = static_cast<int>(secondOfDay % 60);
  return time;
}

std::size_t writeTimeStamp(Seconds unixSeconds, char* out) {
  UtcTime time = utcFromUnixSeconds(unixSeconds);
  char* p = writeYear(out, time.year);
  *p++ = '-';
  p = writeTwoDigits(p, time.month);
  *p++ = '-';
  p = writeTwoDigits(p, time.day);
  *p++ = ' ';
  p = writeTwoDigits(p, time.hour);
  *p++ = ':';
  p = writeTwoDigits(p, time.minute);
  *p++ = ':';
  p = writeTwoDigits(p, time.second);
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

std::string formatTimeStamp(Seconds time) {
  char text[kTimeStampBufferSize];
  return std::string(text, writeTimeStamp(time, text));
}

}  // namespace common
