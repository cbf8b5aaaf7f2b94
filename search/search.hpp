// The exact pass search: the passes of one element set, or of a whole catalogue on several threads,
// over one observer in a span of whole seconds. The library satellite_search (CMake target
// satellite::search, pkg-config satellite-search; installed as <satellite/search.hpp>); needs the
// satellite library, the catalogue reader (satellite::catalogue) and OpenMP.
//
// A pass is a maximal run of whole seconds of the span (both ends included) at which the
// satellite's elevation in degrees (the double, before any rounding) is at or above the minimum
// elevation (and, with a horizon, at or above the horizon at that second's azimuth; with
// refraction, the apparent elevation; SearchSettings). The exhaustive search evaluates every second. The default search evaluates far fewer
// and finds exactly the same passes: it skips a second only where a bound proves that the second
// cannot be at or above the minimum elevation (or, inside a pass, below it), cannot be the
// culmination, and cannot be the first second at which the propagation fails (see bounds.cpp for
// the bounds and their derivation).
//
// Times are UTC seconds (or microseconds) since 1970-01-01 00:00:00, every day 86400 seconds (no
// leap seconds), as in the model.
//
// The catalogue search (searchCatalogue) searches every element set (on several threads) and hands
// over the rows in one order that does not depend on the threads: time of acquisition, then
// catalogue number, then position in the catalogue.
//
// Windows. The span is searched in windows of whole seconds (two days or more by default), every
// element set over one window before the next, so that the memory held does not grow with the
// span: the rows of the passes that begin in a window are handed over, sorted, once that window is
// done. A pass under way at a window's end is merged with its continuation (mergePasses); the
// element set is searched on, window after window, until that pass has ended, so that every pass
// beginning in the window is complete when its rows are handed over (passes that began after the
// window's end do not keep it going: over a network, some station nearly always has one). The rows
// are formed and handed over a batch at a time, never all of a window at once. An element set whose
// propagation fails is not searched further. The rows equal those of a search of the whole span at
// once: a pass is a run of seconds, and every value of a row is a function of that run's seconds
// (see mergePasses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "satellite/satellite.hpp"

namespace catalogue {
struct CatalogueItem;  // <satellite/catalogue.hpp>
}

