// Reading a catalogue of element sets, one set at a time, from a stream: the library
// satellite_catalogue (CMake target satellite::catalogue, pkg-config satellite-catalogue; installed
// as <satellite/catalogue.hpp>). Needs the satellite library and expat.
//
// Encodings:
// - TLE: the three-line form (a name line, then element lines 1 and 2) and the two-line form
//   (element lines only), mixed freely; blank lines and trailing blanks ignored; catalogue numbers
//   in digits or Alpha-5 (a letter for the first digit, A0000 = 100000 to Z9999 = 339999). A name
//   line may carry the three-line form's "0 " prefix, which is no part of the name (the form of a
//   name that starts like an element line, "1 " or "2 "). The epoch is day 1.0 of its year plus
//   the day field less one, whatever the day (day 0.5 is noon of the last day of the year before).
// - Orbit Mean-Elements Messages (OMM) in CSV (a header row naming the columns, RFC 4180 quoting),
//   JSON (an array of flat objects, or one object; values as numbers or as strings holding them),
//   XML (an `omm` root, or an `ndm` root holding several; elements matched by local name) and KVN
//   (`KEYWORD = value` lines, each message from its CCSDS_OMM_VERS line).
// LF or CR LF line ends everywhere. Memory is bounded by one element set whatever the input: lines,
// values and markup are read with bounded lengths (a longer one is a skip reason), nesting with a
// bounded depth, and the streaming parsers (nlohmann-json's SAX interface, expat) are fed the input
// a little at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "satellite/satellite.hpp"

