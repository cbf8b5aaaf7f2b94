// Batch propagation and look angles: the exact path against the per-set calls it stands for (sgp4
// integrating from epoch at every step, ObserverLookAngles, the pass search's range rate) bit for
// bit over the bundled catalogue and the published verification set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "satellite/batch.hpp"
#include "satverify/verify.hpp"
#include "search/bounds.hpp"

namespace {

using satellite::BatchOptions;
using satellite::BatchTimes;
using satellite::Satellite;

constexpr double kMinutesPerDay = 1440;
constexpr std::int64_t kMicrosPerSecond = 1000000;

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The bundled catalogue's usable element sets, "wgs72" at their exact epochs (as skypasses reads
// them), read once.
const std::vector<Satellite>& bundledCatalogue() {
  static const std::vector<Satellite> sets = [] {
    std::vector<Satellite> out;
    std::ifstream in(std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/active-2023-11.txt");
    catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
      if (!item.error.empty()) return;
      satellite::Result<Satellite> sat = catalogue::makeSatellite(item, "wgs72");
      if (sat.ok()) out.push_back(std::move(sat.value));
    });
    return out;
  }();
  return sets;
}

// The published verification set's element sets ("wgs72", exact epoch) with their times.
struct VerificationSet {
  std::vector<Satellite> sets;
  std::vector<std::vector<double>> times;
};

const VerificationSet& verificationSet() {
  static const VerificationSet v = [] {
    VerificationSet out;
    std::ifstream in(std::string(SATELLITE_VERIFICATION_DIR) + "/elements.tle", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const satverify::TestCase& tc : satverify::parseElementFile(text).value) {
      out.sets.push_back(satellite::tryTLEToSatExactEpoch(tc.line1, tc.line2, "wgs72").value);
      out.times.push_back(satverify::windowTimes(tc));
    }
    return out;
  }();
  return v;
}

std::vector<const Satellite*> pointers(const std::vector<Satellite>& sets) {
  std::vector<const Satellite*> p;
  for (const Satellite& s : sets) p.push_back(&s);
  return p;
}

// The state of one set at one time as a caller propagating it alone gets it: sgp4 on a copy of
// the record, integrating from epoch, with the not-finite failure of the pass search.
struct Step {
  satellite::PosVel pv;
  std::int64_t error;
};

Step alone(const Satellite& set, double minutes) {
  Satellite sat = set;
  Step s{satellite::sgp4(sat, minutes), 0};
  satellite::recordNotFinite(sat, s.pv);
  s.error = sat.Error;
  return s;
}

// Shared UTC times: from 2023-11-18 00:00:00 every 7 h 13 min 11.25 s for 30 days (the bundled
// catalogue's epochs lie in the days before), whole seconds and fractions of one.
std::vector<satellite::UtcMicros> sharedTimes() {
  std::vector<satellite::UtcMicros> t;
  const satellite::UtcMicros start = 1700265600 * kMicrosPerSecond;
  for (satellite::UtcMicros k = start; k <= start + 30 * 86400 * kMicrosPerSecond; k += 25991250000) t.push_back(k);
  return t;
}

struct States {
  std::vector<double> r, v;
  std::vector<std::int64_t> error;
  explicit States(std::size_t steps) : r(3 * steps, -1), v(3 * steps, -1), error(steps, -1) {}
  satellite::StateArrays arrays() { return {r.data(), v.data(), error.data()}; }
};

// Compares one batch step with the set propagated alone; counts mismatches.
int compareStep(const States& got, std::size_t k, const Step& want) {
  const double wanted[6] = {want.pv.position.X, want.pv.position.Y, want.pv.position.Z,
                            want.pv.velocity.X, want.pv.velocity.Y, want.pv.velocity.Z};
  int wrong = got.error[k] == want.error ? 0 : 1;
  for (int c = 0; c < 3; ++c) {
    if (!sameBits(got.r[3 * k + c], wanted[c])) ++wrong;
    if (!sameBits(got.v[3 * k + c], wanted[3 + c])) ++wrong;
  }
  return wrong;
}

