/*
 * Writes skip messages to a stream as they occur and keeps only two counters, whose difference
 * later shows whether the listing was cut short.
 */
#include "common/skips.hpp"

#include <ostream>

namespace common {

// Holds `err` by reference, so the stream must outlive the log.
SkipLog::SkipLog(std::string_view program, std::string catalogueName, bool listAll, std::ostream& err,
                 std::string_view items)
    : program_(program),
      catalogueName_(std::move(catalogueName)),
      items_(items),
      listAll_(listAll),
      err_(err) {}

void SkipLog::skip(const catalogue::CatalogueItem& item, const std::string& reason) {
  skip(item.line, item.label(), reason);
}

void SkipLog::skip(std::size_t line, const std::string& label, const std::string& reason) {
  ++count_;
  // Without `listAll_`, skip 100 is listed, skip 101 prints the notice once, and skip 102 onwards
  // only raises `count_`.
  if (listAll_ || count_ <= kListedSkips) {
    ++listed_;
    err_ << catalogueName_ << ":" << line << ": skipped " << label << ": " << reason << "\n";
  } else if (count_ == kListedSkips + 1) {
    err_ << program_ << ": further " << items_ << " of " << catalogueName_
         << " that cannot be used are counted but not listed (" << kOptAllSkips << " lists them)\n";
  }
}

std::string SkipLog::tally() const {
  return elided() ? " (" + std::to_string(count_) + " skipped)" : std::string();
}

}  // namespace common
