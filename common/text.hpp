// Text helpers the programs share.
#pragma once

#include <string>
#include <string_view>

namespace common {

// `text` with its ASCII letters in lower case (other bytes as they are): names and options matched
// in any letter case.
std::string lowerCase(std::string_view text);

// Text as one field of a CSV record (RFC 4180): quoted, with quotes doubled, when it holds a comma,
// a quote, a CR or an LF.
std::string csvField(const std::string& text);

}  // namespace common
