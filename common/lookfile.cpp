/*
 * Reads text files of time stamp, azimuth and elevation into samples in strictly rising time
 * order. readLookFile loads the bytes, parseLookText cuts them into lines for parseLookLine, then
 * sorts the samples and looks for repeated times. The first bad line fails the whole file, with
 * its name and line number in the message. Infinite and NaN angles are accepted as data;
 * hasFiniteAngles and the two functions built on it let callers count or drop them.
 */
#include "common/lookfile.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

namespace lookfiles {

namespace {

// Reasons for rejecting a line or a file.
constexpr std::string_view kEmptyLine = "empty line";
constexpr std::string_view kBadFields = "expected time stamp, azimuth and elevation separated by tabs";
constexpr std::string_view kBadAzimuth = "azimuth is not a number";
constexpr std::string_view kBadElevation = "elevation is not a number";
constexpr std::string_view kAzimuthRange = "azimuth outside 0 to 360 degrees";
constexpr std::string_view kElevationRange = "elevation outside -90 to 90 degrees";
// Left open on purpose: parseLookText adds the earlier line's number and the closing parenthesis.
constexpr std::string_view kRepeatedTime = "time stamp repeated (first at line ";
constexpr std::string_view kCannotOpen = "cannot open: ";
constexpr std::string_view kCannotRead = "cannot read: ";
constexpr std::string_view kNotADegreeValue = "not a finite number of degrees: ";

using satellite::failure;

// Gives, for example, "pass.txt:3: empty line".
std::string located(std::string_view name, std::size_t line, std::string_view reason) {
  return std::string(name) + ":" + std::to_string(line) + ": " + std::string(reason);
}

}  // namespace

bool hasFiniteAngles(const LookSample& sample) {
  return std::isfinite(sample.azimuth) && std::isfinite(sample.elevation);
}

std::size_t countNonFinite(const std::vector<LookSample>& samples) {
  return static_cast<std::size_t>(
      std::count_if(samples.begin(), samples.end(), [](const LookSample& s) { return !hasFiniteAngles(s); }));
}

// Returns a copy in the same order; the samples keep their original line numbers.
std::vector<LookSample> finiteSamples(const std::vector<LookSample>& samples) {
  std::vector<LookSample> kept;
  kept.reserve(samples.size());
  std::copy_if(samples.begin(), samples.end(), std::back_inserter(kept), hasFiniteAngles);
  return kept;
}

// Besides decimals and exponents, from_chars also reads "inf" and "nan" in either case, so callers
// that need a finite value must test for it.
Result<double> parseAngle(std::string_view text) {
  // std::from_chars reads a leading '-' but no '+'; trackers may write "+Inf", so a single '+'
  // before an unsigned number is accepted here.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    // Without this, "+-5" would lose its plus and be read as -5.
    if (!digits.empty() && digits.front() == '-') return failure<double>("sign repeated");
  }
  double value = 0;
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be used up: "12.5x" stops early and "12 " leaves a space. A number too
  // large for a double, such as 1e999, sets ec and is refused too.
  if (ec != std::errc() || end != last || digits.empty()) return failure<double>("not a number");
  return {value, {}};
}

