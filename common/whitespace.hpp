// White space as the location file's readers trim it: the ASCII white space and the Unicode
// spaces a text editor may leave around a number (a no-break space, say).
#pragma once

#include <string_view>

namespace common {

// `text` without leading and trailing white space: ASCII blank, tab, LF, vertical tab, form feed
// and CR, and the UTF-8 encoded Unicode spaces U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. A byte-order mark (U+FEFF) is not white space.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace common
