// skyweb's /api/transits: the rows of skytransits (its JSON, byte for byte), the map of one event,
// and its errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "magnitude/magnitude.hpp"
#include "skytransits/skytransits.hpp"
#include "skyweb/skyweb.hpp"
#include "station/clock.hpp"

namespace {

// The macro has to expand to a string literal, because the two parts of the path are joined at
// compile time.
constexpr const char* kCatalogue = SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt";
constexpr const char* kMagnitudes = SATELLITE_SOURCE_DIR "/data/qs.mag";

// Runs the web service and the command-line program on the same catalogue, magnitudes, place and
// instant, so that their JSON can be compared whole; the map, the errors and the cost limit are
// then tried on the same service.
TEST(SkywebTransits, RowsMapAndErrors) {
  skyweb::Options options;
  options.catalogue = kCatalogue;
  options.latitude = 48.8566;
  options.longitude = 2.3522;
  options.altitude = 35;
  // An empty string means success. The magnitudes have to be loaded before the catalogue is read,
  // since the reader takes them as an argument.
  ASSERT_EQ(magnitude::readMagnitudeFile(kMagnitudes, options.magnitudes, {}), "");
  auto catalogue = skyweb::readCatalogueFile(options.catalogue, options.magnitudes);
  ASSERT_TRUE(catalogue.ok()) << catalogue.error;
  station::SteppedClock clock(1699574400);  // 2023-11-10 00:00:00 UTC
  skyweb::Service service(options, catalogue.value, clock);

  // The space station by default, as skytransits --satellite 25544 gives it.
  const skyweb::Response rows = service.transits({{"days", "30"}, {"radius", "100"}});
  ASSERT_EQ(rows.status, 200) << rows.body;
  std::istringstream in;
  std::ostringstream out, err;
  skytransits::Environment environment;
  // The same instant as the stepped clock: both searches must start together, or the rows would
  // differ.
  environment.now = 1699574400;
  environment.magnitudesFile = kMagnitudes;
  ASSERT_EQ(skytransits::runSkytransits({kCatalogue, "--location", "48.8566,2.3522,35", "--days", "30", "--radius",
                                         "100", "--satellite", "25544", "--format", "json"},
                                        in, out, err, environment),
            0);
  EXPECT_EQ(rows.body, out.str());
  // Equality alone would also hold for two outputs without rows, so one known transit is pinned.
  EXPECT_NE(rows.body.find("\"central_time\": \"2023-11-30 13:16:20.98\""), std::string::npos);

  // The index counts from 0: with 6 transits, 4 is accepted and 6 is already refused below.
  const skyweb::Response map = service.transits({{"days", "30"}, {"radius", "100"}, {"map", "4"}});
  ASSERT_EQ(map.status, 200);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(map.body.rfind("<svg", 0), 0u);
  EXPECT_NE(map.body.find(">13:16:20.98 ISS (ZARYA) (sun)"), std::string::npos);
  std::size_t groups = 0;
  // Stepping one past each match keeps the search from finding it again; a single group shows that
  // only the chosen event is drawn.
  for (std::size_t at = map.body.find("class=\"event\""); at != std::string::npos;
       at = map.body.find("class=\"event\"", at + 1))
    ++groups;
  EXPECT_EQ(groups, 1u);

  // A bad value gives 400, a well-formed index past the last transit 404. Zero days lies within
  // the printed range of 0 to 30 and is refused by a message of its own.
  const struct Case {
    skyweb::Query query;
    int status;
    std::string error;
  } cases[] = {
      {{{"days", "31"}}, 400, "days: 31 is out of range (0 to 30)"},
      {{{"days", "0"}}, 400, "days: the span must be more than 0 days"},
      {{{"radius", "0"}}, 400, "radius: must be more than 0 km"},
      {{{"body", "venus"}}, 400, "body: expected sun, moon or both"},
      {{{"satellite", "25544,x"}}, 400, "satellite: expected catalogue numbers"},
      {{{"days", "30"}, {"radius", "100"}, {"map", "6"}}, 404, "map: there are 6 transits"},
      {{{"map", "-1"}}, 400, "map: -1 is out of range"},
  };
  for (const Case& c : cases) {
    const skyweb::Response r = service.transits(c.query);
    EXPECT_EQ(r.status, c.status) << c.error;
    EXPECT_NE(r.body.find(c.error), std::string::npos) << r.body;
  }
  // The cost is bounded: the whole catalogue for 30 days is refused.
  std::string all;
  for (const auto& t : catalogue.value->targets) {
    if (!all.empty()) all += ',';
    all += std::to_string(t.satnum);
  }
  // 30 days were accepted above for one satellite, so it is the length of the list that causes the
  // refusal.
  const skyweb::Response tooMuch = service.transits({{"days", "30"}, {"satellite", all}});
  EXPECT_EQ(tooMuch.status, 400);
  EXPECT_NE(tooMuch.body.find("more than 2e8 set-seconds"), std::string::npos);
}

}  // namespace
