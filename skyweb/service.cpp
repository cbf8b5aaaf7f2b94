// The catalogue, the sky of the current second and the JSON interface of skyweb.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_set>

#include "catalogue/catalogue.hpp"
#include "common/catalogue_input.hpp"
#include "common/commandline.hpp"
#include "common/magnitudes.hpp"
#include "common/options.hpp"
#include "common/pass_filter.hpp"
#include "common/pass_record.hpp"
#include "common/site.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"
#include "common/version.hpp"
#include "skyweb/footprint.hpp"
#include "skyweb/skyweb.hpp"

#include "common/transit_record.hpp"
#include "station/record.hpp"

namespace skyweb {

namespace {

using json = nlohmann::ordered_json;

using search::kSearchGravity;
using satellite::kPi;
constexpr double kDefaultPassHours = 24;
constexpr double kMaxPassHours = 168;      // a week: the search takes every core meanwhile
constexpr std::int64_t kMaxPathSeconds = 86400;
constexpr std::int64_t kDefaultPathSeconds = 5400;
constexpr std::int64_t kDefaultPathStep = 10;
// Both this bound and kKeptRows hold at once: searchPasses drops the oldest searches until neither
// is exceeded, but keeps the newest whatever its size.
constexpr std::size_t kKeptSearches = 8;
constexpr std::size_t kKeptRows = 2000000;       // rows of every kept search together, at most
constexpr std::int64_t kSearchAhead = 3600;      // seconds searched past a request's span
constexpr int kMaxWaitingSearches = 4;           // beyond: 503
// The seconds counted include kSearchAhead. For 24 hours they are 86401 + 3600 = 90001, which
// allows 111109 element sets; for a week they are 608401, which allows 16436.
constexpr double kMaxSetSeconds = 1e10;          // element sets x seconds of one search, at most
constexpr std::int64_t kDefaultLimit = 1000;     // rows of /api/passes
// A pass under way at a span's first second is searched for back from there: an hour, then a day.
constexpr std::int64_t kLookBackFirst = 3600;
constexpr std::int64_t kLookBackLast = 86400;
// The bodies kept belong to one snapshot and differ by minimum elevation, so this is the number of
// different min_el values served from the cache in one second.
constexpr std::size_t kCachedNowBodies = 16;

// Parameter names.
constexpr const char* kParamMinEl = "min_el";
constexpr const char* kParamStart = "start";
constexpr const char* kParamHours = "hours";
constexpr const char* kParamVisible = "visible";
constexpr const char* kParamMaxMag = "max_mag";
constexpr const char* kParamMaxAge = "max_age";
constexpr const char* kParamSatellite = "satellite";
constexpr const char* kParamName = "name";
constexpr const char* kParamSeconds = "seconds";
constexpr const char* kParamStep = "step";
constexpr const char* kParamLimit = "limit";
constexpr const char* kParamWholeSpan = "whole_span";
constexpr const char* kParamUnderWay = "under_way";
constexpr const char* kParamMode = "mode";
constexpr std::int64_t kMaxLimit = 100000;

// Bytes that are not valid UTF-8, which a satellite name or a file path may hold, are replaced.
// With the library's default handler dump would throw on them and the whole answer would be lost.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Response error(int status, const std::string& message) {
  return errorResponse(status, message);
}

Response ok(const json& value) {
  return {200, dump(value) + "\n", "application/json", {}};
}

// The pointer leads into the query and is good only while the query lives. Null means the
// parameter is absent; a parameter given without text is a pointer to an empty string, and several
// callers treat the two differently.
const std::string* param(const Query& query, const char* name) {
  const auto it = query.find(name);
  return it == query.end() ? nullptr : &it->second;
}

// A decimal parameter in [low, high]; `fallback` when it is absent.
Result<double> decimalParam(const Query& query, const char* name, double fallback, double low, double high) {
  const std::string* text = param(query, name);
  // The fallback is returned without a range check; only text sent by the client is checked.
  if (!text) return {fallback, {}};
  const satellite::Result<double> v = common::parseDecimal(name, *text);
  if (!v.ok()) return {0, v.error};
  const std::string range = common::rangeError(name, v.value, low, high);
  if (!range.empty()) return {0, range};
  return {v.value, {}};
}

// A whole-number parameter in [low, high].
Result<std::int64_t> integerParam(const Query& query, const char* name, std::int64_t fallback, std::int64_t low,
                                  std::int64_t high) {
  const std::string* text = param(query, name);
  // The fallback may lie outside the range on purpose: transits passes -1 with a range from 0, so
  // that -1 can only mean that no map was asked for.
  if (!text) return {fallback, {}};
  const satellite::Result<std::int64_t> v = satellite::tryParseInt(*text);
  if (!v.ok()) return {0, std::string(name) + ": not a whole number: \"" + catalogue::cleanName(*text) + "\""};
  if (v.value < low || v.value > high)
    return {0, std::string(name) + ": " + std::to_string(v.value) + " is out of range (" + std::to_string(low) +
                   " to " + std::to_string(high) + ")"};
  return {v.value, {}};
}

Result<Seconds> timeParam(const Query& query, const char* name, Seconds fallback) {
  const std::string* text = param(query, name);
  if (!text) return {fallback, {}};
  const auto t = catalogue::parseTimeStamp(*text);
  if (!t.ok()) return {0, std::string(name) + ": " + t.error + " (expected \"YYYY-MM-DD HH:MM:SS\")"};
  return {t.value, {}};
}

// An absent flag reads as no, and a flag given without a value as yes. A caller for whom "absent"
// and "no" differ has to ask param as well, as passes does for whole_span and under_way.
Result<bool> flagParam(const Query& query, const char* name) {
  const std::string* text = param(query, name);
  if (!text) return {false, {}};
  if (*text == "" || *text == "1" || *text == "yes" || *text == "true") return {true, {}};
  if (*text == "0" || *text == "no" || *text == "false") return {false, {}};
  return {false, std::string(name) + ": expected yes or no"};
}

using common::lowerCase;

// The fraction of the second is dropped: an epoch at 12:30:15.7 adds 43200 + 1800 + 15 = 45015
// seconds to the start of its day.
Seconds epochSeconds(const catalogue::Epoch& e) {
  return catalogue::daysFromCivil(e.year, static_cast<int>(e.month), static_cast<int>(e.day)) * 86400 +
         e.hour * 3600 + e.minute * 60 + static_cast<Seconds>(std::floor(e.second));
}

// An empty error text stands for "no error" throughout the service, and the client sees it as
// null.
json nullable(const std::string& text) {
  return text.empty() ? json(nullptr) : json(text);
}

// The values of skytrack's record of `state` for /api/now and /api/path, from its text so that
// they read exactly as skytrack writes them.
struct RecordValues {
  station::RecordText text;
  explicit RecordValues(const station::SkyState& state) {
    station::Record record;
    record.state = state;
    text = station::recordText(record);
  }
  // An empty field would read as 0, so a value that can be missing, such as the magnitude, must be
  // tested for emptiness before this is called.
  static double number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }
};