namespace search {

class Horizon;  // <satellite/horizon.hpp>

// A UTC time as seconds since 1970-01-01 00:00:00, every day 86400 seconds (no leap seconds).
using Seconds = std::int64_t;

// A UTC time as microseconds since 1970-01-01 00:00:00, every day 86400 seconds.
using Microseconds = std::int64_t;

// Where the satellite stands at one second: azimuth from north through east and elevation above
// the horizon, both in degrees.
struct PassPoint {
  Seconds time = 0;
  double azimuth = 0;
  double elevation = 0;
};

// Acquisition (first second at or above the minimum elevation), culmination (the highest) and loss
// (the last) of one pass.
struct PassEvents {
  PassPoint acquisition;
  PassPoint culmination;
  PassPoint loss;
};

// What the search accepts, as skypasses and the Python package check their arguments.
inline constexpr double kMaxHours = 8784;        // the longest span, hours (366 days)
inline constexpr double kMinAltitudeM = -12000;  // the observer's height above the ellipsoid, metres
inline constexpr double kMaxAltitudeM = 100000;
inline constexpr double kMinLatitude = -90;  // degrees
inline constexpr double kMaxLatitude = 90;
inline constexpr double kMinLongitude = -180;  // degrees, east
inline constexpr double kMaxLongitude = 360;
inline constexpr double kMinElevationLimit = -90;  // the minimum elevation and the twilight, degrees
inline constexpr double kMaxElevationLimit = 90;
inline constexpr int kMaxThreads = 1024;

// An observer on the WGS-84 ellipsoid at a latitude and longitude (degrees, north and east) and a
// height above the ellipsoid (metres).
satellite::Observer makeObserver(double latitudeDeg, double longitudeDeg, double altitudeM);

// The whole seconds start, start + 1, ..., start + count - 1 (UTC seconds since 1970).
struct Span {
  Seconds start = 0;
  std::int64_t count = 0;
};

// The span of `hours` from `start`: the whole seconds start to start + floor(hours * 3600), both
// included.
Span spanOfHours(Seconds start, double hours);

// The air at the observer, for the refraction.
struct Atmosphere {
  double pressureHpa = 1010;  // hPa
  double temperatureC = 10;   // degrees Celsius
};

// What the atmosphere accepts, as the programs check their options.
inline constexpr double kMinPressureHpa = 0;
inline constexpr double kMaxPressureHpa = 1200;
inline constexpr double kMinTemperatureC = -90;
inline constexpr double kMaxTemperatureC = 60;

// The lowest geometric elevation (degrees) that is refracted; none below it.
inline constexpr double kLowestRefracted = -1;

// The refraction R (degrees) of an object at the geometric elevation h (degrees): Saemundsson's
// formula (Sky and Telescope 72, 70, 1986), R = 1.02 / tan(h + 10.3 / (h + 5.11)) arcminutes (the
// tangent's argument in degrees), for 1010 hPa and 10 C, times (P / 1010) (283 / (273 + T)); 0 for
// h below kLowestRefracted.
double refraction(double elevationDeg, const Atmosphere& air);

// The apparent elevation (degrees) of the geometric elevation h (degrees): h + refraction(h).
double apparentElevation(double elevationDeg, const Atmosphere& air);

// What to look for and how.
struct SearchSettings {
  double minElevation = 10;  // degrees
  double twilight = -6;      // degrees: the sky is dark while the Sun stands below this
  bool exhaustive = false;   // evaluate every second
  // The satellite's standard magnitude, where known: then each pass gets its brightest apparent
  // magnitude over its visible seconds (magnitude::magnitudeAt).
  std::optional<double> standardMagnitude;
  // The observer's horizon (nothing: none): a second is up where its elevation is at or above the
  // larger of minElevation and the horizon at its azimuth.
  std::shared_ptr<const Horizon> horizon;
  // The atmosphere's refraction (nothing: none): every elevation tested and reported is the
  // apparent one (apparentElevation), minElevation and the horizon apparent elevations too.
  std::optional<Atmosphere> refraction;
};

// The elevation (degrees) a second at this azimuth (degrees) must reach to be up: the larger of
// settings.minElevation and the horizon there (apparent where settings.refraction is set).
double thresholdAt(const SearchSettings& settings, double azimuthDeg);

// The elevation the search tests and reports for a geometric elevation (degrees): the apparent one
// with settings.refraction, else itself.
double reportedElevation(const SearchSettings& settings, double elevationDeg);

// How the satellite is lit at a second (the values are the Python package's shadow codes).
enum class Light { Sunlit = 0, Penumbra = 1, Umbra = 2 };

// The light of the model's shadow decision.
Light lightOf(satellite::Illumination illumination);

// "sunlit", "penumbra" or "umbra".
std::string_view lightName(Light light);

// One pass as found.
struct Pass {
  PassEvents events;
  bool upAtStart = false;          // under way at the first second of the span
  bool upAtEnd = false;            // still under way at the last second of the span
  bool stopped = false;            // ended by a propagation failure at the next second
  double sunElevation = 0;         // the Sun's elevation at the observer at culmination, degrees
  Light light = Light::Sunlit;     // the satellite at culmination
  std::int64_t sunlitSeconds = 0;  // seconds of the pass, both ends included, outside the umbra
  bool visible = false;  // some second of the pass outside the umbra with the Sun below the twilight
  // The least apparent magnitude over the visible seconds (outside the umbra, the Sun below the
  // twilight) and its first second; nothing without a standard magnitude or a visible second.
  std::optional<double> magnitude;
  Seconds magnitudeTime = 0;
};

// Everything the search found for one satellite.
struct SatelliteResult {
  std::vector<Pass> passes;                // in time order
  bool failed = false;                     // propagation failed inside the span
  Seconds failureTime = 0;                 // the first failing second
  std::string failure;                     // the model's text for it
  std::int64_t evaluations = 0;            // propagations performed
  std::int64_t exhaustiveEvaluations = 0;  // what the every-second scan performs
  std::int64_t passEvaluations = 0;  // of the evaluations, those inside passes (the seconds up, the
                                     // loss, the culmination's and the light's): beyond the stepping
};

// One evaluation as the search performs it: the propagation to one second of a span and the look
// angles of the position found, with no allocation and no copy of the record.
class SecondEvaluator {
 public:
  // `sat` (initialised) is the working record: its Error, ErrorStr and t change.
  SecondEvaluator(satellite::Satellite& sat, const satellite::Observer& observer, Span span)
      : sat_(sat), observer_(observer), span_(span) {}

  struct Evaluation {
    satellite::PosVel state;  // inertial, km and km/s
    satellite::LookAngles look;
    bool ok = false;     // the propagation recorded no failure
    double gmst = 0;     // the sidereal angle of the look angles, rad
    double cosGmst = 1;  // its cosine and sine
    double sinGmst = 0;
  };

  // The second `k` of the span (0 is its start).
  Evaluation at(std::int64_t k);

  // The range rate of an evaluation (km/s, positive receding) from the line of sight the search's
  // bounds take: the Earth-fixed velocity v - omega x r (omega = kEarthRotationRadPerSec about the
  // pole) projected on the line from the observer to the satellite.
  double rangeRate(const Evaluation& e) const;

  // minutesSinceEpoch of the working record.
  double minutesSinceEpoch(Seconds time) const;

