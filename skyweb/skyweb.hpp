// skyweb: the sky now, the passes to come and the ground track of a catalogue of element sets over
// one observer, served as a web page and a JSON interface from the project's own engine.
//
//   skyweb CATALOGUE [--location LAT,LON[,ALT_M]] [--listen HOST:PORT]
//          [--start "YYYY-MM-DD HH:MM:SS" --speed X] [--max-streams N]
//          [--rotctld HOST[:PORT]] [--rigctld HOST[:PORT]] [--rotator-limits AZMIN:AZMAX:ELMAX]
//          [--park AZ,EL] [--control-token FILE] [--magnitudes FILE]... [--no-magnitudes]
//          [--allow-host NAME]... [--tls-cert FILE --tls-key FILE]
//   skyweb --help | --version
//
// Every number served comes from the functions the command-line tools use: the look angles, range
// rate, sub-satellite point and light of skytrack's records (station::Sky, station::recordText)
// and the passes of skypasses (search::searchCatalogue, passes::passRecord); the station is the
// station library's (station::Station), driving the rotator and the radio exactly as skytrack does.
// Exit status: 0 stopped by SIGINT or SIGTERM, 1 the address cannot be served, 2 a bad command line
// (one line and the usage) or a catalogue, magnitude or token file unusable at start (one line).
//
// The pieces a test replaces: the clock (station::Clock), the stop request (an atomic flag), the
// catalogue file and the magnitude files (watched: a change is read again and swapped in whole).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/passes.hpp"
#include "common/sky_options.hpp"
#include "satellite/satellite.hpp"
#include "magnitude/magnitude.hpp"
#include "radio/transmitters.hpp"
#include "search/horizon.hpp"
#include "search/search.hpp"
#include "station/clock.hpp"
#include "station/options.hpp"
#include "station/sky.hpp"

