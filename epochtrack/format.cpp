// UTC calendar of seconds since 1970 and the text of the output lines.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "epochtrack/epochtrack.hpp"

namespace epochtrack {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Length of a time stamp of the years 0 to 9999: "YYYY-MM-DD HH:MM:SS".
constexpr std::size_t kCommonStampLength = 19;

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

// Magnitudes below this are written through an integer count of thousandths (writeThousandths).
constexpr double kThousandthsLimit = 2147483648.0;  // 2^31

// The digits of 0 to 99 in pairs.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051"
    "525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

char* writePair(char* out, unsigned value) {
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

// |degrees| (below kThousandthsLimit) in thousandths, rounded half to even, exactly: the double is
// m * 2^-s with a 53-bit integer m and, in this range, s >= 22; m * 1000 fits in 64 bits, and its
// shift right by s bits with the remainder rounded half to even is the count.
std::uint64_t exactThousandths(double degrees) {
  const auto bits = std::bit_cast<std::uint64_t>(degrees);
  const auto biasedExponent = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 1074;  // subnormal
  if (biasedExponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
    shift = 1075 - biasedExponent;
  }
  const std::uint64_t scaled = mantissa * 1000;  // below 2^63
  if (shift >= 64) return 0;                     // scaled * 2^-shift < 2^63 * 2^-64: rounds to 0
  const std::uint64_t thousandths = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return thousandths + ((rest > half || (rest == half && (thousandths & 1) != 0)) ? 1 : 0);
}

// Fixed-point text with three decimals of a `degrees` whose magnitude is below kThousandthsLimit,
// correctly rounded: the text printf and std::to_chars write, at a fraction of the cost. The
// product with 1000 is within 2^-52 of itself from its exact value, so unless its fraction lies
// that close to one half, rounding it gives the exact value's rounding; otherwise the count is
// taken exactly.
char* writeThousandths(char* out, double degrees) {
  const double scaled = std::fabs(degrees) * 1000.0;                // below 2^41
  const auto truncated = static_cast<std::uint64_t>(scaled);        // whole thousandths
  const double fraction = scaled - static_cast<double>(truncated);  // exact
  std::uint64_t thousandths = truncated + (fraction > 0.5 ? 1 : 0);
  if (std::fabs(fraction - 0.5) <= scaled * 0x1p-50) thousandths = exactThousandths(degrees);

  if (std::signbit(degrees)) *out++ = '-';  // negative zero and negatives that round to zero too
  const std::uint64_t whole = thousandths / 1000;
  const auto decimals = static_cast<unsigned>(thousandths - whole * 1000);
  if (whole < 10) {
    *out++ = static_cast<char>('0' + whole);
  } else if (whole < 100) {
    out = writePair(out, static_cast<unsigned>(whole));
  } else if (whole < 1000) {
    *out++ = static_cast<char>('0' + whole / 100);
    out = writePair(out, static_cast<unsigned>(whole % 100));
  } else {
    out = std::to_chars(out, out + 24, whole).ptr;
  }
  *out++ = '.';
  *out++ = static_cast<char>('0' + decimals / 100);
  return writePair(out, decimals % 100);
}

char* writeAngle(char* out, char* last, double degrees) {
  if (std::fabs(degrees) < kThousandthsLimit) return writeThousandths(out, degrees);
  // Larger magnitudes, infinities and NaN.
  return std::to_chars(out, last, degrees, std::chars_format::fixed, 3).ptr;
}

}  // namespace

// Civil-date algorithms of H. Hinnant ("chrono-Compatible Low-Level Date Algorithms"): 400-year
// eras of 146097 days counted from 0000-03-01, valid for the whole 64-bit range used here.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  std::int64_t y = month <= 2 ? year - 1 : year;
  std::int64_t era = floorDiv(y, 400);
  std::int64_t yearOfEra = y - era * 400;                                                  // [0, 399]
  std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // [0, 365]
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;   // [0, 146096]
  return era * 146097 + dayOfEra - 719468;
}

UtcTime utcFromUnixSeconds(std::int64_t unixSeconds) {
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

std::size_t formatTimeStamp(std::int64_t unixSeconds, char* out) {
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

std::size_t formatLine(std::string_view timeStamp, double azimuthDeg, double elevationDeg, char* out) {
  char* last = out + kLineBufferSize;
  if (timeStamp.size() == kCommonStampLength) {
    std::memcpy(out, timeStamp.data(), kCommonStampLength);  // a fixed-size copy, inlined
  } else {
    std::memcpy(out, timeStamp.data(), timeStamp.size());
  }
  char* p = out + timeStamp.size();
  *p++ = '\t';
  p = writeAngle(p, last, azimuthDeg);
  *p++ = '\t';
  p = writeAngle(p, last, elevationDeg);
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

}  // namespace epochtrack
