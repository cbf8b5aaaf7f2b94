// Fuzz target: skypasses's catalogue reader (the encoding found from the content), then the record
// builder and a short pass search on every element set the reader accepts.
//
// The input is a whole catalogue. Besides the sanitizers, a broken promise ends the run: an item
// out of order or longer than the reader keeps, a name, label or message that is not one line of
// printable bytes, an accepted element set whose lines are no element lines, and, above all, a
// search with bounds whose result differs in any bit from the every-second scan's.
//
// The search runs over 120 seconds near the element set's epoch; the name line's bytes choose the
// day, the observer (below the satellite at the first, middle or last second of the span, or on
// the far side of the Earth) and the minimum elevation (fixed values, or the elevation of one of
// the span's seconds exactly, so that a pass meets the minimum at that second).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"
#include "fuzz/promises.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace {

using catalogue::CatalogueItem;
using search::Pass;
using search::SatelliteResult;
using search::SearchSettings;
using search::SecondEvaluator;
using search::Seconds;
using search::Span;

using satellite::kPi;
constexpr double kRad2Deg = 180 / kPi;
constexpr double kJulianDate1970 = 2440587.5;
constexpr std::int64_t kSpanSeconds = 120;
constexpr int kSearchedSets = 3;  // element sets searched per input, to keep each input fast

using fuzzing::check;
using fuzzing::printable;

// A message part: not empty, one line.
bool oneLine(std::string_view text) {
  return !text.empty() && text.find_first_of("\r\n") == std::string_view::npos;
}

bool isElementLine(std::string_view line, char which) {
  return line.size() >= 2 && line[0] == which && line[1] == ' ';
}

