// SGP4/SDP4 initialisation and propagation: the branches of the initialisation, the error codes,
// the Kepler iteration limits, Propagate, and reference values of the published verification set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "satellite/kepler.hpp"
#include "fatalstop/fatalstop.hpp"
#include "satellite/model.hpp"
#include "satellite/satellite.hpp"

namespace {

using namespace satellite;

using satellite::kPi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDeg = 0.017453292519943295;
const GravConst kWgs72 = getGravConst("wgs72");

struct ElementSet {
  const char* line1;
  const char* line2;
};

// Element sets of the published verification set.
constexpr ElementSet k00005{"1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                            "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"};
constexpr ElementSet k22312{"1 22312U 93002D   06094.46235912  .99999999  81888-5  49949-3 0  3953",
                            "2 22312  62.1486  77.4698 0308723 267.9229  88.7392 15.95744531 98783"};
constexpr ElementSet k24208{"1 24208U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
                            "2 24208   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119"};
constexpr ElementSet k08195{"1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
                            "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"};
constexpr ElementSet k28129{"1 28129U 03058A   06175.57071136 -.00000104  00000-0  10000-3 0   459",
                            "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"};
constexpr ElementSet k25954{"1 25954U 99060A   04039.68057285 -.00000108  00000-0  00000-0 0  6847",
                            "2 25954   0.0004 243.8136 0001765  15.5294  22.7134  1.00271289 15615"};
constexpr ElementSet k23599{"1 23599U 95029B   06171.76535463  .00085586  12891-6  12956-2 0  2905",
                            "2 23599   6.9327   0.2849 5782022 274.4436  25.2425  4.47796565123555"};
constexpr ElementSet k28872{"1 28872U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534",
                            "2 28872  96.4736 157.9986 0303955 244.0492 110.6523 16.46015938 10708"};
constexpr ElementSet k33333{"1 33333U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534",
                            "2 33333  96.4736 157.9986 9950000 244.0492 110.6523  4.00004038 10708"};

// Records as the verification results were computed: "wgs72", exact epoch.
Satellite verificationRecord(const ElementSet& e) {
  auto r = tryTLEToSatExactEpoch(e.line1, e.line2, "wgs72");
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value;
}

// The published reference at one time: minutes, position (km), velocity (km/s).
struct Reference {
  double tsince;
  Vector3 r;
  Vector3 v;
};

// Agreement to the reference's printed precision (1e-8 km, 1e-9 km/s) plus its rounding.
void expectReference(Satellite& sat, const Reference& ref) {
  SCOPED_TRACE(testing::Message() << "satellite " << sat.satnum << " at " << ref.tsince << " min");
  PosVel pv = sgp4(sat, ref.tsince);
  EXPECT_EQ(sat.Error, 0) << sat.ErrorStr;
  double dr = std::hypot(pv.position.X - ref.r.X, pv.position.Y - ref.r.Y, pv.position.Z - ref.r.Z);
  double dv = std::hypot(pv.velocity.X - ref.v.X, pv.velocity.Y - ref.v.Y, pv.velocity.Z - ref.v.Z);
  EXPECT_LE(dr, 1e-8);
  EXPECT_LE(dv, 1e-9);
}

// A record built from mean elements directly (radians, rad/min), initialised at a fixed epoch.
Satellite elementRecord(double no, double ecco, double inclo, double bstar = 1e-4, double argpo = 1.0) {
  Satellite sat;
  sat.whichconst = kWgs72;
  sat.satnum = 99999;
  sat.no = no;
  sat.ecco = ecco;
  sat.inclo = inclo;
  sat.bstar = bstar;
  sat.argpo = argpo;
  sat.nodeo = 0.5;
  sat.mo = 2.0;
  sat.jdsatepoch = 2453736.5;  // 2006 January 1
  return sat;
}

double initialise(Satellite& sat) {
  double epoch = sat.jdsatepoch - 2433281.5;
  sgp4init(epoch, sat);
  return epoch;
}

// The two adjacent doubles lo < hi of a quantity x between which `above` turns from true to false;
// `above(lo)` must be true and `above(hi)` false.
std::pair<double, double> boundary(double lo, double hi, const std::function<bool(double)>& above) {
  while (std::nextafter(lo, hi) != hi) {
    double mid = lo + (hi - lo) / 2;
    if (mid == lo || mid == hi) break;
    (above(mid) ? lo : hi) = mid;
  }
  return {lo, hi};
}

// Perigee height (km) that initl derives for a mean motion and eccentricity.
double perigeeKm(double no, double ecco, double inclo) {
  InitlResult il = initl(kWgs72, ecco, 20454.0, inclo, no);
  return (il.rp - 1) * kWgs72.radiusearthkm;
}

// Mean motion (rad/min) for a perigee height near `km` at eccentricity `ecco`.
double meanMotionForPerigee(double km, double ecco) {
  double ao = (1 + km / kWgs72.radiusearthkm) / (1 - ecco);
  return kWgs72.xke / std::pow(ao, 1.5);
}

// ---------------------------------------------------------------------------------------------
// Initialisation

TEST(Sgp4Init, SwitchesAfterInitialisation) {
  Satellite sat = ParseTLE(k00005.line1, k00005.line2, "wgs72");
  sat.no = sat.no / 229.1831180523293;
  sat.inclo *= kDeg;
  sat.nodeo *= kDeg;
  sat.argpo *= kDeg;
  sat.mo *= kDeg;
  sat.jdsatepoch = 2451723.28495062;
  const double epoch = sat.jdsatepoch - 2433281.5;
  sat.operationmode = "a";
  PosVel first = sgp4init(epoch, sat);  // the mode is always set to "i"
  EXPECT_EQ(sat.init, "n");
  EXPECT_EQ(sat.operationmode, "i");
  EXPECT_EQ(sat.method, "n");
  EXPECT_EQ(sat.t, 0.0);
  EXPECT_EQ(sat.Error, 0);
  EXPECT_EQ(sat.alta, 0.0);
  EXPECT_EQ(sat.altp, 0.0);
  EXPECT_EQ(sat.gsto, gstime(epoch + 2433281.5));

  // The returned state is the propagation to minute 0, bit for bit.
  Satellite copy = sat;
  PosVel again = sgp4(copy, 0);
  EXPECT_EQ(first.position.X, again.position.X);
  EXPECT_EQ(first.position.Y, again.position.Y);
  EXPECT_EQ(first.position.Z, again.position.Z);
  EXPECT_EQ(first.velocity.X, again.velocity.X);
  EXPECT_EQ(first.velocity.Y, again.velocity.Y);
  EXPECT_EQ(first.velocity.Z, again.velocity.Z);
  EXPECT_EQ(copy.t, 0.0);
}

TEST(Sgp4Init, SimplifiedDragBelow220Km) {
  const double ecco = 0.01;
  const double inclo = 0.9;
  // Mean motions on either side of a perigee of exactly 220 km (rp = 220 / radiusearthkm + 1).
  const double rpLimit = 220 / kWgs72.radiusearthkm + 1;
  auto [n220, nBelow] =
      boundary(meanMotionForPerigee(230, ecco), meanMotionForPerigee(210, ecco),
               [&](double no) { return initl(kWgs72, ecco, 20454.0, inclo, no).rp >= rpLimit; });

  Satellite full = elementRecord(n220, ecco, inclo);
  initialise(full);
  EXPECT_EQ(full.isimp, 0.0);
  for (double c : {full.d2, full.d3, full.d4, full.t3cof, full.t4cof, full.t5cof}) EXPECT_NE(c, 0.0);

  Satellite simple = elementRecord(nBelow, ecco, inclo);
  initialise(simple);
  EXPECT_EQ(simple.isimp, 1.0);
  for (double c : {simple.d2, simple.d3, simple.d4, simple.t3cof, simple.t4cof, simple.t5cof})
    EXPECT_EQ(c, 0.0);
}

TEST(Sgp4Init, AtmosphereReferenceHeightFollowsThePerigee) {
  // tsi = 1 / (ao - sfour) and eta = ao * ecco * tsi, so sfour = ao - ao * ecco / eta (earth radii).
  const double r = kWgs72.radiusearthkm;
  const double ecco = 0.01;
  const double inclo = 0.9;
  for (double km : {200.0, 156.5, 127.0, 98.5, 97.5, 90.0}) {
    SCOPED_TRACE(km);
    const double no = meanMotionForPerigee(km, ecco);
    InitlResult il = initl(kWgs72, ecco, 0, inclo, no);
    const double perige = (il.rp - 1) * r;
    // 78 km above 156 km; the perigee less 78 km from 98 km to 156 km; 20 km below 98 km.
    const double sfourKm = perige >= 156 ? 78 : perige >= 98 ? perige - 78 : 20;
    Satellite sat = elementRecord(no, ecco, inclo);
    initialise(sat);
    EXPECT_NEAR(il.ao - il.ao * ecco / sat.eta, sfourKm / r + 1, 1e-12) << "perigee " << perige << " km";
  }
}

TEST(Sgp4Init, DragCoefficientsAreContinuousAt156And98Km) {
  const double ecco = 0.01;
  const double inclo = 0.9;
  for (double km : {156.0, 98.0}) {
    SCOPED_TRACE(km);
    auto [nAbove, nBelow] = boundary(meanMotionForPerigee(km + 5, ecco), meanMotionForPerigee(km - 5, ecco),
                                     [&](double no) { return perigeeKm(no, ecco, inclo) >= km; });
    Satellite above = elementRecord(nAbove, ecco, inclo);
    Satellite below = elementRecord(nBelow, ecco, inclo);
    initialise(above);
    initialise(below);
    EXPECT_NEAR(below.cc1 / above.cc1, 1.0, 1e-9);
    EXPECT_NEAR(below.cc4 / above.cc4, 1.0, 1e-9);
    EXPECT_NEAR(below.cc5 / above.cc5, 1.0, 1e-9);
  }
}

TEST(Sgp4Init, NearlyCircularOrbitDropsTheEccentricityDragTerms) {
  const double no = 0.06;  // about 15.8 revolutions per day
  Satellite circular = elementRecord(no, 0.0001, 0.9);
  initialise(circular);
  EXPECT_EQ(circular.omgcof, 0.0);
  EXPECT_EQ(circular.xmcof, 0.0);
  Satellite eccentric = elementRecord(no, 0.00010001, 0.9);
  initialise(eccentric);
  EXPECT_NE(eccentric.omgcof, 0.0);
  EXPECT_NE(eccentric.xmcof, 0.0);
}

TEST(Sgp4Init, RetrogradeEquatorialOrbitHasAFiniteLongPeriodCoefficient) {
  Satellite sat = elementRecord(0.06, 0.01, kPi);  // cos(inclo) = -1 exactly
  initialise(sat);
  // Divisor 1.5e-12 in place of 1 + cos(i) = 0: -0.25 j3oj2 sin(pi) (3 - 5) / 1.5e-12.
  EXPECT_NEAR(sat.xlcof, 0.5 * kWgs72.j3oj2 * 1.2246467991473532e-16 / 1.5e-12, 1e-22);
  PosVel pv = sgp4(sat, 100);
  EXPECT_EQ(sat.Error, 0);
  EXPECT_TRUE(std::isfinite(pv.position.X) && std::isfinite(pv.velocity.Z));
}

TEST(Sgp4Init, DeepSpaceFromAPeriodOf225Minutes) {
  const double ecco = 0.01;
  const double inclo = 0.9;
  // Element-set mean motions on either side of an initialised period of exactly 225 minutes.
  auto [nNear, nDeep] = boundary(kTwoPi / 220, kTwoPi / 230, [&](double no) {
    return kTwoPi / initl(kWgs72, ecco, 20454.0, inclo, no).no < 225;
  });
  Satellite near = elementRecord(nNear, ecco, inclo);
  initialise(near);
  EXPECT_EQ(near.method, "n");
  EXPECT_EQ(near.isimp, 0.0);
  EXPECT_NE(near.d2, 0.0);

  Satellite deep = elementRecord(nDeep, ecco, inclo);
  initialise(deep);
  EXPECT_EQ(deep.method, "d");
  EXPECT_EQ(deep.isimp, 1.0);
  for (double c : {deep.d2, deep.d3, deep.d4, deep.t3cof, deep.t4cof, deep.t5cof}) EXPECT_EQ(c, 0.0);
  EXPECT_NE(deep.zmos, 0.0);  // lunar-solar terms are in place
  EXPECT_NE(deep.dedt, 0.0);
}

TEST(Sgp4Init, ResonanceClassesOfTheVerificationSet) {
  struct Case {
    ElementSet set;
    double irez;
  } cases[] = {{k24208, 1},   // geosynchronous: one-day resonance
               {k08195, 2},   // Molniya: half-day resonance
               {k28129, 0}};  // GPS, eccentricity below 0.5: not resonant
  for (const auto& c : cases) {
    Satellite sat = verificationRecord(c.set);
    EXPECT_EQ(sat.irez, c.irez) << sat.satnum;
    EXPECT_EQ(sat.method, "d");
    if (c.irez != 0) {
      // The integrator starts at epoch.
      EXPECT_EQ(sat.atime, 0.0);
      EXPECT_EQ(sat.xli, sat.xlamo);
      EXPECT_EQ(sat.xni, sat.no);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Propagation

TEST(Sgp4, NearEarthReferenceValues) {
  Satellite sat = verificationRecord(k00005);
  expectReference(
      sat, {0.0, {7022.46529266, -1400.08296755, 0.03995155}, {1.893841015, 6.405893759, 4.534807250}});
  expectReference(
      sat,
      {360.0, {-7154.03120202, -3783.17682504, -3536.19412294}, {4.741887409, -4.151817765, -2.093935425}});
  expectReference(
      sat,
      {720.0, {-7134.59340119, 6531.68641334, 3260.27186483}, {-4.113793027, -2.911922039, -2.557327851}});
}

// AMC-4, inclination 0.0004 degrees: the lunar-solar periodics turn the inclination negative at
// every one of these steps, so the node and perigee are flipped by pi.
TEST(Sgp4, NegativePerturbedInclinationIsFlipped) {
  Satellite sat = verificationRecord(k25954);
  const Reference refs[] = {
      {-1440.0, {8118.18519221, -41368.40537378, 4.11046687}, {3.017696741, 0.591994297, 0.000933016}},
      {0.0, {8827.15660472, -41223.00971237, 3.63482963}, {3.007087319, 0.643701323, 0.000941663}},
      {1200.0, {-30890.01512240, -28690.40750792, -9.48037212}, {2.092989805, -2.252978152, 0.000680459}},
      {1440.0, {9533.27750818, -41065.52390214, 3.30756482}, {2.995596171, 0.695200236, 0.000938525}},
  };
  for (const auto& ref : refs) expectReference(sat, ref);
}

// ARIANE 42P+3 R/B, a known departure of the verification set: its reference was computed in
// operation mode "a", whose Lyddane node handling differs from the fixed "i" of this library.
TEST(Sgp4, LowInclinationDepartureIsTheOperationMode) {
  const Reference at460{
      460.0, {-2183.75499348, 24261.30188126, 2950.09189560}, {-2.607082241, -0.236785937, -0.029112844}};
  Satellite sat = verificationRecord(k23599);
  PosVel pv = sgp4(sat, at460.tsince);
  EXPECT_GT(std::hypot(pv.position.X - at460.r.X, pv.position.Y - at460.r.Y, pv.position.Z - at460.r.Z), 0.9);
  sat.operationmode.assign(1, 'a');
  expectReference(sat, at460);
}

TEST(Sgp4, DeepSpaceStepCarriesNoStateFromStepToStep) {
  Satellite fresh = verificationRecord(k24208);  // one-day resonance
  Satellite used = fresh;
  sgp4(used, 2880);  // four integration steps from epoch
  PosVel a = sgp4(used, 700);
  Satellite other = fresh;
  PosVel b = sgp4(other, 700);
  EXPECT_EQ(a.position.X, b.position.X);
  EXPECT_EQ(a.velocity.Y, b.velocity.Y);
  // The integrator state of the record stays at epoch.
  EXPECT_EQ(used.atime, 0.0);
  EXPECT_EQ(used.xli, fresh.xli);
  EXPECT_EQ(used.xni, fresh.xni);
  // The long- and short-period coefficients follow the perturbed inclination of the step.
  EXPECT_NE(used.con41, fresh.con41);
  EXPECT_NE(used.xlcof, fresh.xlcof);
  EXPECT_EQ(used.t, 700.0);
}

TEST(Sgp4, ErrorCodesOfTheVerificationSet) {
  // Decayed: MINOTAUR R/B, 5 minutes after the reference's last listed time.
  Satellite minotaur = verificationRecord(k28872);
  PosVel decayed = sgp4(minotaur, 55);
  EXPECT_EQ(minotaur.Error, 6);
  EXPECT_EQ(minotaur.ErrorStr, "mrt is less than 1.0 indicating the satellite has decayed");
  double radius = std::hypot(decayed.position.X, decayed.position.Y, decayed.position.Z);
  EXPECT_GT(radius, 0.0);  // the sub-surface vectors are returned all the same
  EXPECT_LT(radius, kWgs72.radiusearthkm);
  // The next good step clears the code and keeps the text.
  sgp4(minotaur, 50);
  EXPECT_EQ(minotaur.Error, 0);
  EXPECT_EQ(minotaur.ErrorStr, "mrt is less than 1.0 indicating the satellite has decayed");

  // Semi-latus rectum: the error-code-4 element set, after its last listed time.
  Satellite sat33333 = verificationRecord(k33333);
  PosVel zero = sgp4(sat33333, 25);
  EXPECT_EQ(sat33333.Error, 4);
  EXPECT_EQ(sat33333.ErrorStr, "semilatus rectum is less than zero");
  for (double x : {zero.position.X, zero.position.Y, zero.position.Z, zero.velocity.X, zero.velocity.Y,
                   zero.velocity.Z}) {
    EXPECT_EQ(x, 0.0);
  }

  // Mean eccentricity: SL-6 R/B, drag drives it negative after the reference's last listed time.
  Satellite sl6 = verificationRecord(k22312);
  PosVel pv = sgp4(sl6, 494.2028672);
  EXPECT_EQ(sl6.Error, 1);
  EXPECT_EQ(sl6.ErrorStr, "mean eccentricity not within range 0.0 <= e < 1.0");
  EXPECT_TRUE(std::isfinite(pv.position.X));  // the step went on
}

TEST(Sgp4, MeanEccentricityLimits) {
  // At minute 0 the mean eccentricity is the record's ecco exactly (no drag has acted yet). An
  // eccentricity of 1 fails this test and then the semi-latus rectum test, whose code the record
  // keeps: the last failed test wins.
  struct Case {
    double ecco;
    std::int64_t error;
  } cases[] = {{-0.001, 0}, {-0.0010000001, 1}, {-0.0005, 0}, {0.0, 0}, {0.9999999, 0}, {1.0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ecco);
    Satellite sat = verificationRecord(k00005);
    sat.ecco = c.ecco;
    PosVel pv = sgp4(sat, 0);
    if (c.error != 0) {
      EXPECT_EQ(sat.Error, c.error);
    } else {
      EXPECT_NE(sat.Error, 1);
    }
    if (c.error == 1) {
      EXPECT_EQ(sat.ErrorStr, "mean eccentricity not within range 0.0 <= e < 1.0");
    }
    if (c.ecco < 0 && c.error == 0) {
      EXPECT_TRUE(std::isfinite(pv.position.X));  // raised to 1e-6
    }
  }
}

TEST(Sgp4, NegativeMeanMotion) {
  Satellite sat = verificationRecord(k00005);
  sat.no = -0.01;
  PosVel pv = sgp4(sat, 10);
  EXPECT_EQ(sat.Error, 2);
  EXPECT_EQ(sat.ErrorStr, "Mean motion is less than zero");
  EXPECT_TRUE(std::isnan(pv.position.X));  // the step goes on with a NaN semi-major axis
  // The test is strict: exactly zero is no error of its own.
  sat.no = 0.0;
  sgp4(sat, 10);
  EXPECT_NE(sat.Error, 2);
}

TEST(Sgp4, PerturbedEccentricityOutOfRange) {
  // A deep-space record whose eccentricity periodic at epoch is moved so that the perturbed
  // eccentricity comes out negative; the step continues with it.
  Satellite sat = verificationRecord(k24208);
  sat.peo = 0.01;  // pe = ses + sel - peo
  PosVel pv = sgp4(sat, 0);
  EXPECT_EQ(sat.Error, 3);
  EXPECT_EQ(sat.ErrorStr, "perturbed eccentricity not within range 0.0 <= e <= 1.0");
  EXPECT_TRUE(std::isfinite(pv.position.X));
}

TEST(Kepler, CircularOrbitConvergesAtOnce) {
  KeplerSolution s = solveKepler(1.25, 0.0, 0.0);
  EXPECT_EQ(s.iterations, 1);
  EXPECT_EQ(s.eo1, 1.25);
  EXPECT_EQ(s.sineo1, std::sin(1.25));
  EXPECT_EQ(s.coseo1, std::cos(1.25));
}

TEST(Kepler, IterationLimits) {
  // Nearly parabolic: the first Newton correction would be about 1000 rad; cut to 0.95 rad, the
  // iteration is still short of 1e-12 after its 10 iterations. Without the cut it ends near 0.02709.
  KeplerSolution capped = solveKepler(1e-6, 0.999999, 0.0);
  EXPECT_EQ(capped.iterations, 10);
  EXPECT_GE(std::fabs(capped.tem5), 1e-12);
  EXPECT_NEAR(capped.eo1, 0.0260792304, 1e-9);
  // A first correction above 0.95 rad that, cut, converges one iteration sooner than uncut.
  KeplerSolution cut = solveKepler(0.5, 2.0, 0.0);
  EXPECT_EQ(cut.iterations, 6);
  EXPECT_NEAR(cut.eo1, -0.556592935731367, 1e-12);
  // A NaN correction ends the loop after its first iteration.
  EXPECT_EQ(solveKepler(std::nan(""), 0.1, 0.1).iterations, 1);
  EXPECT_EQ(solveKepler(0.3, std::nan(""), 0.1).iterations, 1);
}

TEST(Propagate, WorksOnACopyAndCountsFromTheEpochsWholeSecond) {
  // MINOTAUR R/B: epoch 2005 day 333.02012661 = November 29, 00:28:58.94 UTC.
  Satellite sat = TLEToSat(k28872.line1, k28872.line2, "wgs72");
  Satellite before = sat;
  PosVel atEpoch = Propagate(sat, 2005, 11, 29, 0, 28, 58);
  Satellite copy = sat;
  PosVel zero = sgp4(copy, 0.0);
  EXPECT_EQ(atEpoch.position.X, zero.position.X);
  EXPECT_EQ(atEpoch.position.Z, zero.position.Z);
  EXPECT_EQ(atEpoch.velocity.Y, zero.velocity.Y);

  // An hour later the copy has decayed (code 6); the caller's record knows nothing of it.
  Propagate(sat, 2005, 11, 29, 1, 28, 58);
  EXPECT_EQ(sat.t, before.t);
  EXPECT_EQ(sat.Error, before.Error);
  EXPECT_EQ(sat.ErrorStr, before.ErrorStr);
  EXPECT_EQ(sat.no, before.no);
}

TEST(TLEToSat, UnitsAndInitialisation) {
  Satellite sat = TLEToSat(k00005.line1, k00005.line2, "wgs72");
  EXPECT_EQ(sat.ndot, 0.00000023 / 330023.68999535416);
  EXPECT_EQ(sat.nddot, 0.0);
  EXPECT_EQ(sat.bstar, 0.28098e-4);
  EXPECT_EQ(sat.ecco, 0.1859667);
  EXPECT_EQ(sat.inclo, 34.2682 * kDeg);
  EXPECT_EQ(sat.nodeo, 348.7242 * kDeg);
  EXPECT_EQ(sat.argpo, 331.7664 * kDeg);
  EXPECT_EQ(sat.mo, 19.3264 * kDeg);
  // The element-set mean motion in rad/min, replaced by initialisation with its un-Kozai'd value.
  EXPECT_EQ(
      sat.no,
      initl(sat.whichconst, 0.1859667, 0, 34.2682 * kDeg, 10.82419157 / 229.1831180523293).no);
  EXPECT_EQ(sat.init, "n");
  EXPECT_EQ(sat.method, "n");
}

TEST(TLEToSat, EpochYearPivotAndWholeSecond) {
  // Day 1.5 of the epoch year is January 1, 12:00 UTC.
  struct Case {
    const char* epoch;  // columns 19 to 32
    std::int64_t epochyr;
    double jd;  // Julian date of 12:00 UTC, 1 January
  } cases[] = {{"56001.50000000", 56, 2471999.0},
               {"57001.50000000", 57, 2435840.0},
               {"00001.50000000", 0, 2451545.0},
               {"99001.50000000", 99, 2451180.0},
               {"00001.50001042", 0, 2451545.0}};  // 12:00:00.90: the fraction of the second is dropped
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epoch);
    std::string line1 = k00005.line1;
    line1.replace(18, 14, c.epoch);
    Satellite sat = TLEToSat(line1, k00005.line2, "wgs72");
    EXPECT_EQ(sat.epochyr, c.epochyr);
    EXPECT_EQ(sat.jdsatepoch, c.jd);
  }
  // 11:59:59.999 keeps 11:59:59.
  std::string line1 = k00005.line1;
  line1.replace(18, 14, "00001.49999999");
  EXPECT_NEAR(TLEToSat(line1, k00005.line2, "wgs72").jdsatepoch, 2451545.0 - 1.0 / 86400, 1e-9);
}

TEST(TryTLEToSatExactEpoch, KeepsTheFractionOfTheSecond) {
  std::string line1 = k00005.line1;
  line1.replace(18, 14, "00001.50001042");
  auto exact = tryTLEToSatExactEpoch(line1, k00005.line2, "wgs72");
  ASSERT_TRUE(exact.ok()) << exact.error;
  EXPECT_NEAR(exact.value.jdsatepoch, 2451545.00001042, 1e-9);
  EXPECT_EQ(exact.value.init, "n");
  // The element set's own epoch: 2000 day 179.78495062, day 1.0 being January 1, 0 h.
  auto sat5 = tryTLEToSatExactEpoch(k00005.line1, k00005.line2, "wgs84");
  EXPECT_NEAR(sat5.value.jdsatepoch, 2451543.5 + 179.78495062, 1e-9);
  EXPECT_EQ(sat5.value.whichconst.radiusearthkm, 6378.137);
}

TEST(TryTLEToSatExactEpoch, ReturnsErrorsInsteadOfStopping) {
  std::string line2 = k00005.line2;
  line2.replace(26, 7, "18 9667");
  EXPECT_EQ(tryTLEToSatExactEpoch(k00005.line1, line2, "wgs72").error,
            "parseFloat: parsing \".18 9667\": invalid syntax");
  EXPECT_EQ(tryTLEToSatExactEpoch(k00005.line1, "2 00005", "wgs72").error,
            "element line 2 is 7 bytes long; at least 63 are needed");
  EXPECT_EQ(tryTLEToSatExactEpoch(k00005.line1, k00005.line2, "wgs-72").error,
            "wgs-72is not a valid gravity model");
}

// The terms a near-Earth step keeps in the record (the sine and cosine of inclo, the power of no)
// follow the fields they come from: a record whose inclination, mean motion or gravity constants
// change between steps gives the step of a record built with the new values, bit for bit.
TEST(Sgp4, KeptStepTermsFollowTheRecord) {
  struct Case {
    const char* what;
    std::function<void(Satellite&)> change;
  };
  const Case cases[] = {
      {"inclination", [](Satellite& s) { s.inclo = s.inclo + 0.01; }},
      {"mean motion", [](Satellite& s) { s.no = s.no * 1.001; }},
      {"gravity constant", [](Satellite& s) { s.whichconst.xke = s.whichconst.xke * 1.0001; }},
  };
  for (const Case& c : cases) {
    Satellite stepped = TLEToSat(k00005.line1, k00005.line2, "wgs72");
    Satellite fresh = stepped;  // never stepped after initialisation
    sgp4(stepped, 360);
    c.change(stepped);
    c.change(fresh);
    fresh.stepInclo = fresh.stepNo = fresh.stepXke = std::nan("");
    const PosVel a = sgp4(stepped, 720);
    const PosVel b = sgp4(fresh, 720);
    for (auto [x, y] : {std::pair{a.position.X, b.position.X}, std::pair{a.position.Y, b.position.Y},
                        std::pair{a.position.Z, b.position.Z}, std::pair{a.velocity.X, b.velocity.X}})
      EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << c.what;
  }
}

}  // namespace
