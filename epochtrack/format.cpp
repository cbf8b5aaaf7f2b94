// The text of the output lines (the time stamps are common/timestamp.hpp's).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/fixed3.hpp"
#include "epochtrack/epochtrack.hpp"

namespace epochtrack {

namespace {

// Length of a time stamp of the years 0 to 9999: "YYYY-MM-DD HH:MM:SS".
constexpr std::size_t kCommonStampLength = 19;

char* writeAngle(char* out, char* last, double degrees) {
  if (std::fabs(degrees) < common::kThousandthsLimit) return common::writeThousandths(out, degrees);
  // Larger magnitudes, infinities and NaN.
  return std::to_chars(out, last, degrees, std::chars_format::fixed, 3).ptr;
}

}  // namespace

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