// The acquisition of the pass of `target` under way at `start` (with the search's settings), from
// a search back over kLookBackFirst seconds, then kLookBackLast; nothing when it has been up for all
// of that, or the propagation failed on the way.
std::optional<search::PassPoint> acquisitionBefore(const search::Target& target, const satellite::Observer& observer,
                                                   Seconds start, const search::SearchSettings& settings) {
  // The short search comes first because it is cheaper and is enough for a pass that rose within
  // the hour; the day is searched only when the satellite was already up at the start of that
  // hour.
  for (const std::int64_t back : {kLookBackFirst, kLookBackLast}) {
    // The search works on its own copy, because the target belongs to a catalogue that other
    // threads read at the same time.
    satellite::Satellite sat = target.sat;
    // The extra second makes the span end on `start` itself: with back = 3600 it runs from start -
    // 3600 to start, 3601 seconds. The pass under way is then the last one found, still up at the
    // end.
    const search::SatelliteResult found = search::findPasses(sat, observer, {start - back, back + 1}, settings);
    if (found.failed || found.passes.empty() || !found.passes.back().upAtEnd) return std::nullopt;
    // A pass that is also up at the first second of this span rose earlier, so its acquisition
    // here is only the edge of the span and the longer search has to look for the real one.
    if (!found.passes.back().upAtStart) return found.passes.back().events.acquisition;
  }
  return std::nullopt;
}

// Degrees to the thousandth, as the angles of the records read.
double roundedDegrees(double degrees) {
  // For example 12.34567 becomes 12345.67, is rounded to 12346 and gives 12.346.
  return std::round(degrees * 1000) / 1000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Response errorResponse(int status, const std::string& message) {
  // The one form of a refusal: the HTTP routes of the server and the parameter checks here both
  // answer with an object holding "error".
  return {status, dump(json{{"error", message}}) + "\n", "application/json", {}};
}

// The caller chooses the default: 0 for the current sky and the event stream, the pass search's
// own default for passes. The stream also uses the value as the key that groups its clients.
Result<double> minElevationParam(const Query& query, double fallback) {
  return decimalParam(query, kParamMinEl, fallback, -90, 90);
}

Result<std::shared_ptr<Catalogue>> readCatalogueFile(const std::string& path, const magnitude::Table& magnitudes) {
  std::ifstream file;
  // Opened through the check for a regular file, so that a path which is something else gives an
  // error text instead of a reader that waits on it.
  const std::string openError = commandline::openRegularFile(path, file);
  if (!openError.empty()) return {nullptr, openError};
  auto result = std::make_shared<Catalogue>();
  result->file = path;
  const common::CatalogueReading reading = common::readCatalogueItems(file, [&](catalogue::CatalogueItem&& item) {
    satellite::Result<search::Target> target = search::searchTarget(item, kSearchGravity);
    // A set that cannot be made into a target is passed over without ending the reading. It shows
    // up only in `skipped`, the items read less the targets kept.
    if (!target.ok()) return;
    const Seconds epoch = epochSeconds(item.elements.epoch);
    // The first usable set starts both ends of the epoch range, as there is nothing to compare it
    // with; sets passed over above do not widen the range.
    const bool first = result->targets.empty();
    result->oldestEpoch = first ? epoch : std::min(result->oldestEpoch, epoch);
    result->newestEpoch = first ? epoch : std::max(result->newestEpoch, epoch);
    // The magnitude is stored in the target itself. That is why a change of the magnitude files
    // needs a new catalogue, which checkMagnitudes makes without reading the catalogue file again.
    target.value.standardMagnitude = magnitudes.find(target.value.satnum);
    result->targets.push_back(std::move(target.value));
  });
  result->read = reading.items;
  result->skipped = reading.items - result->targets.size();
  if (const std::string error = common::catalogueError(path, reading.failed, result->targets.size()); !error.empty())
    return {nullptr, error};
  return {result, {}};
}

Result<std::shared_ptr<const magnitude::Table>> readMagnitudeFiles(const std::vector<std::string>& files,
                                                                   const Report& skipped) {
  // A FIFO or a device is refused before the reader opens it (and would wait, or read forever).
  for (const std::string& file : files) {
    struct stat info {};
    // A path that stat cannot look up is let through, and common::readMagnitudeFiles below deals
    // with it.
    if (stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return {nullptr, "cannot read " + file + ": not a regular file"};
  }
  auto table = std::make_shared<magnitude::Table>();
  const std::string error = common::readMagnitudeFiles(files, *table, skipped);
  if (!error.empty()) return {nullptr, error};
  return {table, {}};
}

// The state of the files at construction counts as already loaded, so the first look reports
// nothing unless a file has changed since.
FileWatch::FileWatch(std::vector<std::string> paths) : paths_(std::move(paths)) {
  loaded_ = seen_ = stamps();
}

// Gives one stamp for a path, in the order of the paths, so that two lists can be compared whole.
// A missing file has a default stamp: its removal and its return are changes like others.
std::vector<FileWatch::Stamp> FileWatch::stamps() const {
  std::vector<Stamp> out;
  out.reserve(paths_.size());
  for (const std::string& path : paths_) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      out.emplace_back();
      continue;
    }
    // The inode is part of the stamp so that a file replaced by renaming another over it is
    // noticed even when size and time are equal.
    out.push_back({static_cast<std::int64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ino)});
  }
  return out;
}

