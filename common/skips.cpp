#include "common/skips.hpp"

#include <ostream>

namespace common {

SkipLog::SkipLog(std::string_view program, std::string catalogueName, bool listAll, std::ostream& err)
    : program_(program), catalogueName_(std::move(catalogueName)), listAll_(listAll), err_(err) {}

void SkipLog::skip(const catalogue::CatalogueItem& item, const std::string& reason) {
  ++count_;
  if (listAll_ || count_ <= kListedSkips) {
    ++listed_;
    err_ << catalogueName_ << ":" << item.line << ": skipped " << item.label() << ": " << reason << "\n";
  } else if (count_ == kListedSkips + 1) {
    err_ << program_ << ": further element sets of " << catalogueName_
         << " that cannot be used are counted but not listed (" << kOptAllSkips << " lists them)\n";
  }
}

std::string SkipLog::tally() const {
  return elided() ? " (" + std::to_string(count_) + " skipped)" : std::string();
}

}  // namespace common
