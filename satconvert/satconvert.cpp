/*
 * Converts a catalogue of element sets to TLE or to one of four OMM encodings. runSatconvert
 * checks the command line, reads the whole catalogue into memory, logs the sets it cannot use, and
 * only then drives a Writer through begin, one write per set, and end. For TLE output each set
 * passes through tleLines twice: once while reading, so that a set that does not fit is skipped
 * with its reason, and again when it is written. The OMM encodings share the field texts of
 * ommValues, whose order is that of kOmmKeys; JSON takes from them only the keys and the epoch and
 * formats its numbers itself. The Writer's count of sets written decides the separators between
 * records.
 */
#include "satconvert/satconvert.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "common/catalogue_input.hpp"
#include "common/commandline.hpp"
#include "common/passes.hpp"
#include "common/skips.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"

namespace satconvert {

namespace {

constexpr std::string_view kProgram = "satconvert";
constexpr std::string_view kUsage =
    "usage: satconvert CATALOGUE --to tle|csv|json|xml|kvn [--input-format tle|csv|json|xml|kvn] [--all-skips]\n"
    "                  [--help] [--version]";
constexpr std::string_view kHelp =
    "Writes the element sets of CATALOGUE (a file, or - for standard input) on standard output in another\n"
    "encoding: tle (three-line form where a name is known; Alpha-5 numbers 100000 to 339999; sets above\n"
    "339999 are skipped), or OMM as csv, json, xml or kvn, laid out as the public sources publish them.\n"
    "  --to F             the output encoding\n"
    "  --input-format F   the catalogue's encoding (default: found from its content)\n"
    "  --all-skips        list every element set skipped (default: the first 100, then their count)\n"
    "Exit status: 0 done, 1 the output could not be written, 2 bad command line or catalogue.\n";
constexpr std::string_view kOptTo = "--to";
constexpr std::string_view kOptInputFormat = "--input-format";

constexpr std::string_view kOriginator = "satconvert";
constexpr std::string_view kOmmVersion = "2.0";
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMicrosecondsPerDay = 86400000000;
// A day of 86400000000 microseconds divided by 864 gives the 100000000 units that the eight
// decimals of a TLE's epoch can express.
constexpr std::int64_t kMicrosecondsPerTleUnit = 864;  // 1e-8 day
constexpr double kFullTurn = 360;                     // degrees
// Must stay the exact text that "%8.4f" prints for kFullTurn, since tleAngle compares the two as
// strings.
constexpr std::string_view kFullTurnText = "360.0000";
constexpr double kMaxInclination = 180;  // degrees
constexpr std::size_t kEccentricityDigits = 7;
// A name line that could be taken for an element line ("1 ", "2 ", or the prefix itself) is written
// with the three-line form's prefix, which the readers drop.
constexpr std::string_view kNamePrefix = "0 ";

// The order is load-bearing: ommValues and the JSON branch of Writer::write fill arrays of the
// same length by position, and the index constants below cut this list into the sections of the
// XML form. A key moved here has to move in all of them.
const std::array<std::string_view, 17> kOmmKeys = {"OBJECT_NAME",     "OBJECT_ID",           "EPOCH",
                                                   "MEAN_MOTION",     "ECCENTRICITY",        "INCLINATION",
                                                   "RA_OF_ASC_NODE",  "ARG_OF_PERICENTER",   "MEAN_ANOMALY",
                                                   "EPHEMERIS_TYPE",  "CLASSIFICATION_TYPE", "NORAD_CAT_ID",
                                                   "ELEMENT_SET_NO",  "REV_AT_EPOCH",        "BSTAR",
                                                   "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT"};
// Entries 2 to 8 form the XML meanElements section, entries 9 to 16 the tleParameters, and entries
// 0 and 1 the metadata.
constexpr std::size_t kMeanElementsFirst = 2;   // EPOCH
constexpr std::size_t kTleParametersFirst = 9;  // EPHEMERIS_TYPE
constexpr std::size_t kMetadataKeys = 2;        // OBJECT_NAME, OBJECT_ID

using catalogue::daysFromCivil;

struct Date {
  std::int64_t year, month, day;
};

// The date `days` days after 1970-01-01.
Date civilFromDays(std::int64_t days) {
  const common::UtcTime t = common::utcFromUnixSeconds(days * kSecondsPerDay);
  return {t.year, t.month, t.day};
}

// An epoch as whole days since 1970 and microseconds of the day (rounded).
struct DayAndMicros {
  std::int64_t day = 0;
  std::int64_t micros = 0;
};

// Rounding can complete a day, and the carry then moves to the next date: 23:59:59.9999996 rounds
// to 86400000000 microseconds, which becomes day + 1 and 0. The result thus keeps micros below one
// day, as ommEpoch and tleLines need.
DayAndMicros dayAndMicros(const Epoch& e) {
  DayAndMicros t;
  t.day = daysFromCivil(e.year, static_cast<int>(e.month), static_cast<int>(e.day));
  t.micros = (e.hour * 3600 + e.minute * 60) * 1000000 + std::llround(e.second * 1e6);
  t.day += t.micros / kMicrosecondsPerDay;
  t.micros %= kMicrosecondsPerDay;
  return t;
}

// The test is for the identical double, not for a near value, so a text that passes has lost
// nothing.
bool readsBackAs(const std::string& text, double value) {
  return std::strtod(text.c_str(), nullptr) == value;
}

// The largest double has 309 digits before the point, so the buffer holds any fixed-notation value
// with the few decimals asked for here.
std::string printed(const char* format, double value) {
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The shortest fixed-notation text that reads back as `value`.
std::string shortestFixed(double value) {
  char text[512];
  // to_chars writes no terminating zero, so the string has to be built up to r.ptr.
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, r.ptr);
}

// "0.00001234" becomes ".00001234" and "-0.5" becomes "-.5". A plain "0" stays, because a zero is
// dropped only when a point follows it.
std::string withoutLeadingZero(std::string text) {
  const std::size_t at = text[0] == '-' ? 1 : 0;
  if (text.size() > at + 1 && text[at] == '0' && text[at + 1] == '.') text.erase(at, 1);
  return text;
}

// The shortest significant digits of `value` (non-zero, finite) and the exponent that makes it
// 0.DIGITS x 10^exponent.
std::pair<std::string, int> shortestDigits(double value) {
  // For 7.43e-06 the digits are "743" and the exponent is -6 + 1 = -5, since 7.43 x 10^-6 is 0.743
  // x 10^-5. The sign is dropped by fabs, so callers write it themselves.
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
  const std::string s(text, r.ptr);  // "7.43e-06"
  const std::size_t e = s.find('e');
  // A one-digit value prints without a point, as in "5e-01", where 'e' stands at index 1 and there
  // are no decimals to take.
  std::string digits = s.substr(0, 1) + (e > 2 ? s.substr(2, e - 2) : std::string());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, std::atoi(s.c_str() + e + 1) + 1};
}

// Text as the content of an XML element, escaped as the published files escape it: '&', '<' and
// '>' only (quotes and apostrophes stand as they are).
std::string elementText(const std::string& text) {
  // Each character is replaced on its own in a single pass, so the ampersand of an inserted entity
  // is not escaped again.
  std::string out;
  for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

// "1998-067A" as the TLE writes it, "98067A" (8 columns, blank-padded); blank where it has no
// such form.
std::string tleDesignator(const std::string& id) {
  if (id.size() >= 9 && id.size() <= 11 && id[4] == '-')
    return (id.substr(2, 2) + id.substr(5, 3) + id.substr(8)).append(8 - (id.size() - 3), ' ');
  return std::string(8, ' ');
}

// MEAN_MOTION_DDOT and BSTAR in the TLE's form: sign or blank, five digits of mantissa (an assumed
// decimal point before them), sign and one digit of exponent.
Text tleExponent(double value) {
  // Zero needs its own answer: the general path adds 1 to the printed exponent and would give
  // "00000+1".
  if (value == 0) return {" 00000+0", {}};
  char text[32];
  // Printing the absolute value keeps each digit at a fixed index whatever the sign, with the
  // exponent starting at index 7. For 7.7267e-04 it is -4 + 1 = -3 and the field reads " 77267-3".
  // Reading the exponent from the rounded text also covers a carry: 9.99996e-05 prints as
  // 1.0000e-04 and gives " 10000-3".
  std::snprintf(text, sizeof text, "%.4e", std::fabs(value));  // "7.7267e-04"
  const int exponent = std::atoi(text + 7) + 1;
  // The field has one exponent digit, so a printed exponent from e-10 to e+08 fits. A smaller
  // value is refused rather than written as zero.
  if (exponent < -9 || exponent > 9) return {{}, "too large or too small for its TLE field"};
  std::string out(1, value < 0 ? '-' : ' ');
  out += text[0];
  out.append(text + 2, 4);
  out += exponent < 0 ? '-' : '+';
  out += static_cast<char>('0' + std::abs(exponent));
  return {out, {}};
}

// An angle (degrees) in its TLE field, "%8.4f" from 0 to 360 (excluded): brought into that range
// by whole turns, where the writing would round it to 360 written as 0. The reader takes -360 to
// 360; a negative angle written as it is would widen the field past its eight columns.
std::string tleAngle(double degrees) {
  // fmod keeps the sign of its argument, so -30 stays -30 and becomes 330 on the next line. An
  // angle such as 359.99996 is below a full turn but prints as "360.0000", which is why the text
  // is compared and not the number.
  double angle = std::fmod(degrees, kFullTurn);
  if (angle < 0) angle += kFullTurn;
  std::string text = printed("%8.4f", angle);
  if (text == kFullTurnText) text = printed("%8.4f", 0.0);
  return text;
}

// The seven decimals of a TLE's eccentricity field: the decimal value truncated, as the public
// source writes its TLEs from the same values (rounding differs from it in the last digit of about
// one set in five). The value's decimal text is the shortest that reads back as the double, the
// number as the OMM publishes it. Nothing for a value outside [0, 1).
std::optional<std::int64_t> eccentricityDigits(double eccentricity) {
  // Written as a negated range so that a NaN, for which every comparison is false, is refused too.
  if (!(eccentricity >= 0 && eccentricity < 1)) return std::nullopt;
  std::string text = shortestFixed(eccentricity);  // "0.00012345678", "0"
  std::string decimals = text.size() > 2 ? text.substr(2) : std::string();
  // resize both cuts and pads: "00012345678" becomes "0001234", "5" becomes "5000000", and the
  // empty text of a plain "0" becomes seven zeros. The leading zeros vanish in the number
  // returned, and tleLines restores them with "%07lld".
  decimals.resize(kEccentricityDigits, '0');
  return std::stoll(decimals);
}

}  // namespace

// Digits count their value, a minus sign counts 1, and letters, blanks, points and plus signs
// count nothing. Only the first 68 columns are summed, so a checksum already standing in column 69
// has no influence.
char tleChecksum(std::string_view line) {
  int sum = 0;
  for (char c : line.substr(0, 68)) {
    if (c >= '0' && c <= '9') sum += c - '0';
    if (c == '-') sum += 1;
  }
  return static_cast<char>('0' + sum % 10);
}

TleLines tleLines(const ElementSet& e) {
  TleLines t;
  const std::optional<std::string> number = catalogue::formatCatalogueNumber(e.satnum);
  if (!number) {
    t.error = "catalogue number " + std::to_string(e.satnum) + " does not fit a TLE (at most " +
              std::to_string(catalogue::kMaxTleCatalogueNumber) + ")";
    return t;
  }
  // This has to come before dayAndMicros, because llround has no defined result for a NaN or an
  // infinity.
  for (double value : {e.epoch.second, e.meanMotion, e.eccentricity, e.inclination, e.raOfAscNode,
                       e.argOfPericenter, e.meanAnomaly, e.bstar, e.meanMotionDot, e.meanMotionDdot}) {
    if (!std::isfinite(value)) {
      t.error = "a value is not a finite number";
      return t;
    }
  }
  // The epoch as two-digit year, day of the year and its fraction in units of 1e-8 day.
  const DayAndMicros when = dayAndMicros(e.epoch);
  std::int64_t day = when.day;
  // Adding half a unit (432 microseconds) rounds to the nearest one. From 86399999568 microseconds
  // on, the result is 100000000, which has nine digits, so it is turned into unit 0 of the next
  // day.
  std::int64_t units = (when.micros + kMicrosecondsPerTleUnit / 2) / kMicrosecondsPerTleUnit;
  if (units == 100000000) {
    ++day;
    units = 0;
  }
  // Taking the date after the carry makes the last instant of 31 December day 001 of the new year,
  // and the year limits apply to the year that is written.
  const Date date = civilFromDays(day);
  const std::int64_t dayOfYear = day - daysFromCivil(date.year, 1, 1) + 1;
  // Two digits can tell only a hundred years apart: 57 to 99 stand for 1957 to 1999, and 00 to 56
  // for 2000 to 2056.
  if (date.year < 1957 || date.year > 2056) {
    t.error = "epoch year " + std::to_string(date.year) + " outside the TLE's 1957 to 2056";
    return t;
  }
  const Text nddot = tleExponent(e.meanMotionDdot);
  const Text bstar = tleExponent(e.bstar);
  // The sign has its own column, so only the magnitude is formatted here. A value below 1 gives
  // nine characters, a point and eight decimals; "1.00000000" keeps its leading digit, is ten long
  // and fails the size check below, even where it came from rounding.
  const std::string ndot = withoutLeadingZero(printed("%.8f", std::fabs(e.meanMotionDot)));
  const std::optional<std::int64_t> ecc = eccentricityDigits(e.eccentricity);
  struct Check {
    bool fits;
    const char* what;
  };
  // The fields are tested in this order and the first that does not fit gives the message, so a
  // set with several such values names just one.
  for (const Check& c :
       {Check{nddot.ok(), "MEAN_MOTION_DDOT"}, Check{bstar.ok(), "BSTAR"},
        Check{ndot.size() == 9, "MEAN_MOTION_DOT"}, Check{ecc.has_value(), "ECCENTRICITY"},
        Check{e.meanMotion >= 0 && e.meanMotion < 100, "MEAN_MOTION"},
        Check{e.elementSetNo >= 0 && e.elementSetNo <= 9999, "ELEMENT_SET_NO"},
        Check{e.revAtEpoch >= 0 && e.revAtEpoch <= 99999, "REV_AT_EPOCH"},
        Check{e.ephemerisType >= 0 && e.ephemerisType <= 9, "EPHEMERIS_TYPE"}}) {
    if (!c.fits) {
      t.error = std::string(c.what) + " does not fit its TLE field";
      return t;
    }
  }
  // Inclination is refused and not wrapped by whole turns like the other angles, although it is
  // printed by the same tleAngle; for the values admitted here that function changes nothing but
  // the rounding.
  if (!(e.inclination >= 0 && e.inclination <= kMaxInclination)) {
    t.error = "INCLINATION outside 0 to 180 deg";
    return t;
  }
  char line[128];
  // The pieces add up to 68 columns, leaving column 69 for the checksum. The 'U' only holds the
  // place of the classification, which is put in afterwards.
  std::snprintf(line, sizeof line, "1 %sU %s %02lld%03lld.%08lld %c%s %s %s %lld %4lld", number->c_str(),
                tleDesignator(e.objectId).c_str(), static_cast<long long>(date.year % 100),
                static_cast<long long>(dayOfYear), static_cast<long long>(units),
                e.meanMotionDot < 0 ? '-' : ' ', ndot.c_str(), nddot.value.c_str(), bstar.value.c_str(),
                static_cast<long long>(e.ephemerisType), static_cast<long long>(e.elementSetNo));
  t.line1 = line;
  // A blank, control or non-ASCII classification becomes '?'. The replacement has to precede the
  // checksum, since a digit or a minus sign in this column would count in the sum.
  t.line1[7] = e.classification > ' ' && e.classification < 127 ? e.classification : '?';
  t.line1 += tleChecksum(t.line1);
  // The eccentricity can be dereferenced because the table of checks has already refused a set
  // without one. Mean motion and revolution number share no blank: "%11.8f" and "%5lld" fill
  // adjacent columns, and the line again ends at 68.
  std::snprintf(line, sizeof line, "2 %s %s %s %07lld %s %s %11.8f%5lld", number->c_str(),
                tleAngle(e.inclination).c_str(), tleAngle(e.raOfAscNode).c_str(), static_cast<long long>(*ecc),
                tleAngle(e.argOfPericenter).c_str(), tleAngle(e.meanAnomaly).c_str(), e.meanMotion,
                static_cast<long long>(e.revAtEpoch));
  t.line2 = line;
  t.line2 += tleChecksum(t.line2);
  return t;
}

// The seconds are written with six decimals if the caller wants microseconds or if six decimals
// lose nothing, as 12.5 gives "12.500000". Otherwise they keep the shortest exact text, as
// 12.3456789 does.
std::string ommEpoch(const Epoch& epoch, EpochDigits digits) {
  std::string second;
  const DayAndMicros when = dayAndMicros(epoch);
  std::int64_t day = when.day;
  std::int64_t seconds = when.micros / 1000000;
  if (digits == EpochDigits::Microseconds || readsBackAs(printed("%.6f", epoch.second), epoch.second)) {
    char text[16];
    std::snprintf(text, sizeof text, "%02lld.%06lld", static_cast<long long>(seconds % 60),
                  static_cast<long long>(when.micros % 1000000));
    second = text;
  } else {
    // More digits than microseconds: the second as it is, with no carry to round.
    day = daysFromCivil(epoch.year, static_cast<int>(epoch.month), static_cast<int>(epoch.day));
    seconds = epoch.hour * 3600 + epoch.minute * 60;
    // A whole number of seconds cannot get here, since its six-decimal text reads back exactly, so
    // the text has a point. At index 1 it shows a one-digit second, and "7.1234567" becomes
    // "07.1234567".
    second = shortestFixed(epoch.second);
    if (second.find('.') == 1) second.insert(0, "0");
  }
  const Date date = civilFromDays(day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:", static_cast<long long>(date.year),
                static_cast<long long>(date.month), static_cast<long long>(date.day),
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60));
  return text + second;
}