// Reports a change only when two looks in a row see the same stamps, so a file still being written
// is not read half done. With A loaded, a first look at B gives false, a second look at B gives
// true, and a third gives false again.
bool FileWatch::settledChange() {
  std::vector<Stamp> now = stamps();
  const bool settled = now == seen_;
  seen_ = now;
  if (now == loaded_ || !settled) return false;
  // The change counts as loaded once it is reported, whether or not the caller can then use the
  // file. A file that fails to read is tried again only after its next change.
  loaded_ = std::move(now);
  return true;
}

// ---------------------------------------------------------------------------------------------

SkyComputer::SkyComputer(std::shared_ptr<const Catalogue> catalogue, const satellite::Observer& observer,
                         std::optional<search::Atmosphere> refraction)
    : catalogue_(std::move(catalogue)), refraction_(refraction) {
  // skies_ runs parallel to the catalogue's targets, one for one and in the same order; `at`
  // relies on this when it stores the index as the entry's target.
  skies_.reserve(catalogue_->targets.size());
  for (const search::Target& t : catalogue_->targets)
    skies_.push_back(std::make_unique<station::Sky>(t.sat, observer, t.standardMagnitude));
}

// currentSky calls this while it holds skyMutex_, so the skies are worked by one thread at a time.
// The snapshot takes a share of the catalogue, which keeps its target indexes valid after a newer
// catalogue is swapped in.
std::shared_ptr<const SkySnapshot> SkyComputer::at(Seconds time) {
  auto snapshot = std::make_shared<SkySnapshot>();
  snapshot->catalogue = catalogue_;
  snapshot->time = time;
  snapshot->entries.reserve(skies_.size());
  for (std::size_t i = 0; i < skies_.size(); ++i) {
    station::SkyState state = skies_[i]->at(time);
    // A satellite whose state fails is left out, so entries can be fewer than targets and an
    // entry's place in the list is not its target's index.
    if (!state.ok) continue;
    // Refraction is applied before the snapshot is shared, so the min_el comparison in nowBody
    // works on the same apparent elevation that the client reads.
    if (refraction_) state.elevation = search::apparentElevation(state.elevation, *refraction_);
    snapshot->entries.push_back({i, std::move(state)});
  }
  return snapshot;
}

std::string nowBody(const SkySnapshot& snapshot, double minElevation, const FileErrors& errors) {
  json satellites = json::array();
  for (const SkyEntry& e : snapshot.entries) {
    // Written as a negation so that an elevation that is not a number is left out as well.
    if (!(e.state.elevation >= minElevation)) continue;
    const search::Target& target = snapshot.catalogue->targets[e.target];
    const RecordValues v(e.state);
    satellites.push_back(json{{"satnum", target.satnum},
                              {"name", target.name},
                              {"az", v.number(v.text.azimuth)},
                              {"el", v.number(v.text.elevation)},
                              {"range_km", v.number(v.text.range)},
                              {"range_rate_km_s", v.number(v.text.rangeRate)},
                              {"lat", v.number(v.text.latitude)},
                              {"lon", v.number(v.text.longitude)},
                              {"alt_km", v.number(v.text.altitude)},
                              {"light", v.text.light},
                              {"mag", v.text.magnitude.empty() ? json(nullptr) : json(v.number(v.text.magnitude))}});
  }
  json body{{"time", common::formatTimeStamp(snapshot.time)},
            {"min_el", minElevation},
            {"catalogue_error", nullable(errors.catalogue)},
            {"magnitudes_error", nullable(errors.magnitudes)},
            {"satellites", std::move(satellites)}};
  return dump(body);
}

// ---------------------------------------------------------------------------------------------

Service::Service(const Options& options, std::shared_ptr<Catalogue> catalogue, station::Clock& clock, Report report)
    : options_(options),
      clock_(clock),
      observer_(satellite::MakeObserver(options.latitude * kPi / 180, options.longitude * kPi / 180,
                                        options.altitude / 1000)),
      report_(std::move(report)),
      catalogueWatch_({options.catalogue}),
      magnitudesWatch_(options.magnitudeSources),
      magnitudes_(std::make_shared<const magnitude::Table>(options.magnitudes)) {
  options_.magnitudes = {};  // the table in force is magnitudes_
  // The first catalogue takes the starting number and each one swapped in later the next, so a
  // generation names one catalogue with one set of magnitudes. Kept pass searches are matched by
  // it.
  catalogue->generation = generations_;
  catalogue_ = std::move(catalogue);
}

// Rounds down, so all fractions of a second share one whole second and with it one computed sky.
Seconds Service::clockSecond() {
  return static_cast<Seconds>(std::floor(clock_.now()));
}

// Hands out a share of the catalogue in force. A request takes it once and works on it to the end;
// a swap meanwhile replaces the pointer here and leaves the request's catalogue as it was.
std::shared_ptr<const Catalogue> Service::catalogue() const {
  std::lock_guard lock(catalogueMutex_);
  return catalogue_;
}

std::shared_ptr<const magnitude::Table> Service::magnitudes() const {
  std::lock_guard lock(catalogueMutex_);
  return magnitudes_;
}

// Both texts are copied under one lock, so they belong to the same moment.
FileErrors Service::fileErrors() const {
  std::lock_guard lock(catalogueMutex_);
  return errors_;
}

