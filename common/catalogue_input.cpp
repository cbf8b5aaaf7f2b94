// The catalogue a program searches.
#include "common/catalogue_input.hpp"

#include <istream>

#include "common/commandline.hpp"

namespace common {

std::istream* openCatalogue(const std::string& name, std::istream& in, std::ifstream& file, std::string& error) {
  if (name == "-") return &in;
  error = commandline::openInputFile(name, file);
  return error.empty() ? &file : nullptr;
}

CatalogueReading readCatalogueItems(std::istream& source, const std::function<void(catalogue::CatalogueItem&&)>& take,
                                    std::optional<catalogue::Format> format) {
  CatalogueReading reading;
  // A failed read of the stream ends the reading with badbit set (readCatalogue catches it).
  catalogue::readCatalogue(
      source,
      [&](catalogue::CatalogueItem&& item) {
        ++reading.items;
        if (item.error.empty()) ++reading.readable;
        take(std::move(item));
      },
      format);
  reading.failed = source.bad();
  return reading;
}

std::string catalogueError(const std::string& name, bool failed, std::size_t usable) {
  if (failed) return "cannot read " + name;
  if (usable == 0) return name + " holds no readable element set";
  return {};
}

}  // namespace common
