// The whole-catalogue search in windows: the rows, the failures and the every-second count equal
// those of one window over the whole span, where passes cross window boundaries (a geostationary
// set up the whole span crosses every one), where a set decays inside a pass, with --visible, and
// with the exhaustive scan.
#include <gtest/gtest.h>

#include "tests/pass_compare.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/lookfile.hpp"
#include "search/search.hpp"

namespace {

using search::CatalogueSettings;
using search::Pass;
using search::PassRow;
using search::Span;

using satellite::kPi;
const std::string kSource = SATELLITE_SOURCE_DIR;

std::vector<search::Target> readTargets(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<search::Target> targets;
  catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
    EXPECT_EQ(item.error, "") << item.line;
    auto sat = catalogue::makeSatellite(item, "wgs72");
    EXPECT_TRUE(sat.ok()) << sat.error;
    targets.push_back(search::Target{sat.value, sat.value.satnum, item.name, item.position});
    // Half the sets with a standard magnitude, so that the brightest second is joined too.
    if (targets.size() % 2 == 1) targets.back().standardMagnitude = 1.0 + 0.5 * static_cast<double>(targets.size() % 5);
  });
  return targets;
}

search::Seconds at(const std::string& stamp) {
  return catalogue::parseTimeStamp(stamp).value;
}

struct Outcome {
  std::vector<PassRow> rows;
  std::vector<search::TargetFailure> failures;
  search::CatalogueSummary summary;
  std::size_t batches = 0;
};

Outcome runSearch(const std::vector<search::Target>& targets, Span span, CatalogueSettings settings,
                  std::int64_t windowSeconds) {
  settings.windowSeconds = windowSeconds;
  settings.threads = 2;
  const satellite::Observer observer =
      satellite::MakeObserver(48.8566 * kPi / 180, 2.3522 * kPi / 180, 0.035);
  Outcome run;
  search::CatalogueSinks sinks;
  sinks.rows = [&](std::vector<PassRow>&& batch) {
    ++run.batches;
    run.rows.insert(run.rows.end(), batch.begin(), batch.end());
  };
  sinks.failure = [&](const search::TargetFailure& f) { run.failures.push_back(f); };
  run.summary = search::searchCatalogue(targets, observer, span, settings, sinks);
  return run;
}

// Every column of every row, bit for bit, and the failures and counts.
void expectSame(const Outcome& windowed, const Outcome& whole, const std::string& what) {
  ASSERT_EQ(windowed.rows.size(), whole.rows.size()) << what;
  for (std::size_t i = 0; i < whole.rows.size(); ++i) {
    const PassRow& a = windowed.rows[i];
    const PassRow& b = whole.rows[i];
    const std::string where = what + " row " + std::to_string(i) + " (" + b.name + ")";
    EXPECT_EQ(a.satnum, b.satnum) << where;
    EXPECT_EQ(a.position, b.position) << where;
    EXPECT_EQ(a.note, b.note) << where;
    pass_compare::expectSamePass(a.pass, b.pass, where);
    EXPECT_EQ(a.pass.magnitude, b.pass.magnitude) << where;
    if (b.pass.magnitude) {
      EXPECT_EQ(a.pass.magnitudeTime, b.pass.magnitudeTime) << where;
    }
  }
  ASSERT_EQ(windowed.failures.size(), whole.failures.size()) << what;
  for (std::size_t i = 0; i < whole.failures.size(); ++i) {
    EXPECT_EQ(windowed.failures[i].target, whole.failures[i].target) << what;
    EXPECT_EQ(windowed.failures[i].time, whole.failures[i].time) << what;
    EXPECT_EQ(windowed.failures[i].reason, whole.failures[i].reason) << what;
  }
  EXPECT_EQ(windowed.summary.rows, whole.summary.rows) << what;
  EXPECT_EQ(windowed.summary.exhaustiveEvaluations, whole.summary.exhaustiveEvaluations) << what;
}