std::string Service::catalogueError() const {
  return fileErrors().catalogue;
}

std::string Service::magnitudesError() const {
  return fileErrors().magnitudes;
}

bool Service::checkCatalogue() {
  std::lock_guard watch(watchMutex_);
  if (!catalogueWatch_.settledChange()) return false;
  // The file is read before catalogueMutex_ is taken, so requests go on with the old catalogue
  // meanwhile. The call to magnitudes() locks that same mutex briefly, another reason why the lock
  // below must come after this line.
  Result<std::shared_ptr<Catalogue>> read = readCatalogueFile(options_.catalogue, *magnitudes());
  std::lock_guard lock(catalogueMutex_);
  if (!read.ok()) {
    // The catalogue in force stays in use after a failed read. The error is shown to clients until
    // a later read succeeds.
    errors_.catalogue = read.error;
    return false;
  }
  read.value->generation = ++generations_;
  catalogue_ = std::move(read.value);
  errors_.catalogue.clear();
  return true;
}

bool Service::checkMagnitudes() {
  std::lock_guard watch(watchMutex_);  // the catalogue is swapped below by this thread only
  if (!magnitudesWatch_.settledChange()) return false;
  Result<std::shared_ptr<const magnitude::Table>> read = readMagnitudeFiles(options_.magnitudeSources, report_);
  if (!read.ok()) {
    // The lock is taken only to store the error; the old table and its catalogue stay in force.
    std::lock_guard lock(catalogueMutex_);
    errors_.magnitudes = read.error;
    return false;
  }
  // The catalogue in force with its standard magnitudes from the new table: a new catalogue, so
  // that the sky and the pass searches of the old one are not used again.
  auto next = std::make_shared<Catalogue>(*catalogue());
  // The change is made in a copy that no other thread can see yet. Writing into the catalogue in
  // force would race with the searches and snapshots reading it.
  for (search::Target& t : next->targets) t.standardMagnitude = read.value->find(t.satnum);
  std::lock_guard lock(catalogueMutex_);
  // The new number makes keptSearch pass over rows found with the old magnitudes, although the
  // element sets are the same.
  next->generation = ++generations_;
  catalogue_ = std::move(next);
  // Swapped under the same lock as the catalogue, so the next checkCatalogue fills its targets
  // from the new table.
  magnitudes_ = std::move(read.value);
  errors_.magnitudes.clear();
  return true;
}

std::shared_ptr<const SkySnapshot> Service::currentSky() {
  const Seconds time = clockSecond();
  const std::shared_ptr<const Catalogue> now = catalogue();
  // Held through the computation below: when several requests and the ticker ask in the same
  // second, one computes the sky and the others wait and share it.
  std::lock_guard lock(skyMutex_);
  // The comparison is of pointers: any swap makes a new object, so the skies are built again after
  // a change of either the catalogue or the magnitudes.
  if (!sky_ || sky_->catalogue() != now) {
    sky_ = std::make_unique<SkyComputer>(now, observer_, options_.sky.refraction);
    // Needed because the second may still be the same after a swap; the test below would otherwise
    // keep the old catalogue's snapshot.
    lastSky_.reset();
  }
  if (!lastSky_ || lastSky_->time != time) {
    lastSky_ = sky_->at(time);
    nowBodies_.clear();
  }
  return lastSky_;
}

// Gives the text for both /api/now and the event stream, so clients with the same min_el share one
// body. The body is built outside the lock, which is why the cache is looked at once before and
// checked again after.
std::string Service::nowEvent(const SkySnapshot& snapshot, double minElevation) {
  const FileErrors errors = fileErrors();
  {
    std::lock_guard lock(skyMutex_);
    // A second can last long (a slow simulated clock): a file's new error shows at once.
    if (errors != nowErrors_) {
      nowBodies_.clear();
      nowErrors_ = errors;
    }
    // Only the latest snapshot is served from the cache. A caller still holding an older one gets
    // its body built afresh.
    if (&snapshot == lastSky_.get()) {
      const auto found = nowBodies_.find({snapshot.time, minElevation});
      if (found != nowBodies_.end()) return found->second;
    }
  }
  std::string body = nowBody(snapshot, minElevation, errors);
  std::lock_guard lock(skyMutex_);
  // The sky or the errors may have moved on while the body was built, so both are compared again
  // before it is stored. When the cache is full the body is still returned, just not kept.
  if (&snapshot == lastSky_.get() && errors == nowErrors_ && nowBodies_.size() < kCachedNowBodies)
    nowBodies_[{snapshot.time, minElevation}] = body;
  return body;
}

Response Service::observer() {
  // One catalogue is held for the whole answer, so the counts and epochs below describe the same
  // reading even if the file is swapped meanwhile.
  const std::shared_ptr<const Catalogue> c = catalogue();
  const FileErrors errors = fileErrors();
  json body{{"latitude", options_.latitude},
            {"longitude", options_.longitude},
            {"altitude_m", options_.altitude},
            {"catalogue", c->file},
            {"sets_read", c->read},
            {"sets_skipped", c->skipped},
            {"sets_usable", c->targets.size()},
            {"oldest_epoch", common::formatTimeStamp(c->oldestEpoch)},
            {"newest_epoch", common::formatTimeStamp(c->newestEpoch)},
            {"clock", common::formatTimeStamp(clockSecond())},
            {"clock_speed", clock_.speed()},
            {"simulated_clock", options_.start.has_value()},
            {"catalogue_error", nullable(errors.catalogue)},
            {"magnitudes", magnitudes()->size()},  // standard magnitudes known
            {"magnitudes_error", nullable(errors.magnitudes)},
            {"station", station_},
            {"control_token", controlToken_},
            {"version", std::string(common::kVersion)},
            {"path_max_seconds", kMaxPathSeconds},
            {"transmitters", transmitters_ ? json(transmitters_->transmitters.size()) : json(nullptr)}};
  // The horizon and refraction fields are added only when they were configured; a client has to
  // expect them to be absent.
  if (options_.horizon) {
    json points = json::array();
    for (const search::HorizonPoint& p : options_.horizon->points()) points.push_back({p.azimuth, p.elevation});
    body["horizon"] = std::move(points);
  }
  if (options_.sky.refraction)
    body["refraction"] = {{"pressure_hpa", options_.sky.refraction->pressureHpa},
                          {"temperature_c", options_.sky.refraction->temperatureC}};
  return ok(body);
}

