// skyweb's pieces without HTTP: the command line, who may steer the station, and the watched
// files: the catalogue and the standard magnitudes, each swapped whole (or kept, with the reason,
// when the new file cannot be read).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/timestamp.hpp"
#include "search/horizon.hpp"
#include "skyweb/control.hpp"
#include "skyweb/footprint.hpp"
#include "skyweb/http.hpp"
#include "skyweb/skyweb.hpp"

namespace {

// The large catalogue, swapped in at the end of the reload test, where it must yield 8854 targets.
const std::string kCatalogue = SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt";
const std::string kSmallCatalogue = SATELLITE_SOURCE_DIR "/examples/catalogue/new-numbers.tle";

TEST(SkywebOptions, AcceptedLines) {
  const auto o = skyweb::parseOptions({"cat.txt", "--location", "52,4,10", "--listen", "0.0.0.0:9000", "--start",
                                       "2023-11-18 19:40:00", "--speed", "60", "--max-streams", "5"});
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_EQ(o.value.catalogue, "cat.txt");
  EXPECT_EQ(o.value.host, "0.0.0.0");
  EXPECT_EQ(o.value.port, 9000);
  EXPECT_EQ(o.value.start, 1700336400);  // 2023-11-18 19:40:00 UTC, seconds since 1970
  EXPECT_EQ(o.value.speed, 60);
  EXPECT_EQ(o.value.maxStreams, 5);
  const auto defaults = skyweb::parseOptions({"cat.txt"});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults.value.host, "127.0.0.1");  // loopback unless told otherwise
  EXPECT_EQ(defaults.value.port, 8080);
  const auto ipv6 = skyweb::parseOptions({"cat.txt", "--listen", "[::1]:0"});
  ASSERT_TRUE(ipv6.ok());
  EXPECT_EQ(ipv6.value.host, "::1");
  EXPECT_EQ(ipv6.value.port, 0);
  const auto served = skyweb::parseOptions({"cat.txt", "--allow-host", "shack.local", "--allow-host", "fe80::1",
                                            "--tls-cert", "c.pem", "--tls-key", "k.pem"});
  ASSERT_TRUE(served.ok()) << served.error;
  EXPECT_EQ(served.value.allowHosts, (std::vector<std::string>{"shack.local", "fe80::1"}));
  EXPECT_EQ(served.value.tlsCertificate, "c.pem");
  EXPECT_EQ(served.value.tlsKey, "k.pem");
}

TEST(SkywebOptions, RefusedLines) {
  const struct {
    std::vector<std::string> args;
    const char* error;  // the start of the message
  } cases[] = {
      {{}, "expected one catalogue file"},
      {{"-"}, "the catalogue must be a file"},
      {{"c", "--listen", "8080"}, "--listen: expected HOST:PORT"},
      {{"c", "--listen", "h:65536"}, "--listen: the port"},
      {{"c", "--listen", "h:-1"}, "--listen: the port"},
      {{"c", "--speed", "2"}, "--speed: needs --start"},
      {{"c", "--start", "2023-11-18 19:40:00", "--speed", "0"}, "--speed: must be more than 0"},
      {{"c", "--start", "2023-02-30 00:00:00"}, "--start:"},
      {{"c", "--max-streams", "0"}, "--max-streams: expected 1 to 1000"},
      {{"c", "--location", "91,0"}, "--location"},
      {{"c", "--allow-host", "shack.local:8080"}, "--allow-host: expected a host name or address without a port"},
      {{"c", "--allow-host", "[::1]"}, "--allow-host: expected a host name or address without a port"},
      {{"c", "--tls-cert", "cert.pem"}, "--tls-cert and --tls-key go together"},
      {{"c", "--tls-key", "key.pem"}, "--tls-cert and --tls-key go together"},
  };
  for (const auto& c : cases) {
    const auto o = skyweb::parseOptions(c.args);
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << o.error;
  }
}

