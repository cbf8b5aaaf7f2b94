/*
 * Turns a command line and a catalogue into a list of transits for one observer. parseOptions
 * checks the arguments and fills Options without reading the clock or a file itself;
 * runSkytransits then loads the magnitudes, filters the catalogue while reading it, and hands the
 * remaining targets to the search. Rows go to the output stream and messages to the error stream,
 * so the output can be piped. The order of the steps matters for the exit status: bad input ends
 * with 2 before anything is searched, and a failed write ends with 1 before the map is drawn.
 */
#include "skytransits/skytransits.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "catalogue/catalogue.hpp"
#include "common/catalogue_input.hpp"
#include "common/commandline.hpp"
#include "common/magnitudes.hpp"
#include "common/options.hpp"
#include "common/passes.hpp"
#include "common/replacing_file.hpp"
#include "common/site.hpp"
#include "common/skips.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"
#include "magnitude/magnitude.hpp"

namespace skytransits {

namespace {

constexpr std::string_view kProgram = "skytransits";
constexpr std::string_view kUsage =
    "usage: skytransits CATALOGUE [--location LAT,LON[,ALT_M]] [--start TIME --hours H | --days D]\n"
    "                   [--body sun|moon|both] [--radius KM] [--satellite N]... [--name TEXT]\n"
    "                   [--format table|csv|json] [--svg FILE] [--threads N] [--max-age DAYS]\n"
    "                   [--magnitudes FILE]... [--no-magnitudes] [--help] [--version]";
// The limits and defaults are written out here as text, while the checks use constants such as
// kDefaultDays, kMaxDays and search::kMaxTransitRadiusKm; a change to one needs a change to the
// other.
constexpr std::string_view kHelp =
    "Lists the transits of the element sets of CATALOGUE (a file, or - for standard input) across the Sun\n"
    "and the Moon near an observer: each time a satellite's centreline (the ground from which it passes\n"
    "exactly over the disc's centre) comes within the radius while the body is above the horizon, the\n"
    "time of its nearest point (to 0.01 s), that point, its distance and bearing, the band's width, and\n"
    "at the observer the least separation, its time and whether the satellite crosses the disc.\n"
    "  --location LAT,LON[,ALT_M]  geodetic degrees (north, east positive), metres above WGS-84 (default\n"
    "                              0); without it, location.txt of the working directory\n"
    "  --start TIME       UTC \"YYYY-MM-DD HH:MM:SS\" or now (default)\n"
    "  --hours H          span in hours, more than 0 and at most 720\n"
    "  --days D           span in days, more than 0 and at most 30 (default 7)\n"
    "  --body B           sun, moon or both (default)\n"
    "  --radius KM        how far from the observer the centreline may pass, more than 0 and at most 1000\n"
    "                     (default 50)\n"
    "  --satellite N      only this catalogue number (digits, or Alpha-5 such as A0056); repeatable, and\n"
    "                     comma-separated lists are taken\n"
    "  --name TEXT        only element sets whose name holds TEXT (any letter case)\n"
    "  --format F         table (default), csv or json\n"
    "  --svg FILE         also write a map of the observer's surroundings with each centreline and band\n"
    "  --threads N        threads (default: all cores)\n"
    "  --max-age DAYS     leave out events more than DAYS from their element set's epoch (default 365)\n"
    "  --magnitudes FILE  the observers' list (qs.mag) whose dimensions give size_arcsec; repeatable;\n"
    "                     default: the list installed with the programs\n"
    "  --no-magnitudes    no list: size_arcsec stays empty\n"
    "Times are UTC with two decimals; angles in degrees; separation in arcminutes.\n"
    "Exit status: 0 done, 1 the output could not be written, 2 bad command line, catalogue or list.\n";

constexpr std::string_view kOptHours = "--hours";
constexpr std::string_view kOptDays = "--days";
constexpr std::string_view kOptBody = "--body";
constexpr std::string_view kOptRadius = "--radius";
using common::kOptName;
using common::kOptSatellite;
constexpr std::string_view kOptSvg = "--svg";
constexpr std::string_view kOptThreads = "--threads";
using search::kSearchGravity;

using satellite::failure;

using common::lowerCase;

}  // namespace

// Fills Options step by step and returns at the first error, so one message is reported even when
// several options are wrong. Fields of options that are not given keep the defaults of the struct.
Result<Options> parseOptions(const std::vector<std::string>& args) {
  // The three lists are the options that take one value, the flags without a value, and the
  // options that may be repeated. A new option has to be entered in the right one as well as read
  // below.
  const auto line = commandline::splitCommandLine(
      args,
      {std::string(common::kOptLocation), std::string(common::kOptStart), std::string(kOptHours), std::string(kOptDays),
       std::string(kOptBody), std::string(kOptRadius), std::string(kOptName), std::string(common::kOptFormat),
       std::string(kOptSvg), std::string(kOptThreads), std::string(common::kOptMaxAge)},
      {std::string(common::kOptNoMagnitudes)},
      {std::string(kOptSatellite), std::string(common::kOptMagnitudes)});
  if (!line.ok()) return failure<Options>(line.error);
  Options o;
  if (const std::string e = common::takeCatalogueArgument(line.value, o); !e.empty())
    return failure<Options>(e);
  // Help and version win over the checks that follow: a bad --hours next to --help is not
  // reported, and the other fields stay at their defaults.
  if (o.help || o.version) return {o, {}};
  if (const std::string e = common::takeMagnitudeOptions(line.value, o); !e.empty())
    return failure<Options>(e);
  if (const std::string e = common::takeLocationOption(line.value, o); !e.empty()) return failure<Options>(e);
  const Result<double> maxAge = common::parseMaxAgeOption(line.value, search::kDefaultMaxAgeDays);
  if (!maxAge.ok()) return failure<Options>(maxAge.error);
  o.maxAge = maxAge.value;
  const Result<common::Format> format = common::parseFormatOption(line.value);
  if (!format.ok()) return failure<Options>(format.error);
  o.format = format.value;
  const auto& values = line.value.values;
  // Returns a pointer into line.value, valid while line lives, or null for an option that was not
  // given. Presence is thus told apart from an empty value, which --svg needs.
  auto find = [&](std::string_view name) -> const std::string* {
    const auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
  };
  // "now" is left as startNow = true and turned into a time only in runSkytransits, from
  // environment.now, so a caller that sets the environment also sets the clock.
  if (const std::string* v = find(common::kOptStart); v && *v != "now") {
    const auto t = catalogue::parseTimeStamp(*v);
    if (!t.ok()) return failure<Options>("--start: " + t.error + " (expected \"YYYY-MM-DD HH:MM:SS\" or now)");
    o.startNow = false;
    o.start = t.value;
  }
  // Both spans are parsed, but just one reaches o.hours. With neither option given, the default of
  // 7 days becomes 168 hours below.
  double days = kDefaultDays;
  double hours = 0;
  struct Number {
    std::string_view option;
    double* target;
    double low, high;
  };
  // One loop reads the three numeric options with their limits; for --hours the upper limit is 30
  // * 24 = 720. An absent option leaves its target as it was, which is how the defaults survive.
  for (const Number& n : {Number{kOptHours, &hours, 0, kMaxDays * 24}, Number{kOptDays, &days, 0, kMaxDays},
                          Number{kOptRadius, &o.radiusKm, 0, search::kMaxTransitRadiusKm}}) {
    const Result<std::optional<double>> value = common::parseNumberOption(values, n.option, n.low, n.high);
    if (!value.ok()) return failure<Options>(value.error);
    if (value.value) *n.target = *value.value;
  }
  // The test is for presence, not for value, because days holds its default even when --days was
  // not given.
  if (find(kOptHours) && find(kOptDays)) return failure<Options>("--hours and --days: give one of them");
  if (find(kOptHours)) {
    // Written as !(hours > 0) so that zero is refused, and so would be a NaN, which fails any
    // comparison. The same form is used for days and the radius.
    if (!(hours > 0)) return failure<Options>("--hours: the span must be more than 0 hours");
    o.hours = hours;
  } else {
    if (!(days > 0)) return failure<Options>("--days: the span must be more than 0 days");
    // The rest of the program knows the span in hours only: --days 2 is stored as 48.
    o.hours = days * 24;
  }
  if (!(o.radiusKm > 0)) return failure<Options>("--radius: must be more than 0 km");
  // Both bodies are on by default, so choosing one means switching the other off; "both" changes
  // nothing.
  if (const std::string* v = find(kOptBody)) {
    if (*v == "sun") {
      o.moon = false;
    } else if (*v == "moon") {
      o.sun = false;
    } else if (*v != "both") {
      return failure<Options>("--body: expected sun, moon or both");
    }
  }
  const satellite::Result<common::SelectionOptions> selection = common::parseSelectionOptions(line.value);
  if (!selection.ok()) return failure<Options>(selection.error);
  o.satellites = selection.value.satellites;
  o.name = selection.value.name;
  if (const std::string* v = find(kOptSvg)) {
    // An empty svgFile means that no map is wanted, so an empty name has to be refused here or the
    // option would be dropped without a word.
    if (v->empty()) return failure<Options>("--svg: empty file name");
    o.svgFile = *v;
  }
  if (const std::string* v = find(kOptThreads)) {
    const satellite::Result<std::int64_t> n = satellite::tryParseInt(*v);
    if (!n.ok())
      return failure<Options>(std::string(kOptThreads) + ": not a whole number: \"" + catalogue::cleanName(*v) + "\"");
    // The range is checked before the cast to int below. Zero is refused because Options uses it
    // for "all cores".
    if (n.value < 1 || n.value > search::kMaxThreads) return failure<Options>("--threads: expected 1 to 1024");
    o.threads = static_cast<int>(n.value);
  }
  return {o, {}};
}

namespace {

// Both filters must pass, and an empty filter passes everything. An item without a catalogue
// number is not held back by --satellite and goes on to searchTarget.
bool selected(const Options& o, const catalogue::CatalogueItem& item) {
  if (!o.satellites.empty() && item.satnum &&
      std::find(o.satellites.begin(), o.satellites.end(), *item.satnum) == o.satellites.end())
    return false;
  // A nameless item is matched by its label instead. Just the item's side is lowered here: o.name
  // must already be in lower case, or capitals in it could never match.
  if (!o.name.empty() && lowerCase(item.name.empty() ? item.label() : item.name).find(o.name) == std::string::npos)
    return false;
  return true;
}

}  // namespace

int runSkytransits(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                   const Environment& environment) {
  Options o;
  // A returned status means the program ends here, for example after the help or a bad command
  // line; otherwise o is filled and the work goes on.
  if (const std::optional<int> status = site::startWithObserver(parseOptions(args), o, kProgram, kUsage, kHelp,
                                                                environment.locationFile, out, err))
    return *status;
  magnitude::Table magnitudes;
  const common::MagnitudeFiles files = common::magnitudeFiles(o.magnitudeFiles, o.noMagnitudes, environment.magnitudesFile);
  if (const std::optional<int> status = common::loadMagnitudes(files.files, magnitudes, kProgram, err))
    return *status;
  // The start is fixed once and kept in span; the search, the age filter, the heading and the map
  // title all use it, so they agree however long the run takes.
  const search::Span span = search::spanOfHours(o.startNow ? environment.now : o.start, o.hours);

  // source may point at file, so file has to stay in scope until the catalogue has been read.
  std::ifstream file;
  std::string openError;
  std::istream* source = common::openCatalogue(o.catalogue, in, file, openError);
  if (!source) {
    err << kProgram << ": " << openError << "\n";
    return 2;
  }
  // targets, lines and labels run in parallel: index i means the same element set in each. They
  // are filled together at the end of the callback, after the last test that can drop an item,
  // since a failure of the search names its target by this index.
  std::vector<search::Target> targets;
  std::vector<std::size_t> lines;  // of each target's item
  std::vector<std::string> labels;
  std::size_t considered = 0, outsideAge = 0;
  common::SkipLog skips(kProgram, o.catalogue, false, err);
  const common::CatalogueReading reading = common::readCatalogueItems(*source, [&](catalogue::CatalogueItem&& item) {
    if (!selected(o, item)) return;
    // Counted after the filter, so the closing message speaks of the element sets asked for,
    // including those skipped or too far from their epoch.
    ++considered;
    satellite::Result<search::Target> target = search::searchTarget(item, kSearchGravity);
    if (!target.ok()) return skips.skip(item, target.error);
    // Drops whole element sets before the costly search. The age limit is used again on the events
    // found, because a span can lie partly within it.
    if (!search::epochNearSpan(target.value.sat, span, o.maxAge)) {
      ++outsideAge;
      return;
    }
    lines.push_back(item.line);
    labels.push_back(item.label());
    targets.push_back(std::move(target.value));
  });
  // Checked after the reading, when the skips are known, so that the message can carry their
  // tally.
  if (const std::string error = common::catalogueError(o.catalogue, reading.failed, reading.readable);
      !error.empty()) {
    err << kProgram << ": " << error << skips.tally() << "\n";
    return 2;
  }

  const satellite::Observer observer = search::makeObserver(o.latitude, o.longitude, o.altitude);
  search::TransitSettings settings;
  settings.radiusKm = o.radiusKm;
  settings.sun = o.sun;
  settings.moon = o.moon;
  // Zero threads stands for one per processor, resolved here so that the search gets a positive
  // number.
  const int threads = o.threads > 0 ? o.threads : omp_get_num_procs();
  search::TransitSummary summary = search::searchTransits(targets, observer, span, settings, threads);
  // A failed propagation is reported with the catalogue line and label of its target but does not
  // change the exit status; the rows that were found are still printed.
  for (const search::TargetFailure& f : summary.failures)
    err << o.catalogue << ":" << lines[f.target] << ": " << labels[f.target] << ": propagation failed at "
        << common::formatTimeStamp(f.time) << ": " << f.reason << "\n";
  std::size_t tooOld = 0;
  // The rows are moved out of summary, so later code must use rows. tooOld receives the number of
  // events left out for their age.
  const std::vector<Row> rows = common::transitRecords(std::move(summary.rows), &magnitudes, o.maxAge, tooOld);

  // snprintf cuts the heading at the size of the array rather than writing past it. The text is
  // used by the table format alone; CSV and JSON go out without it.
  char heading[400];
  std::snprintf(heading, sizeof heading,
                "Transits of the %s within %g km of %.6f, %.6f (%.1f m) from %s UTC for %g h; times UTC, angles in "
                "degrees\n",
                o.sun && o.moon ? "Sun and the Moon" : (o.sun ? "Sun" : "Moon"), o.radiusKm, o.latitude, o.longitude,
                o.altitude, common::formatTimeStamp(span.start).c_str(), o.hours);
  if (o.format == Format::Table)
    out << common::formatTransitTable(rows, heading);
  else if (o.format == Format::Csv)
    out << common::formatTransitCsv(rows);
  else
    out << common::formatTransitJson(rows);
  // Without the flush a full disc or closed pipe could go unnoticed, as buffered output may fail
  // only when it is written.
  out << std::flush;
  if (!out) {
    err << kProgram << ": cannot write the output\n";
    return 1;
  }
  // The map comes after the rows, so when it cannot be written the rows are already out and the
  // exit status of 1 refers to the map.
  if (!o.svgFile.empty()) {
    const std::string title = o.catalogue + ": transits from " + common::formatTimeStamp(span.start) + " UTC";
    const std::string error = common::writeFileReplacing(o.svgFile, common::renderTransitMap(rows, observer, o.radiusKm, title));
    if (!error.empty()) {
      err << kProgram << ": " << error << "\n";
      return 1;
    }
  }
  err << kProgram << ": " << considered << " element sets read, " << skips.count() << " skipped, " << rows.size()
      << " events found\n";
  if (outsideAge > 0 || tooOld > 0)
    err << kProgram << ": left out " << outsideAge << " element sets and " << tooOld << " events more than "
        << o.maxAge << " days from the epoch (" << common::kOptMaxAge << ")\n";
  return 0;
}

}  // namespace skytransits
