#include "catalogue/catalogue.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <istream>

#include "catalogue/omm.hpp"

namespace catalogue {

namespace {

constexpr std::string_view kLine2Missing = "element line 2 missing";
constexpr std::string_view kLine1Missing = "element line 1 missing";
constexpr std::string_view kNotAnElementSet = "not an element set: no element line 1 after it";
constexpr std::string_view kLineTooLong = "line too long for a catalogue";
constexpr std::string_view kNumbersDiffer = "element lines 1 and 2 carry different catalogue numbers";
constexpr std::string_view kNoLabel = "(no name or number)";
constexpr std::string_view kNamePrefix = "0 ";  // the three-line form's mark of a name line
constexpr std::size_t kLabelLength = 40;
constexpr double kLargestEpochDay = 1e6;  // beyond it a day of the year is no date the reader forms

struct Line {
  std::size_t number = 0;
  std::string text;
  bool tooLong = false;
};

// The next line of `in` without its end and trailing blanks; false at the end of the input.
bool nextLine(std::streambuf& in, Line& line, std::size_t& number) {
  line.text.clear();
  line.tooLong = false;
  bool any = false;
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    any = true;
    if (c == '\n') break;
    if (line.text.size() < kMaxCatalogueLine) {
      line.text.push_back(static_cast<char>(c));
    } else {
      line.tooLong = true;
    }
  }
  if (!any) return false;
  line.number = ++number;
  while (!line.text.empty() &&
         (line.text.back() == '\r' || line.text.back() == ' ' || line.text.back() == '\t'))
    line.text.pop_back();
  return true;
}

bool isElementLine(const Line& line, char which) {
  return !line.tooLong && line.text.size() >= 2 && line.text[0] == which && line.text[1] == ' ';
}

// Longest first line the format detection looks at (bytes).
constexpr std::size_t kDetectionLine = 4096;

// Alpha-5: the letters of the first number column and their values (I and O are not used).
constexpr std::string_view kAlpha5Letters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::int64_t kAlpha5FirstValue = 10;

// Columns 3 to 7 of an element line: its catalogue number, as written.
std::string numberField(std::string_view line) {
  std::string_view field = line.size() > 2 ? line.substr(2, 5) : std::string_view{};
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return cleanName(field);
}

}  // namespace

