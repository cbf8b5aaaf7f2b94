// Two-line element sets: the number readers, the column layout of the two element lines, and the
// builders that turn an element set into an initialised satellite record.
//
// The column reading lives in tryParseElements alone; the builders (tryParseTLE, tryTLEToSat and
// the exact-epoch builder) all go through it, so there is one reading of the format. No function
// here ends the process: every failure is returned as a value.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "satellite/satellite.hpp"

namespace satellite {

namespace {

// Texts of the number readers' errors: "<reader>: parsing \"<text>\": <reason>".
constexpr std::string_view kFloatReader = "parseFloat";
constexpr std::string_view kIntReader = "parseInt";
constexpr std::string_view kInvalidSyntax = "invalid syntax";
constexpr std::string_view kOutOfRange = "value out of range";

// Shortest element lines that hold every column read.
constexpr std::size_t kLine1MinLength = 61;
constexpr std::size_t kLine2MinLength = 63;

// Unit conversions of the element set (revolutions per day to radians per minute, and its
// derivatives; degrees to radians), each applied as one division or product by the stored double.
constexpr double kXpdotp = 229.1831180523293;         // 1440 / (2 pi)
constexpr double kXpdotpPerDay = 330023.68999535416;  // kXpdotp * 1440
constexpr double kXpdotpPerDay2 = 475234113.59331;    // kXpdotp * 1440 * 1440
constexpr double kDeg2Rad = 0.017453292519943295;     // pi / 180
constexpr double kJulianDate1950 = 2433281.5;         // 1949 December 31 00:00 UT
constexpr std::int64_t kEpochYearPivot = 57;          // 57..99 are 1957..1999, 0..56 are 2000..2056

// The rejected text as a double-quoted literal: quotes and backslashes escaped, bytes outside
// printable ASCII as \xNN, so that the error stays one line whatever the input holds.
std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  out += '"';
  return out;
}

std::string numberError(std::string_view reader, std::string_view text, std::string_view reason) {
  std::string out(reader);
  out += ": parsing ";
  out += quoted(text);
  out += ": ";
  out += reason;
  return out;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal notation: [sign] (digits [. digits*] | . digits) [(e|E) [sign] digits], nothing else.
// On success `decimalOrder` tells whether the value is at least 1 in magnitude (>= 0) or below it
// (< 0); it decides between overflow and underflow when the conversion is out of range.
bool scanDecimal(std::string_view s, long long& decimalOrder) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t intDigits = 0;
  std::size_t leadingZeros = 0;  // zeros before the first non-zero digit, across the point
  bool seenNonZero = false;
  for (; i < s.size() && isDigit(s[i]); ++i, ++intDigits) {
    if (!seenNonZero && s[i] == '0') ++leadingZeros;
    if (s[i] != '0') seenNonZero = true;
  }
  std::size_t fracDigits = 0;
  std::size_t fracLeadingZeros = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && isDigit(s[i]); ++i, ++fracDigits) {
      if (!seenNonZero && s[i] == '0') ++fracLeadingZeros;
      if (s[i] != '0') seenNonZero = true;
    }
  }
  if (intDigits + fracDigits == 0) return false;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t expDigits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++expDigits) {
      if (exponent < 1000000000LL) exponent = exponent * 10 + (s[i] - '0');  // saturates
    }
    if (expDigits == 0) return false;
    if (negative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  // Position of the first significant digit relative to the decimal point.
  long long order = static_cast<long long>(intDigits) - static_cast<long long>(leadingZeros);
  if (order <= 0) order = -static_cast<long long>(fracLeadingZeros);
  decimalOrder = order + exponent;
  return true;
}

// The first two blanks (code 32) deleted, scanning from the left; everything else kept.
std::string withoutFirstTwoBlanks(std::string text) {
  for (int removed = 0; removed < 2; ++removed) {
    std::size_t at = text.find(' ');
    if (at == std::string::npos) break;
    text.erase(at, 1);
  }
  return text;
}

// Columns `first` to `last` of a line, counted from 1.
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
  return line.substr(first - 1, last - first + 1);
}

// An assumed-exponent field: sign column, ".", five mantissa digits, "e", exponent sign and digit.
std::string assumedExponentText(std::string_view line, std::size_t first) {
  std::string text(columns(line, first, first));
  text += '.';
  text += columns(line, first + 1, first + 5);
  text += 'e';
  text += columns(line, first + 6, first + 7);
  return withoutFirstTwoBlanks(std::move(text));
}

std::string_view trimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhite = " \t\n\v\f\r";
  std::size_t begin = text.find_first_not_of(kWhite);
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(kWhite);
  return text.substr(begin, end - begin + 1);
}