// The usual number of decimals is a minimum, not a limit. With 4 decimals 51.6416 is written as it
// is, but 51.64161 would print as "51.6416", does not read back, and so gets its shortest full
// text instead.
std::string ommFixed(double value, int decimals, bool leadingZero) {
  char format[16];
  std::snprintf(format, sizeof format, "%%.%df", decimals);
  std::string text = printed(format, value);
  if (!readsBackAs(text, value)) text = shortestFixed(value);
  return leadingZero ? text : withoutLeadingZero(text);
}

std::string jsonNumber(double value) {
  // JSON has no NaN or infinity. This line and the next also meet the condition of shortestDigits,
  // which takes only finite, non-zero values.
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  const auto [digits, exponent] = shortestDigits(value);
  const int x = exponent - 1;  // value = d.ddd x 10^x
  std::string out = value < 0 ? "-" : "";
  // Within these limits the number is written in plain notation: 0.00012 has digits "12" and x =
  // -4, giving "0." + "000" + "12"; 15.5 has "155" and x = 1, giving "15.5"; 300 has "3" and x =
  // 2, giving "300.0". Outside them 7.43e-06 keeps its exponent form.
  if (x >= -4 && x < 16) {
    if (x < 0) {
      out += "0." + std::string(static_cast<std::size_t>(-x - 1), '0') + digits;
    } else if (digits.size() > static_cast<std::size_t>(x) + 1) {
      out += digits.substr(0, static_cast<std::size_t>(x) + 1) + "." +
             digits.substr(static_cast<std::size_t>(x) + 1);
    } else {
      out += digits + std::string(static_cast<std::size_t>(x) + 1 - digits.size(), '0') + ".0";
    }
    return out;
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%02d", x < 0 ? '-' : '+', std::abs(x));
  return out + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : std::string()) + tail;
}

