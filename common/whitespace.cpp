#include "common/whitespace.hpp"

namespace common {

std::string_view trimWhiteSpace(std::string_view text) {
  // Length of the white-space character that `s` starts with (0 if none).
  auto leading = [](std::string_view s) -> std::size_t {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    switch (b(0)) {
      case ' ':
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
        return 1;
      case 0xC2:  // U+0085, U+00A0
        return s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
      case 0xE1:  // U+1680
        return s.size() >= 3 && b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
      case 0xE2:
        if (s.size() < 3) return 0;
        if (b(1) == 0x80) {  // U+2000 to U+200A, U+2028, U+2029, U+202F
          unsigned c = b(2);
          return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
        }
        return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;  // U+205F
      case 0xE3:                                      // U+3000
        return s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
      default:
        return 0;
    }
  };
  // Length of the white-space character that `s` ends with (0 if none). Each encoding above
  // begins with a lead byte that cannot be part of a longer sequence, so a match of the last one,
  // two or three bytes is always a whole character.
  auto trailing = [&](std::string_view s) -> std::size_t {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (leading(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
  };
  while (std::size_t n = leading(text)) text.remove_prefix(n);
  while (std::size_t n = trailing(text)) text.remove_suffix(n);
  return text;
}

}  // namespace common
