// The HTTP side of skyweb (cpp-httplib): the routes, the limits, the event stream, the ticker that
// computes the sky once a second for every stream, the catalogue watcher, and the program.
#include <httplib.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/commandline.hpp"
#include "common/magnitudes.hpp"
#include "common/site.hpp"
#include "skyweb/assets.hpp"
#include "skyweb/control.hpp"
#include "skyweb/skyweb.hpp"
#include "skyweb/station.hpp"

namespace skyweb {

namespace {

constexpr std::string_view kProgram = "skyweb";
constexpr std::string_view kUsage =
    "usage: skyweb CATALOGUE [--location LAT,LON[,ALT_M]] [--listen HOST:PORT]\n"
    "              [--start \"YYYY-MM-DD HH:MM:SS\" --speed X] [--max-streams N]\n"
    "              [--rotctld HOST[:PORT]] [--rigctld HOST[:PORT]] [--rotator-limits AZMIN:AZMAX:ELMAX]\n"
    "              [--park AZ,EL] [--control-token FILE] [--magnitudes FILE]... [--no-magnitudes]\n"
    "              [--help] [--version]";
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
    "Exit status: 0 stopped (SIGINT, SIGTERM), 1 the address cannot be served, 2 bad command line, or a\n"
    "catalogue, magnitude or token file that cannot be used.\n";

// Limits of the server.
constexpr std::size_t kMaxHeaderBytes = 8 * 1024;  // request line and headers
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
constexpr int kReadTimeoutSeconds = 5;       // a half-sent request is dropped after this silence
constexpr int kWriteTimeoutSeconds = 5;      // a client that reads nothing is dropped after this
constexpr int kKeepAliveSeconds = 5;         // an idle kept-alive connection is closed after this
constexpr std::size_t kKeepAliveRequests = 100;
constexpr int kListenBacklog = 256;          // connections waiting to be accepted
constexpr int kRequestThreads = 16;          // threads for requests besides those of the streams
constexpr auto kTick = std::chrono::seconds(1);
constexpr auto kCatalogueLook = std::chrono::milliseconds(500);
constexpr auto kStreamKeepAlive = std::chrono::seconds(15);  // a comment line on a silent stream

constexpr const char* kJson = "application/json";
constexpr const char* kNoStation = "no station: start skyweb with --rotctld or --rigctld";
constexpr const char* kEventStream = "text/event-stream";

// The paths of the interface and the methods they answer.
constexpr const char* kPathObserver = "/api/observer";
constexpr const char* kPathNow = "/api/now";
constexpr const char* kPathPasses = "/api/passes";
constexpr const char* kPathPath = "/api/path";
constexpr const char* kPathStream = "/api/stream";
constexpr const char* kPathStation = "/api/station";
constexpr const char* kPathTrack = "/api/station/track";
constexpr const char* kPathStop = "/api/station/stop";

std::string errorBody(const std::string& message) {
  return nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

Query queryOf(const httplib::Request& request) {
  Query query;
  for (const auto& [name, value] : request.params) query.emplace(name, value);  // the first of each name
  return query;
}

void send(httplib::Response& response, const Response& answer) {
  response.status = answer.status;
  response.set_content(answer.body, answer.contentType.c_str());
}

// The bytes of the request line and headers as sent (the line ends included).
std::size_t headerBytes(const httplib::Request& request) {
  std::size_t bytes = request.method.size() + request.target.size() + request.version.size() + 4;
  for (const auto& [name, value] : request.headers) bytes += name.size() + value.size() + 4;
  return bytes;
}

// The reason phrase of the statuses the library answers by itself.
std::string reason(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 413:
      return "request body over 64 KiB";
    case 431:
      return "request line and headers over 8 KiB";
    default:
      return "HTTP status " + std::to_string(status);
  }
}

// The latest tick: the sky of one second, and a count that tells the streams it is new.
struct Ticks {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<const SkySnapshot> sky;
  std::string station;  // the station's state at the tick, JSON; empty without a station
  std::uint64_t count = 0;
  bool stopping = false;
};

}  // namespace

int runSkyweb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const Environment& environment) {
  Options o;
  if (const std::optional<int> status = site::startWithObserver(parseOptions(args), o, kProgram, kUsage, kHelp,
                                                                environment.locationFile, out, err))
    return *status;
  // Lines from the server's threads (the files read again, the station's faults), one at a time.
  std::mutex errMutex;
  const Report say = [&err, &errMutex](const std::string& line) {
    std::lock_guard lock(errMutex);
    err << kProgram << ": " << line << "\n" << std::flush;
  };
  // A file that cannot be used is one line, without the usage: the command line was right.
  o.magnitudeSources = common::magnitudeFiles(o.magnitudeFiles, o.noMagnitudes, environment.magnitudesFile).files;
  Result<std::shared_ptr<const magnitude::Table>> magnitudes = readMagnitudeFiles(o.magnitudeSources, say);
  if (!magnitudes.ok()) {
    say(magnitudes.error);
    return 2;
  }
  o.magnitudes = *magnitudes.value;
  Result<std::shared_ptr<Catalogue>> first = readCatalogueFile(o.catalogue, o.magnitudes);
  if (!first.ok()) {
    say(first.error);
    return 2;
  }
  std::unique_ptr<station::Clock> ownClock;
  station::Clock* clock = environment.clock;
  if (!clock) {
    if (o.start)
      ownClock = std::make_unique<station::SimulatedClock>(static_cast<double>(*o.start), o.speed);
    else
      ownClock = std::make_unique<station::SystemClock>();
    clock = ownClock.get();
  }
  std::optional<std::string> token;
  if (!o.controlTokenFile.empty()) {
    const Result<std::string> read = readControlToken(o.controlTokenFile);
    if (!read.ok()) {
      say(read.error);
      return 2;
    }
    token = read.value;
  }
  Service service(o, std::move(first.value), *clock, say);
  std::unique_ptr<StationRunner> station;
  if (o.rotctld || o.rigctld) {
    station::StationSetup setup;
    setup.latitude = o.latitude;
    setup.longitude = o.longitude;
    setup.altitude = o.altitude;
    setup.limits = o.limits;
    setup.park = o.park;
    setup.rotctld = o.rotctld;
    setup.rigctld = o.rigctld;
    station = std::make_unique<StationRunner>(setup, *clock, say);
  }
  service.setStation(station != nullptr, token.has_value());
  ControlPolicy policy{token, {}};

  httplib::Server server;
  const int threads = kRequestThreads + o.maxStreams;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server.set_payload_max_length(kMaxBodyBytes);
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_write_timeout(kWriteTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cache-Control", "no-cache"}});

  // Checks before any body is read: the size of the head, the size of the body announced, the
  // method of a known path.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    auto refuse = [&](int status, const std::string& message) {
      response.status = status;
      response.set_content(errorBody(message), kJson);
      return httplib::Server::HandlerResponse::Handled;
    };
    if (headerBytes(request) > kMaxHeaderBytes) return refuse(431, reason(431));
    if (request.get_header_value_count("Content-Length") > 0) {
      const std::string length = request.get_header_value("Content-Length");
      if (length.size() > 9 || std::strtoull(length.c_str(), nullptr, 10) > kMaxBodyBytes)
        return refuse(413, reason(413));
    }
    // Compression: gzip where the client takes it, never brotli (the library's brotli runs at its
    // slowest quality: seconds for a long pass list) and never on the event stream (each event must
    // leave at once). The library's request object is its own, not const: changing a header here is
    // how its compression is chosen.
    auto& headers = const_cast<httplib::Request&>(request).headers;
    const std::string accepted = request.get_header_value("Accept-Encoding");
    headers.erase("Accept-Encoding");
    if (accepted.find("gzip") != std::string::npos && request.path != kPathStream)
      headers.emplace("Accept-Encoding", "gzip");
    const bool read = request.method == "GET" || request.method == "HEAD";
    for (const char* path : {kPathObserver, kPathNow, kPathPasses, kPathPath, kPathStream, kPathStation})
      if (request.path == path && !read) {
        response.set_header("Allow", "GET, HEAD");
        return refuse(405, "method not allowed: " + request.method);
      }
    for (const char* path : {kPathTrack, kPathStop})
      if (request.path == path && request.method != "POST") {
        response.set_header("Allow", "POST");
        return refuse(405, "method not allowed: " + request.method);
      }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Errors the library answers (an unknown path, a refused body) as JSON like the interface's own.
  // The library answers a request line over its limit (8 KiB, CPPHTTPLIB_REQUEST_URI_MAX_LENGTH,
  // fixed when the library was built) with 414; its status is still open here, before the answer
  // is written: such a request gets the 431 of any head over 8 KiB.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& request,
                                                                   httplib::Response& response) {
    if (response.status == 414) response.status = 431;
    if (!response.body.empty() || response.is_chunked_content_provider_) return httplib::Server::HandlerResponse::Unhandled;
    std::string message = reason(response.status);
    if (response.status == 404) message = "no such path: " + request.path;
    response.set_content(errorBody(message), kJson);
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    response.status = 500;
    response.set_content(errorBody("internal error"), kJson);
  });

  auto api = [&](const char* path, std::function<Response(const Query&)> answer) {
    server.Get(path, [answer](const httplib::Request& request, httplib::Response& response) {
      send(response, answer(queryOf(request)));
    });
  };
  api(kPathObserver, [&](const Query&) { return service.observer(); });
  api(kPathNow, [&](const Query& q) { return service.now(q); });
  api(kPathPasses, [&](const Query& q) { return service.passes(q); });
  api(kPathPath, [&](const Query& q) { return service.path(q); });

  // The station: its state, and its control behind the checks of control.hpp.
  server.Get(kPathStation, [&](const httplib::Request&, httplib::Response& response) {
    if (!station) return send(response, {404, errorBody(kNoStation), kJson});
    send(response, {200, station->stateJson() + "\n", kJson});
  });
  auto controlled = [&](const char* path, std::function<Response(const httplib::Request&)> act) {
    server.Post(path, [&, act](const httplib::Request& request, httplib::Response& response) {
      if (!station) return send(response, {404, errorBody(kNoStation), kJson});
      auto header = [&](const char* name) -> std::optional<std::string> {
        if (!request.has_header(name)) return std::nullopt;
        return request.get_header_value(name);
      };
      const ControlDecision decision = checkControl(
          policy, {request.remote_addr, header("Authorization"), header("Content-Type"), header("Origin"),
                   header("Host")});
      if (decision.status != 0) return send(response, {decision.status, errorBody(decision.reason), kJson});
      send(response, act(request));
    });
  };
  controlled(kPathTrack, [&](const httplib::Request& r) { return station->track(*service.catalogue(), r.body); });
  controlled(kPathStop, [&](const httplib::Request&) { return station->stop(); });

  // The event stream: a `now` event each tick, to at most maxStreams clients.
  Ticks ticks;
  std::atomic<int> streams{0};
  server.Get(kPathStream, [&](const httplib::Request& request, httplib::Response& response) {
    const Query query = queryOf(request);
    double minElevation = 0;
    if (const auto it = query.find("min_el"); it != query.end()) {
      const site::Result<double> v = site::parseDecimal("min_el", it->second);
      std::string e = v.ok() ? site::rangeError("min_el", v.value, -90, 90) : v.error;
      if (!e.empty()) return send(response, {400, errorBody(e), kJson});
      minElevation = v.value;
    }
    if (streams.fetch_add(1) >= o.maxStreams) {
      streams.fetch_sub(1);
      response.set_header("Retry-After", "10");
      return send(response, {503, errorBody("too many event-stream clients"), kJson});
    }
    response.set_header("X-Accel-Buffering", "no");
    auto seen = std::make_shared<std::uint64_t>(0);
    response.set_chunked_content_provider(
        kEventStream,
        [&, seen, minElevation](std::size_t, httplib::DataSink& sink) {
          std::shared_ptr<const SkySnapshot> sky;
          std::string stationState;
          {
            std::unique_lock lock(ticks.mutex);
            const bool ticked = ticks.changed.wait_for(lock, kStreamKeepAlive, [&] {
              return ticks.stopping || (ticks.sky && ticks.count != *seen);
            });
            if (ticks.stopping) return false;
            if (ticked) {
              sky = ticks.sky;
              stationState = ticks.station;
              *seen = ticks.count;
            }
          }
          std::string text = sky ? "event: now\ndata: " + service.nowEvent(*sky, minElevation) + "\n\n"
                                 : std::string(":\n\n");
          if (!stationState.empty()) text += "event: station\ndata: " + stationState + "\n\n";
          return sink.write(text.data(), text.size());
        },
        [&](bool) { streams.fetch_sub(1); });
  });

  // The page: only the built-in files.
  for (const Asset& asset : assets()) {
    server.Get(std::string(asset.path), [&asset](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Security-Policy",
                          "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
      response.set_content(reinterpret_cast<const char*>(asset.data), asset.size, std::string(asset.contentType));
    });
  }

  // The library listens with a backlog of 5, too short for a burst of connections (a page and its
  // files, scripts polling): the listening socket is kept and its backlog raised after the bind.
  int listening = -1;
  server.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  const int port = o.port == 0 ? server.bind_to_any_port(o.host) : (server.bind_to_port(o.host, o.port) ? o.port : -1);
  if (port < 0) {
    say("cannot serve on " + o.host + ":" + std::to_string(o.port));
    return 1;
  }
  if (listening >= 0) ::listen(listening, kListenBacklog);
  policy.hosts = serverHosts(o.host, port);
  const bool ipv6 = o.host.find(':') != std::string::npos;
  out << "http://" << (ipv6 ? "[" + o.host + "]" : o.host) << ":" << port << "/" << std::endl;

  std::atomic<bool> done{false};
  // The ticker: the sky of the clock's current second once a (real) second, for every stream; and
  // the stop request.
  std::thread ticker([&] {
    auto next = std::chrono::steady_clock::now();
    while (!done.load()) {
      if (environment.stop && environment.stop->load()) {
        {
          std::lock_guard lock(ticks.mutex);
          ticks.stopping = true;  // the streams end before the server waits for their threads
        }
        ticks.changed.notify_all();
        server.stop();
        break;
      }
      std::shared_ptr<const SkySnapshot> sky = service.currentSky();
      std::string stationState = station ? station->stateJson() : std::string();
      {
        std::lock_guard lock(ticks.mutex);
        ticks.sky = std::move(sky);
        ticks.station = std::move(stationState);
        ++ticks.count;
      }
      ticks.changed.notify_all();
      next += kTick;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;  // behind (a slow second): no burst of catching up
      while (!done.load() && std::chrono::steady_clock::now() < next &&
             !(environment.stop && environment.stop->load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::thread watcher([&] {
    while (!done.load()) {
      service.checkCatalogue();
      service.checkMagnitudes();
      for (auto waited = std::chrono::milliseconds(0); waited < kCatalogueLook && !done.load();
           waited += std::chrono::milliseconds(50))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  const bool served = server.listen_after_bind();
  done.store(true);
  {
    std::lock_guard lock(ticks.mutex);
    ticks.stopping = true;
  }
  ticks.changed.notify_all();
  ticker.join();
  watcher.join();
  if (!served && !(environment.stop && environment.stop->load())) {
    say("the server stopped: cannot serve on " + o.host + ":" + std::to_string(port));
    return 1;
  }
  return 0;
}

}  // namespace skyweb