// The sample holds low, medium, geostationary and highly elliptical sets (epochs 2023-11-18 to 20).
// Windows of 20 minutes make most low passes and every long one cross boundaries; at -90 degrees
// every set is up the whole span, its one pass crossing every window.
TEST(CatalogueWindows, RowsEqualThoseOfOneWindow) {
  const std::vector<search::Target> targets = readTargets(kSource + "/tests/fixtures/skypasses/sample.tle");
  const Span span{at("2023-11-19 18:00:00"), 3 * 3600 + 1};
  struct Case {
    const char* what;
    double minElevation;
    bool visibleOnly;
    bool exhaustive;
  };
  for (const Case& c : {Case{"default", 10, false, false}, Case{"visible", 10, true, false},
                        Case{"exhaustive", 10, false, true}, Case{"up the whole span", -90, false, false}}) {
    CatalogueSettings settings;
    settings.search.minElevation = c.minElevation;
    settings.search.exhaustive = c.exhaustive;
    settings.visibleOnly = c.visibleOnly;
    const Outcome whole = runSearch(targets, span, settings, span.count);
    const Outcome windowed = runSearch(targets, span, settings, 1200);
    expectSame(windowed, whole, c.what);
    if (!c.visibleOnly && c.minElevation > 0) {
      EXPECT_GT(windowed.batches, 5u) << c.what;  // rows were handed over window by window
    }
    EXPECT_TRUE(std::any_of(whole.rows.begin(), whole.rows.end(), [](const PassRow& r) { return r.pass.magnitude; }))
        << c.what;
    if (c.minElevation == -90) {
      ASSERT_EQ(whole.rows.size(), targets.size());
      for (const PassRow& r : whole.rows) EXPECT_EQ(r.note, "up at start and end") << r.name;
    }
  }
  // The windowed default search gives what the windowed every-second scan gives.
  CatalogueSettings fast;
  CatalogueSettings every;
  every.search.exhaustive = true;
  expectSame(runSearch(targets, span, fast, 3600), runSearch(targets, span, every, 3600),
             "default/exhaustive");
}

// MINOTAUR R/B (28872) decays about 50 to 55 minutes after its epoch (2005-11-29 00:28:58.9): at
// -90 degrees its one pass runs from the span's start through several windows and stops at the
// failure, which is reported once with its first failing second.
TEST(CatalogueWindows, FailureInsideAPassAcrossWindows) {
  const std::vector<search::Target> targets = readTargets(kSource + "/tests/e2e/fixtures/decaying_28872.tle");
  const Span span{at("2005-11-29 00:30:00"), 2 * 3600 + 1};
  CatalogueSettings settings;
  settings.search.minElevation = -90;
  const Outcome whole = runSearch(targets, span, settings, span.count);
  ASSERT_EQ(whole.failures.size(), 1u);
  ASSERT_EQ(whole.rows.size(), 1u);
  EXPECT_TRUE(whole.rows[0].pass.stopped);
  EXPECT_GT(whole.failures[0].time - span.start, 15 * 60);  // at least two 7-minute windows in
  for (std::int64_t window : {1, 420, 1800}) {
    expectSame(runSearch(targets, span, settings, window), whole, "window " + std::to_string(window));
    settings.search.exhaustive = true;
    expectSame(runSearch(targets, span, settings, window), whole,
               "exhaustive, window " + std::to_string(window));
    settings.search.exhaustive = false;
  }
}

// The merge of a pass's two parts: culmination from the higher part, the earlier on a tie.
TEST(CatalogueWindows, MergeTakesTheHigherCulminationAndTheEarlierOnATie) {
  Pass first;
  first.events.acquisition = {100, 10, 5};
  first.events.culmination = {150, 20, 40};
  first.events.loss = {199, 30, 30};
  first.upAtStart = true;
  first.upAtEnd = true;
  first.sunElevation = -10;
  first.light = search::Light::Sunlit;
  first.sunlitSeconds = 100;
  first.visible = false;
  Pass second = first;
  second.events.acquisition = {200, 31, 30};
  second.events.culmination = {200, 31, 40};
  second.events.loss = {260, 90, 10};
  second.upAtStart = true;
  second.upAtEnd = false;
  second.stopped = true;
  second.sunElevation = -12;
  second.light = search::Light::Umbra;
  second.sunlitSeconds = 7;
  second.visible = true;
  const Pass tie = search::mergePasses(first, second);
  EXPECT_EQ(tie.events.acquisition.time, 100);
  EXPECT_EQ(tie.events.culmination.time, 150);
  EXPECT_EQ(tie.sunElevation, -10);
  EXPECT_EQ(tie.light, search::Light::Sunlit);
  EXPECT_EQ(tie.events.loss.time, 260);
  EXPECT_EQ(tie.sunlitSeconds, 107);
  EXPECT_TRUE(tie.visible);
  EXPECT_TRUE(tie.upAtStart);
  EXPECT_FALSE(tie.upAtEnd);
  EXPECT_TRUE(tie.stopped);
  second.events.culmination.elevation = 40.000000001;
  const Pass higher = search::mergePasses(first, second);
  EXPECT_EQ(higher.events.culmination.time, 200);
  EXPECT_EQ(higher.sunElevation, -12);
  EXPECT_EQ(higher.light, search::Light::Umbra);
}

}  // namespace