std::string cleanName(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (out.size() == kMaxCatalogueLine) break;
      out += lead < 32 || lead == 127 ? '?' : static_cast<char>(lead);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence led by this byte (RFC 3629: no overlong form, no
    // surrogate, nothing above U+10FFFF), and the range its second byte must lie in.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      valid = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
    }
    if (out.size() + std::max<std::size_t>(length, kReplacement.size()) > kMaxCatalogueLine) break;
    if (!valid) {
      out += kReplacement;
      ++i;
    } else if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';  // a C1 control character, U+0080 to U+009F
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string CatalogueItem::label() const {
  if (!name.empty()) {
    if (name.size() <= kLabelLength) return name;
    // Cut before a character, never inside one: continuation bytes are 10xxxxxx.
    std::size_t cut = kLabelLength;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
  }
  if (format != Format::Tle) return satnum ? std::to_string(*satnum) : std::string(kNoLabel);
  std::string number = numberField(!line1.empty() ? line1 : line2);
  return number.empty() ? std::string(kNoLabel) : number;
}

namespace {

constexpr std::array<std::string_view, 5> kFormatNames = {"tle", "csv", "json", "xml", "kvn"};

bool isAlpha5(std::string_view line) {
  return line.size() > 2 && ((line[2] >= 'A' && line[2] <= 'Z') || (line[2] >= 'a' && line[2] <= 'z'));
}

// A classification as every output may carry it: a printable ASCII character, '?' for another byte.
char cleanClassification(char c) {
  return c > ' ' && c < 127 ? c : '?';
}

bool leapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The calendar date of day `dayOfYear` of `year` (day 1 is January 1; day 0 is the last day of the
// year before, day 366 of a common year January 1 of the next).
void setDate(Epoch& epoch, std::int64_t year, std::int64_t dayOfYear) {
  auto daysIn = [](std::int64_t y) { return std::int64_t{leapYear(y) ? 366 : 365}; };
  while (dayOfYear < 1) dayOfYear += daysIn(--year);
  while (dayOfYear > daysIn(year)) dayOfYear -= daysIn(year++);
  std::int64_t month = 1;
  for (;; ++month) {
    const std::int64_t length =
        month == 2 ? (leapYear(year) ? 29 : 28) : (month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31);
    if (dayOfYear <= length) break;
    dayOfYear -= length;
  }
  epoch.year = year;
  epoch.month = month;
  epoch.day = dayOfYear;
}

// Columns `first` to `last` (from 1) of a line as a whole number; nothing where they are no digits
// (blanks around them allowed).
std::optional<std::int64_t> wholeColumns(std::string_view line, std::size_t first, std::size_t last) {
  if (line.size() < last) return std::nullopt;
  std::string_view text = line.substr(first - 1, last - first + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const satellite::Result<std::int64_t> n = satellite::tryParseInt(text);
  if (text.empty() || !n.ok() || text.front() == '-' || text.front() == '+') return std::nullopt;
  return n.value;
}

// The international designator of line 1 (columns 10 to 17, "98067A") in the OMM form
// "1998-067A"; empty where the columns hold no designator.
std::string objectIdOf(std::string_view line1) {
  if (line1.size() < 17) return {};
  std::string_view field = line1.substr(9, 8);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.size() < 6) return {};
  for (std::size_t i = 0; i < 5; ++i)
    if (field[i] < '0' || field[i] > '9') return {};
  const int yy = (field[0] - '0') * 10 + (field[1] - '0');
  return std::to_string(satellite::fourDigitYear(yy)) + "-" + std::string(field.substr(2, 3)) +
         cleanName(field.substr(5));
}

// The values of a TLE item whose lines are in place; sets `error` where a field cannot be read.
// An Alpha-5 number is read here; the columns reader takes digits only, so it reads copies of the
// lines with the number columns as zeros.
void readTleFields(CatalogueItem& item) {
  std::string line1 = item.line1;
  std::string line2 = item.line2;
  std::optional<std::int64_t> alpha5;
  if (isAlpha5(line1) || isAlpha5(line2)) {
    alpha5 = tleCatalogueNumber(numberField(line1));
    if (!alpha5 || line1.size() < 7 || line2.size() < 7) {
      item.error = "catalogue number \"" + numberField(line1) + "\" is neither digits nor Alpha-5";
      return;
    }
    line1.replace(2, 5, "00000");
    line2.replace(2, 5, "00000");
  }
  const satellite::Result<satellite::ElementFields> fields = satellite::tryParseElements(line1, line2);
  if (!fields.ok()) {
    item.error = fields.error;
    item.satnum = tleCatalogueNumber(numberField(item.line1));  // where the number itself reads
    return;
  }
  const satellite::ElementFields& f = fields.value;
  // The columns' number syntax allows an exponent; a day beyond any calendar is no epoch.
  if (!(std::fabs(f.epochdays) < kLargestEpochDay)) {
    item.error = "epoch day out of range";
    item.satnum = tleCatalogueNumber(numberField(item.line1));
    return;
  }
  const std::int64_t satnum = alpha5 ? *alpha5 : f.satnum;
  item.satnum = satnum;
  ElementSet& e = item.elements;
  e.name = item.name;
  e.satnum = satnum;
  e.objectId = objectIdOf(line1);
  if (line1.size() > 7 && line1[7] != ' ') e.classification = cleanClassification(line1[7]);
  e.ephemerisType = wholeColumns(line1, 63, 63).value_or(0);
  e.elementSetNo = wholeColumns(line1, 65, 68).value_or(0);
  e.revAtEpoch = wholeColumns(line2, 64, 68).value_or(0);
  const std::int64_t year = satellite::fourDigitYear(f.epochyr);
  // The time of day as the model's days2mdhms splits the fraction; the date from the whole days on
  // the calendar, so that day 0 and day 366 of a common year name real dates.
  const satellite::Days2mdhmsResult when = satellite::days2mdhms(year, f.epochdays);
  setDate(e.epoch, year, static_cast<std::int64_t>(std::floor(f.epochdays)));
  e.epoch.hour = static_cast<std::int64_t>(when.hr);
  e.epoch.minute = static_cast<std::int64_t>(when.min);
  e.epoch.second = when.sec;
  e.meanMotion = f.no;
  e.eccentricity = f.ecco;
  e.inclination = f.inclo;
  e.raOfAscNode = f.nodeo;
  e.argOfPericenter = f.argpo;
  e.meanAnomaly = f.mo;
  e.bstar = f.bstar;
  e.meanMotionDot = f.ndot;
  e.meanMotionDdot = f.nddot;
  item.error = dragTermError(e);
}

}  // namespace

std::optional<std::int64_t> parseCatalogueNumber(std::string_view text) {
  constexpr std::size_t kMaxDigits = 9;
  if (text.empty() || text.size() > kMaxDigits) return std::nullopt;
  std::int64_t high = 0;
  const char first = text.front();
  if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
    const char upper = first >= 'a' ? static_cast<char>(first - 'a' + 'A') : first;
    const std::size_t letter = kAlpha5Letters.find(upper);
    if (letter == std::string_view::npos || text.size() != 5) return std::nullopt;
    high = (kAlpha5FirstValue + static_cast<std::int64_t>(letter)) * 10000;
    text.remove_prefix(1);
  }
  std::int64_t low = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    low = low * 10 + (c - '0');
  }
  return high + low;
}

