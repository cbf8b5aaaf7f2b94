// Values on which a fixed-decimal text must read as printf's: the values printf alone writes
// (nan, infinities, the largest and the smallest doubles), halfway-looking decimals on a grid, and
// random values of both signs over many orders of magnitude.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace printf_probes {

// `extremes`, then first/scale + half/scale to last/scale + half/scale on every 7th step of
// 1/scale, then 100000 random values 10^x, x uniform in [lowExponent, highExponent].
inline std::vector<double> values(std::vector<double> extremes, int first, int last, double scale,
                                  double half, double lowExponent, double highExponent) {
  using limits = std::numeric_limits<double>;
  std::vector<double> out = std::move(extremes);
  for (double v : {1e300, -DBL_MAX, limits::denorm_min(), limits::quiet_NaN(), limits::infinity(),
                   -limits::infinity()})
    out.push_back(v);
  for (int k = first; k <= last; k += 7) out.push_back(k / scale + half);
  std::mt19937_64 random(20270102);
  std::uniform_real_distribution<double> exponent(lowExponent, highExponent);
  for (int i = 0; i < 100000; ++i) out.push_back((i % 2 ? -1 : 1) * std::pow(10.0, exponent(random)));
  return out;
}

// printf's text of `value` in `format` ("%.3f", "%.1f").
inline std::string printed(const char* format, double value) {
  char text[400];  // the longest fixed text of a double: 309 digits, sign, point and decimals
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace printf_probes
