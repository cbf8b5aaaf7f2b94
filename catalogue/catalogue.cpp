#include "catalogue/catalogue.hpp"

#include <array>
#include <deque>
#include <exception>
#include <istream>

namespace catalogue {

namespace {

constexpr std::string_view kLine2Missing = "element line 2 missing";
constexpr std::string_view kLine1Missing = "element line 1 missing";
constexpr std::string_view kNotAnElementSet = "not an element set: no element line 1 after it";
constexpr std::string_view kLineTooLong = "line too long for a catalogue";
constexpr std::string_view kNumbersDiffer = "element lines 1 and 2 carry different catalogue numbers";
constexpr std::string_view kNoLabel = "(no name or number)";
constexpr std::size_t kLabelLength = 40;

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
  std::string out(text);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return out;
}

std::string CatalogueItem::label() const {
  if (!name.empty()) return name.size() > kLabelLength ? name.substr(0, kLabelLength) : name;
  if (format != Format::Tle) return satnum ? std::to_string(*satnum) : std::string(kNoLabel);
  std::string number = numberField(!line1.empty() ? line1 : line2);
  return number.empty() ? std::string(kNoLabel) : number;
}

namespace {

constexpr std::array<std::string_view, 5> kFormatNames = {"tle", "csv", "json", "xml", "kvn"};

// The values of a TLE item whose lines are in place; sets `error` where a field cannot be read.
void readTleFields(CatalogueItem& item) {
  const satellite::ParseResult<satellite::ElementFields> fields =
      satellite::tryParseElements(item.line1, item.line2);
  if (!fields.ok()) {
    item.error = fields.error;
    return;
  }
  const satellite::ElementFields& f = fields.value;
  item.satnum = f.satnum;
  ElementSet& e = item.elements;
  e.name = item.name;
  e.satnum = f.satnum;
  // Two-digit years 57 to 99 are 1957 to 1999, 0 to 56 are 2000 to 2056.
  const std::int64_t year = f.epochyr < 57 ? f.epochyr + 2000 : f.epochyr + 1900;
  const satellite::Days2mdhmsResult when = satellite::days2mdhms(year, f.epochdays);
  e.epoch = Epoch{year,
                  static_cast<std::int64_t>(when.mon),
                  static_cast<std::int64_t>(when.day),
                  static_cast<std::int64_t>(when.hr),
                  static_cast<std::int64_t>(when.min),
                  when.sec};
  e.meanMotion = f.no;
  e.eccentricity = f.ecco;
  e.inclination = f.inclo;
  e.raOfAscNode = f.nodeo;
  e.argOfPericenter = f.argpo;
  e.meanAnomaly = f.mo;
  e.bstar = f.bstar;
  e.meanMotionDot = f.ndot;
  e.meanMotionDdot = f.nddot;
}

}  // namespace

std::optional<Format> formatNamed(std::string_view name) {
  for (std::size_t i = 0; i < kFormatNames.size(); ++i)
    if (kFormatNames[i] == name) return static_cast<Format>(i);
  return std::nullopt;
}

std::string_view formatName(Format format) {
  return kFormatNames[static_cast<std::size_t>(format)];
}

satellite::ParseResult<satellite::Satellite> makeSatellite(const CatalogueItem& item,
                                                           const satellite::Gravity& gravity) {
  if (item.format == Format::Tle) return satellite::tryTLEToSatExactEpoch(item.line1, item.line2, gravity);
  return makeSatellite(item.elements, gravity);
}

satellite::ParseResult<satellite::Satellite> makeSatellite(const ElementSet& /*elements*/,
                                                           const satellite::Gravity& /*gravity*/) {
  satellite::ParseResult<satellite::Satellite> out;
  out.error = "element sets of this encoding cannot be used yet";
  return out;
}

void readCatalogue(std::istream& in, const std::function<void(CatalogueItem&&)>& take,
                   std::optional<Format> /*format*/) {
  std::streambuf* buffer = in.rdbuf();
  std::deque<Line> window;
  std::size_t number = 0;
  std::size_t position = 0;
  bool ended = buffer == nullptr;
  Line line;
  auto emit = [&](CatalogueItem&& item) {
    item.position = position++;
    take(std::move(item));
  };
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
      item.name = cleanName(first.text);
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
    if (item.error.empty() && numberField(item.line1) != numberField(item.line2)) item.error = kNumbersDiffer;
    if (item.error.empty()) readTleFields(item);
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(used));
    emit(std::move(item));
  }
}

}  // namespace catalogue
