// Reading a catalogue of element sets, one set at a time, from a stream.
//
// Encodings: the three-line form (a name line, then element lines 1 and 2) and the two-line form
// (element lines only) of the TLE, mixed freely; LF or CR LF line ends; blank lines and trailing
// blanks ignored. Lines are read with a bounded length, so no input can make the reader hold more
// than a few lines of it at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "satellite/satellite.hpp"

namespace catalogue {

// Longest line kept (bytes, line end excluded); a longer line is read to its end and is no element line.
inline constexpr std::size_t kMaxCatalogueLine = 512;

// The encodings a catalogue can come in.
enum class Format { Tle, Csv, Json, Xml, Kvn };

// "tle", "csv", "json", "xml" or "kvn"; nothing for another text.
std::optional<Format> formatNamed(std::string_view name);
std::string_view formatName(Format format);

// A UTC instant as an element set states it.
struct Epoch {
  std::int64_t year = 0;  // four digits
  std::int64_t month = 1;
  std::int64_t day = 1;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  double second = 0;  // with its fraction, 0 <= second < 60
};

// The values of one element set in the units of the element set (those of the TLE's fields).
struct ElementSet {
  std::string name;         // OBJECT_NAME, or the name line; may be empty
  std::string objectId;     // international designator "1998-067A"; may be empty
  std::int64_t satnum = 0;  // catalogue number, 0 to 999999999
  char classification = 'U';
  Epoch epoch;            // UTC
  double meanMotion = 0;  // rev/day
  double eccentricity = 0;
  double inclination = 0;      // deg
  double raOfAscNode = 0;      // deg
  double argOfPericenter = 0;  // deg
  double meanAnomaly = 0;      // deg
  std::int64_t ephemerisType = 0;
  std::int64_t elementSetNo = 0;
  std::int64_t revAtEpoch = 0;
  double bstar = 0;           // per earth radius
  double meanMotionDot = 0;   // rev/day^2, the first derivative over 2 (the TLE's field)
  double meanMotionDdot = 0;  // rev/day^3, the second derivative over 6 (the TLE's field)
};

// One element set as found in the catalogue, or the text that could not be one.
struct CatalogueItem {
  std::size_t position = 0;  // 0-based position among the catalogue's items
  std::size_t line = 0;      // line number where the item starts, from 1
  Format format = Format::Tle;
  std::string name;  // the name (non-printable bytes as '?'), or empty
  // TLE items: the element lines as read (trailing blanks removed); empty for other encodings.
  std::string line1;
  std::string line2;
  // The catalogue number where it could be read, even when the rest could not.
  std::optional<std::int64_t> satnum;
  ElementSet elements;  // meaningful when `error` is empty
  std::string error;    // why this is no usable element set; empty for one
  // The name, or the catalogue number where there is no name; never empty.
  std::string label() const;
};

// Reads `in` to its end and hands each item to `take` in catalogue order. `format` forces the
// encoding; without it the encoding is found from the content. A failing read (an exception of
// the stream's buffer included) ends the reading and sets badbit on `in`; the items read before it
// have been handed over.
void readCatalogue(std::istream& in, const std::function<void(CatalogueItem&&)>& take,
                   std::optional<Format> format = std::nullopt);

// The record of an item's element set ("wgs72" or another model name) initialised at the exact
// epoch: for TLE items that of satellite::tryTLEToSatExactEpoch of its lines, bit for bit. The error
// is the library's reason, the record's own Error is left for the caller to look at.
satellite::ParseResult<satellite::Satellite> makeSatellite(const CatalogueItem& item,
                                                           const satellite::Gravity& gravity);

// The record of element values (an OMM's, or a mapping's of the OMM keys) initialised at the exact
// epoch, in the given gravity model; the error is the library's reason.
satellite::ParseResult<satellite::Satellite> makeSatellite(const ElementSet& elements,
                                                           const satellite::Gravity& gravity);

// The name line form: trailing blanks removed, bytes below 32 and 127 as '?'.
std::string cleanName(std::string_view text);

}  // namespace catalogue