std::optional<std::int64_t> tleCatalogueNumber(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.size() > 5) return std::nullopt;
  return parseCatalogueNumber(field);
}

std::optional<std::string> formatCatalogueNumber(std::int64_t satnum) {
  constexpr std::int64_t kAlpha5First = kAlpha5FirstValue * 10000;
  if (satnum < 0 || satnum > kMaxTleCatalogueNumber) return std::nullopt;
  std::string text(5, '0');
  std::int64_t rest = satnum < kAlpha5First ? satnum : satnum % 10000;
  for (std::size_t i = 5; i-- > 1;) {
    text[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  text[0] = satnum < kAlpha5First ? static_cast<char>('0' + rest)
                                  : kAlpha5Letters[static_cast<std::size_t>(satnum / 10000 - kAlpha5FirstValue)];
  return text;
}

Format formatOfContent(std::string_view start) {
  while (!start.empty() &&
         (start.front() == ' ' || start.front() == '\t' || start.front() == '\r' || start.front() == '\n'))
    start.remove_prefix(1);
  if (start.empty()) return Format::Tle;
  if (start.front() == '[' || start.front() == '{') return Format::Json;
  if (start.front() == '<') return Format::Xml;
  const std::string_view line = start.substr(0, start.find('\n'));
  auto startsWith = [&line](std::string_view word) {
    return line.substr(0, word.size()) == word &&
           (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t' ||
            line[word.size()] == '=' || line[word.size()] == '\r');
  };
  if (startsWith("CCSDS_OMM_VERS") || startsWith("COMMENT")) return Format::Kvn;
  if (line.substr(0, 12) == "OBJECT_NAME,") return Format::Csv;
  // The CSV keys as columns of a header in another order: each between commas (or a line end).
  std::string row(1, ',');
  row += line.substr(0, line.find('\r'));
  row += ',';
  bool allKeys = true;
  for (std::string_view key : {",EPOCH,", ",MEAN_MOTION,", ",NORAD_CAT_ID,"})
    allKeys = allKeys && row.find(key) != std::string::npos;
  return allKeys ? Format::Csv : Format::Tle;
}

std::optional<Format> formatNamed(std::string_view name) {
  for (std::size_t i = 0; i < kFormatNames.size(); ++i)
    if (kFormatNames[i] == name) return static_cast<Format>(i);
  return std::nullopt;
}

std::string_view formatName(Format format) {
  return kFormatNames[static_cast<std::size_t>(format)];
}

satellite::Result<satellite::Satellite> makeSatellite(const CatalogueItem& item,
                                                           const satellite::Gravity& gravity) {
  if (item.format != Format::Tle) return makeSatellite(item.elements, gravity);
  if (!isAlpha5(item.line1) && !isAlpha5(item.line2))
    return satellite::tryTLEToSatExactEpoch(item.line1, item.line2, gravity);
  // The columns reader takes digits only: the lines with the number columns as zeros (whose
  // checksum no reader checks), then the Alpha-5 number read.
  std::string line1 = item.line1;
  std::string line2 = item.line2;
  line1.replace(2, 5, "00000");
  line2.replace(2, 5, "00000");
  satellite::Result<satellite::Satellite> out = satellite::tryTLEToSatExactEpoch(line1, line2, gravity);
  out.value.satnum = item.elements.satnum;
  out.value.Line1 = item.line1;
  out.value.Line2 = item.line2;
  return out;
}

satellite::Result<satellite::Satellite> makeSatellite(const ElementSet& elements,
                                                           const satellite::Gravity& gravity) {
  satellite::Result<satellite::Satellite> out;
  out.error = elementSetError(elements);
  if (!out.ok()) return out;
  const Epoch& e = elements.epoch;
  // Day of the year with its fraction, as a TLE's epoch field would hold it (stored, not used).
  std::int64_t dayOfYear = e.day;
  for (std::int64_t m = 1; m < e.month; ++m)
    dayOfYear += m == 2 ? ((e.year % 4 == 0 && e.year % 100 != 0) || e.year % 400 == 0 ? 29 : 28)
                        : (m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31);
  satellite::ElementFields f;
  f.satnum = elements.satnum;
  f.epochyr = e.year % 100;
  f.epochdays = static_cast<double>(dayOfYear) +
                ((static_cast<double>(e.hour) * 60 + static_cast<double>(e.minute)) * 60 + e.second) / 86400;
  f.ndot = elements.meanMotionDot;
  f.nddot = elements.meanMotionDdot;
  f.bstar = elements.bstar;
  f.inclo = elements.inclination;
  f.nodeo = elements.raOfAscNode;
  f.ecco = elements.eccentricity;
  f.argpo = elements.argOfPericenter;
  f.mo = elements.meanAnomaly;
  f.no = elements.meanMotion;
  return satellite::tryElementsToSatExactEpoch(
      f, satellite::CalendarTime{e.year, e.month, e.day, e.hour, e.minute, e.second}, gravity);
}

namespace {

// An exception of the caller's `take`, carried through the readers untouched by the handlers
// that turn a failing read into badbit.
struct TakeFailed {
  std::exception_ptr error;
};

void readTle(std::streambuf* buffer, std::size_t linesBefore, std::istream& in, const detail::Take& emit) {
  std::deque<Line> window;
  std::size_t number = linesBefore;
  bool ended = buffer == nullptr;
  Line line;
  while (true) {
    while (!ended && window.size() < 3) {
      bool more = false;
      try {
        more = nextLine(*buffer, line, number);
      } catch (const std::exception&) {
        // The buffer's read failed (a file buffer throws, for one, when the file is a directory):
        // the reading ends as at a read error of the stream, with the line under way dropped.
        in.setstate(std::ios::badbit);
      }
      if (!more) {
        ended = true;
        break;
      }
      if (line.text.empty() && !line.tooLong) continue;
      window.push_back(line);
    }
    if (window.empty()) break;
    const Line& first = window[0];
    CatalogueItem item;
    item.line = first.number;
    std::size_t used = 1;
    if (isElementLine(first, '1')) {
      item.line1 = first.text;
      if (window.size() >= 2 && isElementLine(window[1], '2')) {
        item.line2 = window[1].text;
        used = 2;
      } else {
        item.error = kLine2Missing;
      }
    } else if (isElementLine(first, '2')) {
      item.line2 = first.text;
      item.error = kLine1Missing;
    } else {
      std::string_view name = first.text;
      if (name.substr(0, kNamePrefix.size()) == kNamePrefix) name.remove_prefix(kNamePrefix.size());
      item.name = cleanName(name);
      if (first.tooLong) {
        item.error = kLineTooLong;
      } else if (window.size() >= 2 && isElementLine(window[1], '1')) {
        item.line1 = window[1].text;
        used = 2;
        if (window.size() >= 3 && isElementLine(window[2], '2')) {
          item.line2 = window[2].text;
          used = 3;
        } else {
          item.error = kLine2Missing;
        }
      } else {
        item.error = kNotAnElementSet;
      }
    }
    if (item.error.empty() && numberField(item.line1) != numberField(item.line2) &&
        (!tleCatalogueNumber(numberField(item.line1)) ||
         tleCatalogueNumber(numberField(item.line1)) != tleCatalogueNumber(numberField(item.line2))))
      item.error = kNumbersDiffer;
    if (item.error.empty()) readTleFields(item);
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(used));
    emit(std::move(item));
  }
}

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void readCatalogue(std::istream& in, const std::function<void(CatalogueItem&&)>& take,
                   std::optional<Format> format) {
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return;
  std::size_t position = 0;
  const detail::Take emit = [&](CatalogueItem&& item) {
    item.position = position++;
    try {
      take(std::move(item));
    } catch (...) {
      throw TakeFailed{std::current_exception()};
    }
  };
  try {
    // The encoding from the first non-blank bytes: blanks before them are taken and counted, the
    // first line of a line-based encoding is taken and handed to the reader first.
    std::string prefix;
    std::size_t linesBefore = 0;
    // A UTF-8 byte-order mark (spreadsheet programs write one before a CSV) is no content; the
    // bytes of a mark begun but not completed are.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t marked = 0;
    for (int c = buffer->sgetc();
         marked < kByteOrderMark.size() && c == static_cast<unsigned char>(kByteOrderMark[marked]);
         c = buffer->snextc())
      ++marked;
    if (marked < kByteOrderMark.size()) prefix = kByteOrderMark.substr(0, marked);
    if (!format) {
      constexpr int kEnd = std::char_traits<char>::eof();
      int c = buffer->sgetc();
      for (; prefix.empty() && c != kEnd && isBlank(c); c = buffer->snextc())
        if (c == '\n') ++linesBefore;
      if (!prefix.empty() || (c != kEnd && c != '[' && c != '{' && c != '<')) {
        for (; c != kEnd && prefix.size() < kDetectionLine; c = buffer->snextc()) {
          prefix.push_back(static_cast<char>(c));
          if (c == '\n') {
            buffer->sbumpc();
            break;
          }
        }
      }
      format = formatOfContent(prefix.empty() && c != kEnd ? std::string(1, static_cast<char>(c)) : prefix);
    }
    detail::Input input(buffer, std::move(prefix), linesBefore);
    switch (*format) {
      case Format::Tle:
        return readTle(&input, linesBefore, in, emit);
      case Format::Csv:
        return detail::readCsv(input, emit);
      case Format::Json:
        return detail::readJson(input, emit);
      case Format::Xml:
        return detail::readXml(input, emit);
      case Format::Kvn:
        return detail::readKvn(input, emit);
    }
  } catch (const TakeFailed& failed) {
    std::rethrow_exception(failed.error);
  } catch (const std::exception&) {
    // The buffer's read failed (a file buffer throws, for one, when the file is a directory).
    in.setstate(std::ios::badbit);
  }
}

std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // H. Hinnant's days_from_civil: eras of 400 years (146097 days) from 0000-03-01.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;                                                  // [0, 399]
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // [0, 365]
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;  // [0, 146096]
  return era * 146097 + dayOfEra - 719468;
}

std::int64_t epochMicroseconds(const Epoch& epoch) {
  constexpr std::int64_t kMicrosPerSecond = 1000000;
  const std::int64_t days = daysFromCivil(epoch.year, epoch.month, epoch.day);
  const std::int64_t minutes = (days * 24 + epoch.hour) * 60 + epoch.minute;
  // nearbyint rounds half to even in the default rounding mode.
  return minutes * 60 * kMicrosPerSecond + static_cast<std::int64_t>(std::nearbyint(epoch.second * 1e6));
}

namespace {

constexpr std::string_view kBadTimeStamp = "time stamp is not \"YYYY-MM-DD HH:MM:SS\"";
constexpr std::string_view kBadDate = "time stamp is not a valid UTC date and time";
constexpr std::int64_t kTimeStampSecondsPerDay = 86400;

// Value of the digits text[from, from + count); the caller has checked they are digits.
int timeStampDigits(std::string_view text, std::size_t from, std::size_t count) {
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

satellite::Result<std::int64_t> parseTimeStamp(std::string_view text) {
  satellite::Result<std::int64_t> out;
  // Positions of the separators in "YYYY-MM-DD HH:MM:SS"; every other character is a digit.
  constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd";
  bool form = text.size() == kPattern.size();
  for (std::size_t i = 0; form && i < kPattern.size(); ++i)
    form = kPattern[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == kPattern[i];
  if (!form) {
    out.error = std::string(kBadTimeStamp);
    return out;
  }
  const std::chrono::year_month_day date{std::chrono::year(timeStampDigits(text, 0, 4)),
                                         std::chrono::month(static_cast<unsigned>(timeStampDigits(text, 5, 2))),
                                         std::chrono::day(static_cast<unsigned>(timeStampDigits(text, 8, 2)))};
  const int hour = timeStampDigits(text, 11, 2);
  const int minute = timeStampDigits(text, 14, 2);
  const int second = timeStampDigits(text, 17, 2);
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    out.error = std::string(kBadDate);
    return out;
  }
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  out.value = days * kTimeStampSecondsPerDay + hour * 3600 + minute * 60 + second;
  return out;
}

}  // namespace catalogue
