// The station behind skyweb's control: the station library's Station (the same rotator and radio
// driving as skytrack) ticked once a second of the clock on a thread of its own, steered by the
// interface. A request to steer is carried out at once, by a tick of the current second, whatever
// the clock's speed: at a slow simulated clock a second lasts long.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "radio/transmitters.hpp"
#include "skyweb/skyweb.hpp"
#include "station/clock.hpp"
#include "station/station.hpp"

namespace skyweb {

class StationRunner {
 public:
  // Starts the ticks; `report` takes each fault line on the station's thread. `transmitters`: the
  // list a request to track may name a transmitter of (none: no list).
  StationRunner(const station::StationSetup& setup, station::Clock& clock,
                std::function<void(const std::string&)> report,
                std::shared_ptr<const radio::TransmitterList> transmitters = nullptr);
  // Stops the ticks, parks the rotator (when a park position is set) and closes the links.
  ~StationRunner();
  StationRunner(const StationRunner&) = delete;
  StationRunner& operator=(const StationRunner&) = delete;

  // POST /api/station/track with its JSON body {"satnum": N, "downlink_mhz": F, "uplink_mhz": F}
  // (frequencies optional), the satellite looked up in `catalogue`. With a list of transmitters,
  // also "transmitter": UUID (one of the satellite's), "passband_offset_khz": K (a transponder's
  // offset from its passband's centre, default 0) and "data_mode": MODE (Hamlib's name for a data
  // mode, default FM): the radio tuned to it and its mode set, as skytrack --transmitters does;
  // downlink_mhz and uplink_mhz still override its frequencies.
  Response track(const Catalogue& catalogue, const std::string& body);
  // POST /api/station/stop.
  Response stop();
  // The station's state: the body of GET /api/station and of the stream's `station` event; with a
  // list of transmitters, also "transmitter" (the uuid tuned to), "mode" (the radio's mode set for
  // it) and "radio_mode" (the mode the radio read back), each null where there is none.
  std::string stateJson() const;

 private:
  void run();
  // Waits until the clock reaches `time` or a request to steer came; false when stopping. Never
  // asleep longer than kWakeSlice at once, so that a stop or a request is taken at once however long
  // a second of the clock lasts.
  bool waitUntil(double time);

  station::Clock& clock_;
  std::shared_ptr<const radio::TransmitterList> transmitters_;
  std::unique_ptr<station::Station> station_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> steered_{false};  // a track or stop request since the last tick
  std::thread thread_;
};

}  // namespace skyweb