// Status 0 means the request may steer. A missing or wrong token, or another machine when no token
// is set, gives 401; a wrong content type, Origin or Host gives 403.
TEST(SkywebControl, WhoMaySteer) {
  skyweb::ControlPolicy open{std::nullopt, skyweb::serverHosts("127.0.0.1", 8080)};
  skyweb::ControlPolicy token{std::string("0123456789abcdef0123"), skyweb::serverHosts("0.0.0.0", 8080)};
  const skyweb::ControlRequest good{"127.0.0.1", std::nullopt, "application/json", "http://127.0.0.1:8080",
                                    "127.0.0.1:8080"};
  const struct {
    const char* what;
    // A reference, so both policies have to be declared before the table and outlive it.
    const skyweb::ControlPolicy& policy;
    skyweb::ControlRequest request;
    int status;
  } cases[] = {
      {"loopback, no token file", open, good, 0},
      {"localhost by name, no Origin (a script)", open,
       {"127.0.0.1", {}, "application/json; charset=utf-8", {}, "localhost:8080"}, 0},
      {"another machine, no token file", open, {"192.168.1.20", {}, "application/json", {}, "127.0.0.1:8080"}, 401},
      {"a form's content type", open, {"127.0.0.1", {}, "text/plain", {}, "127.0.0.1:8080"}, 403},
      {"no content type", open, {"127.0.0.1", {}, {}, {}, "127.0.0.1:8080"}, 403},
      {"a page of another origin", open, {"127.0.0.1", {}, "application/json", "http://evil.example", "127.0.0.1:8080"}, 403},
      {"DNS rebinding: the page's own name as Host", open,
       {"127.0.0.1", {}, "application/json", "http://evil.example:8080", "evil.example:8080"}, 403},
      {"no Host", open, {"127.0.0.1", {}, "application/json", {}, {}}, 403},
      {"the right token from another machine", token,
       {"192.168.1.20", "Bearer 0123456789abcdef0123", "application/json", {}, "0.0.0.0:8080"}, 0},
      {"a wrong token", token, {"127.0.0.1", "Bearer 0123456789abcdef0124", "application/json", {}, "localhost:8080"}, 401},
      {"a token prefix", token, {"127.0.0.1", "Bearer 0123456789abcdef", "application/json", {}, "localhost:8080"}, 401},
      {"no token, even on the loopback", token, {"127.0.0.1", {}, "application/json", {}, "localhost:8080"}, 401},
  };
  for (const auto& c : cases) EXPECT_EQ(skyweb::checkControl(c.policy, c.request).status, c.status) << c.what;
  EXPECT_TRUE(skyweb::isLoopback("::ffff:127.0.0.1"));
  EXPECT_FALSE(skyweb::isLoopback("128.0.0.1"));
}