namespace catalogue {

// Longest line kept (bytes, line end excluded); a longer line is read to its end and is no element line.
inline constexpr std::size_t kMaxCatalogueLine = 512;

// Longest OMM value kept (bytes): a CSV field, a JSON string or number, an XML element's text, a
// KVN line. A longer one makes its element set unusable.
inline constexpr std::size_t kMaxOmmValue = 512;

// Deepest nesting of JSON arrays and objects or XML elements read; deeper input ends the reading.
inline constexpr std::size_t kMaxOmmDepth = 32;

// The encodings a catalogue can come in.
enum class Format { Tle, Csv, Json, Xml, Kvn };

// "tle", "csv", "json", "xml" or "kvn"; nothing for another text.
std::optional<Format> formatNamed(std::string_view name);
std::string_view formatName(Format format);

// The encoding of a catalogue that starts with `start` (its first non-blank bytes, at least its
// first line where there is one): `[` or `{` JSON, `<` XML, a first line starting with
// CCSDS_OMM_VERS or COMMENT KVN, a first line starting with OBJECT_NAME, or holding the CSV keys
// EPOCH, MEAN_MOTION and NORAD_CAT_ID between commas, CSV; anything else TLE.
Format formatOfContent(std::string_view start);

// A catalogue number as text: digits (at most nine), or Alpha-5 (a letter other than I and O, then
// four digits: A=10 ... H=17, J=18 ... N=22, P=23 ... Z=33, the value letter x 10000 + the digits,
// A0000 = 100000 to Z9999 = 339999). A letter reads the same in either case (a0056 is A0056); the
// TLE columns as published and formatCatalogueNumber write capitals. Nothing for another text
// (blanks, signs and an empty text included).
std::optional<std::int64_t> parseCatalogueNumber(std::string_view text);

// The catalogue number of a TLE's five number columns: parseCatalogueNumber of the columns with the
// blanks around them removed, at most five characters. Nothing for another text.
std::optional<std::int64_t> tleCatalogueNumber(std::string_view field);

// Largest catalogue number a TLE's five columns hold (Z9999).
inline constexpr std::int64_t kMaxTleCatalogueNumber = 339999;

// The five characters of a TLE's number columns: the digits below 100000 (zero-padded), Alpha-5
// in capitals from 100000 to 339999; nothing for a number outside 0 to 339999.
std::optional<std::string> formatCatalogueNumber(std::int64_t satnum);

// Largest catalogue number read (nine digits).
inline constexpr std::int64_t kMaxCatalogueNumber = 999999999;

// A UTC instant as an element set states it.
struct Epoch {
  std::int64_t year = 0;    // four digits
  std::int64_t month = 1;   // 1 to 12
  std::int64_t day = 1;     // of the month, from 1
  std::int64_t hour = 0;    // 0 to 23
  std::int64_t minute = 0;  // 0 to 59
  double second = 0;        // with its fraction, 0 <= second < 60
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (negative before it).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);

// A UTC time stamp "YYYY-MM-DD HH:MM:SS" (a valid proleptic Gregorian date and time of day) as
// seconds since 1970-01-01 00:00:00, every day 86400 seconds (no leap seconds). The error says
// whether the form or the date and time is wrong.
satellite::Result<std::int64_t> parseTimeStamp(std::string_view text);

// The epoch as microseconds since 1970-01-01 00:00:00 UTC (every day 86400 seconds): the date, hour
// and minute exactly, the seconds rounded to the nearest microsecond (half to even).
std::int64_t epochMicroseconds(const Epoch& epoch);

// An ISO-8601 UTC instant as OMM writes its EPOCH: calendar `2026-05-13T10:11:17.528352` or
// day-of-year `2026-133T10:11:17.5`, any number of fraction digits (or none), an optional trailing
// `Z`; years 1900 to 2099. The seconds are the exact double of their decimal text. The error says
// what is wrong with the text.
satellite::Result<Epoch> parseEpoch(std::string_view text);

// The values of one element set in the units of the element set (those of the TLE's fields).
struct ElementSet {
  std::string name;                // OBJECT_NAME, or the name line; may be empty
  std::string objectId;            // international designator "1998-067A"; may be empty
  std::int64_t satnum = 0;         // catalogue number, 0 to 999999999
  char classification = 'U';       // 'U' unclassified, 'C' classified, 'S' secret
  Epoch epoch;                     // UTC
  double meanMotion = 0;           // rev/day
  double eccentricity = 0;         // no unit, 0 <= e < 1
  double inclination = 0;          // deg
  double raOfAscNode = 0;          // deg
  double argOfPericenter = 0;      // deg
  double meanAnomaly = 0;          // deg
  std::int64_t ephemerisType = 0;  // 0: SGP4/SDP4 mean elements
  std::int64_t elementSetNo = 0;   // the publisher's count of sets for this object
  std::int64_t revAtEpoch = 0;     // revolutions from launch to the epoch
  double bstar = 0;                // per earth radius
  double meanMotionDot = 0;        // rev/day^2, the first derivative over 2 (the TLE's field)
  double meanMotionDdot = 0;       // rev/day^3, the second derivative over 6 (the TLE's field)
};

// Why the values cannot be an SGP4 element set (a catalogue number, eccentricity, mean motion,
// inclination or epoch out of range, a value not finite, a drag term beyond any real object: see
// dragTermError); empty when they can.
std::string elementSetError(const ElementSet& elements);

// Drag terms no real object has: |BSTAR| above kMaxBstar per earth radius, |MEAN_MOTION_DOT| or
// |MEAN_MOTION_DDOT| at or above kMaxMeanMotionDerivative (rev/day^2, rev/day^3). Catalogued objects,
// decaying ones included, stay below 1, 0.2 and 0.01. The reason names the field; empty for values
// in range. The TLE reader and elementSetError both apply it.
inline constexpr double kMaxBstar = 10;
inline constexpr double kMaxMeanMotionDerivative = 1;
std::string dragTermError(const ElementSet& elements);

// One element set as found in the catalogue, or the text that could not be one.
struct CatalogueItem {
  std::size_t position = 0;  // 0-based position among the catalogue's items
  std::size_t line = 0;      // line number where the item starts, from 1
  Format format = Format::Tle;
  std::string name;  // the name (cleanName's text), or empty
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
// epoch: for TLE items that of satellite::tryTLEToSatExactEpoch of its lines, bit for bit (an
// Alpha-5 item, which those lines cannot give, is built from its values: the record of the same
// lines under a five-digit number, with the lines kept). The error is the library's reason, the
// record's own Error is left for the caller to look at.
satellite::Result<satellite::Satellite> makeSatellite(const CatalogueItem& item,
                                                           const satellite::Gravity& gravity);

// The record of element values (an OMM's, or a mapping's of the OMM keys) initialised at the exact
// epoch (jdsatepoch of the calendar epoch with the seconds' fraction), in the given gravity model,
// through satellite::tryElementsToSatExactEpoch; the error is elementSetError's or the library's.
satellite::Result<satellite::Satellite> makeSatellite(const ElementSet& elements,
                                                           const satellite::Gravity& gravity);

// A text field as every output may carry it (names, designators, values quoted in messages):
// trailing blanks removed, control characters (C0, DEL and C1: bytes below 32, 127, and U+0080 to
// U+009F) as '?', and every byte that is not part of a valid UTF-8 sequence as U+FFFD, so that
// the text is valid UTF-8 with no control character whatever bytes the input held. At most
// kMaxCatalogueLine bytes are kept (a replaced byte takes three), cut before a character.
std::string cleanName(std::string_view text);

// One record of an RFC 4180 text (the OMM CSV encoding, and other CSV files the tools read).
struct CsvRecord {
  std::vector<std::string> fields;  // at least one
  std::vector<bool> cut;            // per field: longer than the limit, its text cut there
  std::size_t lineEnds = 0;         // line ends read inside its quoted fields
  std::string error;                // what is wrong with it (the fields are still given), or empty
};

// Reads the next record of `in`: fields separated by commas, a field in double quotes may hold
// commas, line ends and doubled quotes; the record ends at an LF outside quotes (a CR before it
// dropped). A field keeps at most `maxFieldBytes` bytes; more than `maxFields` fields, text after a
// closing quote or a quote left open at the end is the record's error. False at the end of the input
// with nothing read.
bool nextCsvRecord(std::streambuf& in, CsvRecord& record, std::size_t maxFieldBytes, std::size_t maxFields);

}  // namespace catalogue
