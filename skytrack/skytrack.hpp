// skytrack: follows one satellite live, second by second, with its range rate and Doppler shift,
// and drives an antenna rotator and a radio through Hamlib's network daemons rotctld and rigctld.
//
//   skytrack CATALOGUE (--satellite NUM | --name TEXT) [--location LAT,LON[,ALT_M]]
//            [--start "YYYY-MM-DD HH:MM:SS" --speed X] [--duration S] [--min-elevation DEG]
//            [--downlink MHZ] [--uplink MHZ] [--rotctld HOST[:PORT]] [--rigctld HOST[:PORT]]
//            [--rotator-limits AZMIN:AZMAX:ELMAX] [--tolerance DEG] [--park AZ,EL] [--format table|csv|json]
//
// Orbits: the library's SGP4/SDP4 with the "wgs72" constants at the element set's exact epoch; look
// angles exactly as the pass search computes them (search::SecondEvaluator). Observer: geodetic
// latitude and longitude (degrees) and altitude (metres) on the WGS-84 ellipsoid.
// Exit status: 0 done (the duration ran out, or SIGINT/SIGTERM), 1 the propagation failed or the
// records could not be written, 2 a bad command line, catalogue or selection.
//
// The pieces a test replaces: the clock (Clock), the daemons (any endpoint: a fake daemon on the
// loopback), the output (a stream) and the stop request (an atomic flag).
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "common/lookfile.hpp"
#include "common/passes.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace skytrack {

using lookfiles::Result;
using passes::Seconds;

// Speed of light in vacuum, km/s (exact by the SI definition of the metre).
inline constexpr double kSpeedOfLightKmS = 299792.458;

enum class Format { Table, Csv, Json };

// A daemon's address.
struct Endpoint {
  std::string host;
  int port = 0;
};

// The rotator's mechanical range in its own angles, degrees: azimuth azMin to azMax (north 0, east
// 90; an extended range such as -180 to 540 reaches some azimuths twice), elevation 0 to elMax (beyond
// 90 the antenna points over the back: the "flip").
struct RotatorLimits {
  double azMin = 0;
  double azMax = 360;
  double elMax = 90;
};

struct Options {
  std::string catalogue;  // a path, or "-" for standard input
  std::string satellite;  // --satellite as given (catalogue::parseCatalogueNumber's text), or empty
  std::string name;       // --name in lower case, or empty
  bool hasLocation = false;
  double latitude = 0;             // degrees, north positive
  double longitude = 0;            // degrees, east positive
  double altitude = 0;             // metres above the WGS-84 ellipsoid
  std::optional<Seconds> start;    // simulated clock from this UTC second; none: the system clock
  double speed = 1;                // simulated seconds per real second
  std::optional<double> duration;  // seconds of (simulated) time; none: until interrupted
  double minElevation = 0;         // degrees
  std::optional<double> downlinkMHz;
  std::optional<double> uplinkMHz;
  std::optional<Endpoint> rotctld;
  std::optional<Endpoint> rigctld;
  RotatorLimits limits;
  double tolerance = 0.5;                         // degrees
  std::optional<std::pair<double, double>> park;  // azimuth, elevation in degrees
  Format format = Format::Table;
  bool help = false;
  bool version = false;
};