// A folder of its own for the files a test changes under the service.
class WatchedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("skyweb-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    path_ = folder_ / "catalogue.txt";
    std::filesystem::copy_file(kSmallCatalogue, path_, std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // `path` replaced at once, as an editor or a download saves it.
  static void replace(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path next = path.string() + ".new";
    std::ofstream(next) << text;
    std::filesystem::rename(next, path);
  }
  void replace(const std::string& text) { replace(path_, text); }
  std::filesystem::path folder_, path_;
};
using CatalogueFile = WatchedFiles;
using MagnitudeFile = WatchedFiles;

TEST_F(CatalogueFile, GarbageKeepsTheOldCatalogueAndSaysWhy) {
  skyweb::Options options;
  options.catalogue = path_.string();
  auto first = skyweb::readCatalogueFile(options.catalogue, options.magnitudes);
  ASSERT_TRUE(first.ok()) << first.error;
  const std::size_t sets = first.value->targets.size();
  station::SteppedClock clock(1700336400);
  skyweb::Service service(options, first.value, clock);
  EXPECT_FALSE(service.checkCatalogue());  // unchanged
  replace("no element set here\n");
  EXPECT_FALSE(service.checkCatalogue());  // changed, not yet settled: not read
  EXPECT_EQ(service.catalogueError(), "");
  EXPECT_FALSE(service.checkCatalogue());  // settled and read: refused
  EXPECT_EQ(service.catalogueError(), path_.string() + " holds no readable element set");
  EXPECT_EQ(service.catalogue()->targets.size(), sets);
  std::filesystem::copy_file(kCatalogue, path_.string() + ".new");
  std::filesystem::rename(path_.string() + ".new", path_);
  service.checkCatalogue();
  EXPECT_TRUE(service.checkCatalogue());
  EXPECT_EQ(service.catalogueError(), "");
  EXPECT_EQ(service.catalogue()->targets.size(), 8854u);
  EXPECT_EQ(service.catalogue()->generation, 2u);
}

// The magnitude file swapped whole while the server runs: the apparent magnitudes of /api/now follow
// the standard magnitudes (the apparent one is the standard one plus terms of the range and the
// phase, so every satellite moves by the difference); an unreadable file keeps the table in force
// and says why, in /api/observer and /api/now alike.
TEST_F(MagnitudeFile, ReadAgainWhenChangedAndKeptWhenUnreadable) {
  using json = nlohmann::json;
  const std::filesystem::path magnitudes = folder_ / "mags.csv";
  const auto sets = skyweb::readCatalogueFile(kCatalogue, {});
  ASSERT_TRUE(sets.ok()) << sets.error;
  auto table = [&](double standard) {
    // Every set of the catalogue at the same standard magnitude, in the CSV form.
    std::string text = "satnum,std_mag\n";
    for (const auto& t : sets.value->targets) text += std::to_string(t.satnum) + "," + std::to_string(standard) + "\n";
    return text;
  };
  std::ofstream(magnitudes) << table(4.0);
  std::filesystem::copy_file(kCatalogue, path_, std::filesystem::copy_options::overwrite_existing);
  skyweb::Options options;
  options.catalogue = path_.string();
  options.latitude = 52;
  options.longitude = 4;
  options.magnitudeSources = {magnitudes.string()};
  auto read = skyweb::readMagnitudeFiles(options.magnitudeSources, {});
  ASSERT_TRUE(read.ok()) << read.error;
  options.magnitudes = *read.value;
  auto first = skyweb::readCatalogueFile(options.catalogue, options.magnitudes);
  ASSERT_TRUE(first.ok()) << first.error;
  station::SteppedClock clock(1700336400);  // 2023-11-18 19:40:00 UTC: lit satellites above 52 N, 4 E
  std::vector<std::string> reported;
  skyweb::Service service(options, first.value, clock, [&](const std::string& line) { reported.push_back(line); });
  auto mags = [&] {
    std::map<std::int64_t, double> out;
    const json now = json::parse(service.now({}).body);
    for (const json& s : now["satellites"])
      if (!s["mag"].is_null()) out[s["satnum"]] = s["mag"];
    return out;
  };
  auto observer = [&] { return json::parse(service.observer().body); };
  const std::map<std::int64_t, double> before = mags();
  ASSERT_GE(before.size(), 10u);
  EXPECT_EQ(observer()["magnitudes"], 8854);
  EXPECT_FALSE(service.checkMagnitudes());  // unchanged

  replace(magnitudes, table(6.5) + "no number,1\n");
  EXPECT_FALSE(service.checkMagnitudes());  // changed, not yet settled
  EXPECT_TRUE(service.checkMagnitudes());
  EXPECT_EQ(service.catalogue()->generation, 2u);  // a new catalogue: the sky is computed again
  EXPECT_EQ(service.catalogue()->targets.size(), 8854u);
  ASSERT_EQ(reported.size(), 1u);  // the skipped line, with the file and the line number
  EXPECT_EQ(reported[0].rfind(magnitudes.string() + ":8856: skipped", 0), 0u) << reported[0];
  const std::map<std::int64_t, double> after = mags();
  ASSERT_EQ(after.size(), before.size());
  // (Each shown to one decimal.)
  for (const auto& [satnum, mag] : before) EXPECT_NEAR(after.at(satnum) - mag, 2.5, 0.1001) << satnum;

  std::filesystem::remove(magnitudes);
  service.checkMagnitudes();
  EXPECT_FALSE(service.checkMagnitudes());  // settled, not readable: refused
  EXPECT_EQ(service.magnitudesError(), "cannot open " + magnitudes.string());
  EXPECT_EQ(observer()["magnitudes_error"], service.magnitudesError());
  EXPECT_EQ(json::parse(service.now({}).body)["magnitudes_error"], service.magnitudesError());
  EXPECT_EQ(observer()["magnitudes"], 8854);
  EXPECT_EQ(mags(), after);
  EXPECT_EQ(service.catalogue()->generation, 2u);

  std::ofstream(magnitudes) << "satnum,std_mag\n25544,-1.8\n";
  service.checkMagnitudes();
  EXPECT_TRUE(service.checkMagnitudes());
  EXPECT_EQ(service.magnitudesError(), "");
  EXPECT_TRUE(observer()["magnitudes_error"].is_null());
  EXPECT_EQ(observer()["magnitudes"], 1);
  EXPECT_TRUE(mags().empty());  // the ISS is in the Earth's shadow at that second
  // The catalogue read again takes the table in force, not the one read at start.
  std::filesystem::copy_file(kCatalogue, path_.string() + ".new");
  std::filesystem::rename(path_.string() + ".new", path_);
  service.checkCatalogue();
  ASSERT_TRUE(service.checkCatalogue());
  std::size_t known = 0;
  for (const auto& t : service.catalogue()->targets)
    if (t.standardMagnitude) {
      ++known;
      EXPECT_EQ(t.satnum, 25544);
      EXPECT_EQ(*t.standardMagnitude, -1.8);
    }
  EXPECT_EQ(known, 1u);
}

// The footprint against the tangents drawn by hand from the satellite to the ellipsoid's sections
// (a = 6378.137 km, b = a (1 - 1/298.257223563)). Over the equator, due east and west the section is
// the equator, a circle of radius a: the edge is acos(a / (a + h)) of longitude away. Due north and
// south it is the meridian ellipse x^2/a^2 + z^2/b^2 = 1: the tangent from (X, 0), X = a + h, touches
// it at x0 = a^2 / X, z0 = b sqrt(1 - a^2 / X^2), of geodetic latitude atan(a^2 z0 / (b^2 x0)).
TEST(SkywebFootprint, TangentsToTheEllipsoid) {
  const double a = 6378.137, b = a * (1 - 1 / 298.257223563);
  const double degree = std::acos(-1.0) / 180;
  for (const double h : {420.0, 20200.0, 35786.0}) {
    SCOPED_TRACE(h);
    const double lon0 = 30;
    const auto points = skyweb::footprint({0, lon0 * degree, h});
    ASSERT_EQ(points.size(), 360u / skyweb::kFootprintBearingStep + 1);
    EXPECT_EQ(points.front(), points.back());
    const double X = a + h;
    const double eastWest = std::acos(a / X) / degree;
    const double x0 = a * a / X, z0 = b * std::sqrt(1 - a * a / (X * X));
    const double northSouth = std::atan(a * a * z0 / (b * b * x0)) / degree;
    const std::size_t quarter = 90 / skyweb::kFootprintBearingStep;
    const struct {
      std::size_t index;
      double lat, lon;
    } edges[] = {{0, northSouth, lon0},
                 {quarter, 0, lon0 + eastWest},
                 {2 * quarter, -northSouth, lon0},
                 {3 * quarter, 0, lon0 - eastWest}};
    for (const auto& e : edges) {
      EXPECT_NEAR(points[e.index][0], e.lat, 1e-6) << e.index;
      EXPECT_NEAR(points[e.index][1], e.lon, 1e-6) << e.index;
    }
    // The flattening shows: on a sphere the four would be one angle; here the edge's geodetic
    // latitude north and south lies beyond the longitude reached east and west.
    EXPECT_GT(northSouth - eastWest, 0.02);
  }
  // Longitudes stay on the map across 180 degrees; nothing at or below the surface.
  for (const auto& [lat, lon] : skyweb::footprint({50 * degree, 179 * degree, 420}))
    EXPECT_TRUE(lon >= -180 && lon <= 180) << lat << " " << lon;
  EXPECT_TRUE(skyweb::footprint({0, 0, 0}).empty());
  EXPECT_TRUE(skyweb::footprint({0, 0, -1}).empty());
}

}  // namespace

