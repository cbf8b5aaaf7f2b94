// A ground station following one satellite.
#include "station/station.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "radio/tuning.hpp"
#include "station/sky.hpp"

namespace station {

namespace {

using satellite::kPi;
// Runs a station one second at a time. track sets the satellite, and each tick computes its state,
// finds the pass under way or next, fills a record, posts orders to the rotator and radio drivers
// and waits for them within the time budget. control_ admits one of track, stopTracking, tick,
// park and close at a time, while mutex_ guards the small status that state reads and fault
// writes. Where both are held, control_ is taken first. Faults are queued as they arise and handed
// to the caller's report later.
constexpr Seconds kLookAheadSeconds = 48 * 3600;  // span of the next-pass search
constexpr Seconds kSearchAgainSeconds = 3600;     // a search with no pass ahead is done again after this
constexpr Seconds kPrepositionSeconds = 180;      // the rotator turns to the acquisition this early

// A pass as the station follows it.
struct PlannedPass {
  search::Pass pass;
  // A plan without angles has not been made yet; PassAhead::at fills it when the pass is first
  // returned.
  PassPlan plan;
  double startRangeRate = 0;  // km/s at the plan's first second
};

// The passes ahead, found by the library's pass search over the look-ahead span and kept until they
// are used up.
class PassAhead {
 public:
  PassAhead(const satellite::Satellite& sat, const satellite::Observer& observer, const search::SearchSettings& sky,
            RotatorLimits limits, const common::TimeStamps& stamps)
      : sat_(sat), observer_(observer), sky_(sky), limits_(limits), stamps_(stamps) {}

  // The pass under way at `time`, or else the next one, planned; none within the look-ahead span.
  const PlannedPass* at(Seconds time) {
    // A search replaces the list, so a pointer returned earlier must not be used after another
    // call. tick fetches it anew each second.
    if (!searched_ || due(time)) search(time);
    for (PlannedPass& p : passes_) {
      // The first pass not yet over is taken, which relies on the list being in time order. The
      // second of the loss still belongs to the pass.
      if (p.pass.events.loss.time < time) continue;
      // Planning propagates the whole pass second by second, so it is done once, and only for a
      // pass that is about to be used.
      if (p.plan.angles.empty()) plan(p);
      return &p;
    }
    return nullptr;
  }
  std::optional<Seconds> failureTime() const { return failureTime_; }

 private:
  bool due(Seconds time) const {
    // This sets a minimum distance between searches: after one at second 1000, the next can come
    // at 4600 at the earliest. Without it, a satellite with no pass ahead would be searched for on
    // every tick.
    if (time - searchedFrom_ < kSearchAgainSeconds) return false;
    // The first pass not yet over decides. A complete one is kept without a new search; when none
    // is left, the loop falls through and a search is due.
    for (const PlannedPass& p : passes_)
      if (p.pass.events.loss.time >= time) return p.pass.upAtEnd;  // cut off by the span: search again
    return true;
  }

  void search(Seconds time) {
    // The search runs on a copy, so sat_ stays as it was given for later searches and plans.
    satellite::Satellite working = sat_;
    const search::SatelliteResult found =
        search::findPasses(working, observer_, search::Span{time, kLookAheadSeconds + 1}, sky_);
    passes_.clear();
    for (const search::Pass& p : found.passes) passes_.push_back(PlannedPass{p, {}, 0});
    failureTime_ = found.failed ? std::optional<Seconds>(found.failureTime) : std::nullopt;
    searched_ = true;
    searchedFrom_ = time;
  }

  void plan(PlannedPass& p) {
    Sky sky(sat_, observer_);
    std::vector<double> azimuths, elevations;
    const Seconds start = p.pass.events.acquisition.time;
    // The loss second is included, so the lists hold one entry per second, as planPass expects,
    // and the plan's end falls on the loss. A pass from 100 to 102 gives three entries.
    for (Seconds t = start; t <= p.pass.events.loss.time; ++t) {
      const SkyState s = sky.at(t);
      // This is kept so that tick can tune the radio before the pass to the frequencies of its
      // first second.
      if (t == start) p.startRangeRate = s.rangeRate;
      azimuths.push_back(s.azimuth);
      elevations.push_back(search::reportedElevation(sky_, s.elevation));
    }
    p.plan = planPass(start, azimuths, elevations, limits_, stamps_);
  }