// 7.43e-06 becomes ".743E-5". Zero has no significant digits to normalise and is written plainly.
std::string ommExponent(double value) {
  if (value == 0) return "0";
  const auto [digits, exponent] = shortestDigits(value);
  return std::string(value < 0 ? "-" : "") + "." + digits + "E" + std::to_string(exponent);
}

OmmValues ommValues(const ElementSet& e, EpochDigits digits) {
  OmmValues v;
  // Position i here is the value of kOmmKeys[i]. The decimals given to ommFixed are those of the
  // usual layout, and eccentricity alone is written without its leading zero.
  const std::array<std::string, 17> texts = {e.name,
                                             e.objectId,
                                             ommEpoch(e.epoch, digits),
                                             ommFixed(e.meanMotion, 8, true),
                                             ommFixed(e.eccentricity, 7, false),
                                             ommFixed(e.inclination, 4, true),
                                             ommFixed(e.raOfAscNode, 4, true),
                                             ommFixed(e.argOfPericenter, 4, true),
                                             ommFixed(e.meanAnomaly, 4, true),
                                             std::to_string(e.ephemerisType),
                                             std::string(1, e.classification),
                                             std::to_string(e.satnum),
                                             std::to_string(e.elementSetNo),
                                             std::to_string(e.revAtEpoch),
                                             ommExponent(e.bstar),
                                             ommExponent(e.meanMotionDot),
                                             ommExponent(e.meanMotionDdot)};
  for (std::size_t i = 0; i < texts.size(); ++i) v.fields.emplace_back(kOmmKeys[i], texts[i]);
  return v;
}

