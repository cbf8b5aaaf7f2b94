// The resonance integrator state kept between steps outside the record: positions and velocities
// are those of sgp4 integrating from epoch, bit for bit, forward and backward of the epoch, in
// order and out of order, for both resonance classes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fatalstop/fatalstop.hpp"
#include "satellite/satellite.hpp"

namespace {

using satellite::IntegratorState;
using satellite::PosVel;
using satellite::Satellite;

constexpr double kIntegratorStep = 720.0;  // minutes

// Resonant element sets of the published verification set.
struct ElementSet {
  const char* what;
  const char* line1;
  const char* line2;
  double irez;  // resonance class the model assigns
};
const ElementSet kResonant[] = {
    {"one-day, geostationary 28626", "1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190",
     "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891", 1},
    {"one-day 24208", "1 24208U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
     "2 24208   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119", 1},
    {"half-day, Molniya 08195", "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
     "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656", 2},
    {"half-day 21897", "1 21897U 92011A   06176.02341244 -.00001273  00000-0 -13525-3 0  3044",
     "2 21897  62.1749 198.0096 7421690 253.0462  20.1561  2.01269994104880", 2},
};

// Deep space without resonance, verification element set 20413.
const ElementSet kNonResonant = {"20413",
                                 "1 20413U 83020D   05363.79166667  .00000000  00000-0  00000+0 0  7041",
                                 "2 20413  12.3514 187.4253 7864447 196.3027 356.5478  0.24690082  7978", 0};

Satellite record(const ElementSet& set) {
  return satellite::TLEToSat(set.line1, set.line2, "wgs84");
}

// sgp4 as Propagate runs it: on a fresh copy of the initialised record, integrating from epoch.
PosVel fromEpoch(const Satellite& sat, double tsince) {
  Satellite copy = sat;
  return satellite::sgp4(copy, tsince);
}

void expectSameBits(const PosVel& kept, const PosVel& reference, double tsince) {
  SCOPED_TRACE(testing::Message() << "tsince " << tsince);
  EXPECT_EQ(kept.position.X, reference.position.X);
  EXPECT_EQ(kept.position.Y, reference.position.Y);
  EXPECT_EQ(kept.position.Z, reference.position.Z);
  EXPECT_EQ(kept.velocity.X, reference.velocity.X);
  EXPECT_EQ(kept.velocity.Y, reference.velocity.Y);
  EXPECT_EQ(kept.velocity.Z, reference.velocity.Z);
}

// Steps of a length that is no divisor of 720 minutes, so that every phase of the integrator step
// occurs: 3000 steps of 7.3 minutes reach about 15 days (30 integrator steps) from the epoch.
constexpr int kSteps = 3000;
constexpr double kStepMinutes = 7.3;

TEST(KeptIntegratorState, ForwardAndBackwardOfEpochSameBitsAsFromEpoch) {
  for (const ElementSet& set : kResonant) {
    SCOPED_TRACE(set.what);
    const Satellite sat = record(set);
    ASSERT_EQ(sat.irez, set.irez);
    for (double direction : {1.0, -1.0}) {
      SCOPED_TRACE(direction > 0 ? "forward" : "backward");
      Satellite work = sat;
      IntegratorState state;
      for (int k = 0; k <= kSteps; ++k) {
        double tsince = direction * k * kStepMinutes;
        work = sat;
        PosVel kept = satellite::sgp4(work, tsince, state);
        expectSameBits(kept, fromEpoch(sat, tsince), tsince);
        // The state reached is kept: the last whole integrator step between epoch and tsince.
        ASSERT_EQ(state.atime, direction * std::floor(k * kStepMinutes / kIntegratorStep) * kIntegratorStep)
            << "tsince " << tsince;
      }
      EXPECT_GE(std::fabs(state.atime), 29 * kIntegratorStep);
    }
  }
}

TEST(KeptIntegratorState, OutOfOrderTimesRestartOrResumeWithSameBits) {
  // Jumps across the epoch, back toward it and far beyond the kept state: each either resumes or
  // restarts from epoch by the integrator's own rule, and the result never differs.
  std::mt19937_64 random(20061176);
  std::uniform_real_distribution<double> minutes(-30 * 1440.0, 30 * 1440.0);
  for (const ElementSet& set : kResonant) {
    SCOPED_TRACE(set.what);
    const Satellite sat = record(set);
    Satellite work = sat;
    IntegratorState state;
    std::vector<double> times = {0.0, 720.0, 719.0, 1440.0, -720.0, -719.0, 1e-9, -1e-9, 5000.0, 5000.0};
    for (int i = 0; i < 300; ++i) times.push_back(minutes(random));
    for (double tsince : times) {
      PosVel kept = satellite::sgp4(work, tsince, state);
      expectSameBits(kept, fromEpoch(sat, tsince), tsince);
    }
  }
}

TEST(KeptIntegratorState, RecordKeepsItsEpochState) {
  const Satellite sat = record(kResonant[2]);
  Satellite work = sat;
  IntegratorState state;
  satellite::sgp4(work, 10 * 1440.0, state);
  EXPECT_EQ(state.atime, 10 * 1440.0);
  // The record's own integrator fields still hold the epoch state of initialisation.
  EXPECT_EQ(work.atime, 0.0);
  EXPECT_EQ(work.xli, sat.xlamo);
  EXPECT_EQ(work.xni, sat.no);
  EXPECT_EQ(work.t, 10 * 1440.0);
}

TEST(KeptIntegratorState, NonResonantAndNearEarthLeaveTheStateAlone) {
  const ElementSet nearEarth = {"00005",
                                "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                                "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667", 0};
  for (const ElementSet& set : {kNonResonant, nearEarth}) {
    SCOPED_TRACE(set.what);
    const Satellite sat = record(set);
    ASSERT_EQ(sat.irez, 0.0);
    Satellite work = sat;
    IntegratorState state;
    for (double tsince : {0.0, 1440.0, 4320.0, -2000.0}) {
      PosVel kept = satellite::sgp4(work, tsince, state);
      expectSameBits(kept, fromEpoch(sat, tsince), tsince);
      EXPECT_EQ(state.atime, 0.0);
      EXPECT_EQ(state.xli, 0.0);
      EXPECT_EQ(state.xni, 0.0);
    }
  }
}

}  // namespace
