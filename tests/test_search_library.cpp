// The pass search library's own conversions and helpers (search/search.hpp): time conversions
// against hand-derived values, the light of the shadow decision, the span of hours, the observer,
// the target of a catalogue item, and the catalogue search into an output iterator.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "satellite/satellite.hpp"
#include "search/search.hpp"

namespace {

constexpr double kJd1970 = 2440587.5;      // 1970-01-01 00:00 UTC
constexpr double kJd2000Noon = 2451545.0;  // 2000-01-01 12:00 UTC
constexpr search::Seconds k2000Noon = 946728000;
constexpr std::int64_t kMicros = 1000000;

satellite::Satellite epochAt(double jd) {
  satellite::Satellite sat;
  sat.jdsatepoch = jd;
  return sat;
}

// Minutes from the epoch: exact where the hand-derived value is a double, else within 1e-12 min
// (60 ns; a microsecond is 1.7e-8 min).
TEST(SearchLibrary, MinutesSinceEpochOfMicroseconds) {
  struct Case {
    const char* what;
    double epoch;
    search::Microseconds time;
    double minutes;
    bool exact;
  };
  const Case cases[] = {
      {"at the epoch", kJd2000Noon, k2000Noon * kMicros, 0, true},
      {"a day later", kJd2000Noon, (k2000Noon + 86400) * kMicros, 1440, true},
      {"midnight before the epoch", kJd2000Noon, (k2000Noon - 43200) * kMicros, -720, true},
      {"90 s after", kJd2000Noon, (k2000Noon + 90) * kMicros, 1.5, true},
      {"one microsecond after", kJd2000Noon, k2000Noon * kMicros + 1, 1.0 / 6e7, true},
      // 23:59:59.999999 on 1999-12-31: -720 min less one microsecond.
      {"last microsecond of the day before", kJd2000Noon, (k2000Noon - 43200) * kMicros - 1, -720 - 1e-6 / 60,
       false},
      // Before 1970 the whole second rounds down: -1 us is 23:59:59.999999 on 1969-12-31.
      {"one microsecond before 1970", kJd1970, -1, -1e-6 / 60, false},
      {"half a second before 1970", kJd1970, -kMicros / 2, -0.5 / 60, false},
  };
  for (const Case& c : cases) {
    const double minutes = search::minutesSinceEpochMicros(epochAt(c.epoch), c.time);
    if (c.exact)
      EXPECT_EQ(minutes, c.minutes) << c.what;
    else
      EXPECT_NEAR(minutes, c.minutes, 1e-12) << c.what;
  }
  // A whole second converts as the search's own seconds do.
  const satellite::Satellite sat = epochAt(2460268.09078892);
  for (search::Seconds t : {search::Seconds{1700640000}, search::Seconds{-86401}, search::Seconds{0}})
    EXPECT_EQ(search::minutesSinceEpochMicros(sat, t * kMicros), search::minutesSinceEpoch(sat, t)) << t;
}

TEST(SearchLibrary, JulianDateOfMicroseconds) {
  EXPECT_EQ(search::julianDateMicros(0), kJd1970);
  EXPECT_EQ(search::julianDateMicros(86400 * kMicros), kJd1970 + 1);
  EXPECT_EQ(search::julianDateMicros(-43200 * kMicros), kJd1970 - 0.5);
  EXPECT_EQ(search::julianDateMicros(k2000Noon * kMicros), kJd2000Noon);
  EXPECT_NEAR(search::julianDateMicros(1), kJd1970 + 1 / 8.64e10, 1e-9);
  // -0.5 s: the second before 1970 plus 500000 us.
  EXPECT_NEAR(search::julianDateMicros(-kMicros / 2), kJd1970 - 0.5 / 86400, 1e-9);
}

TEST(SearchLibrary, SpanOfHoursHoldsBothEnds) {
  struct Case {
    double hours;
    std::int64_t count;
  };
  for (const Case& c : {Case{1, 3601}, Case{1.5, 5401}, Case{1e-9, 1}, Case{48, 172801}, Case{0.0002, 1}}) {
    const search::Span span = search::spanOfHours(1000, c.hours);
    EXPECT_EQ(span.start, 1000);
    EXPECT_EQ(span.count, c.count) << c.hours;
  }
}

TEST(SearchLibrary, LightOfTheShadowDecision) {
  struct Case {
    satellite::Illumination illumination;
    search::Light light;
    const char* name;
    int code;
  };
  for (const Case& c : {Case{satellite::Illumination::Sunlit, search::Light::Sunlit, "sunlit", 0},
                        Case{satellite::Illumination::Penumbra, search::Light::Penumbra, "penumbra", 1},
                        Case{satellite::Illumination::Umbra, search::Light::Umbra, "umbra", 2}}) {
    EXPECT_EQ(search::lightOf(c.illumination), c.light) << c.name;
    EXPECT_EQ(search::lightName(c.light), c.name);
    EXPECT_EQ(static_cast<int>(c.light), c.code) << c.name;
  }
}

// On the equator at the prime meridian the observer stands one WGS-84 equatorial radius (plus its
// height) along the x axis; at the pole one polar radius (a (1 - f)) along z.
TEST(SearchLibrary, ObserverInDegreesAndMetres) {
  const satellite::Observer equator = search::makeObserver(0, 0, 1000);
  EXPECT_NEAR(equator.position.X, 6378.137 + 1, 1e-9);
  EXPECT_NEAR(equator.position.Y, 0, 1e-9);
  EXPECT_NEAR(equator.position.Z, 0, 1e-9);
  const satellite::Observer pole = search::makeObserver(90, 0, 0);
  EXPECT_NEAR(pole.position.Z, 6356.752314245, 1e-6);
  EXPECT_NEAR(pole.position.X, 0, 1e-9);
}

const char kTwoSets[] =
    "ISS (ZARYA)\n"
    "1 25544U 98067A   23323.90881700  .00011741  00000+0  21752-3 0  9999\n"
    "2 25544  51.6432 277.2343 0001014 327.9325  69.0480 15.49449436425948\n"
    "1 00900U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994\n"
    "2 00900  90.1986  50.9788 0024933 252.5680 214.0052 13.74615144942094\n"
    "BROKEN\n"
    "1 00900U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994\n"
    "2 00900  9X.1986  50.9788 0024933 252.5680 214.0052 13.74615144942094\n";

std::vector<catalogue::CatalogueItem> readItems(const std::string& text) {
  std::istringstream in(text);
  std::vector<catalogue::CatalogueItem> items;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) { items.push_back(std::move(item)); });
  return items;
}