// Every set of the bundled catalogue at shared UTC times, on four threads: each step equals the set
// propagated alone, bit for bit; the catalogue holds near-Earth and deep-space sets of both
// resonance classes.
TEST(BatchExact, BundledCatalogueAtSharedTimesEqualsEachSetAlone) {
  const std::vector<Satellite>& sets = bundledCatalogue();
  ASSERT_GT(sets.size(), 8000u);
  const std::vector<const Satellite*> p = pointers(sets);
  const std::vector<satellite::UtcMicros> times = sharedTimes();
  const std::size_t n = sets.size(), m = times.size();
  States got(n * m);
  BatchOptions options;
  options.threads = 4;
  satellite::propagateBatch(p.data(), n, BatchTimes::shared(times.data(), m), got.arrays(), options);

  int kinds[4] = {0, 0, 0, 0};  // near-Earth, deep space, one-day, half-day resonant
  int wrong = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ++kinds[sets[i].method == "n" ? 0 : 1 + static_cast<int>(sets[i].irez)];
    for (std::size_t j = 0; j < m; ++j)
      wrong += compareStep(got, i * m + j, alone(sets[i], satellite::minutesSinceEpochOfMicros(sets[i], times[j])));
  }
  EXPECT_EQ(wrong, 0);
  for (int k = 0; k < 4; ++k) EXPECT_GT(kinds[k], 10) << "kind " << k;
}

// Each set its own times, in random order over +-30 days (so the kept integrator state restarts):
// the published verification set (near-Earth, deep space, both resonances, sets that fail) and a
// slice of the catalogue, minutes since the epoch and UTC.
TEST(BatchExact, EachSetItsOwnTimesEqualsEachSetAlone) {
  const VerificationSet& v = verificationSet();
  std::vector<Satellite> sets = v.sets;
  const std::vector<Satellite>& cat = bundledCatalogue();
  for (std::size_t i = 0; i < cat.size(); i += 97) sets.push_back(cat[i]);
  const std::size_t n = sets.size(), m = 40;
  std::mt19937_64 random(20231119);
  std::uniform_real_distribution<double> minutes(-30 * kMinutesPerDay, 30 * kMinutesPerDay);
  std::vector<double> t(n * m);
  std::vector<satellite::UtcMicros> utc(n * m);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      // The verification set's own window first, then random times.
      const std::vector<double>& own = i < v.times.size() ? v.times[i] : std::vector<double>{};
      t[i * m + j] = j < own.size() ? own[j] : minutes(random);
      utc[i * m + j] = static_cast<satellite::UtcMicros>(
          std::llround(((sets[i].jdsatepoch - 2440587.5) * kMinutesPerDay + t[i * m + j]) * 6e7));
    }
  }
  const std::vector<const Satellite*> p = pointers(sets);
  States byMinutes(n * m), byUtc(n * m);
  satellite::propagateBatch(p.data(), n, BatchTimes::eachSetMinutes(t.data(), m), byMinutes.arrays());
  satellite::propagateBatch(p.data(), n, BatchTimes::eachSet(utc.data(), m), byUtc.arrays(),
                            BatchOptions{satellite::BatchPath::Exact, 3});
  int wrong = 0, failed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t k = i * m + j;
      wrong += compareStep(byMinutes, k, alone(sets[i], t[k]));
      wrong += compareStep(byUtc, k, alone(sets[i], satellite::minutesSinceEpochOfMicros(sets[i], utc[k])));
      failed += byMinutes.error[k] != 0;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(failed, 0) << "the verification set's failing sets are covered";
}

// The published verification set's first element set (00005) at minute 0, from outside the code.
TEST(BatchExact, PublishedFirstStep) {
  const Satellite& vanguard = verificationSet().sets.at(0);
  const Satellite* p = &vanguard;
  const double t = 0;
  States got(1);
  satellite::propagateBatch(&p, 1, BatchTimes::sharedMinutes(&t, 1), got.arrays());
  const double r[3] = {7022.46529266, -1400.08296755, 0.03995155};
  const double v[3] = {1.893841015, 6.405893759, 4.534807250};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(got.r[c], r[c], 1e-8);
    EXPECT_NEAR(got.v[c], v[c], 1e-9);
  }
  EXPECT_EQ(got.error[0], 0);
}