namespace skyweb {

using search::Seconds;
using satellite::Result;

// Stream clients served at once by default; one more is refused with 503.
inline constexpr int kDefaultMaxStreams = 128;

struct Options {
  std::string catalogue;  // a file path (watched for changes)
  bool hasLocation = false;
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  double altitude = 0;   // metres above the WGS-84 ellipsoid
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port (the one taken is printed)
  std::optional<Seconds> start;  // simulated clock from this UTC second; none: the system clock
  double speed = 1;              // simulated seconds per real second
  int maxStreams = kDefaultMaxStreams;
  // The station, as the station's parser gives it (the same options as skytrack's).
  std::optional<station::Endpoint> rotctld;
  std::optional<station::Endpoint> rigctld;
  station::RotatorLimits limits;
  std::optional<station::RotatorAngles> park;
  std::string controlTokenFile;  // empty: control from the loopback address only
  std::vector<std::string> allowHosts;  // --allow-host: more names the server answers to (Host)
  std::string tlsCertificate;           // --tls-cert and --tls-key (PEM): HTTPS; empty: HTTP
  std::string tlsKey;
  std::vector<std::string> magnitudeFiles;  // --magnitudes, in order (later files win)
  bool noMagnitudes = false;
  magnitude::Table magnitudes;  // the standard magnitudes read at start (not from the command line)
  std::vector<std::string> magnitudeSources;  // the files `magnitudes` was read from, in order (watched)
  std::string transmittersFile;  // --transmitters: the satellites' transmitters, read at start; empty: none
  bool allTransmitters = false;  // transmitters that are not alive and active too
  common::SkyOptions sky;                          // --horizon, --refraction
  std::shared_ptr<const search::Horizon> horizon;  // the horizon read at start (nothing: none)
  bool help = false;
  bool version = false;
};

// The command line after the program name.
Result<Options> parseOptions(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------------------------
// The catalogue

// The usable element sets of one reading of the catalogue file, and what the reading found.
struct Catalogue {
  std::string file;
  std::vector<search::Target> targets;  // in catalogue order
  std::size_t read = 0;                 // items read, usable or not
  std::size_t skipped = 0;              // items that are no usable element set
  Seconds oldestEpoch = 0;              // UTC, whole seconds (floor)
  Seconds newestEpoch = 0;
  std::uint64_t generation = 0;  // counts the catalogues swapped in, from 1
};

// The catalogue in `path`, every element set built with the "wgs72" constants at its exact epoch
// as skypasses builds them; an error when the file cannot be read or holds no usable element set.
// Each element set gets its standard magnitude from `magnitudes` where known.
Result<std::shared_ptr<Catalogue>> readCatalogueFile(const std::string& path, const magnitude::Table& magnitudes);

// A line of text about a file that the server reports (on standard error) and goes on.
using Report = std::function<void(const std::string&)>;

// The standard magnitudes of `files` read in order (later entries win), as skypasses reads
// --magnitudes; each skipped line goes to `skipped`. An error names the first file that cannot be
// read.
Result<std::shared_ptr<const magnitude::Table>> readMagnitudeFiles(const std::vector<std::string>& files,
                                                                   const Report& skipped);

// Files looked at now and then, by their size, modification time and inode: a change is taken once
// the files have stayed as they are between two looks, so that a file still being written is not
// read half-way. The catalogue and the magnitude files are watched with it.
class FileWatch {
 public:
  // The files as they are now count as read.
  explicit FileWatch(std::vector<std::string> paths);
  // One look: true when the files differ from the ones last read and are as they were at the
  // previous look; they then count as read (the caller reads them, whatever it finds).
  bool settledChange();

 private:
  struct Stamp {
    std::int64_t size = -1, mtimeNs = -1, inode = -1;  // all -1: no such file
    bool operator==(const Stamp&) const = default;
  };
  std::vector<Stamp> stamps() const;

  std::vector<std::string> paths_;
  std::vector<Stamp> loaded_, seen_;
};

// ---------------------------------------------------------------------------------------------
// The sky at one second

// One satellite at one second: skytrack's record values.
struct SkyEntry {
  std::size_t target = 0;  // index into the catalogue's targets
  station::SkyState state;
};

// Every element set of a catalogue at one whole second.
struct SkySnapshot {
  std::shared_ptr<const Catalogue> catalogue;
  Seconds time = 0;
  std::vector<SkyEntry> entries;  // the sets whose propagation succeeded, in catalogue order
};

// Propagates every element set of a catalogue second by second (one station::Sky each, so the
// values are those skytrack records). Not thread-safe: the Service serialises it.
class SkyComputer {
 public:
  // `refraction`: every elevation apparent (--refraction), as the passes and paths give it.
  SkyComputer(std::shared_ptr<const Catalogue> catalogue, const satellite::Observer& observer,
              std::optional<search::Atmosphere> refraction = std::nullopt);
  std::shared_ptr<const SkySnapshot> at(Seconds time);
  const std::shared_ptr<const Catalogue>& catalogue() const { return catalogue_; }

 private:
  std::shared_ptr<const Catalogue> catalogue_;
  std::vector<std::unique_ptr<station::Sky>> skies_;
  std::optional<search::Atmosphere> refraction_;
};

// The body of /api/now for the satellites of `snapshot` at or above `minElevation` (degrees):
// {"time", "min_el", "satellites": [{satnum, name, az, el, range_km, range_rate_km_s, lat, lon,
// alt_km, light, mag}], "catalogue_error", "magnitudes_error"} with the numbers of skytrack's records.
// `errors`: why the last change of the catalogue or of the magnitude files was not taken (empty: it was).
struct FileErrors {
  std::string catalogue;
  std::string magnitudes;
  bool operator==(const FileErrors&) const = default;
};
std::string nowBody(const SkySnapshot& snapshot, double minElevation, const FileErrors& errors);

// ---------------------------------------------------------------------------------------------
// The interface

// One answer of the interface.
struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type and Content-Length
};

// An answer of `status` with the error body of every refusal: {"error": MESSAGE} and a line end.
Response errorResponse(int status, const std::string& message);

// The query of a request: parameter name -> value (the first of repeated names).
using Query = std::map<std::string, std::string>;

// The `min_el` parameter of a query: degrees, -90 to 90; `fallback` when absent.
Result<double> minElevationParam(const Query& query, double fallback);

// The JSON interface without the HTTP around it: the catalogue and the standard magnitudes (each
// swapped whole on a change of its files), the clock, the sky of the current second shared by every
// request and stream, and a cache of pass searches. Thread-safe.
class Service {
 public:
  // `catalogue` read with `options.magnitudes`; `report` takes the lines of the files read again
  // (the skipped lines of a magnitude file).
  Service(const Options& options, std::shared_ptr<Catalogue> catalogue, station::Clock& clock, Report report = {});