TEST(SearchLibrary, TargetOfACatalogueItem) {
  const std::vector<catalogue::CatalogueItem> items = readItems(kTwoSets);
  ASSERT_EQ(items.size(), 3u);
  const satellite::Result<search::Target> iss = search::searchTarget(items[0]);
  ASSERT_TRUE(iss.ok()) << iss.error;
  EXPECT_EQ(iss.value.satnum, 25544);
  EXPECT_EQ(iss.value.name, "ISS (ZARYA)");
  EXPECT_EQ(iss.value.position, 0u);
  // The record is the exact-epoch one of its lines in the "wgs72" model.
  const auto exact = satellite::tryTLEToSatExactEpoch(items[0].line1, items[0].line2, "wgs72");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(iss.value.sat.jdsatepoch, exact.value.jdsatepoch);
  EXPECT_EQ(iss.value.sat.no, exact.value.no);
  // Without a name the row names it by its catalogue number.
  const satellite::Result<search::Target> nameless = search::searchTarget(items[1]);
  ASSERT_TRUE(nameless.ok()) << nameless.error;
  EXPECT_EQ(nameless.value.name, "900");
  EXPECT_EQ(nameless.value.position, 1u);
  // The reader's reason travels unchanged.
  ASSERT_FALSE(items[2].error.empty());
  const satellite::Result<search::Target> broken = search::searchTarget(items[2]);
  EXPECT_EQ(broken.error, items[2].error);
  // Another gravity model is another record.
  const satellite::Result<search::Target> wgs84 = search::searchTarget(items[0], "wgs84");
  ASSERT_TRUE(wgs84.ok());
  EXPECT_NE(wgs84.value.sat.no, iss.value.sat.no);
}