std::uint32_t hash(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

void checkItem(const CatalogueItem& item, std::size_t expectedPosition, std::size_t previousLine) {
  check(item.position == expectedPosition, "items are not numbered in catalogue order");
  // A TLE item takes lines of its own; OMM items may share one (a JSON array on one line).
  check(item.format == catalogue::Format::Tle ? item.line > previousLine : item.line >= previousLine,
        "an item's line number does not follow the one before");
  check(item.name.size() <= catalogue::kMaxCatalogueLine, "a name longer than the reader keeps");
  check(
      item.line1.size() <= catalogue::kMaxCatalogueLine && item.line2.size() <= catalogue::kMaxCatalogueLine,
      "an element line longer than the reader keeps");
  check(printable(item.name), "a name holds a control byte");
  const std::string label = item.label();
  check(!label.empty() && printable(label), "a label is empty or holds a control byte");
  if (item.error.empty() && item.format == catalogue::Format::Tle) {
    check(isElementLine(item.line1, '1') && isElementLine(item.line2, '2'),
          "an accepted element set without element lines 1 and 2");
  } else if (item.error.empty()) {
    check(item.line1.empty() && item.line2.empty() && item.satnum == item.elements.satnum &&
              catalogue::elementSetError(item.elements).empty(),
          "an accepted OMM set with lines, another number or values out of range");
  } else {
    check(oneLine(item.error), "an item's error is not one line");
  }
}

// Both results, bit for bit (the default output must equal --exhaustive's for every input).
void checkSame(const SatelliteResult& fast, const SatelliteResult& every) {
  check(fast.passes.size() == every.passes.size(), "search and scan differ: number of passes");
  check(fast.failed == every.failed && fast.failureTime == every.failureTime && fast.failure == every.failure,
        "search and scan differ: propagation failure");
  check(fast.exhaustiveEvaluations == every.exhaustiveEvaluations, "search and scan differ: scan length");
  check(fast.evaluations <= every.evaluations + every.exhaustiveEvaluations * 4,
        "search evaluates far more than the scan");
  for (std::size_t i = 0; i < fast.passes.size(); ++i) {
    const Pass& a = fast.passes[i];
    const Pass& b = every.passes[i];
    const search::PassPoint* pa[] = {&a.events.acquisition, &a.events.culmination, &a.events.loss};
    const search::PassPoint* pb[] = {&b.events.acquisition, &b.events.culmination, &b.events.loss};
    for (int j = 0; j < 3; ++j) {
      check(pa[j]->time == pb[j]->time, "search and scan differ: a pass's time");
      check(pa[j]->azimuth == pb[j]->azimuth || (std::isnan(pa[j]->azimuth) && std::isnan(pb[j]->azimuth)),
            "search and scan differ: an azimuth");
      check(pa[j]->elevation == pb[j]->elevation, "search and scan differ: an elevation");
    }
    check(a.upAtStart == b.upAtStart && a.upAtEnd == b.upAtEnd && a.stopped == b.stopped,
          "search and scan differ: a pass's note");
    check(a.sunElevation == b.sunElevation && a.light == b.light,
          "search and scan differ: light at culmination");
    check(a.sunlitSeconds == b.sunlitSeconds && a.visible == b.visible,
          "search and scan differ: sunlit seconds or visibility");
  }
}

// What every result promises on its own.
void checkResult(const SatelliteResult& r, const Span& span, double minElevation) {
  Seconds previousLoss = span.start - 2;
  for (const Pass& p : r.passes) {
    const search::PassEvents& e = p.events;
    check(e.acquisition.time > previousLoss + 1, "passes overlap, touch or run backwards");
    check(e.acquisition.time <= e.culmination.time && e.culmination.time <= e.loss.time,
          "a pass's events out of order");
    check(e.acquisition.time >= span.start && e.loss.time < span.start + span.count,
          "a pass outside the span");
    check(e.culmination.elevation >= minElevation && e.acquisition.elevation >= minElevation &&
              e.loss.elevation >= minElevation,
          "a pass second below the minimum elevation");
    check(e.culmination.elevation >= e.acquisition.elevation && e.culmination.elevation >= e.loss.elevation,
          "the culmination is not the highest second");
    check(p.upAtStart == (e.acquisition.time == span.start), "up at start, but not at the first second");
    check(p.sunlitSeconds >= 0 && p.sunlitSeconds <= e.loss.time - e.acquisition.time + 1,
          "more sunlit seconds than the pass has");
    previousLoss = e.loss.time;
  }
  if (r.failed) {
    check(oneLine(r.failure), "a propagation failure's text is not one line");
    check(r.failureTime >= span.start && r.failureTime < span.start + span.count,
          "a failure outside the span");
    check(r.exhaustiveEvaluations == r.failureTime - span.start + 1, "the scan length after a failure");
  } else {
    check(r.exhaustiveEvaluations == span.count, "the scan length");
  }
}

// The geocentric point below the satellite at second `k` of the span, or nothing when the
// propagation fails there.
bool pointBelow(const satellite::Satellite& record, const Span& span, std::int64_t k, double& latitude,
                double& longitude) {
  satellite::Satellite sat = record;
  const satellite::Observer anywhere = satellite::MakeObserver(0, 0, 0);
  SecondEvaluator evaluator(sat, anywhere, span);
  const SecondEvaluator::Evaluation e = evaluator.at(k);
  if (!e.ok) return false;
  const satellite::Vector3 fixed = satellite::InertialToEarthFixed(
      e.state.position, satellite::gstime(search::julianDate(span.start + k)));
  const double horizontal = std::hypot(fixed.X, fixed.Y);
  if (!std::isfinite(horizontal) || !std::isfinite(fixed.Z) || (horizontal == 0 && fixed.Z == 0))
    return false;
  latitude = std::atan2(fixed.Z, horizontal);
  longitude = std::atan2(fixed.Y, fixed.X);
  return true;
}

void compareModes(const satellite::Satellite& record, std::uint32_t choice) {
  static constexpr double kDays[] = {0, 0, 1, -1, 3, -3, 7, 15, 30, -30, 90, 365, 0.5, 2, 45, -100};
  static constexpr std::int64_t kObserverSeconds[] = {0, 60, kSpanSeconds - 1, -1};
  static constexpr std::int64_t kMinimumSeconds[] = {0, 1, 59, kSpanSeconds - 2, kSpanSeconds - 1};
  static constexpr double kMinimum[] = {10, 0, -90};

  const double epochSeconds = std::floor((record.jdsatepoch - kJulianDate1970) * 86400);
  if (!(std::fabs(epochSeconds) < 1e11)) return;
  const Span span{static_cast<Seconds>(epochSeconds + kDays[choice & 15] * 86400), kSpanSeconds};

  double latitude = 0;
  double longitude = 0;
  const std::int64_t below = kObserverSeconds[(choice >> 4) & 3];
  if (below >= 0) {
    if (!pointBelow(record, span, below, latitude, longitude)) latitude = longitude = 0;
  } else if (pointBelow(record, span, 0, latitude, longitude)) {
    latitude = -latitude;
    longitude += kPi;
  }
  const double altitude = (choice >> 6) & 1 ? 1.5 : 0.0;  // km
  const satellite::Observer observer = satellite::MakeObserver(latitude, longitude, altitude);

  SearchSettings settings;
  const std::uint32_t minimum = (choice >> 7) % 8;
  if (minimum < 3) {
    settings.minElevation = kMinimum[minimum];
  } else {
    satellite::Satellite sat = record;
    SecondEvaluator evaluator(sat, observer, span);
    const SecondEvaluator::Evaluation e = evaluator.at(kMinimumSeconds[minimum - 3]);
    const double degrees = e.look.El * kRad2Deg;
    settings.minElevation = e.ok && std::isfinite(degrees) ? degrees : 10;
  }
  check(settings.minElevation >= -90 && settings.minElevation <= 90, "an elevation outside -90 to 90");

  satellite::Satellite fastRecord = record;
  settings.exhaustive = false;
  const SatelliteResult fast = search::findPasses(fastRecord, observer, span, settings);
  satellite::Satellite everyRecord = record;
  settings.exhaustive = true;
  const SatelliteResult every = search::findPasses(everyRecord, observer, span, settings);
  checkResult(every, span, settings.minElevation);
  checkSame(fast, every);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::size_t items = 0;
  std::size_t previousLine = 0;
  int searched = 0;
  catalogue::readCatalogue(in, [&](CatalogueItem&& item) {
    checkItem(item, items, previousLine);
    ++items;
    previousLine = item.line;
    if (!item.error.empty()) return;

    // As the program takes an element set: the record at the exact epoch.
    const satellite::Result<satellite::Satellite> sat = catalogue::makeSatellite(item, "wgs72");
    if (!sat.ok()) {
      check(oneLine(sat.error), "a record error is not one line");
      return;
    }
    check(item.satnum == sat.value.satnum, "the record and the item disagree on the number");
    if (item.format == catalogue::Format::Tle &&
        catalogue::tleCatalogueNumber(item.line1.substr(2, 5)) < 100000) {
      // Digits: the library's own reading of the lines.
      const satellite::Result<satellite::ElementFields> fields =
          satellite::tryParseElements(item.line1, item.line2);
      check(fields.ok() && fields.value.satnum == sat.value.satnum, "the record and the fields disagree");
    }
    if (sat.value.Error != 0) {
      check(oneLine(sat.value.ErrorStr), "an initialisation error is not one line");
      return;
    }
    if (searched++ < kSearchedSets) compareModes(sat.value, hash(item.name));
  });
  return 0;
}
