// Fuzz target: one OMM encoding's reader (OMM_FORMAT: Csv, Json, Xml or Kvn), forced, whatever the
// content, then the record builder on every element set it accepts.
//
// Besides the sanitizers (and libFuzzer's memory limit, which a reader holding more than one set
// would reach), a broken promise ends the run: items out of order or with lines going backwards,
// a name, label or reason that is not one short line of printable bytes, an accepted set whose
// values are out of range or whose number differs from the item's, a record that cannot be built
// from an accepted set.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "fuzz/promises.hpp"

namespace {

// Longest reason: a key's name and a quoted value cut to a few dozen bytes, or a parser's text.
constexpr std::size_t kMaxReason = 400;

using fuzzing::check;
using fuzzing::printable;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::size_t items = 0;
  std::size_t previousLine = 1;
  catalogue::readCatalogue(
      in,
      [&](catalogue::CatalogueItem&& item) {
        check(item.position == items++, "items are not numbered in catalogue order");
        check(item.format == catalogue::Format::OMM_FORMAT, "an item of another encoding");
        check(item.line >= previousLine, "an item's line number goes backwards");
        previousLine = item.line;
        check(item.name.size() <= catalogue::kMaxOmmValue &&
                  item.elements.objectId.size() <= catalogue::kMaxOmmValue,
              "a value longer than the reader keeps");
        check(printable(item.name) && printable(item.elements.objectId), "a name holds a control byte");
        const std::string label = item.label();
        check(!label.empty() && printable(label), "a label is empty or holds a control byte");
        check(item.line1.empty() && item.line2.empty(), "an OMM item with element lines");
        if (!item.error.empty()) {
          check(printable(item.error) && item.error.size() <= kMaxReason, "a reason is not one short line");
          return;
        }
        check(item.satnum && *item.satnum == item.elements.satnum, "an accepted set without its number");
        check(catalogue::elementSetError(item.elements).empty(), "an accepted set out of range");
        const auto sat = catalogue::makeSatellite(item, "wgs72");
        check(sat.ok() && sat.value.satnum == item.elements.satnum, "no record of an accepted set");
      },
      catalogue::Format::OMM_FORMAT);
  check(!in.bad(), "a string stream failed");
  return 0;
}
