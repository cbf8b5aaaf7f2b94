// The readers of standard magnitudes: the observers' fixed-column list and a plain CSV.
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>

#include "catalogue/catalogue.hpp"
#include "magnitude/magnitude.hpp"

namespace magnitude {

namespace {

constexpr std::string_view kCsvHeader = "satnum,std_mag";
constexpr std::string_view kCsvStart = "satnum,";
constexpr std::string_view kListHeaderMark = "Mag.";
constexpr std::size_t kListNumberColumns = 5;     // columns 1-5
constexpr std::size_t kListMagnitudeStart = 32;   // columns 33-37, from 0
constexpr std::size_t kListMagnitudeLength = 5;
// The three dimensions (metres): columns 38-42, 43-46 and 47-50, from 0.
struct Columns {
  std::size_t start, length;
};
constexpr Columns kListDimensions[] = {{37, 5}, {42, 4}, {46, 4}};
constexpr double kLargestDimension = 1000;  // metres: larger values are not taken as dimensions
constexpr std::string_view kTooLong = "line longer than 1024 characters";
constexpr std::string_view kBadNumber = "not a catalogue number: ";
constexpr std::string_view kBadMagnitude = "not a magnitude: ";
constexpr std::string_view kImplausible = "magnitude outside -30 to 30: ";
constexpr std::string_view kFieldCount = "expected two fields, satnum,std_mag";
constexpr std::string_view kBadHeader = "expected the header satnum,std_mag";
constexpr std::string_view kCannotOpen = "cannot open ";
constexpr std::string_view kCannotRead = "cannot read ";

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Printable ASCII of a field for a message, at most 40 characters.
std::string shown(std::string_view text) {
  std::string out = "\"";
  for (char c : text.substr(0, 40)) out += (c >= ' ' && c <= '~') ? c : '?';
  return out + "\"";
}

// Reads one line of at most kMaxMagnitudeLine bytes (CR LF or LF); a longer one is read to its end
// and reported too long. False at the end of the stream.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  bool any = false;
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kMaxMagnitudeLine + 1)
      line += static_cast<char>(c);
    else
      tooLong = true;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxMagnitudeLine) tooLong = true;
  return any;
}

std::optional<std::int64_t> catalogueNumber(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() >= 'A' && text.front() <= 'Z') return catalogue::tleCatalogueNumber(text);
  if (text.size() > 9) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The standard magnitude of a field: nothing for a blank one, the reason for a bad one.
struct MagnitudeField {
  std::optional<double> value;
  std::string error;
};

MagnitudeField magnitudeField(std::string_view text) {
  text = trim(text);
  MagnitudeField f;
  if (text.empty()) return f;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.front() == '+' ? text.data() + 1 : text.data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) {
    f.error = std::string(kBadMagnitude) + shown(text);
  } else if (value < kBrightestStandard || value > kFaintestStandard) {
    f.error = std::string(kImplausible) + shown(text);
  } else {
    f.value = value;
  }
  return f;
}

// The largest dimension (metres) of a list line, where one is above 0.
std::optional<double> largestDimension(std::string_view line) {
  std::optional<double> largest;
  for (const Columns& c : kListDimensions) {
    if (line.size() <= c.start) break;
    const std::string_view text = trim(line.substr(c.start, c.length));
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !(value > 0) || !(value <= kLargestDimension))
      continue;
    if (!largest || value > *largest) largest = value;
  }
  return largest;
}

}  // namespace

bool readMagnitudes(std::istream& in, const std::string& name, Table& table,
                    const std::function<void(const std::string&)>& skipped) {
  std::string line;
  bool tooLong = false;
  std::size_t lineNumber = 0;
  bool csv = false;
  auto skip = [&](std::string_view reason) {
    if (skipped) skipped(name + ":" + std::to_string(lineNumber) + ": skipped: " + std::string(reason));
  };
  while (readLine(in, line, tooLong)) {
    ++lineNumber;
    if (tooLong) {
      skip(kTooLong);
      continue;
    }
    if (lineNumber == 1 && line.compare(0, kCsvStart.size(), kCsvStart) == 0) {
      csv = true;
      if (trim(line) != kCsvHeader) skip(kBadHeader);
      continue;
    }
    if (trim(line).empty()) continue;
    std::string_view numberText, magnitudeText;
    if (csv) {
      const std::size_t comma = line.find(',');
      if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
        skip(kFieldCount);
        continue;
      }
      numberText = std::string_view(line).substr(0, comma);
      magnitudeText = std::string_view(line).substr(comma + 1);
    } else {
      numberText = std::string_view(line).substr(0, kListNumberColumns);
      if (line.size() > kListMagnitudeStart) {
        magnitudeText = std::string_view(line).substr(kListMagnitudeStart, kListMagnitudeLength);
        // The list's header line (at its start, and again at its end).
        if (trim(magnitudeText) == kListHeaderMark) continue;
        // A name longer than its columns runs on into the magnitude's: its last letters stand there
        // before a blank.
        if (line[kListMagnitudeStart - 1] != ' ')
          while (!magnitudeText.empty() && magnitudeText.front() != ' ') magnitudeText.remove_prefix(1);
      }
    }
    const std::optional<std::int64_t> number = catalogueNumber(numberText);
    if (!number) {
      skip(std::string(kBadNumber) + shown(trim(numberText)));
      continue;
    }
    const MagnitudeField m = magnitudeField(magnitudeText);
    if (!m.error.empty()) {
      skip(m.error);
      continue;
    }
    if (m.value) table.set(*number, *m.value);
    if (!csv)
      if (const std::optional<double> size = largestDimension(line)) table.setDimension(*number, *size);
  }
  return !in.bad();
}

std::string readMagnitudeFile(const std::string& path, Table& table,
                              const std::function<void(const std::string&)>& skipped) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string(kCannotOpen) + path;
  bool ok = false;
  try {
    ok = readMagnitudes(file, path, table, skipped);
  } catch (const std::exception&) {
    ok = false;  // a stream buffer may report a failed read by throwing
  }
  if (!ok) return std::string(kCannotRead) + path;
  return {};
}

}  // namespace magnitude