  satellite::Satellite sat_;
  satellite::Observer observer_;
  search::SearchSettings sky_;  // the minimum elevation, the horizon and the refraction
  RotatorLimits limits_;
  common::TimeStamps stamps_;
  std::vector<PlannedPass> passes_;
  bool searched_ = false;
  Seconds searchedFrom_ = 0;
  std::optional<Seconds> failureTime_;
};

}  // namespace

// What the search takes of the station's sky: the minimum elevation, the horizon, the refraction.
static search::SearchSettings skyOf(const StationSetup& setup) {
  // Both the pass search and the horizon test in tick take their settings from here, so they judge
  // by the same minimum elevation, horizon and refraction.
  search::SearchSettings s;
  s.minElevation = setup.minElevation;
  s.horizon = setup.horizon;
  s.refraction = setup.refraction;
  return s;
}

// The satellite followed: its target, its sky and its passes ahead.
struct Station::Followed {
  Followed(const TrackTarget& t, const satellite::Observer& observer, const StationSetup& setup)
      : target(t), sky(t.sat, observer, t.standardMagnitude), ahead(t.sat, observer, skyOf(setup), setup.limits, setup.stamps) {}
  TrackTarget target;
  Sky sky;
  PassAhead ahead;
};

Station::Station(const StationSetup& setup, FaultReport report) : Station(setup, nullptr, nullptr, std::move(report)) {
  // Drivers report into fault, which only queues the line, so they never run the caller's report
  // themselves. The lambda holds this, so the station must stay at its address while the drivers
  // live.
  const FaultReport toStation = [this](const std::string& line) { fault(line); };
  if (setup.rotctld)
    rotator_ = std::make_unique<RotatorDriver>(
        std::make_unique<DaemonLink>("rotctld", *setup.rotctld, setup.daemonTimeoutMs, toStation, setup.realSeconds),
        setup.tolerance,
        toStation);
  if (setup.rigctld)
    radio_ = std::make_unique<RadioDriver>(
        std::make_unique<DaemonLink>("rigctld", *setup.rigctld, setup.daemonTimeoutMs, toStation, setup.realSeconds),
        toStation);
}

// A null port means the station has no such device, and the matching driver is not created. The
// constructor above delegates here with two nulls, so the setup, the observer and the report are
// in place before it makes drivers for the real daemons. Latitude and longitude are turned from
// degrees into radians.
Station::Station(const StationSetup& setup, std::unique_ptr<DaemonPort> rotator, std::unique_ptr<DaemonPort> radio,
                 FaultReport report)
    : setup_(setup),
      observer_(satellite::MakeObserver(setup.latitude * kPi / 180, setup.longitude * kPi / 180,
                                        setup.altitude / 1000)),
      report_(std::move(report)) {
  const FaultReport toStation = [this](const std::string& line) { fault(line); };
  if (rotator) rotator_ = std::make_unique<RotatorDriver>(std::move(rotator), setup.tolerance, toStation);
  if (radio) radio_ = std::make_unique<RadioDriver>(std::move(radio), toStation);
}

Station::~Station() {
  // Closing here, while the members still exist, stops the drivers and passes on the last queued
  // faults before report_ is destroyed.
  close();
}

void Station::track(const TrackTarget& target) {
  std::lock_guard<std::mutex> control(control_);
  // The new satellite's sky and pass list are built before mutex_ is taken, so state() is not held
  // up meanwhile. Replacing the whole object also drops the previous satellite's passes.
  followed_ = std::make_unique<Followed>(target, observer_, setup_);
  std::lock_guard<std::mutex> lock(mutex_);
  tracking_ = true;
  label_ = target.label;
  satnum_ = target.sat.satnum;
  // Without this, state() would show the previous satellite's record under the new label until the
  // next tick.
  last_.reset();
}

void Station::stopTracking() {
  std::lock_guard<std::mutex> control(control_);
  followed_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  tracking_ = false;
  label_.clear();
  satnum_ = 0;
  last_.reset();
}

void Station::fault(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each line goes into two queues: kept_ holds the latest ones for state(), and undelivered_
  // holds those not yet reported. One line is added at a time, so dropping one is enough to stay
  // within the limit.
  kept_.push_back(line);
  if (kept_.size() > kKeptFaults) kept_.pop_front();
  undelivered_.push_back(line);
}

void Station::deliverFaults() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the queue under the lock, and the report runs after its release, so the
    // callback may call state(). It must not call track, tick, park or close: deliverFaults runs
    // with control_ held, and that mutex cannot be locked twice by one thread. Without a report
    // the lines are dropped here.
    lines.swap(undelivered_);
  }
  if (report_)
    for (const std::string& line : lines) report_(line);
}

