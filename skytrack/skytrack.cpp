// The command line, the selection of the satellite and the tracking loop.
#include "skytrack/skytrack.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "catalogue/catalogue.hpp"
#include "common/commandline.hpp"
#include "common/site.hpp"

namespace skytrack {

namespace {

// Turns the command line into options, picks one satellite from a catalogue and runs a loop that
// makes one record for a whole UTC second. On a tick the satellite's state comes first, then the
// Doppler frequencies and the pass under way or next; the station commands the rotator and the
// radio from these and adds the rotator's reported position before the record is printed. The pass
// list renews itself inside the lookup, and a pass gets its planned angles when it is first
// returned. Breaking out of the loop leads through parking and closing the links.
constexpr std::string_view kProgram = "skytrack";
constexpr std::string_view kUsage =
    "usage: skytrack CATALOGUE (--satellite NUM | --name TEXT) [--location LAT,LON[,ALT_M]]\n"
    "                [--start \"YYYY-MM-DD HH:MM:SS\" --speed X] [--duration S] [--min-elevation DEG]\n"
    "                [--downlink MHZ] [--uplink MHZ] [--rotctld HOST[:PORT]] [--rigctld HOST[:PORT]]\n"
    "                [--rotator-limits AZMIN:AZMAX:ELMAX] [--tolerance DEG] [--park AZ,EL]\n"
    "                [--format table|csv|json] [--help] [--version]";
constexpr std::string_view kHelp =
    "Follows one satellite of CATALOGUE (a file, or - for standard input) live: a record each whole UTC\n"
    "second with its azimuth, elevation, range, range rate, sub-satellite point and light, the Doppler-\n"
    "corrected frequencies, and, while it is below the minimum elevation, the next pass. Points a rotator\n"
    "through rotctld and tunes a radio through rigctld.\n"
    "  --satellite NUM    the catalogue number (digits, or Alpha-5 such as A0056)\n"
    "  --name TEXT        the element set whose name holds TEXT (any letter case)\n"
    "  --location LAT,LON[,ALT_M]  geodetic degrees (north, east positive), metres above WGS-84 (default "
    "0);\n"
    "                     without it, location.txt of the working directory (latitude, longitude)\n"
    "  --start TIME       simulate the clock from UTC \"YYYY-MM-DD HH:MM:SS\" (default: the system clock)\n"
    "  --speed X          the simulated clock runs X times as fast as real time (default 1)\n"
    "  --duration S       stop after S seconds (default: run until interrupted)\n"
    "  --min-elevation D  degrees, -90 to 90 (default 0)\n"
    "  --downlink MHZ     the satellite's transmit frequency: records the frequency to listen on\n"
    "  --uplink MHZ       the satellite's receive frequency: records the frequency to transmit on\n"
    "  --rotctld HOST[:PORT]  drive the rotator of this rotctld (default port 4533)\n"
    "  --rigctld HOST[:PORT]  tune the radio of this rigctld (default port 4532): the downlink on the\n"
    "                     main frequency, the uplink on the split (TX) frequency\n"
    "  --rotator-limits AZMIN:AZMAX:ELMAX  the rotator's range, degrees (default 0:360:90)\n"
    "  --tolerance D      move the rotator when the target has moved more than D degrees (default 0.5)\n"
    "  --park AZ,EL       park the rotator there after each pass and at the end\n"
    "  --format F         table (default), csv or json\n"
    "Exit status: 0 done or interrupted (SIGINT, SIGTERM), 1 the propagation failed or the records could\n"
    "not be written, 2 bad command line, catalogue or selection.\n";

constexpr std::string_view kOptSatellite = "--satellite";
constexpr std::string_view kOptName = "--name";
constexpr std::string_view kOptLocation = "--location";
constexpr std::string_view kOptStart = "--start";
constexpr std::string_view kOptSpeed = "--speed";
constexpr std::string_view kOptDuration = "--duration";
constexpr std::string_view kOptMinElevation = "--min-elevation";
constexpr std::string_view kOptDownlink = "--downlink";
constexpr std::string_view kOptUplink = "--uplink";
constexpr std::string_view kOptRotctld = "--rotctld";
constexpr std::string_view kOptRigctld = "--rigctld";
constexpr std::string_view kOptLimits = "--rotator-limits";
constexpr std::string_view kOptTolerance = "--tolerance";
constexpr std::string_view kOptPark = "--park";
constexpr std::string_view kOptFormat = "--format";

constexpr int kRotctldPort = 4533;
constexpr int kRigctldPort = 4532;
constexpr const char* kGravity = "wgs72";
constexpr double kPi = 3.141592653589793;
constexpr double kMaxSpeed = 1e6;
constexpr double kMaxDuration = 1e9;              // seconds, some 30 years
constexpr double kMaxFrequencyMHz = 1e6;          // 1 THz
constexpr double kFrequencyStepHz = 10;           // the radio is retuned when its frequency is off by more
constexpr Seconds kLookAheadSeconds = 48 * 3600;  // span of the next-pass search
constexpr Seconds kSearchAgainSeconds = 3600;     // a search with no pass ahead is done again after this
constexpr Seconds kPrepositionSeconds = 180;      // the rotator turns to the acquisition this early
constexpr double kMaxLagSeconds = 5;              // real seconds the records may fall behind
constexpr std::size_t kListedMatches = 8;         // matches named in a selection error

// The value stays default-constructed, so T needs a default constructor and callers must look at
// the error before using the value.
template <typename T>
Result<T> failure(std::string text) {
  Result<T> r;
  r.error = std::move(text);
  return r;
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, which a plain char can hold.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits at the last colon: "localhost:4540" gives host "localhost" and port 4540, "localhost"
// alone keeps defaultPort, and ":4540" is refused because its host is empty.
Result<Endpoint> parseEndpoint(std::string_view option, const std::string& text, int defaultPort) {
  Endpoint e{text, defaultPort};
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    e.host = text.substr(0, colon);
    const satellite::ParseResult<std::int64_t> port = satellite::tryParseInt(text.substr(colon + 1));
    if (!port.ok() || port.value < 1 || port.value > 65535)
      return failure<Endpoint>(std::string(option) + ": expected HOST[:PORT] with a port 1 to 65535");
    e.port = static_cast<int>(port.value);
  }
  if (e.host.empty()) return failure<Endpoint>(std::string(option) + ": expected HOST[:PORT]");
  return {e, {}};
}

}  // namespace

// Stops at the first fault and returns its message. The order of the blocks matters in two places:
// --speed looks at the parsed --start, and --park is checked against the parsed --rotator-limits.
Result<Options> parseOptions(const std::vector<std::string>& args) {
  // The splitter is told here which options take a value, so a new option of that kind has to be
  // added to this list as well as read below.
  std::vector<std::string> valueOptions;
  for (std::string_view o :
       {kOptSatellite, kOptName, kOptLocation, kOptStart, kOptSpeed, kOptDuration, kOptMinElevation,
        kOptDownlink, kOptUplink, kOptRotctld, kOptRigctld, kOptLimits, kOptTolerance, kOptPark, kOptFormat})
    valueOptions.emplace_back(o);
  const auto line = commandline::splitCommandLine(args, valueOptions);
  if (!line.ok()) return failure<Options>(line.error);
  Options o;
  o.help = line.value.help;
  o.version = line.value.version;
  // Help and version return before the other checks, so they work without a catalogue or a
  // selection.
  if (o.help || o.version) return {o, {}};
  if (line.value.positional.size() != 1)
    return failure<Options>("expected one catalogue (a file, or - for standard input)");
  o.catalogue = line.value.positional[0];
  const auto& values = line.value.values;
  // Gives a pointer into the split command line, or null when the option was not given; an option
  // given with empty text is therefore distinct from a missing one.
  auto find = [&](std::string_view name) -> const std::string* {
    const auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
  };
  // Has three outcomes: an empty optional without an error when the option is absent, the number
  // when it is in range, and an error otherwise. Callers test ok() first and the optional second.
  auto number = [&](std::string_view option, double low, double high) -> Result<std::optional<double>> {
    const std::string* v = find(option);
    if (!v) return {std::nullopt, {}};
    const site::Result<double> n = site::parseDecimal(option, *v);
    if (!n.ok()) return failure<std::optional<double>>(n.error);
    const std::string e = site::rangeError(option, n.value, low, high);
    if (!e.empty()) return failure<std::optional<double>>(e);
    return {n.value, {}};
  };

  const std::string* satellite = find(kOptSatellite);
  const std::string* name = find(kOptName);
  // The two tests are equal both when neither option is given and when both are, so this one
  // comparison refuses both cases.
  if ((satellite != nullptr) == (name != nullptr))
    return failure<Options>("expected one of --satellite NUM and --name TEXT");
  if (satellite) {
    if (!catalogue::parseCatalogueNumber(*satellite))
      return failure<Options>("--satellite: expected a catalogue number (digits, or Alpha-5 such as A0056)");
    o.satellite = *satellite;
  }
  if (name) {
    if (name->empty()) return failure<Options>("--name: empty text");
    // Lowered once here; selectSatellite lowers the catalogue's names the same way before it
    // searches them for this text.
    o.name = lowerCase(*name);
  }
  if (const std::string* v = find(kOptLocation)) {
    const site::Result<site::Site> location = site::parseLocationArgument(*v);
    if (!location.ok()) return failure<Options>(location.error);
    o.hasLocation = true;
    o.latitude = location.value.latitude;
    o.longitude = location.value.longitude;
    o.altitude = location.value.altitude;
  }
  if (const std::string* v = find(kOptStart)) {
    const auto t = lookfiles::parseTimeStamp(*v);
    if (!t.ok()) return failure<Options>("--start: " + t.error + " (expected \"YYYY-MM-DD HH:MM:SS\")");
    o.start = t.value;
  }
  // One row of the numeric options: the bounds handed to number() and the place its result goes.
  // Absent options write an empty optional there.
  struct Number {
    std::string_view option;
    double low, high;
    std::optional<double>* target;
  };
  std::optional<double> speed, minElevation, tolerance;
  // A bound of 0 lets 0 itself through rangeError's low end, which is why speed and the two
  // frequencies are tested again below for being more than 0. A duration of 0 stays allowed.
  for (const Number& n :
       {Number{kOptSpeed, 0, kMaxSpeed, &speed}, Number{kOptDuration, 0, kMaxDuration, &o.duration},
        Number{kOptMinElevation, -90, 90, &minElevation},
        Number{kOptDownlink, 0, kMaxFrequencyMHz, &o.downlinkMHz},
        Number{kOptUplink, 0, kMaxFrequencyMHz, &o.uplinkMHz}, Number{kOptTolerance, 0, 180, &tolerance}}) {
    const Result<std::optional<double>> v = number(n.option, n.low, n.high);
    if (!v.ok()) return failure<Options>(v.error);
    *n.target = v.value;
  }
  // Speed, minimum elevation and tolerance go through local optionals, so that the defaults in
  // Options survive when the option is absent.
  if (speed) {
    if (!o.start) return failure<Options>("--speed: needs --start (the system clock runs at its own speed)");
    if (!(*speed > 0)) return failure<Options>("--speed: must be more than 0");
    o.speed = *speed;
  }
  if (minElevation) o.minElevation = *minElevation;
  if (tolerance) o.tolerance = *tolerance;
  if (o.downlinkMHz && !(*o.downlinkMHz > 0)) return failure<Options>("--downlink: must be more than 0 MHz");
  if (o.uplinkMHz && !(*o.uplinkMHz > 0)) return failure<Options>("--uplink: must be more than 0 MHz");
  if (const std::string* v = find(kOptRotctld)) {
    const Result<Endpoint> e = parseEndpoint(kOptRotctld, *v, kRotctldPort);
    if (!e.ok()) return failure<Options>(e.error);
    o.rotctld = e.value;
  }
  if (const std::string* v = find(kOptRigctld)) {
    const Result<Endpoint> e = parseEndpoint(kOptRigctld, *v, kRigctldPort);
    if (!e.ok()) return failure<Options>(e.error);
    o.rigctld = e.value;
  }
  if (const std::string* v = find(kOptLimits)) {
    const std::vector<std::string_view> parts = site::splitAt(*v, ':');
    if (parts.size() != 3) return failure<Options>("--rotator-limits: expected AZMIN:AZMAX:ELMAX");
    double n[3];
    for (int i = 0; i < 3; ++i) {
      const site::Result<double> d = site::parseDecimal(kOptLimits, parts[static_cast<std::size_t>(i)]);
      if (!d.ok()) return failure<Options>(d.error);
      n[i] = d.value;
    }
    // A span of at least 360 degrees gives any azimuth a position inside the range. For example
    // -180:540 spans 720 and passes, while 0:350 is refused because it is less than a full turn.
    if (!(n[0] >= -360 && n[1] <= 720 && n[1] - n[0] >= 360 && n[1] - n[0] <= 720))
      return failure<Options>(
          "--rotator-limits: the azimuth range must span 360 to 720 degrees within -360 to 720");
    // At least 90 keeps the zenith within reach; 180 is the far horizon with the antenna turned
    // over the back.
    if (!(n[2] >= 90 && n[2] <= 180)) return failure<Options>("--rotator-limits: ELMAX must be 90 to 180");
    o.limits = {n[0], n[1], n[2]};
  }
  if (const std::string* v = find(kOptPark)) {
    const std::vector<std::string_view> parts = site::splitAt(*v, ',');
    if (parts.size() != 2) return failure<Options>("--park: expected AZ,EL");
    const site::Result<double> az = site::parseDecimal(kOptPark, parts[0]);
    const site::Result<double> el = site::parseDecimal(kOptPark, parts[1]);
    if (!az.ok()) return failure<Options>(az.error);
    if (!el.ok()) return failure<Options>(el.error);
    // Uses the limits as they stand now, given or default: with 0:360:90 a park azimuth of -10 is
    // refused, with -180:540:90 it is accepted.
    std::string e = site::rangeError("--park azimuth", az.value, o.limits.azMin, o.limits.azMax);
    if (e.empty()) e = site::rangeError("--park elevation", el.value, 0, o.limits.elMax);
    if (!e.empty()) return failure<Options>(e);
    o.park = std::make_pair(az.value, el.value);
  }
  if (const std::string* v = find(kOptFormat)) {
    if (*v == "table")
      o.format = Format::Table;
    else if (*v == "csv")
      o.format = Format::Csv;
    else if (*v == "json")
      o.format = Format::Json;
    else
      return failure<Options>("--format: expected table, csv or json");
  }
  return {o, {}};
}

namespace {

std::string angleText(double degrees) {
  return passes::formatAngle(degrees);
}
// A pass as the station follows it.
struct PlannedPass {
  search::Pass pass;
  // Its angles stay empty until PassAhead::plan fills them, and that emptiness marks a pass as not
  // yet planned.
  PassPlan plan;
  double startRangeRate = 0;  // km/s at the plan's first second
};

// The selected element set, initialised, with its name.
struct Selected {
  satellite::Satellite sat;
  std::string label;
};

// The selected satellite, read from the catalogue; the error is the message line.
Result<Selected> selectSatellite(const Options& o, std::istream& in) {
  // Declared at function level because source may point to it for the whole read.
  std::ifstream file;
  std::istream* source = &in;
  if (o.catalogue != "-") {
    const std::string error = commandline::openInputFile(o.catalogue, file);
    if (!error.empty()) return failure<Selected>(error);
    source = &file;
  }
  // Whether this holds a number decides between the two ways of matching. parseOptions has already
  // refused a text that does not parse, so an empty value here means selection by name.
  const std::optional<std::int64_t> number =
      o.satellite.empty() ? std::nullopt : catalogue::parseCatalogueNumber(o.satellite);
  std::vector<catalogue::CatalogueItem> matches;
  std::size_t readable = 0;
  bool readFailed = false;
  try {
    catalogue::readCatalogue(*source, [&](catalogue::CatalogueItem&& item) {
      if (!item.error.empty()) return;
      // Counted before matching, so that a catalogue with nothing usable and a selection that
      // finds nothing give different messages.
      ++readable;
      // An item without a number compares unequal to the wanted one. By name, the text may occur
      // in either the label or the raw name.
      const bool match = number ? item.satnum == *number
                                : lowerCase(item.label()).find(o.name) != std::string::npos ||
                                      lowerCase(item.name).find(o.name) != std::string::npos;
      // The item is moved from here, so the comparison has to be finished before this line.
      if (match) matches.push_back(std::move(item));
    });
  } catch (const std::exception&) {
    readFailed = true;
  }
  // Tested ahead of the counts, because a broken read can leave a partial list that would look
  // like a missing or a unique match.
  if (readFailed || source->bad()) return failure<Selected>("cannot read " + o.catalogue);
  if (readable == 0) return failure<Selected>(o.catalogue + " holds no readable element set");
  const std::string selection =
      number ? std::string(kOptSatellite) + " " + o.satellite : std::string(kOptName) + " " + o.name;
  if (matches.empty()) return failure<Selected>("no element set of " + o.catalogue + " matches " + selection);
  // Several matches are an error rather than a choice of the first; the catalogue numbers and line
  // numbers listed let the user narrow the selection.
  if (matches.size() > 1) {
    std::string names;
    for (std::size_t i = 0; i < matches.size() && i < kListedMatches; ++i)
      names += (i ? ", " : "") + matches[i].label() + " (" + std::to_string(*matches[i].satnum) + ", line " +
               std::to_string(matches[i].line) + ")";
    if (matches.size() > kListedMatches) names += ", ...";
    return failure<Selected>(std::to_string(matches.size()) + " element sets match " + selection + ": " +
                             names + "; select one");
  }
  satellite::ParseResult<satellite::Satellite> sat = catalogue::makeSatellite(matches[0], kGravity);
  // Two stages can refuse the set: building the satellite reports through the result, and the
  // model's own fault sits in the Error code of the satellite built.
  if (!sat.ok()) return failure<Selected>(matches[0].label() + ": " + sat.error);
  if (sat.value.Error != 0) return failure<Selected>(matches[0].label() + ": " + sat.value.ErrorStr);
  return {{std::move(sat.value), matches[0].label()}, {}};
}

// The passes ahead, found by the library's pass search over the look-ahead span and kept until they
// are used up.
class PassAhead {
 public:
  PassAhead(const satellite::Satellite& sat, const satellite::Observer& observer, double minElevation,
            RotatorLimits limits)
      : sat_(sat), observer_(observer), minElevation_(minElevation), limits_(limits) {}

