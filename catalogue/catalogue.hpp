// Reading a catalogue of element sets: the three-line form (a name line, then element lines 1 and
// 2) and the two-line form (element lines only), mixed freely; LF or CR LF line ends; blank lines
// and trailing blanks ignored. Lines are read with a bounded length, so no input can make the
// reader hold more than a few lines of it at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace catalogue {

// Longest line kept (bytes, line end excluded); a longer line is read to its end and is no element line.
inline constexpr std::size_t kMaxCatalogueLine = 512;

// One element set as found in the catalogue, or the lines that could not be one.
struct CatalogueItem {
  std::size_t position = 0;  // 0-based position among the catalogue's items
  std::size_t line = 0;      // line number of its first line, from 1
  std::string name;          // the name line trimmed (non-printable bytes as '?'), or empty
  std::string line1;
  std::string line2;
  std::string error;  // why these lines are no element set; empty for an element set
  // The name, or the catalogue number of line 1 or 2 where there is no name; never empty.
  std::string label() const;
};

// Reads `in` to its end and hands each item to `take` in catalogue order. A failing read (an
// exception of the stream's buffer included) ends the reading and sets badbit on `in`; the items
// of the lines read before it have been handed over.
void readCatalogue(std::istream& in, const std::function<void(CatalogueItem&&)>& take);

// The name line form: trailing blanks removed, bytes below 32 and 127 as '?'.
std::string cleanName(std::string_view text);

}  // namespace catalogue
