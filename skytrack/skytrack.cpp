// The tracking loop: a record every second of the clock, the hardware driven within each second's
// budget.
#include "skytrack/skytrack.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/magnitudes.hpp"
#include "common/pass_filter.hpp"
#include "common/site.hpp"
#include "magnitude/magnitude.hpp"
#include "skytrack/select.hpp"

namespace skytrack {

namespace {

constexpr double kMaxLagSeconds = 5;  // real seconds the system clock's records may fall behind
constexpr double kHardwareShare = 0.5;  // of a tick's real time, the most a record waits for the hardware

}  // namespace

int runSkytrack(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                const Environment& environment) {
  Options o;
  if (const std::optional<int> status = site::startWithObserver(parseOptions(args), o, kProgram, kUsage, kHelp,
                                                                environment.locationFile, out, err))
    return *status;
  if (!o.timeZone.empty()) {
    Seconds start = 0;
    const std::string error = common::resolveTimeZone(o.timeZone, o.startText, o.stamps, start);
    if (!error.empty()) {
      err << kProgram << ": " << error << "\n";
      return 2;
    }
    if (!o.startText.empty()) o.start = start;
  }
  const Result<std::shared_ptr<const search::Horizon>> horizon = common::loadHorizon(o.sky.horizonFile);
  if (!horizon.ok()) {  // before any work: the file and the line at fault
    err << kProgram << ": " << horizon.error << "\n";
    return 2;
  }
  const Result<Selected> selected = selectSatellite(o, in);
  if (!selected.ok()) {  // a catalogue or selection fault: its one line
    err << kProgram << ": " << selected.error << "\n";
    return 2;
  }
  const satellite::Satellite& sat = selected.value.sat;
  std::optional<ChosenTransmitter> chosen;
  if (!o.transmittersFile.empty()) {
    chosen.emplace();
    if (const std::optional<TransmitterFault> fault = chooseTransmitter(o, selected.value, err, *chosen)) {
      err << kProgram << ": " << fault->line << "\n";
      if (fault->commandLine) err << kUsage << "\n";
      return 2;
    }
  }
  // The frequencies: --downlink and --uplink, else the transmitter's.
  std::optional<double> downlinkMHz = o.station.downlinkMHz;
  std::optional<double> uplinkMHz = o.station.uplinkMHz;
  if (chosen) {
    if (!downlinkMHz && chosen->tuning.listenHz) downlinkMHz = *chosen->tuning.listenHz / 1e6;
    if (!uplinkMHz && chosen->tuning.transmitHz) uplinkMHz = *chosen->tuning.transmitHz / 1e6;
  }
  magnitude::Table magnitudes;
  const common::MagnitudeFiles magnitudeFiles =
      common::magnitudeFiles(o.magnitudeFiles, o.noMagnitudes, environment.magnitudesFile);
  if (const std::optional<int> status = common::loadMagnitudes(magnitudeFiles.files, magnitudes, kProgram, err))
    return *status;

  std::unique_ptr<station::Clock> ownClock;
  station::Clock* clock = environment.clock;
  if (!clock) {
    if (o.start)
      ownClock = std::make_unique<station::SimulatedClock>(static_cast<double>(*o.start), o.speed);
    else
      ownClock = std::make_unique<station::SystemClock>();
    clock = ownClock.get();
  }
  const std::atomic<bool> never{false};
  const std::atomic<bool>& stop = environment.stop ? *environment.stop : never;
  const double begin = o.start ? static_cast<double>(*o.start) : clock->now();

  // Far from its epoch the model's output means nothing: such a set is refused (a data error: its one
  // line, no usage), one more than kStaleDays old is flagged.
  const Seconds startSecond = static_cast<Seconds>(std::ceil(begin));
  const double age = std::fabs(search::daysSinceEpoch(sat, startSecond));
  if (age > o.maxAge) {
    err << kProgram << ": the element set is " << magnitude::formatMagnitude(age) << " days from its epoch, more than "
        << o.maxAge << " (--max-age); use a fresh catalogue\n";
    return 2;
  }
  if (age > common::kStaleDays)
    err << kProgram << ": the element set is " << magnitude::formatMagnitude(age) << " days from its epoch, more than "
        << common::kStaleDays << ": the predictions drift with age; use a fresh catalogue\n";
  const std::string heading = station::epochLine(sat, startSecond, o.stamps);

  std::unique_ptr<station::RecordSink> ownSink;
  station::RecordSink* sink = environment.sink;
  if (!sink) {
    if (o.format == Format::Table && environment.outputIsTerminal) {
      const std::string title = std::string(kProgram) + "  " + selected.value.label + " (" +
                                std::to_string(sat.satnum) + ")  over " + station::angleText(o.latitude) +
                                ", " + station::angleText(o.longitude) + " (" +
                                std::to_string(static_cast<long long>(std::llround(o.altitude))) + " m)  " +
                                heading.substr(0, heading.size() - 1);
      ownSink = station::terminalSink(title, out, o.stamps, chosen.has_value());
    } else {
      ownSink = station::streamSink(o.format, out, heading, o.stamps, chosen.has_value());
    }
    sink = ownSink.get();
  }

  station::StationSetup setup;
  setup.latitude = o.latitude;
  setup.longitude = o.longitude;
  setup.altitude = o.altitude;
  setup.minElevation = o.minElevation;
  setup.horizon = horizon.value;
  setup.refraction = o.sky.refraction;
  setup.limits = o.station.limits;
  setup.tolerance = o.station.tolerance;
  setup.park = o.station.park;
  setup.rotctld = o.station.rotctld;
  if (downlinkMHz || uplinkMHz || chosen) setup.rigctld = o.station.rigctld;
  setup.daemonTimeoutMs = environment.daemonTimeoutMs;
  setup.stamps = o.stamps;
  setup.realSeconds = environment.realSeconds;
  station::Station station(setup,
                           [&err](const std::string& line) { err << kProgram << ": " << line << "\n" << std::flush; });
  std::optional<station::TunedTransmitter> tuned;
  if (chosen) tuned = station::TunedTransmitter{chosen->transmitter.uuid, chosen->mode};
  station.track(
      station::TrackTarget{sat, selected.value.label, downlinkMHz, uplinkMHz, magnitudes.find(sat.satnum), tuned});

  const double end = o.duration ? begin + *o.duration : HUGE_VAL;
  const double realTick = 1 / clock->speed();  // 0 for a clock that never waits
  Seconds tick = static_cast<Seconds>(std::ceil(begin));
  sink->begin();
  int status = 0;
  while (static_cast<double>(tick) <= end) {
    if (!clock->sleepUntil(static_cast<double>(tick), stop)) break;
    // The hardware may hold the record up to its share of the tick, never past the next tick.
    const double budget =
        realTick == 0 ? HUGE_VAL
                      : std::clamp((static_cast<double>(tick) + 1 - clock->now()) * realTick, 0.0,
                                   kHardwareShare * realTick);
    const station::Tick t = station.tick(tick, clock->now(), realTick, budget);
    if (!t.record) {
      err << kProgram << ": propagation failed at " << o.stamps.format(tick) << ": " << t.failure << "\n";
      status = 1;
      break;
    }
    sink->write(*t.record);
    if (!sink->good()) {
      err << kProgram << ": cannot write the records\n";
      status = 1;
      break;
    }
    // The next whole second. Under a simulated clock every second gets its record, late ones caught
    // up at once. On the system clock, a tracking that has fallen more than kMaxLagSeconds behind
    // (the machine suspended, starved of CPU) skips to the next second still to come, and says so.
    ++tick;
    const double now = clock->now();
    if (!o.start && now - static_cast<double>(tick) > kMaxLagSeconds) {
      const Seconds next = static_cast<Seconds>(std::ceil(now));
      err << kProgram << ": no records from " << o.stamps.format(tick) << " to "
          << o.stamps.format(next - 1) << ": the tracking fell behind the clock\n";
      tick = next;
    }
  }
  station.park(clock->now());
  station.close();
  return status;
}

}  // namespace skytrack
