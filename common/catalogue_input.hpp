// The catalogue a program searches: the file its command line names (or standard input for "-"),
// read one element set at a time, and the messages of a catalogue that gives nothing to search.
#pragma once

#include <cstddef>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "catalogue/catalogue.hpp"

namespace common {

// The catalogue argument `name` opened: the file, or `in` for "-". Returns the stream to read, or
// nothing with `error` the line "cannot read NAME: REASON".
std::istream* openCatalogue(const std::string& name, std::istream& in, std::ifstream& file, std::string& error);

// What a reading of a catalogue found.
struct CatalogueReading {
  std::size_t items = 0;     // element sets read, usable or not
  std::size_t readable = 0;  // those without a reader's error
  bool failed = false;       // the stream failed (the reading ended there)
};

// Every element set of `source` handed to `take` in order, as catalogue::readCatalogue reads them
// (`format`: the encoding, or found from the content), counted.
CatalogueReading readCatalogueItems(std::istream& source, const std::function<void(catalogue::CatalogueItem&&)>& take,
                                    std::optional<catalogue::Format> format = std::nullopt);

// The line of a catalogue `name` that gives nothing to search: "cannot read NAME" when its stream
// failed, "NAME holds no readable element set" when `usable` is 0; else empty.
std::string catalogueError(const std::string& name, bool failed, std::size_t usable);

}  // namespace common