  // The pass under way at `time`, or else the next one, planned; none within the look-ahead span.
  const PlannedPass* at(Seconds time) {
    // May replace the whole list, so a pointer from an earlier call must not be used after this
    // one.
    if (!searched_ || due(time)) search(time);
    for (PlannedPass& p : passes_) {
      // A pass counts until its loss second inclusive, so the last second of a pass still returns
      // that pass and the next second moves on.
      if (p.pass.events.loss.time < time) continue;
      // Planning waits until a pass is wanted, since it evaluates the satellite at each second of
      // the pass: 600 seconds from acquisition to loss take 601 evaluations.
      if (p.plan.angles.empty()) plan(p);
      return &p;
    }
    return nullptr;
  }
  std::optional<Seconds> failureTime() const { return failureTime_; }

 private:
  // Decides whether the stored list is still good. A search less than an hour old stands. After
  // that, the first pass not yet over decides: a complete one keeps the list, one cut off by the
  // end of the span calls for a new search that can reach its real end. With no pass left the
  // answer is yes.
  bool due(Seconds time) const {
    if (time - searchedFrom_ < kSearchAgainSeconds) return false;
    for (const PlannedPass& p : passes_)
      if (p.pass.events.loss.time >= time) return p.pass.upAtEnd;  // cut off by the span: search again
    return true;
  }