// The command line after the program name.
Result<Options> parseOptions(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------------------------
// Doppler

// What to listen on for a signal sent at `nominalHz` by a source receding at `rangeRateKmS`:
// f (1 - rr/c). What to transmit so that a receding receiver hears `nominalHz`: f / (1 - rr/c).
// First order in rr/c: against the exact special-relativistic forms the error is below
// (v/c)^2 f, 7e-10 f (0.3 Hz at 435 MHz) for a low orbit (docs/skytrack.md states the budget).
double downlinkHz(double nominalHz, double rangeRateKmS);
double uplinkHz(double nominalHz, double rangeRateKmS);

// ---------------------------------------------------------------------------------------------
// The satellite at one second

// Everything a record says about the satellite at one whole second.
struct SkyState {
  Seconds time = 0;
  bool ok = false;               // the propagation recorded no failure
  std::string failure;           // the model's text otherwise
  satellite::LookAngles look;    // azimuth and elevation in radians, range km, as SecondEvaluator
  double azimuth = 0;            // degrees, 0 to 360
  double elevation = 0;          // degrees
  double rangeRate = 0;          // km/s, positive receding
  satellite::Geodetic subPoint;  // sub-satellite point on WGS-84
  search::Light light = search::Light::Sunlit;
};

// Propagates one satellite second by second for an observer: the look angles of SecondEvaluator,
// the range rate from the Earth-fixed relative velocity, the sub-satellite point and the light.
class Sky {
 public:
  Sky(const satellite::Satellite& sat, const satellite::Observer& observer);
  SkyState at(Seconds time);

 private:
  satellite::Satellite sat_;
  satellite::Observer observer_;
  search::SecondEvaluator evaluator_;
};

// Range rate (km/s, positive receding) of an inertial state (km, km/s) at Greenwich sidereal angle
// `gmst` (rad) for an observer fixed to the Earth: the velocity in Earth-fixed axes, v - omega x r
// with omega = kEarthRotationRadPerSec about the pole (the Earth's rotation rate, not the 9.7e-8
// faster rate of gstime's angle: 5e-8 km/s apart at 7,000 km from the centre, below the record's
// six decimals), projected on the line of sight from the observer to the satellite.
double rangeRate(const satellite::Observer& observer, const satellite::PosVel& state, double gmst);

// ---------------------------------------------------------------------------------------------
// Rotator planning

// Azimuth and elevation in the rotator's own angles (degrees).
struct RotatorAngles {
  double azimuth = 0;
  double elevation = 0;
};

enum class PlanKind {
  Direct,    // the pass fits the rotator's azimuth range as it runs (an extended range, or no stop)
  Flip,      // over the back: azimuth turned by 180 degrees, elevation 180 - el
  CrossStop  // neither: the rotator loses the satellite at the stop while it turns back
};

// How one pass is followed: the rotator's angles at each second from `start`.
struct PassPlan {
  Seconds start = 0;  // first second at or above the minimum elevation (or the plan's start)
  Seconds end = 0;    // last second of the pass
  PlanKind kind = PlanKind::Direct;
  std::vector<RotatorAngles> angles;  // one a second, start to end
  std::string note;                   // for the records; empty when the pass runs clear
  // The rotator's angles at `time` (clamped to the pass).
  RotatorAngles at(Seconds time) const;
};

// The plan of a pass whose satellite azimuths and elevations (degrees, one a second from `start`)
// are given: Direct when the azimuth track, followed continuously, fits in [azMin, azMax] at some
// multiple of 360 degrees (the one nearest the middle of the range); else Flip when ELMAX leaves
// room for 180 - el at every second and the turned track fits; else CrossStop with each azimuth
// brought into the range on its own and a note saying where the track is lost.
PassPlan planPass(Seconds start, const std::vector<double>& azimuths, const std::vector<double>& elevations,
                  const RotatorLimits& limits);

// An azimuth (degrees) in the rotator's range: az + 360 k for the k that lands in [azMin, azMax]
// nearest the middle of the range (the azimuth as it is when none does).
double rotatorAzimuth(double azimuth, const RotatorLimits& limits);

// ---------------------------------------------------------------------------------------------
// The clock

// Time as the tracking sees it: UTC seconds since 1970 with their fraction.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;
  // Waits until now() >= `time`, or until `stop` is set; returns false when stopped.
  virtual bool sleepUntil(double time, const std::atomic<bool>& stop) = 0;
  // Clock seconds a real second (infinite for a clock that never waits).
  virtual double speed() const { return 1; }
};

// The system's UTC clock; sleeps to absolute instants (no drift however long it runs).
class SystemClock : public Clock {
 public:
  double now() override;
  bool sleepUntil(double time, const std::atomic<bool>& stop) override;
};

// A clock running `speed` times as fast as the system's from `start` (UTC seconds) now.
class SimulatedClock : public Clock {
 public:
  SimulatedClock(double start, double speed);
  double now() override;
  bool sleepUntil(double time, const std::atomic<bool>& stop) override;
  double speed() const override { return speed_; }