namespace {

// --horizon and --refraction: /api/observer gives the horizon's points, and the passes are the
// search's with the horizon and the atmosphere (those of skypasses --horizon --refraction);
// without them /api/observer has neither key.
TEST(SkywebHorizon, ObserverAndPassesFollowTheHorizon) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("skyweb-horizon-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file) << "# a wall to the west\n0 0\n230 0\n235 20\n275 20\n280 0\n";
  skyweb::Options options;
  options.catalogue = kCatalogue;
  options.latitude = 52.0;
  options.longitude = 4.4;
  auto catalogue = skyweb::readCatalogueFile(options.catalogue, options.magnitudes);
  ASSERT_TRUE(catalogue.ok()) << catalogue.error;
  station::SteppedClock clock(1700336400);  // 2023-11-18 19:40:00 UTC
  const skyweb::Query query{{"satellite", "25544"}, {"start", "2023-11-18 19:30:00"}, {"hours", "2"}, {"min_el", "0"}};
  {
    skyweb::Service plain(options, catalogue.value, clock);
    const nlohmann::json observer = nlohmann::json::parse(plain.observer().body);
    EXPECT_FALSE(observer.contains("horizon"));
    EXPECT_FALSE(observer.contains("refraction"));
  }
  options.sky.horizonFile = file.string();
  options.sky.refraction = search::Atmosphere{};
  options.horizon = std::make_shared<const search::Horizon>(search::readHorizonFile(file.string()).value);
  skyweb::Service service(options, catalogue.value, clock);
  const nlohmann::json observer = nlohmann::json::parse(service.observer().body);
  EXPECT_EQ(observer["horizon"], nlohmann::json::parse("[[0,0],[230,0],[235,20],[275,20],[280,0]]"));
  EXPECT_EQ(observer["refraction"]["pressure_hpa"], 1010);
  const nlohmann::json passes = nlohmann::json::parse(service.passes(query).body);
  // The search's own pass over the same sky.
  search::SearchSettings settings;
  settings.minElevation = 0;
  settings.horizon = options.horizon;
  settings.refraction = search::Atmosphere{};
  const search::Target& iss = *std::find_if(catalogue.value->targets.begin(), catalogue.value->targets.end(),
                                            [](const search::Target& t) { return t.satnum == 25544; });
  satellite::Satellite working = iss.sat;
  const search::SatelliteResult found =
      search::findPasses(working, search::makeObserver(52.0, 4.4, 0), search::spanOfHours(1700335800, 2), settings);
  ASSERT_EQ(passes["passes"].size(), found.passes.size()) << passes.dump();
  ASSERT_FALSE(found.passes.empty());
  const search::PassEvents& e = found.passes[0].events;
  EXPECT_EQ(passes["passes"][0]["aos"], common::formatTimeStamp(e.acquisition.time));
  EXPECT_EQ(passes["passes"][0]["los"], common::formatTimeStamp(e.loss.time));
  EXPECT_GT(e.acquisition.time, 1700336137 + 30);  // 19:35:37 over a flat horizon: the wall hides it longer

  // The sky now: the elevations apparent too, the geometric one lifted by the refraction there.
  const auto issIn = [](const nlohmann::json& now) {
    for (const auto& s : now["satellites"])
      if (s["satnum"] == 25544) return s;
    return nlohmann::json();
  };
  const nlohmann::json apparent = issIn(nlohmann::json::parse(service.now({{"min_el", "-90"}}).body));
  options.sky = {};
  options.horizon = nullptr;
  skyweb::Service geometric(options, catalogue.value, clock);
  const nlohmann::json plain = issIn(nlohmann::json::parse(geometric.now({{"min_el", "-90"}}).body));
  ASSERT_FALSE(apparent.is_null());
  ASSERT_FALSE(plain.is_null());
  EXPECT_EQ(apparent["az"], plain["az"]);
  const double el = plain["el"].get<double>();
  ASSERT_GT(el, 0);  // the ISS is up over 52 N at 19:40 (its pass of that evening)
  // Saemundsson's refraction at that elevation, 1010 hPa and 10 C, to the three decimals served.
  const double lift = 1.02 / std::tan((el + 10.3 / (el + 5.11)) * M_PI / 180) / 60;
  EXPECT_NEAR(apparent["el"].get<double>(), el + lift, 0.0011);
  EXPECT_GT(apparent["el"].get<double>(), el);
  std::filesystem::remove(file);
}

}  // namespace