// Written without a lock, as is the list of transmitters below: runSkyweb calls both before it
// starts the server, so no request reads them yet. A call while serving would need one.
void Service::setStation(bool station, bool controlToken) {
  station_ = station;
  controlToken_ = controlToken;
}

void Service::setTransmitters(std::shared_ptr<const radio::TransmitterList> transmitters) {
  transmitters_ = std::move(transmitters);
}

Response Service::now(const Query& query) {
  const Result<double> minEl = minElevationParam(query, 0);
  if (!minEl.ok()) return error(400, minEl.error);
  const std::shared_ptr<const SkySnapshot> sky = currentSky();
  return {200, nowEvent(*sky, minEl.value) + "\n", "application/json", {}};
}

std::shared_ptr<const Service::KeptSearch> Service::keptSearch(std::uint64_t generation, double minElevation,
                                                              const std::vector<std::size_t>& selection,
                                                              search::Span span) const {
  std::lock_guard lock(keptMutex_);
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    const KeptSearch& k = **it;
    // A kept search answers a request whose span lies inside its own. One kept for 24 hours from T
    // holds 90001 seconds: the same request at T + 3600 needs 3600 + 86401 = 90001 and just fits,
    // and one second later it does not.
    if (k.generation == generation && k.minElevation == minElevation && k.selection == selection &&
        k.span.start <= span.start && span.start + span.count <= k.span.start + k.span.count)
      return *it;
  }
  return nullptr;
}

// Gives the right to run a search, held for as long as the returned lock lives, or nothing when
// too many are waiting. Pass and transit searches share this turn, so they run one after another.
std::optional<std::unique_lock<std::mutex>> Service::searchTurn() {
  // fetch_add returns the count before this caller: with four waiting, the fifth sees 4, takes
  // itself off again and is refused.
  if (waitingSearches_.fetch_add(1) >= kMaxWaitingSearches) {
    waitingSearches_.fetch_sub(1);
    return std::nullopt;
  }
  std::unique_lock lock(searchMutex_);
  // The count is lowered as soon as the turn is won, so it covers those waiting and not the search
  // under way.
  waitingSearches_.fetch_sub(1);
  return lock;
}

