// The options several programs take.
#include "common/options.hpp"

#include "catalogue/catalogue.hpp"
#include "common/text.hpp"

namespace common {

namespace {

using satellite::failure;

// Points into the line's own map, so the result is good only while `line` lives unchanged. Null
// means not given, which differs from given with empty text.
const std::string* find(const commandline::CommandLine& line, std::string_view option) {
  const auto it = line.values.find(std::string(option));
  return it == line.values.end() ? nullptr : &it->second;
}

}  // namespace

// An absent option gives no value and no error. Callers must test ok() before the optional, or a
// bad number would pass for an absent option.
Result<std::optional<double>> parseNumberOption(const std::map<std::string, std::string>& values,
                                                std::string_view option, double low, double high) {
  const auto it = values.find(std::string(option));
  if (it == values.end()) return {std::nullopt, {}};
  const satellite::Result<double> n = common::parseDecimal(option, it->second);
  if (!n.ok()) return failure<std::optional<double>>(n.error);
  const std::string e = common::rangeError(option, n.value, low, high);
  if (!e.empty()) return failure<std::optional<double>>(e);
  return {n.value, {}};
}

Result<MagnitudeOptions> parseMagnitudeOptions(const commandline::CommandLine& line) {
  MagnitudeOptions o;
  o.none = line.flags.count(std::string(kOptNoMagnitudes)) > 0;
  if (const auto it = line.repeated.find(std::string(kOptMagnitudes)); it != line.repeated.end()) o.files = it->second;
  // Runs before the exclusion test, so an empty name together with --no-magnitudes is reported as
  // the empty name.
  for (const std::string& f : o.files)
    if (f.empty()) return failure<MagnitudeOptions>("--magnitudes: empty file name");
  if (o.none && !o.files.empty())
    return failure<MagnitudeOptions>("--magnitudes and --no-magnitudes exclude each other");
  return {o, {}};
}

Result<std::optional<site::Site>> parseLocationOption(const commandline::CommandLine& line) {
  const std::string* v = find(line, kOptLocation);
  if (!v) return {std::nullopt, {}};
  const satellite::Result<site::Site> location = site::parseLocationArgument(*v);
  if (!location.ok()) return failure<std::optional<site::Site>>(location.error);
  return {location.value, {}};
}

Result<ClockOptions> parseClockOptions(const commandline::CommandLine& line, bool startInZone) {
  ClockOptions o;
  // With startInZone the text is stored unparsed, so a malformed start is not noticed here and
  // `start` stays unset.
  if (const std::string* v = find(line, kOptStart); v && startInZone) {
    o.startText = *v;
  } else if (v) {
    const Result<Seconds> t = catalogue::parseTimeStamp(*v);
    if (!t.ok()) return failure<ClockOptions>("--start: " + t.error + " (expected \"YYYY-MM-DD HH:MM:SS\")");
    o.start = t.value;
  }
  if (find(line, kOptSpeed)) {
    if (!o.start && o.startText.empty()) return failure<ClockOptions>("--speed: needs --start (the system clock runs at its own speed)");
    const Result<std::optional<double>> speed = parseNumberOption(line.values, kOptSpeed, 0, kMaxSpeed);
    if (!speed.ok()) return failure<ClockOptions>(speed.error);
    // The optional holds a number here, since find has just seen --speed in the same map. The
    // range begins at 0, so zero itself is turned away by this test: a clock at speed 0 would
    // stand still.
    if (!(*speed.value > 0)) return failure<ClockOptions>("--speed: must be more than 0");
    o.speed = *speed.value;
  }
  return {o, {}};
}

Result<double> parseMaxAgeOption(const commandline::CommandLine& line, double defaultDays) {
  const Result<std::optional<double>> days = parseNumberOption(line.values, kOptMaxAge, 0, kMaxAgeLimit);
  if (!days.ok()) return failure<double>(days.error);
  // The default replaces only an absent option; a given 0 stays 0. The default itself is not
  // checked against the range.
  return {days.value.value_or(defaultDays), {}};
}

Result<SelectionOptions> parseSelectionOptions(const commandline::CommandLine& line) {
  SelectionOptions o;
  std::vector<std::string> values;
  // A single value sits in `values`, repeated ones in `repeated`; gathering both lets programs
  // that take the option once or many times share this code.
  if (const std::string* v = find(line, kOptSatellite)) values.push_back(*v);
  if (const auto it = line.repeated.find(std::string(kOptSatellite)); it != line.repeated.end())
    values.insert(values.end(), it->second.begin(), it->second.end());
  // --satellite 25544,A0056 yields 25544 and 100056, as the Alpha-5 letter A stands for 10. One
  // bad part fails the whole option, and a number given twice is stored twice.
  for (const std::string& value : values)
    for (std::string_view part : splitAt(value, ',')) {
      const std::optional<std::int64_t> n = catalogue::parseCatalogueNumber(part);
      if (!n)
        return failure<SelectionOptions>(std::string(kOptSatellite) +
                                         ": not a catalogue number (digits, or Alpha-5 " +
                                         "such as A0056): \"" + catalogue::cleanName(part) + "\"");
      o.satellites.push_back(*n);
    }
  if (const std::string* v = find(line, kOptName)) {
    // An empty name in SelectionOptions means any name, so empty text must not get through as a
    // filter.
    if (v->empty()) return failure<SelectionOptions>(std::string(kOptName) + ": empty text");
    o.name = lowerCase(*v);
  }
  return {o, {}};
}

Result<Format> parseFormatOption(const commandline::CommandLine& line, Format defaultFormat) {
  const std::string* v = find(line, kOptFormat);
  if (!v) return {defaultFormat, {}};
  // The match is exact, letter case included: CSV is refused.
  if (*v == "table") return {Format::Table, {}};
  if (*v == "csv") return {Format::Csv, {}};
  if (*v == "json") return {Format::Json, {}};
  return failure<Format>("--format: expected table, csv or json");
}

}  // namespace common
