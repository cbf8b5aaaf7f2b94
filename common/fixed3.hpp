// Fixed-point text with three decimals, correctly rounded (round half to even on the exact value
// of the double, the text printf's "%.3f" and std::to_chars write), for the trackers' output lines.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace common {

// Magnitudes below this go through an integer count of thousandths (writeThousandths).
inline constexpr double kThousandthsLimit = 2147483648.0;  // 2^31

namespace detail {

// The digits of 0 to 99 in pairs.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051"
    "525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

inline char* digitPair(char* out, unsigned value) {
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

// |value| (below kThousandthsLimit) in thousandths, rounded half to even, exactly: the double is
// m * 2^-s with a 53-bit integer m and, in this range, s >= 22; m * 1000 fits in 64 bits, and its
// shift right by s bits with the remainder rounded half to even is the count.
inline std::uint64_t exactThousandths(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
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

}  // namespace detail

// Writes `value` (finite, magnitude below kThousandthsLimit) with three decimals at `out` and
// returns the end; at most 15 characters. A leading '-' for negative values, negative zero and
// negatives that round to zero included. The product with 1000 is within 2^-52 of itself from its
// exact value, so unless its fraction lies that close to one half, rounding it gives the exact
// value's rounding; otherwise the count is taken exactly.
inline char* writeThousandths(char* out, double value) {
  const double scaled = std::fabs(value) * 1000.0;                  // below 2^41
  const auto truncated = static_cast<std::uint64_t>(scaled);        // whole thousandths
  const double fraction = scaled - static_cast<double>(truncated);  // exact
  std::uint64_t thousandths = truncated + (fraction > 0.5 ? 1 : 0);
  if (std::fabs(fraction - 0.5) <= scaled * 0x1p-50) thousandths = detail::exactThousandths(value);

  if (std::signbit(value)) *out++ = '-';
  const std::uint64_t whole = thousandths / 1000;
  const auto decimals = static_cast<unsigned>(thousandths - whole * 1000);
  if (whole < 10) {
    *out++ = static_cast<char>('0' + whole);
  } else if (whole < 100) {
    out = detail::digitPair(out, static_cast<unsigned>(whole));
  } else if (whole < 1000) {
    *out++ = static_cast<char>('0' + whole / 100);
    out = detail::digitPair(out, static_cast<unsigned>(whole % 100));
  } else {
    out = std::to_chars(out, out + 10, whole).ptr;  // whole < 2^31: at most 10 digits
  }
  *out++ = '.';
  *out++ = static_cast<char>('0' + decimals / 100);
  return detail::digitPair(out, decimals % 100);
}

// `value` with three decimals as printf's "%.3f" writes it (the tools' angles and distances in
// their tables, CSV and JSON): correctly rounded, "-0.000" for a small negative value, "nan" and
// "inf" as printf writes them. Below kThousandthsLimit through writeThousandths (a network's
// millions of rows), beyond it and for nan and inf through printf itself.
inline std::string fixed3(double value) {
  if (std::fabs(value) < kThousandthsLimit) {
    char digits[16];
    return std::string(digits, writeThousandths(digits, value));
  }
  char text[352];  // the longest "%.3f" of a double: 309 digits, sign, point and three decimals
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace common