std::string shortLineError(int lineNumber, std::size_t length, std::size_t needed) {
  return "element line " + std::to_string(lineNumber) + " is " + std::to_string(length) +
         " bytes long; at least " + std::to_string(needed) + " are needed";
}

// A record holding the element set as read, before any unit conversion.
Satellite recordFromFields(std::string_view line1, std::string_view line2, const GravConst& grav,
                           const ElementFields& f) {
  Satellite sat{};
  sat.Line1 = std::string(line1);
  sat.Line2 = std::string(line2);
  sat.whichconst = grav;
  sat.satnum = f.satnum;
  sat.epochyr = f.epochyr;
  sat.epochdays = f.epochdays;
  sat.ndot = f.ndot;
  sat.nddot = f.nddot;
  sat.bstar = f.bstar;
  sat.inclo = f.inclo;
  sat.nodeo = f.nodeo;
  sat.ecco = f.ecco;
  sat.argpo = f.argpo;
  sat.mo = f.mo;
  sat.no = f.no;
  return sat;
}

// Element-set units to model units: radians, minutes. bstar and ecco stay as read.
void convertUnits(Satellite& sat) {
  sat.no = sat.no / kXpdotp;
  sat.ndot = sat.ndot / kXpdotpPerDay;
  sat.nddot = sat.nddot / kXpdotpPerDay2;
  sat.inclo = sat.inclo * kDeg2Rad;
  sat.nodeo = sat.nodeo * kDeg2Rad;
  sat.argpo = sat.argpo * kDeg2Rad;
  sat.mo = sat.mo * kDeg2Rad;
}


// Truncation toward zero. The calendar fields of an element set are far inside the 64-bit range;
// values beyond it (an absurd day of year) saturate instead of being undefined.
std::int64_t truncated(double x) {
  constexpr double kLimit = 9.2e18;
  if (!(x > -kLimit)) return x != x ? 0 : std::numeric_limits<std::int64_t>::min();
  if (!(x < kLimit)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(x);
}

// The Julian-date formula of JDay evaluated on doubles, so that the seconds keep their fraction:
// the exact epoch as the published verification results were computed.
double julianDateExact(double year, double mon, double day, double hr, double min, double sec) {
  double a = std::floor(((std::floor((mon + 9) / 12) + year) * 7) * 0.25);
  double b = std::floor((mon * 275) / 9);
  double f = ((sec / 60 + min) / 60 + hr) / 24;
  return ((((367 * year - a) + b) + day) + 1721013.5) + f;
}

}  // namespace

std::int64_t fourDigitYear(std::int64_t epochyr) {
  return epochyr < kEpochYearPivot ? epochyr + 2000 : epochyr + 1900;
}

Result<double> tryParseFloat(std::string_view strIn) {
  Result<double> out;
  long long order = 0;
  if (!scanDecimal(strIn, order)) {
    out.error = numberError(kFloatReader, strIn, kInvalidSyntax);
    return out;
  }
  // from_chars reads the validated text; it takes no leading '+'.
  std::string_view digits = strIn;
  bool negative = digits.front() == '-';
  if (digits.front() == '+' || negative) digits.remove_prefix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (order >= 0) {
      out.error = numberError(kFloatReader, strIn, kOutOfRange);
      return out;
    }
    value = 0;  // underflow below the smallest subnormal reads as zero
  } else if (ec != std::errc() || ptr != digits.data() + digits.size()) {
    out.error = numberError(kFloatReader, strIn, kInvalidSyntax);
    return out;
  }
  out.value = negative ? -value : value;
  return out;
}

Result<std::int64_t> tryParseInt(std::string_view strIn) {
  Result<std::int64_t> out;
  std::size_t i = 0;
  if (i < strIn.size() && (strIn[i] == '+' || strIn[i] == '-')) ++i;
  bool digitsOnly = i < strIn.size();
  for (std::size_t k = i; k < strIn.size(); ++k) digitsOnly = digitsOnly && isDigit(strIn[k]);
  if (!digitsOnly) {
    out.error = numberError(kIntReader, strIn, kInvalidSyntax);
    return out;
  }
  // from_chars takes a '-' but no '+'.
  std::string_view text = strIn[0] == '+' ? strIn.substr(1) : strIn;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out.value, 10);
  if (ec == std::errc::result_out_of_range) {
    out.value = 0;
    out.error = numberError(kIntReader, strIn, kOutOfRange);
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    out.value = 0;
    out.error = numberError(kIntReader, strIn, kInvalidSyntax);
  }
  return out;
}

