/*
 * Stateless string helpers for option values and output fields. Bad input comes back as message
 * text naming the option, not as an exception, and splitAt returns views into its argument, whose
 * characters must outlive them.
 */
#include "common/text.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "catalogue/catalogue.hpp"

namespace common {

std::string lowerCase(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative arguments other than EOF, so bytes above 127 are made
  // unsigned first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

satellite::Result<double> parseDecimal(std::string_view option, std::string_view text) {
  const satellite::Result<double> v = satellite::tryParseFloat(text);
  // Infinity and NaN are refused even when the parse itself succeeds.
  if (!v.ok() || !std::isfinite(v.value))
    return satellite::failure<double>(std::string(option) + ": not a decimal number: \"" +
                                      catalogue::cleanName(text) + "\"");
  return {v.value, {}};
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    // At the last part `at` is npos, so substr takes all that remains; empty text gives one empty
    // part.
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string rangeError(std::string_view option, double value, double low, double high) {
  if (value < low || value > high) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: %g is out of range (%g to %g)", std::string(option).c_str(), value,
                  low, high);
    return text;
  }
  return {};
}

}  // namespace common