  void search(Seconds time) {
    // The search gets a copy, so sat_ stays as it was initialised whatever the search does to its
    // object.
    satellite::Satellite working = sat_;
    search::SearchSettings settings;
    settings.minElevation = minElevation_;
    const search::SatelliteResult found =
        search::findPasses(working, observer_, search::Span{time, kLookAheadSeconds + 1}, settings);
    passes_.clear();
    for (const search::Pass& p : found.passes) passes_.push_back(PlannedPass{p, {}, 0});
    // Cleared when the new search did not fail, so that an old failure time cannot reach the
    // record's note.
    failureTime_ = found.failed ? std::optional<Seconds>(found.failureTime) : std::nullopt;
    searched_ = true;
    searchedFrom_ = time;
  }

  // Samples the pass from acquisition to loss, both included, because planPass expects one azimuth
  // and one elevation for each second from start.
  void plan(PlannedPass& p) {
    Sky sky(sat_, observer_);
    std::vector<double> azimuths, elevations;
    const Seconds start = p.pass.events.acquisition.time;
    for (Seconds t = start; t <= p.pass.events.loss.time; ++t) {
      const SkyState s = sky.at(t);
      // Kept so that the radio can be set to the pass's first frequencies before the satellite is
      // up.
      if (t == start) p.startRangeRate = s.rangeRate;
      azimuths.push_back(s.azimuth);
      elevations.push_back(s.elevation);
    }
    p.plan = planPass(start, azimuths, elevations, limits_);
  }

