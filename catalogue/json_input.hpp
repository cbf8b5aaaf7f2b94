// Inside the readers of JSON documents (the catalogue's OMM in JSON, and other lists read with
// nlohmann-json's SAX interface): the bytes handed to the lexer with every string and bare token
// cut short, so that the lexer's own buffer stays bounded whatever the document holds, and the
// reason of a parse error as one short line.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>

namespace catalogue::detail {

// The bytes of a stream buffer for the JSON lexer, with every string and every bare token (number,
// literal, junk) cut to a limit of bytes: the rest of it is dropped, never a quote, an escape
// or the bytes of one character, so the lexer still sees well-formed text. `truncated` tells the
// handler that the value it gets next was cut.
class JsonInput : public std::streambuf {
 public:
  // `maxToken`: bytes of one string or bare token handed to the lexer; the rest of a longer one is
  // dropped.
  JsonInput(std::streambuf& in, std::size_t maxToken) : in_(in), maxToken_(maxToken) {}
  bool takeTruncated() {
    const bool was = truncated_;
    truncated_ = false;
    return was;
  }

 protected:
  int_type underflow() override { return in_.sgetc(); }
  int_type uflow() override {
    while (true) {
      const int_type c = in_.sbumpc();
      if (c == traits_type::eof()) return c;
      if (!dropped(static_cast<char>(c))) return c;
    }
  }

 private:
  static bool delimiter(char c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == ' ' || c == '\t' ||
           c == '\r' || c == '\n' || c == '"';
  }

  // Updates the state with `c`; true when `c` is dropped.
  bool dropped(char c) {
    if (!inString_) {
      if (delimiter(c)) {
        run_ = 0;
        dropping_ = false;
        inString_ = c == '"';
        return false;
      }
      if (dropping_) return true;
      if (++run_ > maxToken_) {
        dropping_ = truncated_ = true;
        return true;
      }
      return false;
    }
    if (escaped_) {
      escaped_ = false;
      if (c == 'u' && !dropping_) hexLeft_ = 4;
      ++run_;
      return dropping_;
    }
    if (hexLeft_ > 0) {
      --hexLeft_;
      ++run_;
      return false;
    }
    if (c == '\\') {
      escaped_ = true;
      ++run_;
      return dropping_;
    }
    if (c == '"') {
      inString_ = dropping_ = false;
      run_ = 0;
      return false;
    }
    if (dropping_) return true;
    // Cut only where a character starts (not at a UTF-8 continuation byte).
    if (run_ >= maxToken_ && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      dropping_ = truncated_ = true;
      return true;
    }
    ++run_;
    return false;
  }

  std::streambuf& in_;
  std::size_t maxToken_;
  bool inString_ = false;
  bool escaped_ = false;
  int hexLeft_ = 0;
  bool dropping_ = false;
  bool truncated_ = false;
  std::size_t run_ = 0;
};

// The reason of nlohmann-json's parse error, without the exception's name and the place it counts
// from the start of what it was given: "JSON: " and at most 160 bytes of the reason (cleanName's
// text, "..." where it was cut), on one line.
std::string jsonErrorReason(const nlohmann::detail::exception& error);

}  // namespace catalogue::detail