// The stream is held by reference and must outlive the writer. The creation date is used by the
// XML and KVN forms only.
Writer::Writer(Format format, std::ostream& out, std::string creationDate)
    : format_(format), out_(out), creationDate_(std::move(creationDate)) {}

void Writer::begin() {
  switch (format_) {
    case Format::Csv: {
      std::string header;
      // The header comes from the same key list as the values, so the columns and the rows written
      // later agree.
      for (std::string_view key : kOmmKeys) {
        if (!header.empty()) header += ',';
        header += key;
      }
      out_ << header << "\n";
      break;
    }
    case Format::Xml:
      out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ndm xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation=\"ndmxml-2.0.0-master-2.0.xsd\">\n";
      break;
    case Format::Json:
      out_ << "[";
      break;
    default:
      break;
  }
}

// In TLE form the set must already have passed tleLines without an error, as runSatconvert
// ensures: the error is not looked at here. The count goes up after each set on both paths,
// because the JSON and KVN forms read it to place their separators.
void Writer::write(const ElementSet& e, EpochDigits digits) {
  std::string text;
  if (format_ == Format::Tle) {
    const TleLines lines = tleLines(e);
    if (!e.name.empty()) {
      // A name "0 X" is written as "0 0 X", so a reader that drops one prefix still gets the full
      // name. An unnamed set is written as two lines only.
      const std::string_view start = std::string_view(e.name).substr(0, 2);
      if (start == "1 " || start == "2 " || start == kNamePrefix) text += kNamePrefix;
      text += e.name + "\n";
    }
    text += lines.line1 + "\n" + lines.line2 + "\n";
    out_ << text;
    ++written_;
    return;
  }
  const OmmValues v = ommValues(e, digits);
  const auto& f = v.fields;
  switch (format_) {
    case Format::Csv:
      for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "," : "") + common::csvField(f[i].second);
      text += "\n";
      break;
    case Format::Json: {
      // Numbers as JSON numbers (the shortest text that reads back as the same double), the name,
      // designator, epoch and classification as strings.
      auto string = [](const std::string& value) {
        // The replace handler puts a substitute character where the bytes are not valid UTF-8;
        // with the default handler dump would throw in the middle of the output.
        return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      };
      auto integer = [](std::int64_t value) { return std::to_string(value); };
      // The epoch is the text made by ommValues, so it follows the digits asked for. The numbers
      // come from the element set itself, since forms such as ".743E-5" are not valid JSON.
      const std::array<std::string, 17> values = {string(e.name),
                                                  string(e.objectId),
                                                  string(f[kMeanElementsFirst].second),
                                                  jsonNumber(e.meanMotion),
                                                  jsonNumber(e.eccentricity),
                                                  jsonNumber(e.inclination),
                                                  jsonNumber(e.raOfAscNode),
                                                  jsonNumber(e.argOfPericenter),
                                                  jsonNumber(e.meanAnomaly),
                                                  integer(e.ephemerisType),
                                                  string(std::string(1, e.classification)),
                                                  integer(e.satnum),
                                                  integer(e.elementSetNo),
                                                  integer(e.revAtEpoch),
                                                  jsonNumber(e.bstar),
                                                  jsonNumber(e.meanMotionDot),
                                                  jsonNumber(e.meanMotionDdot)};
      // The comma goes before every record but the first, so the last one needs no special
      // treatment before end closes the array.
      text = written_ ? ",{" : "{";
      for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? ",\"" : "\"") + f[i].first + "\":" + values[i];
      text += "}";
      break;
    }
    case Format::Xml: {
      // Builds one element from the key and value at index i. The value is escaped; the keys are
      // fixed names that need none.
      auto leaf = [&](std::size_t i) {
        return "<" + f[i].first + ">" + elementText(f[i].second) + "</" + f[i].first + ">";
      };
      text = "<omm id=\"CCSDS_OMM_VERS\" version=\"" + std::string(kOmmVersion) +
             "\">\n<header><CREATION_DATE>" + creationDate_ + "</CREATION_DATE><ORIGINATOR>" +
             std::string(kOriginator) + "</ORIGINATOR></header>\n<body><segment><metadata>" + leaf(0) +
             leaf(1) +
             "<CENTER_NAME>EARTH</CENTER_NAME><REF_FRAME>TEME</REF_FRAME><TIME_SYSTEM>UTC</"
             "TIME_SYSTEM><MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY></metadata>\n<data><meanElements>";
      for (std::size_t i = kMeanElementsFirst; i < kTleParametersFirst; ++i) text += leaf(i);
      text += "</meanElements>\n<tleParameters>";
      for (std::size_t i = kTleParametersFirst; i < f.size(); ++i) text += leaf(i);
      text += "</tleParameters></data>\n</segment></body></omm>\n";
      break;
    }
    case Format::Kvn: {
      // A blank line separates one message from the next, with none before the first.
      text = written_ ? "\n" : "";
      text += "CCSDS_OMM_VERS = " + std::string(kOmmVersion) + "\nCREATION_DATE = " + creationDate_ +
              "\nORIGINATOR = " + std::string(kOriginator) + "\n";
      for (std::size_t i = 0; i < kMetadataKeys; ++i) text += f[i].first + " = " + f[i].second + "\n";
      text += "CENTER_NAME = EARTH\nREF_FRAME = TEME\nTIME_SYSTEM = UTC\nMEAN_ELEMENT_THEORY = SGP4\n";
      for (std::size_t i = kMetadataKeys; i < f.size(); ++i) text += f[i].first + " = " + f[i].second + "\n";
      break;
    }
    default:
      break;
  }
  out_ << text;
  ++written_;
}