// The work of one pass search has a ceiling of 1e10 element-set seconds (sets x (the span's seconds
// + the hour searched past it)): three copies of the bundled catalogue (26,562 sets) pass it beyond
// 1e10 / 26562 - 3601 s = 103.58 hours, and are refused before any search; one satellite (its three
// copies) is searched for the week.
TEST(SkywebPasses, OneSearchHasACeiling) {
  skyweb::Options options;
  options.catalogue = kCatalogue;
  auto read = skyweb::readCatalogueFile(options.catalogue, options.magnitudes);
  ASSERT_TRUE(read.ok()) << read.error;
  auto triple = std::make_shared<skyweb::Catalogue>(*read.value);
  for (int copy = 0; copy < 2; ++copy)
    triple->targets.insert(triple->targets.end(), read.value->targets.begin(), read.value->targets.end());
  ASSERT_EQ(triple->targets.size(), 3u * 8854u);
  station::SteppedClock clock(1700336400);
  skyweb::Service service(options, triple, clock);
  const struct {
    const char* hours;
    const char* satellite;  // empty: every set
    int status;
  } cases[] = {
      {"104", "", 400},  // 26562 x (374401 + 3600) = 1.004e10
      {"168", "", 400},
      {"168", "25544", 200},
  };
  for (const auto& c : cases) {
    skyweb::Query query{{"hours", c.hours}, {"start", "2023-11-18 19:40:00"}};
    if (*c.satellite) query.emplace("satellite", c.satellite);
    const skyweb::Response answer = service.passes(query);
    EXPECT_EQ(answer.status, c.status) << c.hours << " " << c.satellite << ": " << answer.body;
    if (c.status == 400) {
      EXPECT_NE(answer.body.find("more than 1e10 set-seconds"), std::string::npos) << answer.body;
    }
  }
}

