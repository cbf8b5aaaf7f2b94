// The lines that report the element sets a tool skips while it reads a catalogue (and the records
// of other lists it reads, such as a list of transmitters), written as they occur, so that memory
// never grows with their count: the first kListedSkips of an input are listed
// ("CATALOGUE:LINE: skipped LABEL: REASON"), then one line says that further skips are counted but
// not listed (--all-skips lists every one).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"

namespace common {

inline constexpr std::size_t kListedSkips = 100;
inline constexpr std::string_view kOptAllSkips = "--all-skips";

class SkipLog {
 public:
  // `program` names the tool in the line about unlisted skips; `catalogueName` starts each line;
  // `items` names what the input holds in that line ("element sets", "transmitters").
  SkipLog(std::string_view program, std::string catalogueName, bool listAll, std::ostream& err,
          std::string_view items = "element sets");
  // Counts a skipped item and lists it while the listing lasts.
  void skip(const catalogue::CatalogueItem& item, const std::string& reason);
  // The same for an item of another list: the line where it starts, its label.
  void skip(std::size_t line, const std::string& label, const std::string& reason);
  std::size_t count() const { return count_; }
  // Whether some skips were counted but not listed.
  bool elided() const { return count_ > listed_; }
  // " (N skipped)" where some skips were not listed, for the line that ends a reading; empty otherwise.
  std::string tally() const;

 private:
  std::string program_;
  std::string catalogueName_;
  std::string items_;
  bool listAll_;
  std::ostream& err_;
  std::size_t count_ = 0;
  std::size_t listed_ = 0;
};

}  // namespace common