std::shared_ptr<const Service::KeptSearch> Service::searchPasses(const std::shared_ptr<const Catalogue>& catalogue,
                                                                const std::vector<std::size_t>& selection,
                                                                search::Span span, double minElevation) {
  if (auto found = keptSearch(catalogue->generation, minElevation, selection, span)) return found;
  // At most kMaxWaitingSearches wait for the one under way; more are refused at once.
  const auto turn = searchTurn();
  if (!turn) return nullptr;
  // Looked up again because the search just waited for may have been this very one; several
  // clients asking the same then cost a single search.
  if (auto found = keptSearch(catalogue->generation, minElevation, selection, span)) return found;
  std::vector<search::Target> targets;
  targets.reserve(selection.size());
  for (std::size_t i : selection) targets.push_back(catalogue->targets[i]);
  search::CatalogueSettings settings;
  settings.search.minElevation = minElevation;
  settings.search.twilight = common::kDefaultTwilight;
  settings.search.horizon = options_.horizon;
  settings.search.refraction = options_.sky.refraction;
  // hardware_concurrency may return 0 when the number is not known, so at least one thread is
  // asked for.
  settings.threads = std::max(1u, std::thread::hardware_concurrency());
  // Every age: the rows are kept for every request of this span, each leaving out those beyond its
  // own max_age.
  settings.maxAgeDays = std::nullopt;
  auto kept = std::make_shared<KeptSearch>();
  kept->generation = catalogue->generation;
  kept->minElevation = minElevation;
  kept->selection = selection;
  // Searching an hour further lets later requests that start "now" reuse the rows while the clock
  // moves on. The search must run over kept->span, not the request's span, or keptSearch would
  // promise seconds that were not searched.
  kept->span = {span.start, span.count + kSearchAhead};
  auto rows = std::make_shared<std::vector<search::PassRow>>();
  search::CatalogueSinks sinks;
  sinks.rows = [&](std::vector<search::PassRow>&& batch) {
    rows->insert(rows->end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  };
  search::searchCatalogue(targets, observer_, kept->span, settings, sinks);
  kept->rows = std::move(rows);
  // Taken only now, so that during the long search other requests can still be answered from what
  // is kept.
  std::lock_guard keptLock(keptMutex_);
  // Those of older catalogues go, then the oldest while more than kKeptSearches or kKeptRows.
  std::erase_if(kept_, [&](const auto& k) { return k->generation != kept->generation; });
  kept_.push_back(kept);
  std::size_t rowsKept = 0;
  for (const auto& k : kept_) rowsKept += k->rows->size();
  // The last search stays even if it alone exceeds kKeptRows. A search dropped here lives on for a
  // request still reading its rows, through the pointer that request holds.
  while (kept_.size() > 1 && (kept_.size() > kKeptSearches || rowsKept > kKeptRows)) {
    rowsKept -= kept_.front()->rows->size();
    kept_.erase(kept_.begin());
  }
  return kept;
}

namespace {

// A row of a kept search as a search of `span` alone flags it: under way at the span's first
// second, or still at its last (its times stay those the kept search found).
search::PassRow withinSpan(const search::PassRow& row, search::Span span) {
  search::PassRow r = row;
  // The last second belongs to the span: a start of 100 and a count of 61 end at 160. A pass with
  // its loss at 160 counts as still up at the end.
  const Seconds last = span.start + span.count - 1;
  r.pass.upAtStart = r.pass.events.acquisition.time <= span.start;
  r.pass.upAtEnd = r.pass.events.loss.time >= last;
  if (r.pass.upAtStart != row.pass.upAtStart || r.pass.upAtEnd != row.pass.upAtEnd) {
    constexpr std::string_view stopped = "stopped: ";
    const std::size_t at = row.note.find(stopped);
    // The note is written again only when a flag changed. The reason after "stopped: " is taken
    // over from the old note, because it comes from the propagation and not from the span.
    r.note = search::passNote(r.pass, at == std::string::npos ? std::string() : row.note.substr(at + stopped.size()));
  }
  return r;
}

}  // namespace

// Checks the parameters first, then selects the element sets, bounds the cost, gets the rows from
// searchPasses and filters them. Bad input is thus refused before a search is waited for or run.
Response Service::passes(const Query& query) {
  const Result<Seconds> start = timeParam(query, kParamStart, clockSecond());
  if (!start.ok()) return error(400, start.error);
  const Result<double> hours = decimalParam(query, kParamHours, kDefaultPassHours, 0, kMaxPassHours);
  if (!hours.ok()) return error(400, hours.error);
  // The range given to decimalParam includes its ends, so 0 has to be refused separately.
  if (!(hours.value > 0)) return error(400, "hours: the span must be more than 0 hours");
  const Result<double> minEl = minElevationParam(query, common::kDefaultMinElevation);
  if (!minEl.ok()) return error(400, minEl.error);
  const Result<bool> visible = flagParam(query, kParamVisible);
  if (!visible.ok()) return error(400, visible.error);
  std::optional<double> maxMagnitude;
  if (param(query, kParamMaxMag)) {
    const Result<double> m = decimalParam(query, kParamMaxMag, 0, -common::kMagnitudeLimit, common::kMagnitudeLimit);
    if (!m.ok()) return error(400, m.error);
    // As skypasses refuses --max-magnitude with --no-magnitudes.
    if (options_.noMagnitudes) return error(400, "max_mag: needs standard magnitudes (skyweb runs with --no-magnitudes)");
    maxMagnitude = m.value;
  }
  const Result<double> maxAge = decimalParam(query, kParamMaxAge, search::kDefaultMaxAgeDays, 0, common::kMaxAgeLimit);
  if (!maxAge.ok()) return error(400, maxAge.error);
  std::vector<std::int64_t> satnums;
  if (const std::string* v = param(query, kParamSatellite)) {
    for (std::string_view part : common::splitAt(*v, ',')) {
      // One bad number refuses the whole request; dropping it would quietly answer for fewer
      // satellites than were asked for.
      const std::optional<std::int64_t> n = catalogue::parseCatalogueNumber(part);
      if (!n) return error(400, "satellite: expected catalogue numbers (digits, or Alpha-5 such as A0056)");
      satnums.push_back(*n);
    }
  }
  std::string name;
  if (const std::string* v = param(query, kParamName)) name = lowerCase(*v);
  // A limit of 0 is allowed and gives only the total.
  const Result<std::int64_t> limit = integerParam(query, kParamLimit, kDefaultLimit, 0, kMaxLimit);
  if (!limit.ok()) return error(400, limit.error);
  // whole_span=yes: only the passes up for the whole span; no: all but them.
  const Result<bool> wholeSpan = flagParam(query, kParamWholeSpan);
  if (!wholeSpan.ok()) return error(400, wholeSpan.error);
  // Tells an absent whole_span from whole_span=no, which flagParam both reads as false: absent
  // keeps all passes, no leaves out those up for the whole span.
  const bool anySpan = !param(query, kParamWholeSpan);
  // under_way=yes: only the passes up at the span's first second; no: those that rise within it.
  const Result<bool> underWay = flagParam(query, kParamUnderWay);
  if (!underWay.ok()) return error(400, underWay.error);
  const bool anyStart = !param(query, kParamUnderWay);
  // mode=WORD: only the satellites with a transmitter of the list whose mode holds the word.
  std::optional<std::unordered_set<std::int64_t>> ofMode;
  if (const std::string* v = param(query, kParamMode)) {
    if (!transmitters_)
      return error(400, "mode: no list of transmitters (start skyweb with --transmitters FILE)");
    if (v->empty()) return error(400, "mode: empty text");
    // Made before the loop, so a word that no transmitter matches leaves an empty set, which
    // selects no satellite, and not "no filter".
    ofMode.emplace();
    for (const radio::Transmitter& t : transmitters_->transmitters)
      if (t.followedSatellite() && radio::modeHasWord(t.mode, *v)) ofMode->insert(*t.followedSatellite());
  }

  const std::shared_ptr<const Catalogue> c = catalogue();
  std::vector<std::size_t> selection;
  for (std::size_t i = 0; i < c->targets.size(); ++i) {
    const search::Target& t = c->targets[i];
    // The conditions narrow one another: a set must pass each one that was given. The selection
    // holds indexes in catalogue order, so equal requests give equal lists, which keptSearch
    // compares.
    if (!satnums.empty() && std::find(satnums.begin(), satnums.end(), t.satnum) == satnums.end()) continue;
    if (!name.empty() && lowerCase(t.name).find(name) == std::string::npos) continue;
    if (ofMode && ofMode->count(t.satnum) == 0) continue;
    selection.push_back(i);
  }
  // One second is added so that both ends belong to the span: 1.5 hours give 5400 + 1 = 5401
  // seconds. Part of a second is dropped.
  search::Span span{start.value, static_cast<std::int64_t>(std::floor(hours.value * 3600)) + 1};
  // Counted with kSearchAhead because that is the span searchPasses really covers. Floating point
  // keeps the product clear of integer overflow.
  const double setSeconds = static_cast<double>(selection.size()) * static_cast<double>(span.count + kSearchAhead);
  if (setSeconds > kMaxSetSeconds)
    return error(400, "the search would cover " + std::to_string(selection.size()) + " element sets for " +
                          std::to_string(span.count + kSearchAhead) +
                          " seconds, more than 1e10 set-seconds: ask fewer hours or fewer satellites");
  const std::shared_ptr<const KeptSearch> kept = searchPasses(c, selection, span, minEl.value);
  // Null means only that no turn was given; a search that finds no pass returns an empty list of
  // rows.
  if (!kept) {
    Response busy = error(503, "too many pass searches waiting: ask again shortly");
    busy.headers.emplace_back("Retry-After", "5");
    return busy;
  }
  const Seconds last = span.start + span.count - 1;
  json records = json::array();
  std::int64_t total = 0;
  // As skypasses: a magnitude limit implies visible passes; a pass further than max_age days
  // (skypasses' --max-age) from its element set's epoch is left out.
  common::PassFilter filter(maxMagnitude, maxAge.value);
  // For acquisitionBefore. These must agree with the settings in searchPasses: a different
  // elevation limit or horizon would give a rise that does not belong to the pass shown.
  search::SearchSettings settings;
  settings.minElevation = minEl.value;
  settings.twilight = common::kDefaultTwilight;
  settings.horizon = options_.horizon;
  settings.refraction = options_.sky.refraction;
  for (const search::PassRow& keptRow : *kept->rows) {
    // The passes of the kept search that meet the span, flagged as a search of the span would.
    if (keptRow.pass.events.acquisition.time > last || keptRow.pass.events.loss.time < span.start) continue;
    // The filters below read the flags, so the row is fitted to the request's span first. A pass
    // in the middle of a kept search can be under way at the first second of a later request.
    const search::PassRow r = withinSpan(keptRow, span);
    if ((visible.value || maxMagnitude) && !r.pass.visible) continue;
    if (!filter.keep(r)) continue;
    if (!anySpan && (r.pass.upAtStart && r.pass.upAtEnd) != wholeSpan.value) continue;
    if (!anyStart && r.pass.upAtStart != underWay.value) continue;
    // Counts the pass before the limit is applied: with 1500 matches and a limit of 1000 the
    // client gets 1000 records and a total of 1500.
    if (total++ >= limit.value) continue;
    records.push_back(passes::passRecord(r));
    if (!r.pass.upAtStart) continue;
    // Under way at the first second: its true acquisition, searched for back from there.
    const auto target = std::lower_bound(c->targets.begin(), c->targets.end(), r.position,
                                         [](const search::Target& t, std::size_t p) { return t.position < p; });
    std::optional<search::PassPoint> aos;
    // lower_bound needs the targets in rising position and may return a neighbour when the
    // position is absent, hence the test for equality. A position is compared and not used as an
    // index into targets.
    if (target != c->targets.end() && target->position == r.position)
      aos = acquisitionBefore(*target, observer_, span.start, settings);
    records.back()["true_aos"] = aos ? json(common::formatTimeStamp(aos->time)) : json(nullptr);
    // Passes through the text form so that the number has the digits a record shows; null when the
    // rise was not found.
    records.back()["true_aos_az"] = aos ? json(std::strtod(passes::formatAngle(aos->azimuth).c_str(), nullptr)) : json(nullptr);
  }
  json body{{"start", common::formatTimeStamp(span.start)},
            {"hours", hours.value},
            {"min_el", minEl.value},
            {"total", total},
            {"passes", std::move(records)}};
  return ok(body);
}

Response Service::path(const Query& query) {
  const std::string* satText = param(query, kParamSatellite);
  if (!satText) return error(400, "satellite: missing (a catalogue number)");
  const std::optional<std::int64_t> satnum = catalogue::parseCatalogueNumber(*satText);
  if (!satnum) return error(400, "satellite: expected a catalogue number (digits, or Alpha-5 such as A0056)");
  const Result<Seconds> start = timeParam(query, kParamStart, clockSecond());
  if (!start.ok()) return error(400, start.error);
  const Result<std::int64_t> seconds = integerParam(query, kParamSeconds, kDefaultPathSeconds, 0, kMaxPathSeconds);
  if (!seconds.ok()) return error(400, seconds.error);
  const Result<std::int64_t> step = integerParam(query, kParamStep, kDefaultPathStep, 1, kMaxPathSeconds);
  if (!step.ok()) return error(400, step.error);
  const std::shared_ptr<const Catalogue> c = catalogue();
  // When several element sets carry the same catalogue number, the first in the catalogue is
  // taken.
  const auto target = std::find_if(c->targets.begin(), c->targets.end(),
                                   [&](const search::Target& t) { return t.satnum == *satnum; });
  if (target == c->targets.end())
    return error(404, "satellite: no element set " + std::to_string(*satnum) + " in the catalogue");
  // Made for this request alone, so it needs no lock and does not disturb the skies the ticker
  // uses.
  station::Sky sky(target->sat, observer_);
  json points = json::array();
  json edge = json::array();
  std::string failure;
  // The end is included when the step meets it: 5400 seconds by 10 give 541 points, 25 seconds by
  // 10 give those at 0, 10 and 20. With seconds = 0 there is one point.
  for (std::int64_t k = 0; k <= seconds.value; k += step.value) {
    station::SkyState state = sky.at(start.value + k);
    if (!state.ok) {
      // A failed propagation ends the path but not the answer: the points before it are sent with
      // status 200 and `failure` says when and why it stopped.
      failure = common::formatTimeStamp(state.time) + ": " + state.failure;
      break;
    }
    if (options_.sky.refraction) state.elevation = search::apparentElevation(state.elevation, *options_.sky.refraction);
    // The footprint is that of the first point only; it stays empty when the propagation fails
    // there.
    if (k == 0)
      for (const auto& [lat, lon] : footprint(state.subPoint)) edge.push_back({roundedDegrees(lat), roundedDegrees(lon)});
    const RecordValues v(state);
    points.push_back(json{{"time", v.text.time},
                          {"az", v.number(v.text.azimuth)},
                          {"el", v.number(v.text.elevation)},
                          {"lat", v.number(v.text.latitude)},
                          {"lon", v.number(v.text.longitude)},
                          {"alt_km", v.number(v.text.altitude)},
                          {"light", v.text.light}});
  }
  // The period follows from the mean motion in radians a minute: 0.0675 gives 2 pi / 0.0675 =
  // 93.08 minutes, about 5585 seconds.
  json body{{"satnum", target->satnum},
            {"name", target->name},
            {"start", common::formatTimeStamp(start.value)},
            {"step", step.value},
            {"period_s", 2 * kPi / target->sat.no * 60},
            {"failure", nullable(failure)},
            {"points", std::move(points)},
            {"footprint", std::move(edge)}};
  return ok(body);
}

// /api/transits: the transits of the Sun and the Moon near the observer as skytransits finds them
// (its JSON rows), or with `map=N` the map of the Nth row (SVG, skytransits --svg of that row).
// start (default now), days (7, at most 30), body (sun, moon or both), radius (km, 50, at most
// 1000), satellite (catalogue numbers, default the space station, 25544), max_age (days, 365);
// at most kMaxTransitSetSeconds element-set seconds a request.
Response Service::transits(const Query& query) {
  constexpr double kMaxTransitSetSeconds = 2e8;  // some 330 element sets for 7 days: about a second
  const Result<Seconds> start = timeParam(query, kParamStart, clockSecond());
  if (!start.ok()) return error(400, start.error);
  const Result<double> days = decimalParam(query, "days", 7, 0, 30);
  if (!days.ok()) return error(400, days.error);
  if (!(days.value > 0)) return error(400, "days: the span must be more than 0 days");
  const Result<double> radius = decimalParam(query, "radius", search::kDefaultTransitRadiusKm, 0,
                                             search::kMaxTransitRadiusKm);
  if (!radius.ok()) return error(400, radius.error);
  if (!(radius.value > 0)) return error(400, "radius: must be more than 0 km");
  const Result<double> maxAge = decimalParam(query, kParamMaxAge, search::kDefaultMaxAgeDays, 0, common::kMaxAgeLimit);
  if (!maxAge.ok()) return error(400, maxAge.error);
  search::TransitSettings settings;
  settings.radiusKm = radius.value;
  if (const std::string* v = param(query, "body")) {
    if (*v == "sun")
      settings.moon = false;
    else if (*v == "moon")
      settings.sun = false;
    else if (*v != "both")
      return error(400, "body: expected sun, moon or both");
  }
  std::vector<std::int64_t> satnums = {25544};
  if (const std::string* v = param(query, kParamSatellite)) {
    // A list from the client replaces the default satellite; without this line that one would be
    // searched as well.
    satnums.clear();
    for (std::string_view part : common::splitAt(*v, ',')) {
      const std::optional<std::int64_t> n = catalogue::parseCatalogueNumber(part);
      if (!n) return error(400, "satellite: expected catalogue numbers (digits, or Alpha-5 such as A0056)");
      satnums.push_back(*n);
    }
  }
  const Result<std::int64_t> map = integerParam(query, "map", -1, 0, kMaxLimit);
  if (!map.ok()) return error(400, map.error);

  const std::shared_ptr<const Catalogue> c = catalogue();
  const search::Span span = search::spanOfHours(start.value, days.value * 24);
  std::vector<search::Target> targets;
  // Sets too far from their epoch are dropped before the cost is counted, so they neither use up
  // the bound below nor take search time.
  for (const search::Target& t : c->targets)
    if (std::find(satnums.begin(), satnums.end(), t.satnum) != satnums.end() &&
        search::epochNearSpan(t.sat, span, maxAge.value))
      targets.push_back(t);
  if (static_cast<double>(targets.size()) * static_cast<double>(span.count) > kMaxTransitSetSeconds)
    return error(400, "the transit search would cover " + std::to_string(targets.size()) +
                          " element sets for " + std::to_string(span.count) +
                          " seconds, more than 2e8 set-seconds: ask fewer days or fewer satellites");
  // A transit search waits its turn among the pass searches, under the same bound.
  search::TransitSummary summary;
  {
    // The turn ends with this block, so building the records and drawing the map do not hold up
    // the next search.
    const auto turn = searchTurn();
    if (!turn) {
      Response busy = error(503, "too many searches waiting: ask again shortly");
      busy.headers.emplace_back("Retry-After", "5");
      return busy;
    }
    summary = search::searchTransits(targets, observer_, span, settings, 1);
  }
  std::size_t tooOld = 0;
  const std::shared_ptr<const magnitude::Table> dimensions = magnitudes();
  std::vector<common::TransitRecord> rows =
      common::transitRecords(std::move(summary.rows), dimensions.get(), maxAge.value, tooOld);
  if (map.value >= 0) {
    // The map number counts from 0 in the rows of this request's own search, which is run anew. To
    // match a row of an earlier answer the client has to send the same parameters with a fixed
    // start, since the default start moves with the clock.
    if (static_cast<std::size_t>(map.value) >= rows.size())
      return error(404, "map: there are " + std::to_string(rows.size()) + " transits");
    const std::vector<common::TransitRecord> one = {rows[static_cast<std::size_t>(map.value)]};
    const std::string title = "Transit " + common::formatCentiseconds(one[0].row.transit.centralTime) + " UTC";
    return {200, common::renderTransitMap(one, observer_, radius.value, title), "image/svg+xml", {}};
  }
  return {200, common::formatTransitJson(rows), "application/json", {}};
}

}  // namespace skyweb