  satellite::Satellite sat_;
  satellite::Observer observer_;
  double minElevation_;
  RotatorLimits limits_;
  std::vector<PlannedPass> passes_;
  bool searched_ = false;
  Seconds searchedFrom_ = 0;
  std::optional<Seconds> failureTime_;
};

// The rotator and the radio as the station drives them.
class Station {
 public:
  // Keeps a reference to the options, which must outlive the station. A rigctld without a downlink
  // or uplink frequency opens no link, as there would be nothing to tune.
  Station(const Options& o, int timeoutMs, std::ostream& err) : o_(o) {
    if (o.rotctld) rotator_ = std::make_unique<DaemonLink>("rotctld", *o.rotctld, timeoutMs, err);
    if (o.rigctld && (o.downlinkMHz || o.uplinkMHz))
      radio_ = std::make_unique<DaemonLink>("rigctld", *o.rigctld, timeoutMs, err);
  }

  // One tick: commands for the satellite at `state`, the pass `pass` under way or next (or none).
  void tick(const SkyState& state, const PlannedPass* pass, double now, Record& record) {
    // The same comparison as in runSkytrack, so the record and the commands agree on whether the
    // satellite is up. At exactly the minimum elevation it is.
    const bool up = state.elevation >= o_.minElevation;
    if (rotator_ && rotator_->ready(now)) {
      // On a fresh link the last command no longer counts, so the next target is sent even if it
      // lies within the tolerance.
      if (rotator_->fresh()) lastCommand_.reset();
      if (up) {
        tracking_ = true;
        parked_ = false;
        // The plan is followed once it has started. Without one, the present direction is brought
        // into the azimuth range and the elevation held to 0 to 90: with a minimum of -5, a
        // satellite at -3 is pointed at with elevation 0.
        point(pass && pass->plan.start <= state.time ? pass->plan.at(state.time)
                                                     : RotatorAngles{rotatorAzimuth(state.azimuth, o_.limits),
                                                                     std::clamp(state.elevation, 0.0, 90.0)},
              now, false);
      } else {
        // Within 180 seconds of the next start the rotator goes to that pass instead of parking,
        // even if it has just finished another.
        const bool soon = pass && pass->plan.start - state.time <= kPrepositionSeconds;
        // The start second identifies the pass, so the turn is commanded once for it. A failed
        // command leaves prepositioned_ unchanged and is tried again on the next tick.
        if (soon && prepositioned_ != pass->plan.start) {
          if (point(pass->plan.angles.front(), now, true)) prepositioned_ = pass->plan.start;
        } else if (!soon && tracking_ && o_.park && !parked_) {
          if (point({o_.park->first, o_.park->second}, now, true)) parked_ = true;
        }
        // Ends the duty to park; tracking_ becomes true again when a satellite is next followed,
        // which also clears parked_.
        if (!soon && parked_) tracking_ = false;
      }
      // Asked after the commands, so that a link lost while sending is not read from. Without an
      // answer record.rotator stays empty.
      if (rotator_->connected())
        if (const auto p = rotator_->get("p", 2, now)) record.rotator = RotatorAngles{(*p)[0], (*p)[1]};
    }
    if (radio_ && radio_->ready(now)) {
      // A fresh link is assumed to know none of the earlier settings, so both frequencies and the
      // split mode are sent again.
      if (radio_->fresh()) {
        lastDownlink_.reset();
        lastUplink_.reset();
        splitOn_ = false;
      }
      std::optional<std::int64_t> down = record.downlinkHz, upHz = record.uplinkHz;
      // Below the minimum elevation the record still holds the present Doppler values, but the
      // radio is left alone until 180 seconds before the start.
      if (!up) {  // before a pass, the frequencies of its first second
        down.reset();
        upHz.reset();
        if (pass && pass->plan.start - state.time <= kPrepositionSeconds) {
          if (o_.downlinkMHz) down = std::llround(downlinkHz(*o_.downlinkMHz * 1e6, pass->startRangeRate));
          if (o_.uplinkMHz) upHz = std::llround(uplinkHz(*o_.uplinkMHz * 1e6, pass->startRangeRate));
        }
      }
      tune(down, upHz, now);
    }
  }

