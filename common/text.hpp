// Text helpers the programs share.
#pragma once

#include <string>
#include <string_view>

namespace common {

// `text` with its ASCII letters in lower case (other bytes as they are): names and options matched
// in any letter case.
std::string lowerCase(std::string_view text);

}  // namespace common