  const satellite::Satellite& record() const { return sat_; }
  std::int64_t evaluations() const { return evaluations_; }

 private:
  satellite::Satellite& sat_;
  satellite::IntegratorState state_;
  const satellite::Observer& observer_;
  Span span_;
  std::int64_t evaluations_ = 0;
};

// The passes of `sat` (initialised, with the "wgs72" constants) over `observer` in `span`.
// `sat` is used as the working record of the propagation (its Error, ErrorStr and t change).
SatelliteResult findPasses(satellite::Satellite& sat, const satellite::Observer& observer, Span span,
                           const SearchSettings& settings);

// A propagation whose position or velocity is not finite (a drag term or an orbit the model carries
// to no number) is a failure like the model's own codes 1 to 6: code kNotFiniteCode with this text.
inline constexpr std::int64_t kNotFiniteCode = 7;
inline constexpr const char* kNotFiniteText = "position or velocity is not finite";

// Records that failure in `sat` when the model recorded none for `state` and `state` is not
// finite; true when the step succeeded (sat.Error is 0 then).
bool recordNotFinite(satellite::Satellite& sat, const satellite::PosVel& state);

// Julian date (UT) of a UTC second since 1970.
double julianDate(Seconds time);

// Julian date (UT) of a UTC microsecond since 1970: julianDate of its whole second (rounded down),
// plus the microseconds after it / 8.64e10 where there are any.
double julianDateMicros(Microseconds time);

// Minutes from the epoch of `sat` to a UTC second, as the search propagates: the whole days from
// the epoch's Julian date exactly, times 1440, plus the seconds of the day / 60.
double minutesSinceEpoch(const satellite::Satellite& sat, Seconds time);

// Minutes from the epoch of `sat` to a UTC microsecond: minutesSinceEpoch of its whole second
// (rounded down), plus the microseconds after it / 6e7 where there are any.
double minutesSinceEpochMicros(const satellite::Satellite& sat, Microseconds time);

// One element set to search: the initialised record ("wgs72", exact epoch) and what the rows
// and messages name it by.
struct Target {
  satellite::Satellite sat;
  std::int64_t satnum = 0;
  std::string name;          // the row's name
  std::size_t position = 0;  // of the element set in the catalogue
  std::optional<double> standardMagnitude = std::nullopt;  // where known: the passes get their brightest magnitude
};

// The gravity model the search and the programs build element sets with.
inline constexpr const char* kSearchGravity = "wgs72";

// The target of a catalogue item (readCatalogue's, <satellite/catalogue.hpp>): its record
// (catalogue::makeSatellite in the `gravity` model), its catalogue number, its name (or, without
// one, its catalogue number) and its position. The error is why the item cannot be searched: the
// reader's reason, the record builder's, or the model's text for a record that failed to
// initialise.
satellite::Result<Target> searchTarget(const catalogue::CatalogueItem& item,
                                       const satellite::Gravity& gravity = kSearchGravity);

// One row of the output: a pass of one satellite over one station.
struct PassRow {
  std::int64_t satnum = 0;
  std::string name;
  std::size_t position = 0;  // of the element set in the catalogue
  Pass pass;
  std::string note;
  double ageDays = 0;  // from the element set's epoch to the culmination (negative before it)
  std::size_t station = 0;  // index into the stations of a network search (0 for one observer)
};

// Days from the epoch of `sat` to a UTC second: the whole days exactly, then the seconds of the day.
double daysSinceEpoch(const satellite::Satellite& sat, Seconds time);

// The note of a pass: "up at start", "up at end", "up at start and end", "stopped: <reason>"
// (after either of the former, separated by "; "), or nothing.
std::string passNote(const Pass& pass, const std::string& failure);

// The pass made of `earlier` (up at its window's last second) and `later`, its continuation from
// the next window's first second: acquisition and upAtStart from the first part; loss, upAtEnd and
// stopped from the last; the culmination with the Sun's elevation and the light there from the
// part of the greater culmination elevation, the earlier one on a tie (findPasses takes the
// earliest second of the greatest elevation); sunlit seconds summed, visible if either part is; the
// least magnitude of the two, the earlier on a tie.
Pass mergePasses(const Pass& earlier, const Pass& later);

// A propagation failure inside the span.
struct TargetFailure {
  std::size_t target = 0;  // index into the targets
  Seconds time = 0;        // the first failing second
  std::string reason;      // the model's text
};

// The default age limit of a catalogue search (CatalogueSettings::maxAgeDays, skypasses' --max-age):
// far from its epoch the model's output means nothing.
inline constexpr double kDefaultMaxAgeDays = 365;

// Whether some second of `span` is at most `maxAgeDays` from the epoch of `sat` (the epoch inside
// the span counts as 0 days).
bool epochNearSpan(const satellite::Satellite& sat, Span span, double maxAgeDays);

struct CatalogueSettings {
  SearchSettings search;
  // The age limit (days): an element set whose epoch lies more than this from every second of the
  // span is not searched, and a pass whose culmination lies more than this from the epoch
  // (|PassRow::ageDays|) is left out; both are counted in the summary. std::nullopt searches every
  // element set at any age, an explicit choice: the model's output a year from the epoch means
  // nothing.
  std::optional<double> maxAgeDays = kDefaultMaxAgeDays;
  int threads = 1;           // at least 1
  bool visibleOnly = false;  // keep only passes that can be seen by eye
  // Least seconds of a window: the span is cut into windows of equal length, from this to less
  // than twice this (one window where the span is shorter than two). Two days keep the rows held to
  // at most four days' and the cost of restarting the search at each window (the search of every
  // element set starts anew: its first evaluation, its bounds, a pass that crosses the boundary
  // closed in both windows) to a few per cent. A network's windows are shorter
  // (networkWindowSeconds).
  std::int64_t windowSeconds = 2 * 86400;
};

// The least seconds of a window over a network of `stations` stations, for a search of least
// window `windowSeconds` over one observer. A network finds its rows as many times as often as it
// has stations, so that its windows hold about the rows of kNetworkWindowStations stations' windows,
// whatever the number of stations: windowSeconds * kNetworkWindowStations / stations, at most
// windowSeconds, at least kLeastNetworkWindowSeconds (where shorter windows would cut nearly every
// pass in two, each piece searched on its own).
inline constexpr std::int64_t kNetworkWindowStations = 8;
inline constexpr std::int64_t kLeastNetworkWindowSeconds = 600;
std::int64_t networkWindowSeconds(std::int64_t windowSeconds, std::size_t stations);

// What the whole search did.
struct CatalogueSummary {
  std::size_t rows = 0;  // handed over
  std::size_t setsOutsideAge = 0;  // element sets not searched: their epoch too far from the span
  std::size_t passesTooOld = 0;    // passes left out: their culmination too far from the epoch
  std::int64_t evaluations = 0;            // seconds evaluated, summed over the stations
  std::int64_t exhaustiveEvaluations = 0;  // what the every-second scans perform, summed likewise
  std::int64_t passEvaluations = 0;        // of the evaluations, those inside passes
  std::int64_t propagations = 0;           // of the element sets (one evaluated second serves every
                                           // station evaluated at it)
  std::vector<std::int64_t> stationEvaluations;  // per station, in the stations' order
  std::vector<std::int64_t> stationExhaustiveEvaluations;
};

// Receivers of the results, called on the calling thread.
struct CatalogueSinks {
  // Rows in output order, a batch at a time (every row of one batch comes before every row of the
  // next). May be called several times.
  std::function<void(std::vector<PassRow>&&)> rows;
  // Failures in target order, each once, after the last rows (may be empty).
  std::function<void(const TargetFailure&)> failure;
  // Called now and then with the windows of element sets searched so far and the total (may be
  // empty).
  std::function<void(std::size_t done, std::size_t total)> progress;
  // Asked before each window; true ends the search there, as after the last window (may be empty).
  std::function<bool()> cancelled;
};

// Searches every target over `span`. `targets` hold records the search propagates: they are
// copied, never changed.
CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const satellite::Observer& observer,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks);