// Look angles of the catalogue's every 5th set from Paris at shared times, and of the verification
// set at its own times, in radians and in degrees: those of ObserverLookAngles at gstime of the
// time's Julian date, and the range rate of the pass search's line of sight, bit for bit.
TEST(BatchExact, LookAnglesEqualEachSetAlone) {
  const satellite::Observer paris = satellite::MakeObserver(48.8566 * 3.141592653589793 / 180,
                                                            2.3522 * 3.141592653589793 / 180, 0.035);
  std::vector<Satellite> sets;
  const std::vector<Satellite>& cat = bundledCatalogue();
  for (std::size_t i = 0; i < cat.size(); i += 5) sets.push_back(cat[i]);
  const std::vector<const Satellite*> p = pointers(sets);
  const std::vector<satellite::UtcMicros> times = sharedTimes();
  const std::size_t n = sets.size(), m = times.size();
  for (bool degrees : {false, true}) {
    std::vector<double> az(n * m), el(n * m), rg(n * m), rr(n * m);
    std::vector<std::int64_t> error(n * m);
    BatchOptions options;
    options.degrees = degrees;
    options.threads = 4;
    satellite::lookAnglesBatch(paris, p.data(), n, BatchTimes::shared(times.data(), m),
                               {az.data(), el.data(), rg.data(), rr.data(), error.data()}, options);
    const double scale = degrees ? 180 / 3.141592653589793 : 1;
    int wrong = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        const std::size_t k = i * m + j;
        const Step s = alone(sets[i], satellite::minutesSinceEpochOfMicros(sets[i], times[j]));
        const double gmst = satellite::gstime(satellite::julianDateOfMicros(times[j]));
        const satellite::LookAngles look = satellite::ObserverLookAngles(paris, s.pv.position, gmst);
        const double rate = search::bounds::sightAt(paris, s.pv, std::cos(gmst), std::sin(gmst)).rangeRate;
        wrong += !sameBits(az[k], degrees ? look.Az * scale : look.Az);
        wrong += !sameBits(el[k], degrees ? look.El * scale : look.El);
        wrong += !sameBits(rg[k], look.Rg) + !sameBits(rr[k], rate) + (error[k] != s.error);
      }
    }
    EXPECT_EQ(wrong, 0) << "degrees " << degrees;
  }
}

// Arrays left null are not written; look angles refuse minutes since the epoch.
TEST(BatchExact, NullArraysAndMinutesForLookAngles) {
  const Satellite* p = &verificationSet().sets.at(0);
  const double t[2] = {0, 360};
  std::vector<std::int64_t> error(2, -1);
  satellite::propagateBatch(&p, 1, BatchTimes::sharedMinutes(t, 2), {nullptr, nullptr, error.data()});
  EXPECT_EQ(error, (std::vector<std::int64_t>{0, 0}));
  double az = -1;
  EXPECT_THROW(satellite::lookAnglesBatch(satellite::MakeObserver(0, 0, 0), &p, 1, BatchTimes::sharedMinutes(t, 1),
                                          {&az, nullptr, nullptr, nullptr, nullptr}),
               std::invalid_argument);
  EXPECT_EQ(az, -1);
}

}  // namespace

namespace {

// The largest differences of the fast path from the exact one.
struct Differences {
  double position = 0, velocity = 0;
  int codes = 0;
  std::size_t compared = 0;
};

Differences compare(const States& fast, const States& exact) {
  Differences d;
  for (std::size_t k = 0; k < exact.error.size(); ++k) {
    d.codes += fast.error[k] != exact.error[k];
    if (exact.error[k] != 0) continue;
    ++d.compared;
    for (int c = 0; c < 3; ++c) {
      d.position = std::max(d.position, std::fabs(fast.r[3 * k + c] - exact.r[3 * k + c]));
      d.velocity = std::max(d.velocity, std::fabs(fast.v[3 * k + c] - exact.v[3 * k + c]));
    }
  }
  return d;
}

// Restores the best vector width when a test ends.
struct TargetGuard {
  ~TargetGuard() { satellite::useFastTarget(""); }
};

// Every set of the bundled catalogue at 24 random times up to 30 days from its epoch, and the
// verification set (with its sets that fail) at its own times, on every vector width the CPU has:
// within the stated bounds of the exact path, with the same codes.
TEST(BatchFast, WithinTheBoundsOnEveryVectorWidth) {
  TargetGuard guard;
  const VerificationSet& v = verificationSet();
  std::vector<Satellite> sets = v.sets;
  const std::vector<Satellite>& cat = bundledCatalogue();
  sets.insert(sets.end(), cat.begin(), cat.end());
  const std::size_t m = 24;
  std::mt19937_64 random(46);
  std::uniform_real_distribution<double> minutes(0, 30 * kMinutesPerDay);
  std::vector<double> t(sets.size() * m);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      const std::vector<double>& own = i < v.times.size() ? v.times[i] : std::vector<double>{};
      t[i * m + j] = j < own.size() ? own[j] : minutes(random);
    }
  }
  const std::vector<const Satellite*> p = pointers(sets);
  const std::size_t n = sets.size();
  States exact(n * m);
  satellite::propagateBatch(p.data(), n, BatchTimes::eachSetMinutes(t.data(), m), exact.arrays(),
                            BatchOptions{satellite::BatchPath::Exact, 4});
  const std::vector<satellite::FastTarget> targets = satellite::fastTargets();
  ASSERT_FALSE(targets.empty());
  int failing = 0;
  for (std::int64_t e : exact.error) failing += e != 0;
  EXPECT_GT(failing, 0);
  for (const satellite::FastTarget& target : targets) {
    ASSERT_TRUE(satellite::useFastTarget(target.name));
    EXPECT_EQ(satellite::currentFastTarget().name, target.name);
    States fast(n * m);
    satellite::propagateBatch(p.data(), n, BatchTimes::eachSetMinutes(t.data(), m), fast.arrays(),
                              BatchOptions{satellite::BatchPath::Fast, 4});
    const Differences d = compare(fast, exact);
    EXPECT_LE(d.position, satellite::kFastPositionBoundKm) << target.name;
    EXPECT_LE(d.velocity, satellite::kFastVelocityBoundKmS) << target.name;
    EXPECT_EQ(d.codes, 0) << target.name;
    EXPECT_GT(d.compared, n * m * 9 / 10);
    std::printf("%s (%d lanes): largest differences %.3g km, %.3g km/s over %zu steps\n", target.name.c_str(),
                target.lanes, d.position, d.velocity, d.compared);
  }
  EXPECT_FALSE(satellite::useFastTarget("no such target"));
}