  // `station`: a station is driven; `controlToken`: control asks for the token.
  void setStation(bool station, bool controlToken);
  // The list of transmitters (--transmitters), for /api/passes?mode=; none: no list. Called before
  // the server serves.
  void setTransmitters(std::shared_ptr<const radio::TransmitterList> transmitters);
  Response observer();
  Response now(const Query& query);
  Response passes(const Query& query);
  Response path(const Query& query);
  Response transits(const Query& query);

  // The sky at the clock's current whole second (computed once per second for everyone).
  std::shared_ptr<const SkySnapshot> currentSky();
  // The `now` event's data for a stream of `minElevation` at the snapshot's second.
  std::string nowEvent(const SkySnapshot& snapshot, double minElevation);

  // Reads the catalogue file again when it changed (its size, time or inode) and has stayed as it
  // is since the last look; on a failure the old catalogue stays and catalogueError() says why.
  // Returns true when a new catalogue was swapped in.
  bool checkCatalogue();
  // The same for the magnitude files (all of them read again, in order): a new table is swapped in
  // whole, with the catalogue's standard magnitudes from it; on a failure the old table stays and
  // magnitudesError() says why.
  bool checkMagnitudes();
  std::string catalogueError() const;
  std::string magnitudesError() const;
  std::shared_ptr<const Catalogue> catalogue() const;
  std::shared_ptr<const magnitude::Table> magnitudes() const;

  station::Clock& clock() { return clock_; }
  Seconds clockSecond();

 private:
  FileErrors fileErrors() const;


  Options options_;
  station::Clock& clock_;
  bool station_ = false;
  bool controlToken_ = false;
  std::shared_ptr<const radio::TransmitterList> transmitters_;
  satellite::Observer observer_;
  Report report_;

  std::mutex watchMutex_;  // one look at the files at a time
  FileWatch catalogueWatch_, magnitudesWatch_;
  mutable std::mutex catalogueMutex_;  // guards the catalogue, the magnitudes and their errors
  std::shared_ptr<const Catalogue> catalogue_;
  std::shared_ptr<const magnitude::Table> magnitudes_;
  FileErrors errors_;
  std::uint64_t generations_ = 1;

  std::mutex skyMutex_;
  std::unique_ptr<SkyComputer> sky_;
  std::shared_ptr<const SkySnapshot> lastSky_;
  std::map<std::pair<Seconds, double>, std::string> nowBodies_;  // of lastSky_'s second
  FileErrors nowErrors_;                                         // and these errors

  // The searches kept: one serves every request of its catalogue, elevation and satellites whose
  // span lies inside its own.
  struct KeptSearch {
    std::uint64_t generation = 0;
    double minElevation = 0;
    std::vector<std::size_t> selection;  // indices into the catalogue's targets
    search::Span span;
    std::shared_ptr<const std::vector<search::PassRow>> rows;
  };
  std::shared_ptr<const KeptSearch> keptSearch(std::uint64_t generation, double minElevation,
                                               const std::vector<std::size_t>& selection, search::Span span) const;
  // A kept search whose span holds `span`, or one made now (from span's start to an hour past its
  // end, so that a later start costs nothing), shared with the cache (not copied: a day of the
  // whole catalogue is tens of megabytes); nothing when four searches already wait for their turn.
  std::shared_ptr<const KeptSearch> searchPasses(const std::shared_ptr<const Catalogue>& catalogue,
                                                 const std::vector<std::size_t>& selection, search::Span span,
                                                 double minElevation);
  std::mutex searchMutex_;  // one search (of passes or transits) at a time: a pass search takes every core
  std::atomic<int> waitingSearches_{0};
  // The turn of one search: the lock of searchMutex_, once at most kMaxWaitingSearches others waited
  // with it; nothing (at once) when that many wait already.
  std::optional<std::unique_lock<std::mutex>> searchTurn();
  mutable std::mutex keptMutex_;
  std::vector<std::shared_ptr<const KeptSearch>> kept_;  // the latest last
};

// ---------------------------------------------------------------------------------------------
// The program

struct Environment {
  station::Clock* clock = nullptr;         // none: the system clock, or the simulated one of --start
  const std::atomic<bool>* stop = nullptr;  // set by SIGINT/SIGTERM
  std::string locationFile = "location.txt";
  std::string magnitudesFile;  // the standard magnitudes used by default; empty: none
};

// The whole program: the URL served on `out` (one line), messages on `err`. Serves until stopped.
int runSkyweb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const Environment& environment);

}  // namespace skyweb