// JSON and XML are well formed only after this call, also for a catalogue without usable sets,
// which gives "[]". The other encodings need no closing.
void Writer::end() {
  switch (format_) {
    case Format::Xml:
      out_ << "</ndm>\n";
      break;
    case Format::Json:
      out_ << "]\n";
      break;
    default:
      break;
  }
}

// Returns 2 for a bad command line or catalogue, 1 if the output fails, and otherwise 0, even when
// sets were skipped. Messages go to err, so out carries only the converted catalogue or the answer
// to --help or --version.
int runSatconvert(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                  std::ostream& err, const Environment& environment) {
  const auto line = commandline::splitCommandLine(args, {std::string(kOptTo), std::string(kOptInputFormat)},
                                                  {std::string(common::kOptAllSkips)});
  // Prints the usage line after the message, which inputError leaves out because a catalogue that
  // cannot be read is not a mistake in the options.
  auto usageError = [&](const std::string& text) {
    err << kProgram << ": " << text << "\n" << kUsage << "\n";
    return 2;
  };
  auto inputError = [&](const std::string& text) {
    err << kProgram << ": " << text << "\n";
    return 2;
  };
  if (!line.ok()) return usageError(line.error);
  // Answered before the checks on the catalogue and --to, so that --help works without either.
  if (line.value.help || line.value.version)
    return commandline::answerHelpOrVersion(line.value.help, kProgram, kUsage, kHelp, out, err);
  if (line.value.positional.size() != 1)
    return usageError("expected one catalogue (a file, or - for standard input)");
  const auto to = line.value.values.find(std::string(kOptTo));
  if (to == line.value.values.end()) return usageError("--to: the output encoding is needed");
  const std::optional<Format> format = catalogue::formatNamed(to->second);
  if (!format) return usageError("--to: expected tle, csv, json, xml or kvn");
  std::optional<Format> inputFormat;
  if (const auto i = line.value.values.find(std::string(kOptInputFormat)); i != line.value.values.end()) {
    inputFormat = catalogue::formatNamed(i->second);
    if (!inputFormat) return usageError("--input-format: expected tle, csv, json, xml or kvn");
  }

  const std::string& catalogueName = line.value.positional[0];
  // Declared at this level so that the stream stays open for as long as source may point to it.
  std::ifstream file;
  std::string openError;
  std::istream* source = common::openCatalogue(catalogueName, in, file, openError);
  if (!source) return inputError(openError);
  // The whole catalogue is read before anything is written: a catalogue that fails to read leaves
  // no partial output. The sets are held as their values (a few hundred bytes each); the skip lines
  // are written as they occur.
  struct Entry {
    ElementSet elements;
    EpochDigits digits;
  };
  std::vector<Entry> entries;
  common::SkipLog skips(kProgram, catalogueName, line.value.flags.count(std::string(common::kOptAllSkips)) > 0,
                        err);
  const common::CatalogueReading reading = common::readCatalogueItems(
      *source,
      [&](catalogue::CatalogueItem&& item) {
        // A set the reader reports as faulty is logged and dropped, and reading goes on with the
        // next one.
        if (!item.error.empty()) return skips.skip(item, item.error);
        // Decided by the encoding each set was read from, not by the one written: a TLE's day
        // fraction has a step of 864 microseconds, so digits beyond the microsecond come only from
        // its conversion to seconds.
        const EpochDigits digits = item.format == Format::Tle ? EpochDigits::Microseconds : EpochDigits::Shortest;
        // The lines made here serve only to learn whether the set fits and are then discarded.
        // Testing now ties the reason to the item in the skip log and spares Writer::write from
        // meeting a set it cannot express.
        if (*format == Format::Tle) {
          const TleLines lines = tleLines(item.elements);
          if (!lines.error.empty()) return skips.skip(item, lines.error);
        }
        // The elements are moved out of the item, so this has to stay the last use of it.
        entries.push_back({std::move(item.elements), digits});
      },
      inputFormat);
  if (const std::string error = common::catalogueError(catalogueName, reading.failed, reading.readable);
      !error.empty())
    return inputError(error + skips.tally());

  Writer writer(*format, out, environment.creationDate);
  // Nothing has gone to the output up to here, so any return above leaves it empty except for help
  // or version text.
  writer.begin();
  for (const Entry& entry : entries) writer.write(entry.elements, entry.digits);
  writer.end();
  // Flushing before the test matters: a full disk may show only when the buffered text is really
  // written.
  out << std::flush;
  if (!out) {
    err << kProgram << ": cannot write the output\n";
    return 1;
  }
  // The total is given only where the log held back some of its lines; otherwise each skipped set
  // has already been listed.
  if (skips.elided()) err << kProgram << ": " << catalogueName << ": " << skips.count() << " element sets skipped\n";
  return 0;
}

}  // namespace satconvert
