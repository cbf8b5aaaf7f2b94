#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/catalogue_input.hpp"
#include "common/commandline.hpp"
#include "common/magnitudes.hpp"
#include "common/pass_filter.hpp"
#include "common/passes.hpp"
#include "common/replacing_file.hpp"
#include "common/site.hpp"
#include "common/skips.hpp"
#include "common/sky_options.hpp"
#include "common/skyplot.hpp"
#include "common/text.hpp"
#include "common/transmitter_file.hpp"
#include "magnitude/magnitude.hpp"
#include "search/horizon.hpp"
#include "search/search.hpp"
#include "skypasses/program.hpp"
#include "skypasses/skypasses.hpp"

namespace skypasses {

namespace {

using common::kOptMaxAge;
using common::lowerCase;
using satellite::kPi;
using search::kSearchGravity;

// One element set to search, with where it stands in the catalogue.
struct Job {
  catalogue::CatalogueItem item;
  search::Target target;
};

// Whether the selection can hold the item: its catalogue number, where one could be read, among
// --satellite's; its whole name (or, with none, its label) holding --name's text.
bool selected(const Options& o, const catalogue::CatalogueItem& item) {
  if (!o.satellites.empty() && item.satnum &&
      std::find(o.satellites.begin(), o.satellites.end(), *item.satnum) == o.satellites.end())
    return false;
  if (!o.name.empty() &&
      lowerCase(item.name.empty() ? item.label() : item.name).find(o.name) == std::string::npos)
    return false;
  return true;
}

// The span's first second: "YYYY-MM-DD HH:MM:SS UTC", or the zone's stamp with its offset.
std::string startText(const Options& o, const Span& span) {
  return o.stamps.zoned() ? o.stamps.format(span.start) : passes::formatTimeStamp(span.start) + " UTC";
}

// What the elevations are, after the heading's angles: nothing without refraction.
std::string elevationsNote(const Options& o) {
  if (!o.sky.refraction) return {};
  char text[120];
  std::snprintf(text, sizeof text, " (elevations apparent: refraction at %g hPa, %g C)", o.sky.refraction->pressureHpa,
                o.sky.refraction->temperatureC);
  return text;
}

std::string heading(const Options& o, const Span& span) {
  char text[320];
  std::snprintf(
      text, sizeof text,
      "Passes at or above %.3f deg%s over %.6f, %.6f (%.1f m) from %s for %g h; angles in degrees",
      o.minElevation, o.sky.horizonFile.empty() ? "" : " and the horizon", o.latitude, o.longitude, o.altitude,
      startText(o, span).c_str(), o.hours);
  return text + elevationsNote(o) + "\n";
}

std::string networkHeading(const Options& o, const Span& span, std::size_t stations) {
  char text[320];
  std::snprintf(text, sizeof text,
                "Passes over %zu stations (at or above each station's minimum elevation) from %s for %g h; "
                "angles in degrees",
                stations, startText(o, span).c_str(), o.hours);
  return text + elevationsNote(o) + "\n";
}

// Track points of a pass for the sky plot: acquisition, then about every 10 seconds, culmination
// and loss, from a fresh propagation of the element set.
passes::SkyTrack track(const Job& job, const search::PassRow& row, const satellite::Observer& observer,
                       const common::TimeStamps& stamps, const std::optional<search::Atmosphere>& air) {
  satellite::Satellite sat = job.target.sat;
  const PassEvents& e = row.pass.events;
  const std::int64_t length = e.loss.time - e.acquisition.time;
  const std::int64_t step = std::max<std::int64_t>(1, length / 60);
  passes::SkyTrack t;
  SecondEvaluator evaluator(sat, observer, Span{e.acquisition.time, length + 1});
  for (std::int64_t k = 0; k <= length; k += step) {
    const Seconds time = e.acquisition.time + k;
    if (time > e.culmination.time && time - step < e.culmination.time) t.points.push_back(e.culmination);
    const satellite::LookAngles look = evaluator.at(k).look;
    const double el = look.El * 180 / kPi;
    t.points.push_back({time, look.Az * 180 / kPi, air ? search::apparentElevation(el, *air) : el});
  }
  if (t.points.empty() || t.points.back().time != e.loss.time) t.points.push_back(e.loss);
  constexpr std::size_t kLabelName = 18;  // characters of the name in a ring label
  const std::string start = stamps.format(e.acquisition.time);
  t.label =
      (row.name.size() > kLabelName ? row.name.substr(0, kLabelName) : row.name) + " " + start.substr(11, 5);
  t.legend = std::to_string(row.satnum) + "\t" + row.name + "\t" + start + "\t" +
             passes::formatAngle(e.culmination.elevation) + "\t" + (row.pass.visible ? "yes" : "no");
  return t;
}

// What the run reads before it searches.
struct Inputs {
  magnitude::Table magnitudes;
  std::shared_ptr<const search::Horizon> horizon;  // --horizon's; nothing: none
  std::vector<search::Station> stations;           // --stations' stations; empty: one observer
  RadioColumns radio;                              // with --transmitters, each satellite's columns
  std::vector<Job> jobs;                           // the element sets to search, in catalogue order
  std::size_t considered = 0;                      // element sets selected, those skipped included
};

// The stations of --stations, their default horizon `horizon`; the error as one line.
std::string readStationsFile(const Options& o, const std::shared_ptr<const search::Horizon>& horizon,
                             std::vector<search::Station>& stations) {
  std::ifstream stationsIn;
  std::string error = commandline::openInputFile(o.stationsFile, stationsIn);
  if (error.empty()) {
    Result<std::vector<search::Station>> read = readStations(stationsIn, o.stationsFile, o.minElevation, horizon);
    error = read.error;
    stations = std::move(read.value);
  }
  return error;
}

// The transmitters of --transmitters: each satellite's first of the mode asked for, in the list's
// order (skipped records listed on `err`); the error as one line.
std::string readTransmitters(const Options& o, RadioColumns& radio, std::ostream& err) {
  radio::ListChoice choice;
  choice.all = o.allTransmitters;
  if (!o.transmitterMode.empty())
    choice.wanted = [&](const radio::Transmitter& t) {
      return radio::modeHasWord(t.mode, o.transmitterMode);
    };
  const satellite::Result<radio::TransmitterList> list =
      common::loadTransmitters(kProgram, o.transmittersFile, choice, o.allSkips, err);
  if (!list.ok()) return list.error;
  for (const radio::Transmitter& t : list.value.transmitters)
    if (const std::optional<std::int64_t> satnum = t.followedSatellite())
      radio.emplace(*satnum, RadioColumn{common::listeningHz(t), t.mode});
  return {};
}

// The element sets of the catalogue that this shard and the selection hold, skips counted in
// `skips`; the error of an unreadable catalogue, or one with no readable element set, as one line.
std::string readJobs(const Options& o, std::istream& in, common::SkipLog& skips, Inputs& inputs) {
  std::ifstream file;
  std::string openError;
  std::istream* source = common::openCatalogue(o.catalogue, in, file, openError);
  if (!source) return openError;
  const bool withRadio = !o.transmittersFile.empty();
  const common::CatalogueReading reading = common::readCatalogueItems(
      *source,
      [&](catalogue::CatalogueItem&& item) {
        const bool mine = static_cast<std::int64_t>(item.position %
                                                    static_cast<std::size_t>(o.shardCount)) == o.shardIndex;
        if (!mine) return;
        if (!selected(o, item)) return;
        if (withRadio && item.satnum && inputs.radio.count(*item.satnum) == 0) return;
        ++inputs.considered;
        satellite::Result<search::Target> target = search::searchTarget(item, kSearchGravity);
        if (!target.ok()) return skips.skip(item, target.error);
        if (item.name.empty()) item.name = target.value.name;
        inputs.jobs.push_back(Job{std::move(item), std::move(target.value)});
      },
      o.inputFormat);
  if (const std::string error = common::catalogueError(o.catalogue, reading.failed, reading.readable);
      !error.empty())
    return error + skips.tally();
  return {};
}

// Reads the magnitudes, the horizon, the stations, the transmitters and the catalogue, in that
// order; the exit status of the first that fails, its line on `err`.
std::optional<int> readInputs(const Options& o, const Environment& environment, std::istream& in,
                              std::ostream& err, common::SkipLog& skips, Inputs& inputs) {
  const common::MagnitudeFiles magnitudeFiles =
      common::magnitudeFiles(o.magnitudeFiles, o.noMagnitudes, environment.magnitudesFile);
  if (const std::optional<int> status = common::loadMagnitudes(magnitudeFiles.files, inputs.magnitudes, kProgram, err))
    return status;
  auto fail = [&](const std::string& error) {
    err << kProgram << ": " << error << "\n";
    return 2;
  };
  Result<std::shared_ptr<const search::Horizon>> horizonRead = common::loadHorizon(o.sky.horizonFile);
  if (!horizonRead.ok()) return fail(horizonRead.error);
  inputs.horizon = std::move(horizonRead.value);
  if (!o.stationsFile.empty())
    if (const std::string error = readStationsFile(o, inputs.horizon, inputs.stations); !error.empty())
      return fail(error);
  if (!o.transmittersFile.empty())
    if (const std::string error = readTransmitters(o, inputs.radio, err); !error.empty()) return fail(error);
  if (const std::string error = readJobs(o, in, skips, inputs); !error.empty()) return fail(error);
  return std::nullopt;
}

// The search's settings from the command line.
search::CatalogueSettings searchSettings(const Options& o, const Inputs& inputs) {
  search::CatalogueSettings settings;
  settings.search.minElevation = o.minElevation;
  settings.search.twilight = o.twilight;
  settings.search.exhaustive = o.exhaustive;
  settings.search.horizon = inputs.horizon;
  settings.search.refraction = o.sky.refraction;
  settings.threads = o.threads > 0 ? o.threads : omp_get_num_procs();
  settings.visibleOnly = o.visibleOnly;
  settings.maxAgeDays = o.maxAge;
  return settings;
}

// The jobs' targets, each with its standard magnitude.
std::vector<search::Target> searchTargets(const Inputs& inputs) {
  std::vector<search::Target> targets;
  targets.reserve(inputs.jobs.size());
  for (const Job& job : inputs.jobs) {
    targets.push_back(job.target);
    targets.back().standardMagnitude = inputs.magnitudes.find(job.target.satnum);
  }
  return targets;
}

// What the search and its listing leave for the sky plot and the summary.
struct Listing {
  search::CatalogueSummary summary;
  common::PassFilter filter;
  std::size_t listed = 0;                 // rows written
  std::vector<search::PassRow> plotted;   // with --svg, the rows written
};

// Searches the jobs and writes their rows on `out` as the search hands them over (only the sky
// plot keeps them); propagation failures and, on a terminal, the progress on `err`.
Listing searchAndWrite(const Options& o, const Environment& environment, const Inputs& inputs, const Span& span,
                       const satellite::Observer& observer, const search::CatalogueSettings& settings,
                       std::ostream& out, std::ostream& err) {
  const bool network = !o.stationsFile.empty();
  const std::vector<search::Target> targets = searchTargets(inputs);
  const auto started = std::chrono::steady_clock::now();
  bool progressShown = false;
  TableLayout layout = tableLayout(targets, span, o.maxAge);
  layout.stamps = o.stamps;
  if (network) layout.stationWidth = stationColumnWidth(inputs.stations);
  RowWriter writer(o.format, out, layout,
                   network ? networkHeading(o, span, inputs.stations.size()) : heading(o, span),
                   network ? &inputs.stations : nullptr, o.transmittersFile.empty() ? nullptr : &inputs.radio);
  writer.begin();
  Listing listing{{}, common::PassFilter(o.maxMagnitude, o.maxAge), 0, {}};
  search::CatalogueSinks sinks;
  sinks.rows = [&](std::vector<search::PassRow>&& all) {
    std::vector<search::PassRow> batch;
    for (search::PassRow& r : all)
      if (listing.filter.keep(r)) batch.push_back(std::move(r));
    listing.listed += batch.size();
    writer.write(batch);
    if (!o.svgFile.empty()) listing.plotted.insert(listing.plotted.end(), batch.begin(), batch.end());
  };
  sinks.cancelled = [&] { return !out; };
  sinks.failure = [&](const search::TargetFailure& f) {
    const Job& job = inputs.jobs[f.target];
    err << o.catalogue << ":" << job.item.line << ": " << job.item.label() << ": propagation failed at "
        << o.stamps.format(f.time) << ": " << f.reason << "\n";
  };
  if (environment.errorIsTerminal)
    sinks.progress = [&](std::size_t done, std::size_t total) {
      if (std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) return;
      progressShown = true;
      err << "\r" << kProgram << ": " << done << "/" << total << " element set windows" << std::flush;
    };
  listing.summary = network ? search::searchCatalogue(targets, inputs.stations, span, settings, sinks)
                            : search::searchCatalogue(targets, observer, span, settings, sinks);
  if (progressShown) err << "\r" << std::string(60, ' ') << "\r" << std::flush;
  writer.end();
  return listing;
}

// The sky plot of the rows listed, to --svg's file; the error as one line.
std::string writeSkyPlot(const Options& o, const Inputs& inputs, const std::vector<search::PassRow>& plotted,
                         const satellite::Observer& observer, const Span& span) {
  std::vector<passes::SkyTrack> tracks;
  for (const search::PassRow& r : plotted) {
    // The jobs are in catalogue order.
    const auto job =
        std::lower_bound(inputs.jobs.begin(), inputs.jobs.end(), r.position,
                         [](const Job& j, std::size_t position) { return j.target.position < position; });
    tracks.push_back(track(*job, r, observer, o.stamps, o.sky.refraction));
  }
  const std::string title = o.catalogue + " from " + startText(o, span);
  const std::string zone = "(" + o.stamps.zoneName() + ")";
  passes::SkyPlotStyle style;
  style.stamps = o.stamps;
  style.labelMeaning = "its name and start time " + zone;
  style.legendColumns = {{"Satnum", true, 0, ""},
                         {"Name", false, 0, ""},
                         {"Acquisition " + zone, false, 0, ""},
                         {"Max El", true, 0, ""},
                         {"Visible", false, 0, ""}};
  return common::writeFileReplacing(o.svgFile, passes::renderSkyPlot(tracks, title, o.minElevation, style));
}

// The closing lines on `err`: the counts, the passes left out and why, and with --stats the
// search's effort.
void writeSummary(const Options& o, const Inputs& inputs, const common::SkipLog& skips, const Listing& listing,
                  std::ostream& err) {
  const search::CatalogueSummary& summary = listing.summary;
  err << kProgram << ": " << inputs.considered << " element sets read, " << skips.count() << " skipped, "
      << listing.listed << " passes found\n";
  err << common::ageMessage(kProgram, kOptMaxAge, o.maxAge, summary.setsOutsideAge, summary.passesTooOld)
      << common::unknownMagnitudeMessage(kProgram, kOptMaxMagnitude, listing.filter.unknownMagnitude())
      << common::staleMessage(kProgram, listing.filter);
  if (o.stats && !o.stationsFile.empty()) {
    for (std::size_t j = 0; j < inputs.stations.size(); ++j)
      err << "station " << inputs.stations[j].name << ": evaluations " << summary.stationEvaluations[j]
          << ", exhaustive evaluations " << summary.stationExhaustiveEvaluations[j] << "\n";
    err << "propagations: " << summary.propagations << "\n";
  }
  if (o.stats)
    err << "evaluations: " << summary.evaluations << "\nexhaustive evaluations: " << summary.exhaustiveEvaluations
        << "\nevaluations inside passes: " << summary.passEvaluations << "\n";
}

}  // namespace

int runSkypasses(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                 const Environment& environment) {
  Options o;
  if (const std::optional<int> status = site::startWithObserver(parseOptions(args), o, kProgram, kUsage, kHelp,
                                                                environment.locationFile, out, err))
    return *status;
  if (const std::string error = resolveTimeZone(o); !error.empty()) {
    err << kProgram << ": " << error << "\n";
    return 2;
  }
  const Span span = search::spanOfHours(o.startNow ? environment.now : o.start, o.hours);
  Inputs inputs;
  common::SkipLog skips(kProgram, o.catalogue, o.allSkips, err);
  if (const std::optional<int> status = readInputs(o, environment, in, err, skips, inputs)) return *status;
  const satellite::Observer observer = search::makeObserver(o.latitude, o.longitude, o.altitude);
  const Listing listing = searchAndWrite(o, environment, inputs, span, observer, searchSettings(o, inputs), out, err);
  out << std::flush;
  if (!out) {
    err << kProgram << ": cannot write the output\n";
    return 1;
  }
  if (!o.svgFile.empty())
    if (const std::string error = writeSkyPlot(o, inputs, listing.plotted, observer, span); !error.empty()) {
      err << kProgram << ": " << error << "\n";
      return 1;
    }
  writeSummary(o, inputs, skips, listing, err);
  return 0;
}

}  // namespace skypasses