// A request's query and Host as the server reads them (RFC 3986 percent-encoding, '+' a space in the
// query as HTML forms send it; RFC 7230 Host with an optional port, an IPv6 address in brackets).
TEST(SkywebHttp, QueryAndHost) {
  const skyweb::Query query = skyweb::http::parseQuery("name=iss+%28zarya%29&min_el=-5&name=second&flag&=x&bad=%zz");
  EXPECT_EQ(query, (skyweb::Query{{"name", "iss (zarya)"}, {"min_el", "-5"}, {"flag", ""}, {"", "x"}}));
  EXPECT_EQ(skyweb::http::percentDecoded("/a%20b+c", false), "/a b+c");
  EXPECT_EQ(skyweb::http::percentDecoded("%4", false), std::nullopt);
  EXPECT_EQ(skyweb::http::percentDecoded("%", false), std::nullopt);
  const struct {
    const char* host;
    const char* name;
  } hosts[] = {{"127.0.0.1:8080", "127.0.0.1"}, {"LocalHost", "localhost"}, {"[::1]:8080", "::1"},
               {"[fe80::1]", "fe80::1"},       {"shack.local:80", "shack.local"}, {"evil.example:", "evil.example"}};
  for (const auto& h : hosts) EXPECT_EQ(skyweb::http::hostName(h.host), h.name) << h.host;
}