Result<ElementFields> tryParseElements(std::string_view line1, std::string_view line2) {
  Result<ElementFields> out;
  if (line1.size() < kLine1MinLength) {
    out.error = shortLineError(1, line1.size(), kLine1MinLength);
    return out;
  }
  if (line2.size() < kLine2MinLength) {
    out.error = shortLineError(2, line2.size(), kLine2MinLength);
    return out;
  }

  ElementFields& f = out.value;
  // Each reader stores its value and reports whether it failed; the first failure ends the read.
  auto readInt = [&out](std::string_view text, std::int64_t& field) {
    auto r = tryParseInt(text);
    field = r.value;
    out.error = std::move(r.error);
    return out.ok();
  };
  auto readFloat = [&out](std::string_view text, double& field) {
    auto r = tryParseFloat(text);
    field = r.value;
    out.error = std::move(r.error);
    return out.ok();
  };

  // Line 1, in reading order.
  bool ok = readInt(trimWhiteSpace(columns(line1, 3, 7)), f.satnum) &&
            readInt(columns(line1, 19, 20), f.epochyr) && readFloat(columns(line1, 21, 32), f.epochdays) &&
            readFloat(withoutFirstTwoBlanks(std::string(columns(line1, 34, 43))), f.ndot) &&
            readFloat(assumedExponentText(line1, 45), f.nddot) &&
            readFloat(assumedExponentText(line1, 54), f.bstar) &&
            // Line 2.
            readFloat(withoutFirstTwoBlanks(std::string(columns(line2, 9, 16))), f.inclo) &&
            readFloat(withoutFirstTwoBlanks(std::string(columns(line2, 18, 25))), f.nodeo) &&
            readFloat("." + std::string(columns(line2, 27, 33)), f.ecco) &&
            readFloat(withoutFirstTwoBlanks(std::string(columns(line2, 35, 42))), f.argpo) &&
            readFloat(withoutFirstTwoBlanks(std::string(columns(line2, 44, 51))), f.mo) &&
            readFloat(withoutFirstTwoBlanks(std::string(columns(line2, 53, 63))), f.no);
  if (!ok) out.value = ElementFields{};
  return out;
}

Result<Satellite> tryParseTLE(std::string_view line1, std::string_view line2, const Gravity& gravConst) {
  Result<Satellite> out;
  Result<GravConst> grav = tryGetGravConst(gravConst);  // an unknown model before any field
  if (!grav.ok()) {
    out.error = std::move(grav.error);
    return out;
  }
  auto fields = tryParseElements(line1, line2);
  if (!fields.ok()) {
    out.error = std::move(fields.error);
    return out;
  }
  out.value = recordFromFields(line1, line2, grav.value, fields.value);
  return out;
}

Result<Satellite> tryTLEToSat(std::string_view line1, std::string_view line2, const Gravity& gravConst) {
  Result<Satellite> out = tryParseTLE(line1, line2, gravConst);
  if (!out.ok()) return out;
  Satellite& sat = out.value;
  convertUnits(sat);
  std::int64_t year = fourDigitYear(sat.epochyr);
  Days2mdhmsResult e = days2mdhms(year, sat.epochdays);
  // The epoch's whole second: the fraction of the second is dropped.
  sat.jdsatepoch =
      JDay(year, truncated(e.mon), truncated(e.day), truncated(e.hr), truncated(e.min), truncated(e.sec));
  sgp4init(sat.jdsatepoch - kJulianDate1950, sat);
  return out;
}

Result<Satellite> tryElementsToSatExactEpoch(const ElementFields& fields, const CalendarTime& epoch,
                                                  const Gravity& gravConst) {
  Result<Satellite> out;
  Result<GravConst> grav = tryGetGravConst(gravConst);
  if (!grav.ok()) {
    out.error = std::move(grav.error);
    return out;
  }
  Satellite& sat = out.value;
  sat = recordFromFields({}, {}, grav.value, fields);
  convertUnits(sat);
  sat.jdsatepoch = julianDateExact(static_cast<double>(epoch.year), static_cast<double>(epoch.month),
                                   static_cast<double>(epoch.day), static_cast<double>(epoch.hour),
                                   static_cast<double>(epoch.minute), epoch.second);
  sgp4init(sat.jdsatepoch - kJulianDate1950, sat);
  return out;
}

Result<Satellite> tryTLEToSatExactEpoch(std::string_view line1, std::string_view line2,
                                             const Gravity& gravConst) {
  Result<Satellite> out = tryParseTLE(line1, line2, gravConst);
  if (!out.ok()) return out;
  Satellite& sat = out.value;
  convertUnits(sat);
  double year = static_cast<double>(fourDigitYear(sat.epochyr));
  Days2mdhmsResult e = days2mdhms(fourDigitYear(sat.epochyr), sat.epochdays);
  sat.jdsatepoch = julianDateExact(year, e.mon, e.day, e.hr, e.min, e.sec);
  sgp4init(sat.jdsatepoch - kJulianDate1950, sat);
  return out;
}

}  // namespace satellite