Tick Station::tick(Seconds time, double now, double realTick, double budgetSeconds) {
  std::lock_guard<std::mutex> control(control_);
  Tick result;
  const PlannedPass* pass = nullptr;
  std::optional<SkyState> state;
  if (followed_) {
    state = followed_->sky.at(time);
    // After a failure the tick ends with no orders posted, and state() goes on showing the last
    // good record.
    if (!state->ok) {
      result.failure = state->failure;
      deliverFaults();
      return result;
    }
    // Refraction is applied before the test for being up and before the record is filled, so both
    // use the apparent elevation. The radians in look are left as they were.
    if (setup_.refraction) state->elevation = search::apparentElevation(state->elevation, *setup_.refraction);
    pass = followed_->ahead.at(time);
  }

  Record record;
  // Up as the search decides it: at or above the minimum elevation and the horizon at the azimuth
  // (the elevation apparent with refraction).
  const bool up = state && (setup_.horizon ? state->elevation >= search::thresholdAt(skyOf(setup_), state->azimuth)
                                           : state->elevation >= setup_.minElevation);
  if (state) {
    const TrackTarget& target = followed_->target;
    record.state = *state;
    if (target.transmitter) {
      record.transmitter = target.transmitter->uuid;
      record.mode = target.transmitter->mode.value_or("");
    }
    // The target frequency is in MHz and the record's in whole Hz. The range rate is this
    // second's, and a frequency the target lacks stays empty in the record.
    if (target.downlinkMHz)
      record.downlinkHz = std::llround(radio::dopplerDownlinkHz(*target.downlinkMHz * 1e6, state->rangeRate));
    if (target.uplinkMHz)
      record.uplinkHz = std::llround(radio::dopplerUplinkHz(*target.uplinkMHz * 1e6, state->rangeRate));
    if (pass) {
      // While the satellite is up, the fields for the next pass stay empty; only the plan's note
      // is carried over.
      if (!up) {
        const passes::PassEvents& e = pass->pass.events;
        record.nextAcquisition = e.acquisition;
        record.nextMaxElevation = e.culmination.elevation;
      }
      record.note = pass->plan.note;
    } else if (!up) {
      // With no pass found, the note tells apart a search cut short by a propagation failure and
      // one that covered the whole span, 48 hours.
      record.note = followed_->ahead.failureTime()
                        ? "no pass before the propagation fails at " +
                              setup_.stamps.format(*followed_->ahead.failureTime())
                        : "no pass in the next " + std::to_string(kLookAheadSeconds / 3600) + " h";
    }
  }
  // With a plan starting at second 1000, this is false at 819 and true from 820 on.
  const bool soon = pass && pass->plan.start - time <= kPrepositionSeconds;

  std::optional<std::uint64_t> rotatorTicket, radioTicket;
  if (rotator_) {
    RotatorOrder order;
    order.now = now;
    order.realTick = realTick;
    if (up) {
      // This remembers that the rotator has followed a satellite. Parking further down depends on
      // it, so a rotator that has followed nothing yet is not sent to the park position.
      rotatorTracking_ = true;
      // The plan is used once it has begun. If the satellite is up without a plan that covers this
      // second, the current azimuth is brought into the range by itself and the elevation is held
      // between 0 and 90.
      order.target = pass && pass->plan.start <= time
                         ? pass->plan.at(time)
                         : RotatorAngles{rotatorAzimuth(state->azimuth, setup_.limits),
                                         std::clamp(state->elevation, 0.0, 90.0)};
    } else if (soon) {
      // Before the pass the rotator waits at the plan's first angles, which may be flipped or a
      // turn away from the plain azimuth, so it need not swing round at the start.
      order.target = pass->plan.angles.front();
      order.exact = true;
    } else if (rotatorTracking_ && setup_.park) {
      order.target = setup_.park;
      order.exact = true;
    }
    // An order is posted on each tick, with or without a target, and the ticket identifies it for
    // the wait below.
    rotatorTicket = rotator_->post(order);
  }
  if (radio_) {
    RadioOrder order;
    order.now = now;
    order.realTick = realTick;
    if (up || soon) {
      if (followed_->target.transmitter) order.mode = followed_->target.transmitter->mode;
      // The acquisition time labels the order with its pass; 0 stands for a satellite that is up
      // with no pass found.
      order.pass = pass ? pass->pass.events.acquisition.time : 0;
    }
    if (up) {
      order.downlinkHz = record.downlinkHz;
      order.uplinkHz = record.uplinkHz;
    } else if (soon) {  // before a pass, the frequencies of its first second
      // Only the order gets these frequencies. The record keeps the ones computed for the current
      // second.
      const TrackTarget& target = followed_->target;
      if (target.downlinkMHz)
        order.downlinkHz =
            std::llround(radio::dopplerDownlinkHz(*target.downlinkMHz * 1e6, pass->startRangeRate));
      if (target.uplinkMHz)
        order.uplinkHz = std::llround(radio::dopplerUplinkHz(*target.uplinkMHz * 1e6, pass->startRangeRate));
    }
    radioTicket = radio_->post(order);
  }

  // The hardware's share of the tick, both drivers at once.
  const auto begun = std::chrono::steady_clock::now();
  // Both orders are posted before either wait, so the waits share one budget: of 0.8 seconds, a
  // rotator that took 0.5 leaves 0.3 for the radio. The result can be zero or negative once the
  // time is used up.
  const auto left = [&] {
    return budgetSeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  };
  if (rotatorTicket) rotator_->wait(*rotatorTicket, left());
  if (radioTicket) radio_->wait(*radioTicket, left());

  if (rotator_) {
    // Reading after the wait lets the record show the position obtained during this tick if the
    // rotator answered in time.
    record.rotator = rotator_->readBack();
    // Parked after a pass: the rotator is left there until the next one.
    if (!up && !soon && rotatorTracking_ && setup_.park && rotator_->commanded() == setup_.park)
      rotatorTracking_ = false;
  }
  deliverFaults();
  // Without a satellite the drivers still got their orders, but the result holds no record and
  // last_ is left alone.
  if (state) {
    result.record = record;
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = record;
  }
  return result;
}