  // Sends the park position at the end of the run. If it was also the last command, point() sends
  // nothing.
  void park(double now) {
    if (rotator_ && o_.park && rotator_->ready(now)) point({o_.park->first, o_.park->second}, now, true);
  }

  void close() {
    if (rotator_) rotator_->close();
    if (radio_) radio_->close();
  }

 private:
  // Sends the rotator to `target` when it has moved beyond the tolerance (or `always`).
  bool point(RotatorAngles target, double now, bool always) {
    // Compares with the last command sent, not with the last target, so small steps add up. With a
    // tolerance of 0.5 and a command at 100.0, targets 100.2 and 100.4 are skipped and 100.6 is
    // sent.
    if (!always && lastCommand_ && std::fabs(target.azimuth - lastCommand_->azimuth) <= o_.tolerance &&
        std::fabs(target.elevation - lastCommand_->elevation) <= o_.tolerance)
      return true;
    // Even a forced move is dropped when it repeats the last command exactly.
    if (always && lastCommand_ && target.azimuth == lastCommand_->azimuth &&
        target.elevation == lastCommand_->elevation)
      return true;
    if (!rotator_->set("P " + angleText(target.azimuth) + " " + angleText(target.elevation), now))
      return false;
    // Stored after a successful set, so a failed command is not taken as the rotator's direction.
    lastCommand_ = target;
    return true;
  }