// The output iterator receives the rows the sinks receive, in the same order.
TEST(SearchLibrary, CatalogueSearchIntoAnOutputIterator) {
  std::vector<search::Target> targets;
  for (const catalogue::CatalogueItem& item : readItems(kTwoSets))
    if (auto t = search::searchTarget(item); t.ok()) targets.push_back(t.value);
  ASSERT_EQ(targets.size(), 2u);
  const satellite::Observer observer = search::makeObserver(48.8566, 2.3522, 35);
  const search::Span span = search::spanOfHours(1700611200, 72);  // 2023-11-22 00:00:00 UTC
  search::CatalogueSettings settings;
  settings.threads = 2;
  settings.windowSeconds = 86400;  // three windows
  std::vector<search::PassRow> bySinks;
  search::CatalogueSinks sinks;
  std::size_t batches = 0;
  sinks.rows = [&](std::vector<search::PassRow>&& batch) {
    ++batches;
    bySinks.insert(bySinks.end(), batch.begin(), batch.end());
  };
  search::searchCatalogue(targets, observer, span, settings, sinks);
  std::vector<search::PassRow> byIterator;
  const search::CatalogueSummary summary =
      search::searchCatalogueInto(targets, observer, span, settings, std::back_inserter(byIterator));
  EXPECT_GE(batches, 3u);
  ASSERT_GT(bySinks.size(), 10u);
  EXPECT_EQ(summary.rows, bySinks.size());
  ASSERT_EQ(byIterator.size(), bySinks.size());
  for (std::size_t i = 0; i < bySinks.size(); ++i) {
    EXPECT_EQ(byIterator[i].satnum, bySinks[i].satnum) << i;
    EXPECT_EQ(byIterator[i].pass.events.culmination.time, bySinks[i].pass.events.culmination.time) << i;
    EXPECT_EQ(byIterator[i].pass.events.culmination.elevation, bySinks[i].pass.events.culmination.elevation)
        << i;
  }
}