// The most stations a network search takes.
inline constexpr std::size_t kMaxStations = 10000;

// One ground station of a network.
struct Station {
  std::string name;
  satellite::Observer observer;
  double minElevation = 10;  // degrees, -90 to 90
  std::shared_ptr<const Horizon> horizon;  // the station's horizon (nothing: none)
};

// Searches every target over every station of a network (at most kMaxStations), each at its own
// minimum elevation (settings.search.minElevation is not used): the rows of one station are those
// of searchCatalogue over that station alone; the row order is acquisition time, station (in the
// stations' order), catalogue number, position. One propagation of an element set at an evaluated
// second serves every station evaluated at it, and whole groups of stations far from the
// satellite are skipped at once.
CatalogueSummary searchCatalogue(const std::vector<Target>& targets, const std::vector<Station>& stations,
                                 Span span, const CatalogueSettings& settings, const CatalogueSinks& sinks);

// searchCatalogue with each row written to the output iterator `rows` (*rows++ = row), in output
// order, as each window is done; the propagation failures are left out (the summary still counts
// their evaluations).
template <class RowOutput>
CatalogueSummary searchCatalogueInto(const std::vector<Target>& targets, const satellite::Observer& observer,
                                     Span span, const CatalogueSettings& settings, RowOutput rows) {
  CatalogueSinks sinks;
  sinks.rows = [&rows](std::vector<PassRow>&& batch) {
    for (PassRow& row : batch) *rows++ = std::move(row);
  };
  return searchCatalogue(targets, observer, span, settings, sinks);
}

}  // namespace search
