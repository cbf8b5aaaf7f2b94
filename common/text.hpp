// Text helpers the programs share: letter case, CSV fields, and reading numbers from options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "satellite/satellite.hpp"

namespace common {

// `text` with its ASCII letters in lower case (other bytes as they are): names and options matched
// in any letter case.
std::string lowerCase(std::string_view text);

// Text as one field of a CSV record (RFC 4180): quoted, with quotes doubled, when it holds a comma,
// a quote, a CR or an LF.
std::string csvField(const std::string& text);

// A finite decimal number; the error reads `OPTION: not a decimal number: "TEXT"`.
satellite::Result<double> parseDecimal(std::string_view option, std::string_view text);

// Empty when low <= value <= high; else `OPTION: VALUE is out of range (LOW to HIGH)`.
std::string rangeError(std::string_view option, double value, double low, double high);

// `text` cut at every `separator` (n separators give n + 1 parts, empty ones included).
std::vector<std::string_view> splitAt(std::string_view text, char separator);

}  // namespace common