// The age limit of a catalogue search: the bundled catalogue of 2023-11 searched over Tromso for 24
// hours from 2026-04-27 00:00:00 UTC (1777248000 s), about 890 days after its epochs. MOVE-IIB
// (44398, epoch 23323.77299252: 2023-11-19 18:33:07.5 UTC) decayed long before; the model still
// yields its one-second "passes". Hand-derived: 2023-11-19 00:00 to 2026-04-27 00:00 is 366 + 365 +
// 159 = 890 days, so the span's first second is 890 - 0.77299252 = 889.22700748 days from the epoch
// and its last 890.2269960 days.
TEST(SearchLibrary, AgeLimitOfACatalogueSearch) {
  std::ifstream file(std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/active-2023-11.txt");
  ASSERT_TRUE(file) << "the bundled catalogue";
  std::vector<search::Target> all;
  catalogue::readCatalogue(file, [&](catalogue::CatalogueItem&& item) {
    if (auto t = search::searchTarget(item); t.ok()) all.push_back(std::move(t.value));
  });
  ASSERT_EQ(all.size(), 8854u);
  std::vector<search::Target> moveIIb;
  for (const search::Target& t : all)
    if (t.satnum == 44398) moveIIb.push_back(t);
  ASSERT_EQ(moveIIb.size(), 1u);
  const satellite::Observer tromso = search::makeObserver(69.6496, 18.9560, 0);
  const search::Span span = search::spanOfHours(1777248000, 24);
  constexpr double kFirstAge = 889.22700748;  // days, at the span's first second

  // By default nothing of the catalogue is searched: every epoch is more than 365 days away.
  const search::CatalogueSettings defaults;
  ASSERT_TRUE(defaults.maxAgeDays.has_value());
  EXPECT_EQ(*defaults.maxAgeDays, 365);
  std::vector<search::PassRow> rows;
  const search::CatalogueSummary whole =
      search::searchCatalogueInto(all, tromso, span, defaults, std::back_inserter(rows));
  EXPECT_EQ(rows.size(), 0u);
  EXPECT_EQ(whole.rows, 0u);
  EXPECT_EQ(whole.setsOutsideAge, all.size());
  EXPECT_EQ(whole.evaluations, 0);

  struct Case {
    const char* what;
    std::optional<double> maxAgeDays;
    bool searched;
    bool passesLeftOut;  // some passes beyond the limit
  };
  const Case cases[] = {
      {"default", search::kDefaultMaxAgeDays, false, false},
      {"just short of the span's first second", kFirstAge - 1e-4, false, false},
      {"just past the span's first second", kFirstAge + 0.1, true, true},
      {"past the span's last second", 891, true, false},
      {"no limit", std::nullopt, true, false},
  };
  std::size_t unlimited = 0;
  for (const Case& c : cases) {
    search::CatalogueSettings settings;
    settings.maxAgeDays = c.maxAgeDays;
    std::vector<search::PassRow> found;
    const search::CatalogueSummary summary =
        search::searchCatalogueInto(moveIIb, tromso, span, settings, std::back_inserter(found));
    EXPECT_EQ(summary.setsOutsideAge, c.searched ? 0u : 1u) << c.what;
    EXPECT_EQ(!found.empty(), c.searched) << c.what;
    EXPECT_EQ(summary.passesTooOld > 0, c.passesLeftOut) << c.what;
    EXPECT_EQ(summary.rows, found.size()) << c.what;
    for (const search::PassRow& row : found) {
      EXPECT_GE(row.ageDays, kFirstAge - 1e-6) << c.what;
      EXPECT_LE(row.ageDays, kFirstAge + 1 + 1e-6) << c.what;
      if (c.maxAgeDays) {
        EXPECT_LE(row.ageDays, *c.maxAgeDays) << c.what;
      }
    }
    if (!c.maxAgeDays) unlimited = found.size();
    if (c.passesLeftOut) {
      EXPECT_GT(found.size(), 0u) << c.what;
    }
  }
  // The decayed orbit's one-second "passes": tens of thousands in the day.
  EXPECT_GT(unlimited, 10000u);
}
}  // namespace

namespace {

// An element set's epoch in microseconds since 1970, from its calendar fields (hand-derived: days
// from 1970 times 86400 s, then the time of day).
TEST(CatalogueEpoch, MicrosecondsSince1970) {
  struct Case {
    catalogue::Epoch epoch;
    std::int64_t micros;
  };
  const Case cases[] = {
      {{1970, 1, 1, 0, 0, 0.0}, 0},
      {{2000, 1, 1, 12, 0, 0.0}, 946728000LL * 1000000},
      // 2000-06-27 (day 179 of a leap year: 11135 days after 1970) 18:50:19.733568.
      {{2000, 6, 27, 18, 50, 19.733568}, (11135LL * 86400 + 18 * 3600 + 50 * 60 + 19) * 1000000 + 733568},
      // 2023-11-19: 19680 days after 1970; 14:10:45.5 and a half microsecond, rounded to even.
      {{2023, 11, 19, 14, 10, 45.5000005}, (19680LL * 86400 + 14 * 3600 + 10 * 60 + 45) * 1000000 + 500000},
      {{1957, 10, 4, 19, 28, 34.0}, (-4472LL * 86400 + 19 * 3600 + 28 * 60 + 34) * 1000000},
      {{2100, 3, 1, 0, 0, 59.9999996}, (47541LL * 86400 + 60) * 1000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(catalogue::epochMicroseconds(c.epoch), c.micros) << c.epoch.year << "-" << c.epoch.month;
}

}  // namespace
