/*
 * Runs the station on a thread that ticks it once per clock second, while request handlers steer
 * it from other threads. A request to track is checked in full, member by member, before the
 * station is given its target; a request to stop needs no check. Both change the station first and
 * then raise a shared flag, which the thread's wait notices and which makes it tick the present
 * second again. Answers and state queries are built from one reading of the station's state,
 * turned into JSON through the same texts as the records.
 */
#include "skyweb/station.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "catalogue/catalogue.hpp"
#include "common/timestamp.hpp"
#include "radio/tuning.hpp"
#include "skyweb/transmitters.hpp"
#include "station/record.hpp"

namespace skyweb {

namespace {

using json = nlohmann::ordered_json;

constexpr double kHardwareShare = 0.5;  // of a tick's real time, the most a tick waits for the hardware
// Real seconds a tick waits for the hardware at most, whatever the clock's speed: a slow simulated
// clock must not hold the station (and a request to steer it) for its long seconds.
constexpr double kMostHardwareWait = 0.5;
// Real seconds the station's thread sleeps at most before it looks for a stop or a request.
constexpr double kWakeSlice = 0.05;
// Inclusive upper bound of a frequency in a request: 1000000 passes, 1000001 is refused with the
// same message as zero or a negative number.
constexpr double kMaxFrequencyMHz = 1e6;

// Compact output on one line. The replace handler puts U+FFFD for bytes that are not valid UTF-8,
// where the default handler would throw, so an odd satellite name cannot make an answer fail.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}


template <typename T>
json optional(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Each angle goes through the station's own text and back to a number, so the JSON carries the
// rounding of that text and not the full double. No angles gives null.
json angles(const std::optional<station::RotatorAngles>& a) {
  if (!a) return nullptr;
  return json{{"az", std::strtod(station::angleText(a->azimuth).c_str(), nullptr)},
              {"el", std::strtod(station::angleText(a->elevation).c_str(), nullptr)}};
}

// A frequency member of the body: absent, or a number of MHz more than 0.
bool frequency(const json& body, const char* key, std::optional<double>& out, std::string& problem) {
  // An explicit null counts as absent, and `out` then stays empty so that a transmitter's own
  // frequency can fill it later.
  if (!body.contains(key) || body[key].is_null()) return true;
  // The type is tested first because get<double>() throws on a string or an object.
  if (!body[key].is_number() || !(body[key].get<double>() > 0) || body[key].get<double>() > kMaxFrequencyMHz) {
    problem = std::string(key) + ": expected a frequency in MHz, more than 0";
    return false;
  }
  out = body[key].get<double>();
  return true;
}

// The transmitter a request to track names, or why it cannot be used (`status` 400 or 404).
struct TransmitterRequest {
  // Points into the list of transmitters, so it is valid only as long as the list lives; the
  // runner's shared pointer keeps it alive.
  const radio::Transmitter* transmitter = nullptr;  // none named
  radio::NominalTuning nominal;
  std::optional<std::string> mode;  // the radio's mode (Hamlib's name); none: left as it is
  // 0 means no refusal: either a transmitter was found or none was named, and `transmitter` tells
  // which.
  int status = 0;
  std::string error;
};

TransmitterRequest refused(int status, std::string error) {
  TransmitterRequest r;
  r.status = status;
  r.error = std::move(error);
  return r;
}

TransmitterRequest transmitterRequest(const radio::TransmitterList* list, const json& body,
                                      std::int64_t satnum) {
  // The offset and the data mode only refine a named transmitter. Given without one they are
  // refused, not ignored, so the caller learns that they would have had no effect; this is checked
  // even when there is no list.
  const bool named = body.contains("transmitter") && !body["transmitter"].is_null();
  for (const char* key : {"passband_offset_khz", "data_mode"})
    if (body.contains(key) && !body[key].is_null() && !named)
      return refused(400, std::string(key) + ": needs a transmitter");
  if (!named) return {};
  if (!list)
    return refused(400, "transmitter: no list of transmitters (start skyweb with --transmitters FILE)");
  if (!body["transmitter"].is_string())
    return refused(400, "transmitter: expected the uuid of a transmitter");
  const std::string uuid = body["transmitter"].get<std::string>();
  TransmitterRequest r;
  // Looked up among the transmitters of this satellite only, so a uuid that belongs to another
  // satellite's motion gives 404 too.
  r.transmitter = findTransmitter(*list, satnum, uuid);
  if (!r.transmitter)
    return refused(404, "transmitter: no transmitter " + catalogue::cleanName(uuid) + " of satellite " +
                            std::to_string(satnum) + " in the list");
  double offset = 0;
  if (body.contains("passband_offset_khz") && !body["passband_offset_khz"].is_null()) {
    if (!body["passband_offset_khz"].is_number())
      return refused(400, "passband_offset_khz: expected a number of kHz");
    offset = body["passband_offset_khz"].get<double>();
  }
  // The data mode starts at the default and is replaced only by a name that the radio library
  // knows; a value that is not a string takes the same refusal as an unknown name.
  std::string dataMode = kDefaultDataMode;
  if (body.contains("data_mode") && !body["data_mode"].is_null()) {
    const std::optional<std::string> mode = body["data_mode"].is_string()
                                                ? radio::hamlibModeNamed(body["data_mode"].get<std::string>())
                                                : std::nullopt;
    if (!mode) return refused(400, "data_mode: expected one of Hamlib's modes (FM, PKTFM, PKTUSB, USB, ...)");
    dataMode = *mode;
  }
  // The tuning decides whether the offset suits this transmitter, and its error goes back to the
  // client under the name of the offset.
  const satellite::Result<radio::NominalTuning> tuning = radio::nominalTuning(*r.transmitter, offset);
  if (!tuning.ok()) return refused(400, "passband_offset_khz: " + tuning.error);
  r.nominal = tuning.value;
  r.mode = radio::radioMode(r.transmitter->mode, dataMode);
  return r;
}

}  // namespace

StationRunner::StationRunner(const station::StationSetup& setup, station::Clock& clock,
                             std::function<void(const std::string&)> report,
                             std::shared_ptr<const radio::TransmitterList> transmitters)
    : clock_(clock),
      transmitters_(std::move(transmitters)),
      station_(std::make_unique<station::Station>(setup, std::move(report))) {
  // Started last, in the body, because run() uses the clock, the station and both flags, which
  // must all be constructed by then.
  thread_ = std::thread([this] { run(); });
}

StationRunner::~StationRunner() {
  stopping_.store(true);
  // The join comes before parking so that no tick can move the rotator again after the park
  // command. It may wait for a tick in progress or for one slice of sleep. The links close last
  // since parking needs them.
  thread_.join();
  station_->park(clock_.now());
  station_->close();
}

// Only looks at the steering flag and leaves it set; run() clears it. The slice is real time
// turned into clock time: at speed 10, 0.05 real seconds are 0.5 clock seconds.
bool StationRunner::waitUntil(double time) {
  while (!stopping_.load()) {
    if (steered_.load()) return true;
    const double now = clock_.now();
    if (now >= time) return true;
    // The clock's own sleep, a slice at a time (a clock that never waits goes straight to `time`).
    if (!clock_.sleepUntil(std::min(time, now + kWakeSlice * clock_.speed()), stopping_)) return false;
  }
  return false;
}

void StationRunner::run() {
  // One tick a second of the clock, as skytrack ticks; a clock that fell behind (a slow machine, a
  // fast simulated clock) skips to its present second: the station follows the sky now. A request
  // to steer ticks the current second again at once.
  const double realTick = 1 / clock_.speed();
  // Starts at the next whole second: a clock at 100.3 gives a first tick at 101.
  station::Seconds tick = static_cast<station::Seconds>(std::ceil(clock_.now()));
  while (!stopping_.load()) {
    if (!waitUntil(static_cast<double>(tick))) break;
    // The flag is cleared before the tick, so a request that arrives during the tick leaves it set
    // and causes another one. If tick 102 is pending and the clock shows 101.4, the request brings
    // it back to 101, and 102 follows as usual.
    if (steered_.exchange(false)) tick = std::min(tick, static_cast<station::Seconds>(std::floor(clock_.now())));
    // The real time left in this second, capped. At speed 1 the cap is 0.5 s, and a tick begun 0.8
    // s late gets 0.2 s; at speed 10 the cap is 0.05 s; at speed 0.1 it is 0.5 s although a second
    // lasts 10 s. A tick more than a second late gets 0.
    const double budget = std::clamp((static_cast<double>(tick) + 1 - clock_.now()) * realTick, 0.0,
                                     std::min(kHardwareShare * realTick, kMostHardwareWait));
    station_->tick(tick, clock_.now(), realTick, budget);
    // Normally the next second; after a tick of 101 that ends at 105.2 it is 105, and seconds 102
    // to 104 are dropped.
    tick = std::max(tick + 1, static_cast<station::Seconds>(std::floor(clock_.now())));
  }
}

Response StationRunner::track(const Catalogue& catalogue, const std::string& text) {
  json body;
  try {
    body = json::parse(text);
  } catch (const json::exception&) {
    return errorResponse(400, "the body is not JSON");
  }
  if (!body.is_object() || !body.contains("satnum") || !body["satnum"].is_number_integer())
    return errorResponse(400, "satnum: expected a catalogue number");
  const std::int64_t satnum = body["satnum"].get<std::int64_t>();
  std::optional<double> downlink, uplink;
  std::string problem;
  if (!frequency(body, "downlink_mhz", downlink, problem) || !frequency(body, "uplink_mhz", uplink, problem))
    return errorResponse(400, problem);
  // The first element set with this number is taken if the catalogue holds several.
  const auto target = std::find_if(catalogue.targets.begin(), catalogue.targets.end(),
                                   [&](const search::Target& t) { return t.satnum == satnum; });
  if (target == catalogue.targets.end())
    return errorResponse(404, "satnum: no element set " + std::to_string(satnum) + " in the catalogue");
  const TransmitterRequest request = transmitterRequest(transmitters_.get(), body, satnum);
  if (request.status != 0) return errorResponse(request.status, request.error);
  std::optional<station::TunedTransmitter> tuned;
  if (request.transmitter) {
    tuned = station::TunedTransmitter{request.transmitter->uuid, request.mode};
    // Fills only what the request left open, from Hz to MHz: 145800000 Hz becomes 145.8. An
    // explicit frequency thus wins for each direction separately.
    if (!downlink && request.nominal.listenHz) downlink = *request.nominal.listenHz / 1e6;
    if (!uplink && request.nominal.transmitHz) uplink = *request.nominal.transmitHz / 1e6;
  }
  station_->track(
      station::TrackTarget{target->sat, target->name, downlink, uplink, target->standardMagnitude, tuned});
  // Set after the new target is in place, so the tick that sees the flag also sees the target. The
  // other order could spend the flag on a tick of the old one.
  steered_.store(true);
  return {200, stateJson() + "\n", "application/json", {}};
}

Response StationRunner::stop() {
  station_->stopTracking();
  steered_.store(true);
  return {200, stateJson() + "\n", "application/json", {}};
}

std::string StationRunner::stateJson() const {
  // One reading serves the whole body, so its members belong together even while the station's
  // thread goes on ticking. Without a record, the target, the next pass and the tuned frequencies
  // stay null.
  const station::StationState s = station_->state();
  json target = nullptr;
  json nextPass = nullptr;
  json downlink = nullptr, uplink = nullptr;
  std::string time, note;
  if (s.record) {
    const station::RecordText text = station::recordText(*s.record);
    time = text.time;
    note = text.note;
    target = json{{"az", std::strtod(text.azimuth.c_str(), nullptr)},
                  {"el", std::strtod(text.elevation.c_str(), nullptr)},
                  {"range_km", std::strtod(text.range.c_str(), nullptr)},
                  {"range_rate_km_s", std::strtod(text.rangeRate.c_str(), nullptr)}};
    if (!text.nextAcquisition.empty())
      nextPass = json{{"aos", text.nextAcquisition}, {"max_el", std::strtod(text.nextMaxElevation.c_str(), nullptr)}};
    downlink = optional(s.record->downlinkHz);
    uplink = optional(s.record->uplinkHz);
  }
  json body{{"tracking", s.tracking},
            {"satnum", s.tracking ? json(s.satnum) : json(nullptr)},
            {"name", s.tracking ? json(s.label) : json(nullptr)},
            {"time", time.empty() ? json(nullptr) : json(time)},
            {"target", target},
            {"rotator", angles(s.rotatorReadBack)},
            {"rotator_commanded", angles(s.rotatorCommanded)},
            {"downlink_hz", downlink},
            {"uplink_hz", uplink},
            {"radio_downlink_hz", optional(s.radioDownlinkHz)},
            {"radio_uplink_hz", optional(s.radioUplinkHz)},
            {"next_pass", nextPass},
            {"note", note},
            {"has_rotator", s.hasRotator},
            {"has_radio", s.hasRadio},
            {"rotator_connected", s.rotatorConnected},
            {"radio_connected", s.radioConnected},
            {"faults", s.faults}};
  // Without a list these three members are left out altogether, not sent as null.
  if (transmitters_) {
    body["transmitter"] = s.record && s.record->transmitter ? json(*s.record->transmitter) : json(nullptr);
    body["mode"] =
        s.record && s.record->transmitter && !s.record->mode.empty() ? json(s.record->mode) : json(nullptr);
    body["radio_mode"] = optional(s.radioMode);
  }
  return dump(body);
}

}  // namespace skyweb