// Shared UTC times (the conversion formed once per time) and look angles on the best width: within
// the bounds, and the look angles within what they allow (1e-6 km seen from at least 100 km: 1e-8
// rad; range rate 1e-8 km/s).
TEST(BatchFast, SharedTimesAndLookAngles) {
  const std::vector<Satellite>& sets = bundledCatalogue();
  const std::vector<const Satellite*> p = pointers(sets);
  const std::vector<satellite::UtcMicros> times = sharedTimes();
  const std::size_t n = sets.size(), m = times.size();
  States exact(n * m), fast(n * m);
  satellite::propagateBatch(p.data(), n, BatchTimes::shared(times.data(), m), exact.arrays(),
                            BatchOptions{satellite::BatchPath::Exact, 4});
  satellite::propagateBatch(p.data(), n, BatchTimes::shared(times.data(), m), fast.arrays(),
                            BatchOptions{satellite::BatchPath::Fast, 4});
  const Differences d = compare(fast, exact);
  EXPECT_LE(d.position, satellite::kFastPositionBoundKm);
  EXPECT_LE(d.velocity, satellite::kFastVelocityBoundKmS);
  EXPECT_EQ(d.codes, 0);

  const satellite::Observer paris = satellite::MakeObserver(48.8566 * 3.141592653589793 / 180,
                                                            2.3522 * 3.141592653589793 / 180, 0.035);
  struct Look {
    std::vector<double> az, el, rg, rr;
    std::vector<std::int64_t> error;
    explicit Look(std::size_t k) : az(k), el(k), rg(k), rr(k), error(k) {}
    satellite::LookArrays arrays() { return {az.data(), el.data(), rg.data(), rr.data(), error.data()}; }
  };
  Look le(n * m), lf(n * m);
  satellite::lookAnglesBatch(paris, p.data(), n, BatchTimes::shared(times.data(), m), le.arrays(),
                             BatchOptions{satellite::BatchPath::Exact, 4});
  satellite::lookAnglesBatch(paris, p.data(), n, BatchTimes::shared(times.data(), m), lf.arrays(),
                             BatchOptions{satellite::BatchPath::Fast, 4});
  double az = 0, el = 0, rg = 0, rr = 0;
  int codes = 0;
  for (std::size_t k = 0; k < n * m; ++k) {
    codes += le.error[k] != lf.error[k];
    if (le.error[k] != 0) continue;
    // Azimuth: as an angle (0 and 2pi are one), and only off the zenith.
    const double daz = std::fabs(std::remainder(lf.az[k] - le.az[k], 2 * 3.141592653589793));
    if (le.el[k] < 1.5) az = std::max(az, daz * std::cos(le.el[k]));
    el = std::max(el, std::fabs(lf.el[k] - le.el[k]));
    rg = std::max(rg, std::fabs(lf.rg[k] - le.rg[k]));
    rr = std::max(rr, std::fabs(lf.rr[k] - le.rr[k]));
  }
  EXPECT_EQ(codes, 0);
  EXPECT_LE(az, 1e-8);
  EXPECT_LE(el, 1e-8);
  EXPECT_LE(rg, satellite::kFastPositionBoundKm);
  EXPECT_LE(rr, 1e-8);
  std::printf("largest differences: %.3g km, %.3g km/s; look angles %.3g rad, %.3g rad, %.3g km, %.3g km/s\n",
              d.position, d.velocity, az, el, rg, rr);
}

}  // namespace
