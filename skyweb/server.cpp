// The HTTP side of skyweb: the program, its files at start, the routes of the interface and the
// page, the ticker that computes the sky once a second for every stream, the file watcher, and the
// orderly end (the rotator parked within moments of SIGTERM, whatever a file or a search does).
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "common/commandline.hpp"
#include "common/magnitudes.hpp"
#include "common/site.hpp"
#include "common/transmitter_file.hpp"
#include "skyweb/assets.hpp"
#include "skyweb/control.hpp"
#include "skyweb/http.hpp"
#include "skyweb/skyweb.hpp"
#include "skyweb/station.hpp"
#include "skyweb/transmitters.hpp"

namespace skyweb {

namespace {

constexpr std::string_view kProgram = "skyweb";
constexpr std::string_view kUsage =
    "usage: skyweb CATALOGUE [--location LAT,LON[,ALT_M]] [--listen HOST:PORT]\n"
    "              [--start \"YYYY-MM-DD HH:MM:SS\" --speed X] [--max-streams N] [--transmitters FILE]\n"
    "              [--rotctld HOST[:PORT]] [--rigctld HOST[:PORT]] [--rotator-limits AZMIN:AZMAX:ELMAX]\n"
    "              [--park AZ,EL] [--control-token FILE] [--magnitudes FILE]... [--no-magnitudes]\n"
    "              [--allow-host NAME]... [--tls-cert FILE --tls-key FILE] [--all-transmitters]\n"
    "              [--horizon FILE] [--refraction [--pressure HPA] [--temperature C]] [--help] [--version]";
constexpr std::string_view kHelp =
    "Serves a web page and a JSON interface of the element sets of CATALOGUE over an observer: the sky\n"
    "now (a polar chart moved each second), the passes of the next 24 hours, and the chosen satellite's\n"
    "path, ground track and footprint on a world map. The catalogue and magnitude files are read again\n"
    "when they change.\n"
    "  --location LAT,LON[,ALT_M]  geodetic degrees (north, east positive), metres above WGS-84 (default "
    "0);\n"
    "                     without it, location.txt of the working directory (latitude, longitude)\n"
    "  --listen HOST:PORT the address to serve on (default 127.0.0.1:8080; port 0: any free port)\n"
    "  --start TIME       simulate the clock from UTC \"YYYY-MM-DD HH:MM:SS\" (default: the system clock)\n"
    "  --speed X          the simulated clock runs X times as fast as real time (default 1)\n"
    "  --max-streams N    event-stream clients served at once, 1 to 1000 (default 128); more get 503\n"
    "  --rotctld HOST[:PORT]  a station: drive the rotator of this rotctld (default port 4533), as skytrack\n"
    "  --rigctld HOST[:PORT]  tune the radio of this rigctld (default port 4532), as skytrack\n"
    "  --rotator-limits AZMIN:AZMAX:ELMAX  the rotator's range, degrees (default 0:360:90)\n"
    "  --park AZ,EL       park the rotator there after each pass and at the end\n"
    "  --control-token FILE  the station is steered by requests carrying this file's token (Authorization:\n"
    "                     Bearer TOKEN); without it, only by requests from this machine\n"
    "  --magnitudes FILE  standard magnitudes (qs.mag, or CSV satnum,std_mag); repeatable, later files win;\n"
    "                     default: the observers' list installed with the programs (qs.mag)\n"
    "  --no-magnitudes    no standard magnitudes: mag stays null\n"
    "  --allow-host NAME  a name the server also answers to (Host), e.g. the machine's name on the home\n"
    "                     network; repeatable (always: the listen address, localhost, 127.0.0.1, [::1])\n"
    "  --tls-cert FILE --tls-key FILE  serve HTTPS with this certificate (chain) and key, both PEM\n"
    "  --transmitters FILE  the satellites' transmitters (a JSON list, read at start) for\n"
    "                     /api/transmitters, and a transmitter to tune the station's radio to\n"
    "  --all-transmitters with --transmitters: take transmitters that are not alive and active too\n"
    "  --horizon FILE     the observer's horizon (one AZ EL a line, degrees): the passes, the station's next\n"
    "                     pass and the paths follow it, /api/observer gives its points\n"
    "  --refraction       every elevation served apparent (Saemundsson's refraction)\n"
    "  --pressure HPA     the air's pressure for --refraction, 0 to 1200 (default 1010)\n"
    "  --temperature C    the air's temperature for --refraction, -90 to 60 (default 10)\n"
    "Exit status: 0 stopped (SIGINT, SIGTERM), 1 the address cannot be served, 2 bad command line, or a\n"
    "catalogue, magnitude, token or horizon file that cannot be used.\n";

constexpr int kRequestWorkers = 16;  // threads computing answers (a pass search takes every core besides)
constexpr int kIoThreads = 2;        // threads reading and writing every connection
constexpr std::size_t kRequestConnections = 1024;  // connections at once besides the streams
constexpr auto kTick = std::chrono::seconds(1);
constexpr auto kCatalogueLook = std::chrono::milliseconds(500);
constexpr auto kPoll = std::chrono::milliseconds(50);  // how often the stop request is looked at
constexpr auto kEndWait = std::chrono::seconds(1);     // for a file read or a search at the end

constexpr const char* kJson = "application/json";
constexpr const char* kNoStation = "no station: start skyweb with --rotctld or --rigctld";
constexpr const char* kEventStream = "text/event-stream";
constexpr const char* kPagePolicy = "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'";

// The paths of the interface.
constexpr const char* kPathObserver = "/api/observer";
constexpr const char* kPathNow = "/api/now";
constexpr const char* kPathPasses = "/api/passes";
constexpr const char* kPathPath = "/api/path";
constexpr const char* kPathStream = "/api/stream";
constexpr const char* kPathStation = "/api/station";
constexpr const char* kPathTrack = "/api/station/track";
constexpr const char* kPathStop = "/api/station/stop";
constexpr const char* kPathTransmitters = "/api/transmitters";

// The latest tick: the sky of one second and the station's state then (JSON; empty without a
// station), for every stream.
struct Ticks {
  std::mutex mutex;
  std::shared_ptr<const SkySnapshot> sky;
  std::string station;
};

// What runs while the server serves. Held on the heap: at the end, a thread still inside a file
// read or a search keeps it (it is then left to the process's exit rather than freed under it).
struct Running {
  Options options;
  std::unique_ptr<station::Clock> ownClock;
  station::Clock* clock = nullptr;
  std::unique_ptr<Service> service;
  std::shared_ptr<const radio::TransmitterList> transmitters;  // --transmitters; none without
  std::unique_ptr<StationRunner> station;
  ControlPolicy policy;
  Ticks ticks;
  std::unique_ptr<http::Server> server;
  std::atomic<bool> done{false};
  std::atomic<bool> watcherEnded{false};
};

// The files read at start: a file that cannot be used is one line (the command line was right).
std::string readStartFiles(Options& o, const Environment& environment, const Report& say,
                           std::shared_ptr<Catalogue>& catalogue, std::optional<std::string>& token) {
  const Result<std::shared_ptr<const search::Horizon>> horizon = common::loadHorizon(o.sky.horizonFile);
  if (!horizon.ok()) return horizon.error;
  o.horizon = horizon.value;
  o.magnitudeSources = common::magnitudeFiles(o.magnitudeFiles, o.noMagnitudes, environment.magnitudesFile).files;
  Result<std::shared_ptr<const magnitude::Table>> magnitudes = readMagnitudeFiles(o.magnitudeSources, say);
  if (!magnitudes.ok()) return magnitudes.error;
  o.magnitudes = *magnitudes.value;
  Result<std::shared_ptr<Catalogue>> first = readCatalogueFile(o.catalogue, o.magnitudes);
  if (!first.ok()) return first.error;
  catalogue = std::move(first.value);
  if (!o.controlTokenFile.empty()) {
    const Result<std::string> read = readControlToken(o.controlTokenFile);
    if (!read.ok()) return read.error;
    token = read.value;
  }
  return {};
}

std::unique_ptr<StationRunner> makeStation(const Options& o, station::Clock& clock, const Report& say,
                                           std::shared_ptr<const radio::TransmitterList> transmitters) {
  if (!o.rotctld && !o.rigctld) return nullptr;
  station::StationSetup setup;
  setup.latitude = o.latitude;
  setup.longitude = o.longitude;
  setup.altitude = o.altitude;
  setup.limits = o.limits;
  setup.park = o.park;
  setup.rotctld = o.rotctld;
  setup.rigctld = o.rigctld;
  setup.horizon = o.horizon;
  setup.refraction = o.sky.refraction;
  return std::make_unique<StationRunner>(setup, clock, say, std::move(transmitters));
}

// The names of Host the server answers to: its listen address, the loopback names, --allow-host.
std::vector<std::string> hostNames(const Options& o) {
  std::vector<std::string> names = {http::hostName(o.host), "localhost", "127.0.0.1", "::1"};
  for (const std::string& name : o.allowHosts) names.push_back(http::hostName(name));
  return names;
}

std::optional<std::string> optionalHeader(const http::Request& request, std::string_view name) {
  return request.header(name);
}

// The text of one tick for the streams of one minimum elevation.
std::string eventText(Service& service, const Ticks& tick, double minElevation) {
  std::string text;
  if (tick.sky) text = "event: now\ndata: " + service.nowEvent(*tick.sky, minElevation) + "\n\n";
  if (!tick.station.empty()) text += "event: station\ndata: " + tick.station + "\n\n";
  return text;
}

// The JSON interface, the station and the event stream.
void addInterface(Running& r) {
  http::Server& server = *r.server;
  Service& service = *r.service;
  const auto api = [&](const char* path, http::Work work, std::function<Response(const Query&)> answer) {
    server.add({path, {"GET"}, work, [answer](const http::Request& q) { return answer(q.query); }, false});
  };
  api(kPathObserver, http::Work::Quick, [&](const Query&) { return service.observer(); });
  api(kPathNow, http::Work::Computed, [&](const Query& q) { return service.now(q); });
  api(kPathPasses, http::Work::Computed, [&](const Query& q) { return service.passes(q); });
  api(kPathPath, http::Work::Computed, [&](const Query& q) { return service.path(q); });
  api(kPathTransmitters, http::Work::Quick,
      [&r](const Query& q) { return transmittersResponse(r.transmitters.get(), q); });
  api("/api/transits", http::Work::Computed, [&](const Query& q) { return service.transits(q); });

  // The station: its state, and its control behind the checks of control.hpp (at once, on the
  // connection's thread: a stop always gets through).
  server.add({kPathStation, {"GET"}, http::Work::Quick, [&r](const http::Request&) {
                if (!r.station) return errorResponse(404, kNoStation);
                return Response{200, r.station->stateJson() + "\n", kJson, {}};
              }});
  const auto controlled = [&](const char* path, std::function<Response(const http::Request&)> act) {
    server.add({path, {"POST"}, http::Work::Quick, [&r, act](const http::Request& request) {
                  if (!r.station) return errorResponse(404, kNoStation);
                  const ControlDecision decision = checkControl(
                      r.policy, {request.remoteAddress, optionalHeader(request, "authorization"),
                                 optionalHeader(request, "content-type"), optionalHeader(request, "origin"),
                                 optionalHeader(request, "host")});
                  if (decision.status != 0) return errorResponse(decision.status, decision.reason);
                  return act(request);
                }});
  };
  controlled(kPathTrack, [&r](const http::Request& q) { return r.station->track(*r.service->catalogue(), q.body); });
  controlled(kPathStop, [&r](const http::Request&) { return r.station->stop(); });

  // The event stream: the latest tick at once, then a `now` event each tick.
  server.addStream(kPathStream, [&r](const http::Request& request) {
    http::StreamAdmission admission;
    const Result<double> minElevation = minElevationParam(request.query, 0);
    if (!minElevation.ok()) {
      admission.response = errorResponse(400, minElevation.error);
      return admission;
    }
    admission.key = minElevation.value;
    admission.response = {200, {}, kEventStream, {{"X-Accel-Buffering", "no"}}};
    Ticks latest;
    {
      std::lock_guard lock(r.ticks.mutex);
      latest.sky = r.ticks.sky;
      latest.station = r.ticks.station;
    }
    admission.first = eventText(*r.service, latest, admission.key);
    return admission;
  });
}

// The page: only the built-in files.
void addPage(http::Server& server) {
  for (const Asset& asset : assets()) {
    server.add({std::string(asset.path), {"GET"}, http::Work::Quick,
                [&asset](const http::Request&) {
                  return Response{200, std::string(reinterpret_cast<const char*>(asset.data), asset.size),
                                  std::string(asset.contentType), {{"Content-Security-Policy", kPagePolicy}}};
                },
                true});
  }
}

bool stopRequested(const Environment& environment) {
  return environment.stop && environment.stop->load();
}

// The ticker, on the calling thread until the stop request: the sky of the clock's current second
// once a (real) second, sent to every stream.
void tickUntilStopped(Running& r, const Environment& environment) {
  auto next = std::chrono::steady_clock::now();
  while (!stopRequested(environment)) {
    std::shared_ptr<const SkySnapshot> sky = r.service->currentSky();
    std::string station = r.station ? r.station->stateJson() : std::string();
    Ticks tick;
    tick.sky = sky;
    tick.station = station;
    {
      std::lock_guard lock(r.ticks.mutex);
      r.ticks.sky = std::move(sky);
      r.ticks.station = std::move(station);
    }
    r.server->broadcast([&](double minElevation) { return eventText(*r.service, tick, minElevation); });
    next += kTick;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // behind (a slow second): no burst of catching up
    while (!stopRequested(environment) && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(kPoll);
  }
}

// The files looked at twice a second; a change read again and swapped in whole.
void watchFiles(Running& r) {
  while (!r.done.load()) {
    r.service->checkCatalogue();
    r.service->checkMagnitudes();
    for (auto waited = std::chrono::milliseconds(0); waited < kCatalogueLook && !r.done.load(); waited += kPoll)
      std::this_thread::sleep_for(kPoll);
  }
  r.watcherEnded.store(true);
}

// Waits at most `most` for `idle`.
template <typename Idle>
bool waitFor(Idle idle, std::chrono::milliseconds most) {
  for (auto waited = std::chrono::milliseconds(0); !idle(); waited += kPoll) {
    if (waited >= most) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

}  // namespace

int runSkyweb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const Environment& environment) {
  auto r = std::make_unique<Running>();
  Options& o = r->options;
  if (const std::optional<int> status = site::startWithObserver(parseOptions(args), o, kProgram, kUsage, kHelp,
                                                                environment.locationFile, out, err))
    return *status;
  // Lines from the server's threads (the files read again, the station's faults), one at a time.
  const auto errMutex = std::make_shared<std::mutex>();
  const Report say = [&err, errMutex](const std::string& line) {
    std::lock_guard lock(*errMutex);
    err << kProgram << ": " << line << "\n" << std::flush;
  };
  std::shared_ptr<Catalogue> catalogue;
  std::optional<std::string> token;
  if (const std::string error = readStartFiles(o, environment, say, catalogue, token); !error.empty()) {
    say(error);
    return 2;
  }
  const bool tls = !o.tlsCertificate.empty();
  r->server = std::make_unique<http::Server>(http::Settings{hostNames(o), o.maxStreams,
                                                            kRequestConnections + static_cast<std::size_t>(o.maxStreams),
                                                            kIoThreads, kRequestWorkers, o.tlsCertificate, o.tlsKey});
  if (const std::string error = r->server->tlsError(); !error.empty()) {
    say(error);
    return 2;
  }
  r->clock = environment.clock;
  if (!r->clock) {
    if (o.start)
      r->ownClock = std::make_unique<station::SimulatedClock>(static_cast<double>(*o.start), o.speed);
    else
      r->ownClock = std::make_unique<station::SystemClock>();
    r->clock = r->ownClock.get();
  }
  r->service = std::make_unique<Service>(o, std::move(catalogue), *r->clock, say);
  if (!o.transmittersFile.empty()) {
    radio::ListChoice choice;
    choice.all = o.allTransmitters;
    satellite::Result<radio::TransmitterList> list =
        common::loadTransmitters(kProgram, o.transmittersFile, choice, false, err);
    if (!list.ok()) {
      say(list.error);
      return 2;
    }
    r->transmitters = std::make_shared<const radio::TransmitterList>(std::move(list.value));
  }
  r->service->setTransmitters(r->transmitters);
  r->station = makeStation(o, *r->clock, say, r->transmitters);
  r->service->setStation(r->station != nullptr, token.has_value());
  r->policy.token = token;
  r->policy.scheme = tls ? "https://" : "http://";
  addInterface(*r);
  addPage(*r->server);

  const int port = r->server->bind(o.host, o.port);
  if (port < 0) {
    say("cannot serve on " + o.host + ":" + std::to_string(o.port));
    return 1;
  }
  r->policy.hosts = serverHosts(o.host, port);
  for (const std::string& name : o.allowHosts)
    for (std::string& hostPort : serverHosts(name, port)) r->policy.hosts.push_back(std::move(hostPort));
  if (token && !tls && !isLoopback(o.host) && o.host != "localhost")
    say("the control token crosses the network in clear: serve HTTPS with --tls-cert and --tls-key");
  const bool ipv6 = o.host.find(':') != std::string::npos;
  out << (tls ? "https://" : "http://") << (ipv6 ? "[" + o.host + "]" : o.host) << ":" << port << "/" << std::endl;
  r->server->start();
  std::thread watcher([&running = *r] { watchFiles(running); });

  tickUntilStopped(*r, environment);

  // The end: no more connections, the rotator parked, then the threads; one still inside a file
  // read or a search after kEndWait is left to the process's exit, with what it uses.
  r->done.store(true);
  r->server->stop();
  r->station.reset();
  const bool watcherDone = waitFor([&] { return r->watcherEnded.load(); }, kEndWait);
  const bool workersDone = waitFor([&] { return r->server->workersIdle(); }, kEndWait);
  if (!watcherDone || !workersDone) {
    watcher.detach();
    r.release();  // still in use by those threads until the process ends
    return 0;
  }
  watcher.join();
  r->server->joinWorkers();
  return 0;
}

}  // namespace skyweb
