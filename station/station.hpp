// A ground station following one satellite: the piece of skytrack that another program (a web
// server, a scheduler) uses to track a satellite with the same rotator and radio.
//
//   Station station(setup, report);       // the observer, the rotator's range, the daemons
//   station.track(target);                 // start following a satellite (or switch to another)
//   each second t:  Tick r = station.tick(t, clock.now(), realTick, budget);
//   station.state();                       // from any thread: what the station is doing
//   station.stopTracking();                // the rotator parks at the following ticks
//   station.park(now); station.close();    // at the end
//
// The hardware runs on its own threads (hardware.hpp): a tick waits for it at most its budget, so
// its record comes whatever the daemons do. Faults are lines of text, given to `report` on the
// calling thread during tick(), park() and close(), and kept in the state. Every member may be
// called from any thread: track(), stopTracking(), park() and close() wait for a tick under way.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "satellite/satellite.hpp"
#include "search/horizon.hpp"
#include "search/search.hpp"
#include "station/daemon.hpp"
#include "station/hardware.hpp"
#include "station/record.hpp"
#include "station/rotator.hpp"

namespace station {

// What a station is: where it stands and what it drives.
struct StationSetup {
  double latitude = 0;   // degrees, north positive (geodetic, WGS-84)
  double longitude = 0;  // degrees, east positive
  double altitude = 0;   // metres above the WGS-84 ellipsoid
  double minElevation = 0;                // degrees: a pass is followed from this elevation up
  // The horizon (nothing: none): a pass is followed where the satellite stands at or above both
  // the minimum elevation and the horizon at its azimuth; the rotator's limits stay its own.
  std::shared_ptr<const search::Horizon> horizon;
  std::optional<search::Atmosphere> refraction;  // every elevation apparent; nothing: geometric
  RotatorLimits limits;
  double tolerance = 0.5;                 // degrees the target may move before the rotator is sent
  std::optional<RotatorAngles> park;      // where the rotator rests after a pass, if anywhere
  std::optional<Endpoint> rotctld;
  std::optional<Endpoint> rigctld;
  int daemonTimeoutMs = 2000;             // connecting, and each reply line
  common::TimeStamps stamps;              // the times in the records' notes: plain UTC by default
  RealSeconds realSeconds;                // the clock of the daemons' reconnection delays (empty: steadySeconds)
};

// A transmitter of the satellite's own radio that the station is tuned to: its uuid (in the
// records), and the radio's mode for it (Hamlib's name; none: left as it is), set once a pass.
struct TunedTransmitter {
  std::string uuid;
  std::optional<std::string> mode;
};

// What to follow: an element set initialised with the "wgs72" constants, and the frequencies of
// its radio link (none: the radio is not tuned for that direction).
struct TrackTarget {
  satellite::Satellite sat;
  std::string label;
  std::optional<double> downlinkMHz;  // the satellite's transmit frequency
  std::optional<double> uplinkMHz;    // its receive frequency
  std::optional<double> standardMagnitude;  // at 1000 km and full phase; none: unknown
  std::optional<TunedTransmitter> transmitter;  // none: the frequencies alone, the mode left as it is
};

// One tick's outcome: the record, or (no record) the propagation's failure text or nothing
// tracked.
struct Tick {
  std::optional<Record> record;
  std::string failure;
};

// The station as another thread sees it.
struct StationState {
  bool tracking = false;
  std::string label;                 // the target's, while tracking
  std::int64_t satnum = 0;
  std::optional<Record> record;      // the last tick's: the satellite's az/el (the target), range rate,
                                     // Doppler-corrected frequencies, next acquisition, note
  std::optional<RotatorAngles> rotatorCommanded;  // the last command the rotator acknowledged
  std::optional<RotatorAngles> rotatorReadBack;   // where it last said it stands
  std::optional<std::int64_t> radioDownlinkHz;    // what the radio was last tuned to
  std::optional<std::int64_t> radioUplinkHz;
  std::optional<std::string> radioMode;  // the mode it read back after it was last set
  bool hasRotator = false;
  bool hasRadio = false;
  bool rotatorConnected = false;
  bool radioConnected = false;
  std::vector<std::string> faults;  // the latest faults, oldest first (at most kKeptFaults)
};

inline constexpr std::size_t kKeptFaults = 20;

class Station {
 public:
  // `report` takes each fault line (without the program's name) on the calling thread. The
  // rotator and the radio are the setup's daemons over TCP, or the ports given (either may be null:
  // no rotator, no radio).
  explicit Station(const StationSetup& setup, FaultReport report = {});
  Station(const StationSetup& setup, std::unique_ptr<DaemonPort> rotator, std::unique_ptr<DaemonPort> radio,
          FaultReport report = {});
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Follows `target` from the next tick on; its passes ahead are searched again.
  void track(const TrackTarget& target);
  // Follows nothing; the rotator parks (when a park position is set) at the next ticks.
  void stopTracking();

  // The second `time`: the record, the rotator and the radio sent what the second asks of them.
  // `now` is the tracking clock's time, `realTick` the real seconds a tick lasts (0: a clock that
  // never waits), `budgetSeconds` the real seconds the tick may wait for the hardware (infinite:
  // until it has done what this second asks).
  Tick tick(Seconds time, double now, double realTick, double budgetSeconds);

  // Sends the rotator to its park position (if set) and waits until it is done or has failed.
  void park(double now);
  // Ends the hardware's threads and connections.
  void close();

  StationState state() const;

 private:
  struct Followed;
  void fault(const std::string& line);
  void deliverFaults();

  StationSetup setup_;
  satellite::Observer observer_;
  FaultReport report_;
  std::unique_ptr<RotatorDriver> rotator_;
  std::unique_ptr<RadioDriver> radio_;
  std::unique_ptr<Followed> followed_;
  bool rotatorTracking_ = false;  // a pass has been followed and the rotator not parked since

  std::mutex control_;        // one tick, track, stop, park or close at a time
  mutable std::mutex mutex_;  // guards the state and the faults below
  bool tracking_ = false;
  std::string label_;
  std::int64_t satnum_ = 0;
  std::optional<Record> last_;
  std::deque<std::string> kept_;
  std::vector<std::string> undelivered_;
};

}  // namespace station