  // Sends what has changed, downlink first. Any failed command ends the call with the remembered
  // values untouched, so the rest is tried on a later tick.
  void tune(std::optional<std::int64_t> down, std::optional<std::int64_t> up, double now) {
    // With 145800000 Hz set last, 145800010 is left alone and 145800011 is sent, because the
    // difference must exceed 10.
    if (down && (!lastDownlink_ || std::llabs(*down - *lastDownlink_) > kFrequencyStepHz)) {
      if (!radio_->set("F " + std::to_string(*down), now)) return;
      lastDownlink_ = down;
    }
    if (up) {
      // Split has to be on before the transmit frequency is sent with "I", which sets the split
      // frequency.
      if (!splitOn_) {
        if (!radio_->set("S 1 VFOB", now)) return;
        splitOn_ = true;
      }
      if (!lastUplink_ || std::llabs(*up - *lastUplink_) > kFrequencyStepHz) {
        if (!radio_->set("I " + std::to_string(*up), now)) return;
        lastUplink_ = up;
      }
    }
  }

  const Options& o_;
  std::unique_ptr<DaemonLink> rotator_;
  std::unique_ptr<DaemonLink> radio_;
  std::optional<RotatorAngles> lastCommand_;
  bool tracking_ = false;  // a pass has been followed and the rotator not parked since
  bool parked_ = false;
  // The start second of the pass last turned to; -1 stands for none yet.
  Seconds prepositioned_ = -1;
  std::optional<std::int64_t> lastDownlink_, lastUplink_;
  bool splitOn_ = false;
};

// The record block shown on a terminal, rewritten in place each second.
std::string panel(const Record& r, const std::string& title) {
  // The indices below are positions in recordFields, so a field inserted or moved there has to be
  // followed here.
  std::vector<std::string> v = recordFields(r);
  for (std::string& f : v)
    if (f.empty()) f.push_back('-');  // empty: "-"
  std::string out = title + "\n";
  out += "  Time (UTC)   " + v[0] + "\n";
  out += "  Azimuth      " + v[1] + " deg    Elevation " + v[2] + " deg\n";
  out += "  Range        " + v[3] + " km    Range rate " + v[4] + " km/s\n";
  out += "  Sub-point    " + v[5] + " deg, " + v[6] + " deg, " + v[7] + " km    Light " + v[8] + "\n";
  out += "  Downlink     " + v[9] + " Hz    Uplink " + v[10] + " Hz\n";
  out += "  Rotator      " + v[11] + " deg, " + v[12] + " deg\n";
  out += "  Next pass    " + v[13] + "    highest " + v[14] + " deg\n";
  out += "  Note         " + v[15] + "\n";
  return out;
}

// The title and the eight lines of values. It has to match the newlines in panel(), since the
// cursor is moved up by this many lines before a redraw.
constexpr int kPanelLines = 9;

}  // namespace

int runSkytrack(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                const Environment& environment) {
  Options o;
  // A status here means the run ends at once; otherwise o has been filled and the program goes on.
  if (const std::optional<int> status = site::startWithObserver(parseOptions(args), o, kProgram, kUsage, kHelp,
                                                                environment.locationFile, out, err))
    return *status;
  const Result<Selected> selected = selectSatellite(o, in);
  if (!selected.ok()) {  // a catalogue or selection fault: its one line
    err << kProgram << ": " << selected.error << "\n";
    return 2;
  }
  const satellite::Satellite& sat = selected.value.sat;
  // The observer takes radians and kilometres, while the options hold degrees and metres.
  const satellite::Observer observer =
      satellite::MakeObserver(o.latitude * kPi / 180, o.longitude * kPi / 180, o.altitude / 1000);

  std::unique_ptr<Clock> ownClock;
  // A clock from the environment takes precedence, and its owner keeps it; ownClock holds one made
  // here for as long as the loop needs it.
  Clock* clock = environment.clock;
  if (!clock) {
    if (o.start)
      ownClock = std::make_unique<SimulatedClock>(static_cast<double>(*o.start), o.speed);
    else
      ownClock = std::make_unique<SystemClock>();
    clock = ownClock.get();
  }
  // Lives in this scope because stop may refer to it until the function returns.
  const std::atomic<bool> never{false};
  const std::atomic<bool>& stop = environment.stop ? *environment.stop : never;

  Sky sky(sat, observer);
  PassAhead ahead(sat, observer, o.minElevation, o.limits);
  Station station(o, environment.daemonTimeoutMs, err);
  const double begin = o.start ? static_cast<double>(*o.start) : clock->now();
  // The end is inclusive. A start on a whole second with a duration of 10 gives 11 ticks; a live
  // start at 1000.3 ends at 1010.3 and gives the 10 ticks 1001 to 1010.
  const double end = o.duration ? begin + *o.duration : HUGE_VAL;
  Seconds tick = static_cast<Seconds>(std::ceil(begin));
  const bool panelMode = o.format == Format::Table && environment.outputIsTerminal;
  const std::string title = std::string(kProgram) + "  " + selected.value.label + " (" +
                            std::to_string(sat.satnum) + ")  over " + angleText(o.latitude) + ", " +
                            angleText(o.longitude) + " (" +
                            std::to_string(static_cast<long long>(std::llround(o.altitude))) + " m)";
  if (o.format == Format::Csv) out << kCsvHeader << "\n";
  if (o.format == Format::Table && !panelMode) out << tableHeader();
  bool panelShown = false;
  int status = 0;
  while (static_cast<double>(tick) <= end) {
    // An interrupted wait breaks out rather than returning, so the status stays 0 and the rotator
    // is still parked.
    if (!clock->sleepUntil(static_cast<double>(tick), stop)) break;
    const SkyState state = sky.at(tick);
    if (!state.ok) {
      err << kProgram << ": propagation failed at " << passes::formatTimeStamp(tick) << ": " << state.failure
          << "\n";
      status = 1;
      break;
    }
    Record record;
    record.state = state;
    // Both frequencies must be in the record before station.tick, which tunes the radio from them.
    if (o.downlinkMHz) record.downlinkHz = std::llround(downlinkHz(*o.downlinkMHz * 1e6, state.rangeRate));
    if (o.uplinkMHz) record.uplinkHz = std::llround(uplinkHz(*o.uplinkMHz * 1e6, state.rangeRate));
    const PlannedPass* pass = ahead.at(tick);
    const bool up = state.elevation >= o.minElevation;
    if (pass) {
      if (!up) {
        const passes::PassEvents& e = pass->pass.events;
        record.nextAcquisition = e.acquisition;
        record.nextMaxElevation = e.culmination.elevation;
      }
      record.note = pass->plan.note;
    } else if (!up) {
      record.note =
          ahead.failureTime()
              ? "no pass before the propagation fails at " + passes::formatTimeStamp(*ahead.failureTime())
              : "no pass in the next " + std::to_string(kLookAheadSeconds / 3600) + " h";
    }
    // Comes before the output because it puts the rotator's position into the record.
    station.tick(state, pass, clock->now(), record);
    switch (o.format) {
      case Format::Csv:
        out << formatCsv(record);
        break;
      case Format::Json:
        out << formatJson(record);
        break;
      case Format::Table:
        if (panelMode) {
          if (panelShown) out << "\033[" << kPanelLines << "F";
          std::string text = panel(record, title);
          std::string cleared;
          // Clearing to the end of the line before the newline removes what a longer previous
          // value left behind.
          for (char c : text) cleared += c == '\n' ? std::string("\033[K\n") : std::string(1, c);
          out << cleared;
          panelShown = true;
        } else {
          out << formatTableLine(record);
        }
        break;
    }
    out << std::flush;
    // Tested after the flush, so that a write failing at that point is noticed with this record
    // and not the next.
    if (!out) {
      err << kProgram << ": cannot write the records\n";
      status = 1;
      break;
    }
    // The next whole second. Seconds missed by a late tick (a stalled daemon, a slow radio) are
    // caught up at once, unless that would lag more than kMaxLagSeconds of real time behind the
    // clock: then the tracking skips to the next second still to come.
    ++tick;
    const double now = clock->now();
    // The lag is divided by the speed to get real seconds. At speed 10 with tick 1000, a clock at
    // 1040 is 4 seconds behind and is caught up; at 1060.2 it is 6.02 seconds, and the tick jumps
    // to 1061.
    if ((now - static_cast<double>(tick)) / clock->speed() > kMaxLagSeconds)
      tick = static_cast<Seconds>(std::ceil(now));
  }
  // Parking needs the rotator's link, so it comes before close().
  station.park(clock->now());
  station.close();
  return status;
}

}  // namespace skytrack
