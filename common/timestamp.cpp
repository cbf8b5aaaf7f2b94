/*
 * Turns a count of seconds into calendar fields and then into text, using integer arithmetic only.
 * utcFromUnixSeconds splits the count into a day number and a second of the day; writeTimeStamp
 * passes one output pointer through the small writers, each returning the position after its text.
 * formatTimeStamp wraps that in a string.
 */
#include "common/timestamp.hpp"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace common {

namespace {

constexpr Seconds kSecondsPerDay = 86400;

// Quotient rounded toward minus infinity (b > 0).
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero: -1 / 86400 is 0 with remainder -1, so 1 is taken off to
  // give day -1.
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
  // Negating as unsigned keeps the smallest 64-bit year from overflowing.
  std::uint64_t magnitude =
      year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  for (std::ptrdiff_t pad = 4 - (end - digits); pad > 0; --pad) *out++ = '0';
  std::memcpy(out, digits, static_cast<std::size_t>(end - digits));
  return out + (end - digits);
}

}  // namespace

// Civil-date algorithms of H. Hinnant ("chrono-Compatible Low-Level Date Algorithms"): 400-year
// eras of 146097 days counted from 0000-03-01, valid for the whole 64-bit range of seconds.
UtcTime utcFromUnixSeconds(Seconds unixSeconds) {
  std::int64_t days = floorDiv(unixSeconds, kSecondsPerDay);
  std::int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;

  // 719468 is the number of days from 0000-03-01 to 1970-01-01. Day 0 thus gives era 4, dayOfEra
  // 135080, yearOfEra 369, dayOfYear 306 and monthIndex 10, which is 1970-01-01.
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
  // Years here start in March, so January and February belong to the next civil year.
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