Result<LookSample> parseLookLine(std::string_view line, std::size_t lineNumber) {
  if (line.empty()) return failure<LookSample>(std::string(kEmptyLine));
  const std::size_t tab1 = line.find('\t');
  // A missing first tab is passed on as npos, so the test below covers both tabs at once. It also
  // refuses a third tab, which leaves exactly three fields.
  const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) {
    return failure<LookSample>(std::string(kBadFields));
  }
  LookSample sample;
  sample.line = lineNumber;
  const Result<Seconds> time = catalogue::parseTimeStamp(line.substr(0, tab1));
  // The time reader's own reason is passed on, while a bad angle gets a message naming its field.
  if (!time.ok()) return failure<LookSample>(time.error);
  sample.time = time.value;

  // The length leaves out both tabs: with tabs at 1 and 4, the field starts at 2 and has 4 - 1 - 1
  // = 2 characters.
  const Result<double> azimuth = parseAngle(line.substr(tab1 + 1, tab2 - tab1 - 1));
  if (!azimuth.ok()) return failure<LookSample>(std::string(kBadAzimuth));
  sample.azimuth = azimuth.value;
  // The range binds finite values only, so NaN and infinity pass. Both 0 and 360 are accepted and
  // kept as written.
  if (std::isfinite(sample.azimuth) && !(sample.azimuth >= 0.0 && sample.azimuth <= 360.0)) {
    return failure<LookSample>(std::string(kAzimuthRange));
  }

  const Result<double> elevation = parseAngle(line.substr(tab2 + 1));
  if (!elevation.ok()) return failure<LookSample>(std::string(kBadElevation));
  sample.elevation = elevation.value;
  if (std::isfinite(sample.elevation) && !(sample.elevation >= -90.0 && sample.elevation <= 90.0)) {
    return failure<LookSample>(std::string(kElevationRange));
  }
  return {sample, {}};
}

Result<LookFile> parseLookText(std::string_view name, std::string_view text) {
  LookFile file;
  file.name = std::string(name);
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  // A final LF does not start another line, but a blank line elsewhere reaches parseLookLine and
  // fails. Empty text gives a file without samples, not an error.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();  // last line without a line end
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNumber;
    Result<LookSample> sample = parseLookLine(line, lineNumber);
    if (!sample.ok()) return failure<LookFile>(located(name, lineNumber, sample.error));
    file.samples.push_back(sample.value);
    // After an unterminated last line this is one past the size, which also ends the loop.
    start = end + 1;
  }

  auto earlier = [](const LookSample& a, const LookSample& b) { return a.time < b.time; };
  // Files already in time order skip the sort. Otherwise the stable sort keeps samples of equal
  // time in file order.
  if (!std::is_sorted(file.samples.begin(), file.samples.end(), earlier)) {
    std::stable_sort(file.samples.begin(), file.samples.end(), earlier);
  }
  // Comparing neighbours is enough only because the samples are sorted by now.
  const auto repeated =
      std::adjacent_find(file.samples.begin(), file.samples.end(),
                         [](const LookSample& a, const LookSample& b) { return a.time == b.time; });
  if (repeated != file.samples.end()) {
    const std::size_t first = std::min(repeated->line, std::next(repeated)->line);
    const std::size_t second = std::max(repeated->line, std::next(repeated)->line);
    return failure<LookFile>(located(name, second, std::string(kRepeatedTime) + std::to_string(first) + ")"));
  }
  return {std::move(file), {}};
}

Result<LookFile> readLookFile(const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Cleared so that the message below cannot show a value left by an earlier call.
  errno = 0;
  std::unique_ptr<std::FILE, Closer> in(std::fopen(path.c_str(), "rb"));
  if (!in) return failure<LookFile>(path + ": " + std::string(kCannotOpen) + std::strerror(errno));
  std::string text;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, got);
  // fread returns 0 both at the end and on failure; ferror tells them apart, so a partly read file
  // is not parsed as a whole one. A folder, which fopen can open for reading on Linux, is caught
  // here as well.
  if (std::ferror(in.get())) {
    return failure<LookFile>(path + ": " + std::string(kCannotRead) + std::strerror(errno));
  }
  return parseLookText(path, text);
}

// Stricter than parseAngle in refusing NaN and infinity, but it applies no range: "400" is
// accepted. The message quotes the argument as given.
Result<double> parseDegreesArgument(std::string_view text) {
  const Result<double> value = parseAngle(text);
  if (!value.ok() || !std::isfinite(value.value)) {
    return failure<double>(std::string(kNotADegreeValue) + std::string(text));
  }
  return value;
}

}  // namespace lookfiles