 private:
  double start_;
  double speed_;
  double realStart_;
};

// A clock that stands still until asked to sleep, then is at once where it was asked to be: every
// tick is on time and nothing waits (tests).
class SteppedClock : public Clock {
 public:
  explicit SteppedClock(double start) : now_(start) {}
  double now() override { return now_; }
  bool sleepUntil(double time, const std::atomic<bool>& stop) override;
  double speed() const override { return HUGE_VAL; }

 private:
  double now_;
};

// ---------------------------------------------------------------------------------------------
// A Hamlib daemon

// One line-oriented connection to rotctld or rigctld (the default protocol: a command per line, set
// commands answered by "RPRT n", get commands by their values a line each) with its own timeout, and
// the reconnection policy: after a fault the link waits 1, 2, 4, ... 30 seconds of the tracking
// clock before it connects again.
class DaemonLink {
 public:
  // `daemon` names it in messages ("rotctld"); `timeoutMs` bounds connecting and each reply.
  DaemonLink(std::string daemon, Endpoint endpoint, int timeoutMs, std::ostream& err);
  ~DaemonLink();
  DaemonLink(const DaemonLink&) = delete;
  DaemonLink& operator=(const DaemonLink&) = delete;

  // Connected, or connects when the retry delay is over at `now` (clock seconds). A failure is
  // reported and schedules the next attempt.
  bool ready(double now);
  // True once after each new connection (the daemon may have restarted: set its state again).
  bool fresh();
  // A set command answered by "RPRT 0"; false (reported, disconnected) otherwise.
  bool set(const std::string& command, double now);
  // A get command answered by `lines` lines of numbers.
  std::optional<std::vector<double>> get(const std::string& command, std::size_t lines, double now);
  void close();
  bool connected() const { return fd_ >= 0; }

 private:
  void fault(const std::string& reason, double now);
  bool send(const std::string& command, double now);
  std::optional<std::string> readLine(double now);

  std::string daemon_;
  Endpoint endpoint_;
  int timeoutMs_;
  std::ostream& err_;
  int fd_ = -1;
  bool fresh_ = false;
  std::string buffer_;
  double retryAt_ = 0;
  double delay_ = 0;  // seconds before the next attempt after a fault; 0 before any fault
};

// ---------------------------------------------------------------------------------------------
// The program

// One record: the state and what the station did with it.
struct Record {
  SkyState state;
  std::optional<std::int64_t> downlinkHz;
  std::optional<std::int64_t> uplinkHz;
  std::optional<RotatorAngles> rotator;  // as read back from the rotator
  std::optional<passes::PassPoint> nextAcquisition;
  std::optional<double> nextMaxElevation;
  std::string note;
};

inline constexpr const char* kCsvHeader =
    "time,az,el,range_km,range_rate_km_s,lat,lon,alt_km,light,downlink_hz,uplink_hz,rotator_az,rotator_el,"
    "next_aos,next_max_el,note";
// The record's fields as text in the order of kCsvHeader (time, angles with three decimals, range
// with three, range rate with six, frequencies in whole Hz), empty where a value does not apply.
std::vector<std::string> recordFields(const Record& record);
enum RecordField : std::size_t {
  kTimeField = 0,
  kLightField = 8,
  kDownlinkField = 9,
  kUplinkField = 10,
  kNextAosField = 13,
  kNoteField = 15
};
std::string formatCsv(const Record& record);
std::string formatJson(const Record& record);
std::string formatTableLine(const Record& record);
std::string tableHeader();

// Where the run is and what it may use.
struct Environment {
  Clock* clock = nullptr;                   // none: the system clock, or the simulated one of --start
  const std::atomic<bool>* stop = nullptr;  // set by SIGINT/SIGTERM
  bool outputIsTerminal = false;            // the table refreshes in place only then
  std::string locationFile = "location.txt";
  int daemonTimeoutMs = 2000;
};

// The whole program: records on `out`, messages on `err`, standard input `in` for "-".
int runSkytrack(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                const Environment& environment);

}  // namespace skytrack
