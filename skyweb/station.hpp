// The station behind skyweb's control: skytrack's Station (the same rotator and radio driving as
// skytrack) ticked once a second of the clock on a thread of its own, steered by the interface.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "skytrack/clock.hpp"
#include "skytrack/station.hpp"
#include "skyweb/skyweb.hpp"

namespace skyweb {

class StationRunner {
 public:
  // Starts the ticks; `report` takes each fault line on the station's thread.
  StationRunner(const skytrack::StationSetup& setup, skytrack::Clock& clock,
                std::function<void(const std::string&)> report);
  // Stops the ticks, parks the rotator (when a park position is set) and closes the links.
  ~StationRunner();
  StationRunner(const StationRunner&) = delete;
  StationRunner& operator=(const StationRunner&) = delete;

  // POST /api/station/track with its JSON body {"satnum": N, "downlink_mhz": F, "uplink_mhz": F}
  // (frequencies optional), the satellite looked up in `catalogue`.
  Response track(const Catalogue& catalogue, const std::string& body);
  // POST /api/station/stop.
  Response stop();
  // The station's state: the body of GET /api/station and of the stream's `station` event.
  std::string stateJson() const;

 private:
  void run();

  skytrack::Clock& clock_;
  std::unique_ptr<skytrack::Station> station_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace skyweb
