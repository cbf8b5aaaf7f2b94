// satconvert: a catalogue of element sets written in another encoding.
//
//   satconvert CATALOGUE --to tle|csv|json|xml|kvn [--input-format tle|csv|json|xml|kvn] [--all-skips]
//
// The TLE output is the three-line form where a name is known (the two-line form otherwise), with
// Alpha-5 catalogue numbers from 100000 to 339999 and computed checksums; a name that starts like
// an element line ("1 ", "2 ") or like the prefix itself is written after the prefix "0 ". The OMM outputs follow
// the layout of the published files: CSV with the OMM keys as its header and numbers written
// without a leading zero (".0007522", ".77267E-3"), JSON as one array of flat objects with numbers
// as numbers, XML as an ndm root with one omm per set, KVN as one message after another. Every
// output has LF line ends.
//
// Exit status: 0 done (element sets that cannot be written are skipped with a line on standard
// error, the first 100 listed unless --all-skips), 1 the output could not be written, 2 a bad
// command line (with the usage), an unreadable catalogue or one with no readable element set (its
// one line).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"

namespace satconvert {

using catalogue::ElementSet;
using catalogue::Epoch;
using catalogue::Format;

// A text, or the reason there is none.
struct Text {
  std::string value;
  std::string error;
  bool ok() const { return error.empty(); }
};

// --- TLE ----------------------------------------------------------------------------------------

// The checksum digit of an element line: the sum of its digits, each '-' counting 1, modulo 10,
// over its first 68 columns.
char tleChecksum(std::string_view line);

// Element lines 1 and 2 (69 columns each, checksums computed) of `e`; an error where a value does
// not fit its field. The catalogue number is catalogue::formatCatalogueNumber's. Each value is
// rounded to its field: the epoch to 1e-8 day, mean motion to 8 decimals, angles to 4 (brought into
// 0 to 360 by whole turns; an inclination outside 0 to 180 is an error), MEAN_MOTION_DOT as
// " .00004829", MEAN_MOTION_DDOT and BSTAR in the assumed-decimal exponent form " 95080-4"; the
// eccentricity's decimal value is truncated to 7 decimals, as the public source writes it.
struct TleLines {
  std::string line1, line2;
  std::string error;
};
TleLines tleLines(const ElementSet& e);

// --- OMM ----------------------------------------------------------------------------------------

// How the epoch's second is written: to the microsecond (what a TLE's epoch holds exactly: 1e-8
// day is 864 microseconds), or in the shortest text that reads back as the same double (at least
// six decimals).
enum class EpochDigits { Microseconds, Shortest };

// The OMM text of each value, as the publishers write them, where that text reads back as the same
// double; the shortest text that does otherwise.
std::string ommEpoch(const Epoch& epoch, EpochDigits digits);
std::string ommFixed(double value, int decimals, bool leadingZero);  // "13.74615144", ".0024933"
std::string ommExponent(double value);                               // ".77267E-3", "-.51E-6", "0"
// A JSON number in the shortest text that reads back as `value`, laid out as the published JSON
// has it: fixed notation with at least one decimal from 1e-4 to below 1e16 ("0.00077267", "0.0"),
// exponent notation otherwise ("7.43e-06").
std::string jsonNumber(double value);

// One element set of the output and the OMM keys' texts.
struct OmmValues {
  std::vector<std::pair<std::string, std::string>> fields;  // keyword, text, in the CSV's order
};
OmmValues ommValues(const ElementSet& e, EpochDigits digits);

// Writes element sets in one encoding as they come: begin() (the CSV header, the XML root, the
// JSON array's opening), write() for each set, end(). A set written as TLE must have its lines
// (tleLines gives no error for it); `digits` is how its epoch's second is written to an OMM.
class Writer {
 public:
  // `creationDate` is the OMM header's CREATION_DATE ("YYYY-MM-DDThh:mm:ss", UTC).
  Writer(Format format, std::ostream& out, std::string creationDate);
  void begin();
  void write(const ElementSet& e, EpochDigits digits);
  void end();

 private:
  Format format_;
  std::ostream& out_;
  std::string creationDate_;
  std::size_t written_ = 0;
};

// The program's environment.
struct Environment {
  std::string creationDate = "1970-01-01T00:00:00";  // now, for the OMM headers
};

// The whole program: output on `out`, messages on `err`, standard input `in` for "-".
int runSatconvert(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err, const Environment& environment);

}  // namespace satconvert
