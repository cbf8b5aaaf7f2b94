// Element sets of the kit: the library's element-set reader behind the kit's own length rule.
#include <string>
#include <utility>

#include "epochtrack/kit/kit.hpp"

namespace epochtrack::kit {

namespace {

// Shortest element lines the kit takes (through the checksum field of line 1 and the mean
// motion of line 2).
constexpr std::size_t kLine1MinLength = 64;
constexpr std::size_t kLine2MinLength = 63;

// Two-digit epoch years below this are 20xx, the others 19xx.
constexpr std::int64_t kCenturyPivot = 57;

void requireLength(const std::string& line, int number, std::size_t minLength) {
  if (line.size() < minLength) {
    throw ElementSetError("element line " + std::to_string(number) + " has " + std::to_string(line.size()) +
                          " characters, at least " + std::to_string(minLength) + " are needed");
  }
}

}  // namespace

ElementSet makeElementSet(std::string name, std::string line1, std::string line2) {
  requireLength(line1, 1, kLine1MinLength);
  requireLength(line2, 2, kLine2MinLength);
  satellite::Result<satellite::ElementFields> parsed = satellite::tryParseElements(line1, line2);
  if (!parsed.ok()) throw ElementSetError(parsed.error);

  ElementSet elements;
  elements.name = std::move(name);
  elements.line1 = std::move(line1);
  elements.line2 = std::move(line2);
  elements.fields = parsed.value;
  std::int64_t yy = parsed.value.epochyr;
  elements.epochYear = static_cast<int>(yy < kCenturyPivot ? 2000 + yy : 1900 + yy);
  elements.epochDayOfYear = parsed.value.epochdays;
  return elements;
}

}  // namespace epochtrack::kit