void Station::park(double now) {
  std::lock_guard<std::mutex> control(control_);
  if (rotator_ && setup_.park) {
    RotatorOrder order;
    order.now = now;
    order.target = setup_.park;
    order.exact = true;
    order.readBack = false;
    // HUGE_VAL sets no time limit, so the call returns only when the driver is done with the
    // order. control_ is held throughout, so a tick has to wait as well.
    rotator_->wait(rotator_->post(order), HUGE_VAL);
  }
  deliverFaults();
}

void Station::close() {
  std::lock_guard<std::mutex> control(control_);
  // The destructor calls close again after an explicit call, so stopping a driver a second time
  // has to be harmless.
  if (rotator_) rotator_->stop();
  if (radio_) radio_->stop();
  deliverFaults();
}

StationState Station::state() const {
  StationState s;
  // control_ is not taken, so a status request does not wait for a tick that is waiting for
  // hardware. The driver values are read before the lock below and may therefore be from a
  // slightly different moment than the record.
  if (rotator_) {
    s.hasRotator = true;
    s.rotatorCommanded = rotator_->commanded();
    s.rotatorReadBack = rotator_->readBack();
    s.rotatorConnected = rotator_->connected();
  }
  if (radio_) {
    s.hasRadio = true;
    s.radioDownlinkHz = radio_->downlinkHz();
    s.radioUplinkHz = radio_->uplinkHz();
    s.radioMode = radio_->mode();
    s.radioConnected = radio_->connected();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // These are copied under one lock, so the label, the number and the record belong to the same
  // satellite even while track is switching to another.
  s.tracking = tracking_;
  s.label = label_;
  s.satnum = satnum_;
  s.record = last_;
  s.faults.assign(kept_.begin(), kept_.end());
  return s;
}

}  // namespace station
