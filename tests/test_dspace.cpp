// Deep-space terms: dscom, dpper, dsinit and the resonance integrator dspace. Reference values are
// derived by hand from the reference model's published formulas (closed forms for special geometries, single
// Taylor steps written out), not taken from the code's own output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fatalstop/fatalstop.hpp"
#include "satellite/model.hpp"
#include "satellite/satellite.hpp"

namespace satellite {
namespace {

constexpr double kTwoPi = 6.283185307179586;
using satellite::kPi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Model constants, as published.
constexpr double c1ss = 2.9864797e-06;
constexpr double zsinis = 0.39785416;
constexpr double zcosis = 0.91744867;
constexpr double zcosgs = 0.1945905;
constexpr double zsings = -0.98088458;
constexpr double zes = 0.01675;
constexpr double zns = 1.19459e-05;
constexpr double znl = 0.00015835218;
constexpr double rptim = 0.0043752690880113;
constexpr double fasx2 = 0.13130908;
constexpr double fasx4 = 2.8843198;
constexpr double fasx6 = 0.37448087;
constexpr double g22 = 5.7686396;
constexpr double g44 = 1.8014998;

double below(double x) {
  return std::nextafter(x, -kInf);
}
double above(double x) {
  return std::nextafter(x, kInf);
}

// ---------------------------------------------------------------------------------------------
// dscom

TEST(Dscom, EpochPeriodicsAreZeroAndCopiesAreExact) {
  const double ep = 0.1234567891234;
  const double np = 0.0043752;
  for (double tc : {0.0, 1440.0, -333.25}) {
    DSComResults r = dscom(20000.0, ep, 0.7, tc, 1.1, 2.3, np);
    EXPECT_EQ(r.peo, 0.0);
    EXPECT_EQ(r.pgho, 0.0);
    EXPECT_EQ(r.pho, 0.0);
    EXPECT_EQ(r.pinco, 0.0);
    EXPECT_EQ(r.plo, 0.0);
    EXPECT_EQ(r.em, ep);
    EXPECT_EQ(r.nm, np);
  }
}

TEST(Dscom, DayCountsFrom1900AndTcAddsMinutes) {
  // Epoch 20000 days after 1950 January 0.0 is 38261.5 days after Julian date 2415020.0.
  DSComResults atEpoch = dscom(20000.0, 0.01, 0.7, 0.0, 1.1, 2.3, 0.0043752);
  DSComResults dayLater = dscom(20000.0, 0.01, 0.7, 1440.0, 1.1, 2.3, 0.0043752);
  EXPECT_EQ(atEpoch.day, 38261.5);
  EXPECT_EQ(dayLater.day, 38262.5);

  // Sun and Moon mean anomalies from their polynomials in `day`.
  for (const DSComResults& r : {atEpoch, dayLater}) {
    double gam = 5.8351514 + 0.001944368 * r.day;
    EXPECT_NEAR(r.gam, gam, 1e-12);
    EXPECT_NEAR(r.zmos, std::fmod(6.2565837 + 0.017201977 * r.day, kTwoPi), 1e-10);
    EXPECT_NEAR(r.zmol, std::fmod(4.7199672 + 0.2299715 * r.day - gam, kTwoPi), 1e-10);
    EXPECT_GE(r.zmos, 0.0);
    EXPECT_LT(r.zmos, kTwoPi);
    EXPECT_GE(r.zmol, 0.0);
    EXPECT_LT(r.zmol, kTwoPi);
  }
  // One day moves the Sun by its daily rate.
  EXPECT_NEAR(dayLater.zmos - atEpoch.zmos, 0.017201977, 1e-9);
}

TEST(Dscom, CircularOrbitHasNoEccentricityCoefficients) {
  DSComResults r = dscom(20000.0, 0.0, 0.7, 0.0, 1.1, 2.3, 0.0043752);
  EXPECT_EQ(r.rtemsq, 1.0);
  EXPECT_EQ(r.s1, 0.0);
  EXPECT_EQ(r.ss1, 0.0);
  EXPECT_EQ(r.e3, 0.0);
  EXPECT_EQ(r.ee2, 0.0);
  EXPECT_EQ(r.se2, 0.0);
  EXPECT_EQ(r.se3, 0.0);
  EXPECT_NE(r.si2, 0.0);
  EXPECT_NE(r.si3, 0.0);
  EXPECT_NE(r.sh2, 0.0);
  EXPECT_NE(r.sh3, 0.0);
}

// For a circular equatorial orbit with node and perigee 0 the solar geometry collapses to the
// constants of the ecliptic: with g the solar perigee angle and i the obliquity (as the rounded
// constants zsings, zcosgs, zsinis, zcosis, whose squares do not sum to exactly 1),
//   si2 = 6 k sin i (cos^2 g - sin^2 g)    si3 = -12 k sin g cos g sin i
//   sh2 = 12 k sin g cos g cos i sin i      sh3 = 6 k cos i sin i (cos^2 g - sin^2 g)
//   sl2 = 2 k sin g cos g (12 (1 - cos^2 i) + 24 + 6 cos^2 i)
//   sl4 = 42 k zes                          sgh4 = -18 k zes,   with k = c1ss / n.
TEST(Dscom, SolarCoefficientsOfCircularEquatorialOrbit) {
  const double np = 0.0043752;
  DSComResults r = dscom(20000.0, 0.0, 0.0, 0.0, 0.0, 0.0, np);
  const double k = c1ss / np;
  const double sg = zsings, cg = zcosgs, si = zsinis, ci = zcosis;
  auto near = [](double actual, double expected) {
    EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected));
  };
  near(r.ss3, k);
  near(r.si2, 6 * k * si * (cg * cg - sg * sg));
  near(r.si3, -12 * k * sg * cg * si);
  near(r.sh2, 12 * k * sg * cg * ci * si);
  near(r.sh3, 6 * k * ci * si * (cg * cg - sg * sg));
  near(r.sl2, 2 * k * sg * cg * (12 * (1 - ci * ci) + 24 + 6 * ci * ci));
  near(r.sl4, 42 * k * zes);
  near(r.sgh4, -18 * k * zes);
}

// ---------------------------------------------------------------------------------------------
// dpper

// A record whose Sun and Moon phases are 0 at t = 0: then sin zf = 0, f2 = -1/4 and f3 = -0, so each
// periodic sum is exactly -1/4 of its f2 coefficients (pe = 1e-4, ph = 1e-3, pgh = 5e-4,
// pl = 2e-4). The f3 and sin zf coefficients are set too: they must drop out.
Satellite zeroPhaseRecord(double pinc) {
  Satellite s;
  s.t = 0;
  s.zmos = 0;
  s.zmol = 0;
  s.se2 = -3e-4;
  s.ee2 = -1e-4;
  s.sh2 = -4e-3;
  s.sgh2 = -2e-3;
  s.sl2 = -8e-4;
  s.si2 = -4 * pinc;
  s.se3 = 7e-4;
  s.si3 = 7e-4;
  s.sl3 = 7e-4;
  s.sgh3 = 7e-4;
  s.sh3 = 7e-4;
  s.sl4 = 5e-4;
  s.sgh4 = 5e-4;
  s.e3 = 6e-4;
  s.xi3 = 6e-4;
  s.xl3 = 6e-4;
  s.xgh3 = 6e-4;
  s.xh3 = 6e-4;
  s.xl4 = 6e-4;
  s.xgh4 = 6e-4;
  return s;
}
constexpr double kPe = 1e-4, kPh = 1e-3, kPgh = 5e-4, kPl = 2e-4;

TEST(Dpper, InitYesAndUnknownFlagsReturnInputsUnchanged) {
  Satellite s = zeroPhaseRecord(2.5e-4);
  s.t = 12345.6;
  s.zmos = 1.3;
  s.zmol = 4.2;
  for (const char* flag : {"y", "x", "", "no"}) {
    for (double incl : {0.1, 1.0}) {
      DpperResult r = dpper(s, flag, 0.3, incl, -1.0, 2.0, 3.0, "a");
      EXPECT_EQ(r.ep, 0.3) << flag;
      EXPECT_EQ(r.inclp, incl) << flag;
      EXPECT_EQ(r.nodep, -1.0) << flag;
      EXPECT_EQ(r.argpp, 2.0) << flag;
      EXPECT_EQ(r.mp, 3.0) << flag;
    }
  }
}

TEST(Dpper, ZeroCoefficientsLeaveInclinedOrbitUnchanged) {
  Satellite s;
  s.t = 5000;
  s.zmos = 1.0;
  s.zmol = 2.0;
  for (double incl : {0.2, 1.0, 3.0}) {
    DpperResult r = dpper(s, "n", 0.3, incl, 4.0, 5.0, 6.0, "i");
    EXPECT_EQ(r.ep, 0.3);
    EXPECT_EQ(r.inclp, incl);
    EXPECT_EQ(r.nodep, 4.0);
    EXPECT_EQ(r.argpp, 5.0);
    EXPECT_EQ(r.mp, 6.0);
  }
}

// Sun and Moon phases advance with zns and znl, and zf carries 2 zes and 2 zel.
TEST(Dpper, PhasesFollowTheSunAndMoonMeanMotions) {
  Satellite s;
  s.t = 5000;
  s.zmos = 0.3;
  s.zmol = 1.1;
  s.se2 = 1e-3;
  s.se3 = -2e-3;
  s.sl4 = 3e-3;
  s.ee2 = 4e-3;
  s.e3 = -5e-3;
  s.xl4 = 6e-3;
  auto terms = [](double zm, double e2, double e3, double l4, double twoEcc, double& pe, double& pl) {
    double zf = zm + twoEcc * std::sin(zm);
    double f2 = 0.5 * std::sin(zf) * std::sin(zf) - 0.25;
    double f3 = -0.5 * std::sin(zf) * std::cos(zf);
    pe += e2 * f2 + e3 * f3;
    pl += l4 * std::sin(zf);
  };
  double pe = 0, pl = 0;
  terms(0.3 + zns * 5000, s.se2, s.se3, s.sl4, 0.0335, pe, pl);
  terms(1.1 + znl * 5000, s.ee2, s.e3, s.xl4, 0.1098, pe, pl);
  DpperResult r = dpper(s, "n", 0.1, 1.0, 0.5, 0.6, 0.7, "i");
  EXPECT_NEAR(r.ep, 0.1 + pe, 1e-16);
  EXPECT_NEAR(r.mp, 0.7 + pl, 1e-15);
  EXPECT_EQ(r.inclp, 1.0);
}

// Perturbed inclination exactly 0.2 takes the direct form, just below it the Lyddane form. The two
// agree to second order in the node periodic: ph / sin i against atan(ph / sin i).
TEST(Dpper, BranchBoundaryAtPointTwoRadians) {
  Satellite s = zeroPhaseRecord(0.0);
  const double node = 1.0, argp = 2.0, m = 3.0;

  DpperResult direct = dpper(s, "n", 0.3, 0.2, node, argp, m, "i");
  const double ph = kPh / std::sin(0.2);
  EXPECT_DOUBLE_EQ(direct.ep, 0.3 + kPe);
  EXPECT_EQ(direct.inclp, 0.2);
  EXPECT_DOUBLE_EQ(direct.nodep, node + ph);
  EXPECT_DOUBLE_EQ(direct.argpp, argp + (kPgh - std::cos(0.2) * ph));
  EXPECT_DOUBLE_EQ(direct.mp, m + kPl);

  const double incl = below(0.2);
  DpperResult lyddane = dpper(s, "n", 0.3, incl, node, argp, m, "i");
  const double dnode = std::atan2(kPh, std::sin(incl));
  EXPECT_NEAR(lyddane.nodep, node + dnode, 1e-15);
  EXPECT_NEAR(lyddane.argpp, argp + kPgh - std::cos(incl) * dnode, 1e-15);
  EXPECT_DOUBLE_EQ(lyddane.mp, m + kPl);

  const double gap = direct.nodep - lyddane.nodep;  // about (ph / sin i)^3 / 3
  EXPECT_GT(gap, 3e-8);
  EXPECT_LT(gap, 6e-8);
}

// Lyddane form: the node turns by atan2(ph, sin i + pinc cos i) (i perturbed), measured from the
// input node reduced by fmod (and moved into [0, 2pi) in mode "a"), and stays on the same
// revolution; argpp + cos i * node keeps (cos i - sin i * pinc) * reduced node + pgh.
TEST(Dpper, LyddaneNodeReductionAndRevolution) {
  struct Case {
    double node, pinc;
    const char* opsmode;
    double reduced;
  };
  const Case cases[] = {
      {-1.0, 0.0, "i", -1.0},
      {-1.0, 0.0, "a", kTwoPi - 1.0},
      {-1.0, 2.5e-4, "i", -1.0},
      {-1.0, 2.5e-4, "a", kTwoPi - 1.0},
      {7.0, 0.0, "i", 7.0 - kTwoPi},
      {7.0, 2.5e-4, "a", 7.0 - kTwoPi},
      {kPi - 1e-4, 0.0, "i", kPi - 1e-4},  // the new node passes pi: kept on the same revolution
      {-8.0, 0.0, "i", -8.0 + kTwoPi},
  };
  for (const Case& c : cases) {
    Satellite s = zeroPhaseRecord(c.pinc);
    const double incl = 0.1 + c.pinc;  // perturbed inclination
    DpperResult r = dpper(s, "n", 0.3, 0.1, c.node, 2.0, 3.0, c.opsmode);
    const double dnode = std::atan2(kPh, std::sin(incl) + c.pinc * std::cos(incl));
    SCOPED_TRACE(testing::Message() << "node " << c.node << " pinc " << c.pinc << " " << c.opsmode);
    EXPECT_DOUBLE_EQ(r.inclp, incl);
    EXPECT_NEAR(r.nodep, c.reduced + dnode, 1e-14);
    EXPECT_LT(std::fabs(r.nodep - c.reduced), kPi);
    const double argp =
        2.0 + kPgh + (std::cos(incl) - std::sin(incl) * c.pinc) * c.reduced - std::cos(incl) * r.nodep;
    EXPECT_NEAR(r.argpp, argp, 1e-14);
    EXPECT_DOUBLE_EQ(r.mp, 3.0 + kPl);

    // Bit for bit, given the returned node: the regrouped long-period sum
    //   xls = (cos i - sin i * pinc) * node + (pgh + ((argpp + mp) + pl)),  argpp = xls - mp - cos i * node.
    const double xls = (std::cos(incl) - std::sin(incl) * c.pinc) * c.reduced + (kPgh + (2.0 + 3.0 + kPl));
    EXPECT_EQ(r.argpp, xls - (3.0 + kPl) - std::cos(incl) * r.nodep);
  }
}

// ---------------------------------------------------------------------------------------------
// dsinit

// Arguments of dsinit, with generic lunar-solar sums.
struct DsinitArgs {
  GravConst whichconst = getGravConst("wgs72");
  double cosim = std::cos(0.9), emsq = 0.04, argpo = 1.2;
  double s1 = -2.1e-5, s2 = 3.3e-6, s3 = 1.1e-4, s4 = 1.05e-4, s5 = 0.21;
  double sinim = std::sin(0.9);
  double ss1 = -1.3e-5, ss2 = 2.2e-6, ss3 = 6.8e-4, ss4 = 6.7e-4, ss5 = -0.17;
  double sz1 = 7.1, sz3 = 5.3, sz11 = -1.9, sz13 = 2.7, sz21 = 0.8, sz23 = -3.1, sz31 = 4.4, sz33 = 2.2;
  double t = 0, tc = 0, gsto = 1.7, mo = 5.0, mdot = 0.0043, no = 0.0043752;
  double nodeo = 4.0, nodedot = -2.1e-7, xpidot = 1.4e-7;
  double z1 = 6.2, z3 = 8.4, z11 = 1.3, z13 = -0.6, z21 = -2.4, z23 = 1.9, z31 = 3.6, z33 = 7.7;
  double ecco = 0.2, eccsq = 0.04, em = 0.2, argpm = 0, inclm = 0.9, mm = 0, nm = 0.0043752, nodem = 0;
  // Values handed back for the fields the resonance class does not compute.
  double atime = 11.5, d2201 = 1.01, d2211 = 1.02, d3210 = 1.03, d3222 = 1.04, d4410 = 1.05, d4422 = 1.06;
  double d5220 = 1.07, d5232 = 1.08, d5421 = 1.09, d5433 = 1.11, del1 = 2.01, del2 = 2.02, del3 = 2.03;
  double xfact = 3.01, xlamo = 3.02, xli = 3.03, xni = 3.04;
};

DeepSpaceInitResult run(const DsinitArgs& a) {
  return dsinit(a.whichconst, a.cosim, a.emsq, a.argpo, a.s1, a.s2, a.s3, a.s4, a.s5, a.sinim, a.ss1, a.ss2,
                a.ss3, a.ss4, a.ss5, a.sz1, a.sz3, a.sz11, a.sz13, a.sz21, a.sz23, a.sz31, a.sz33, a.t, a.tc,
                a.gsto, a.mo, a.mdot, a.no, a.nodeo, a.nodedot, a.xpidot, a.z1, a.z3, a.z11, a.z13, a.z21,
                a.z23, a.z31, a.z33, a.ecco, a.eccsq, a.em, a.argpm, a.inclm, a.mm, a.nm, a.nodem, a.atime,
                a.d2201, a.d2211, a.d3210, a.d3222, a.d4410, a.d4422, a.d5220, a.d5232, a.d5421, a.d5433,
                a.del1, a.del2, a.del3, a.xfact, a.xlamo, a.xli, a.xni);
}

TEST(Dsinit, ResonanceClassBoundaries) {
  struct Case {
    double nm, em, irez;
  };
  const Case cases[] = {
      {0.0052359877, 0.1, 0},   {below(0.0052359877), 0.1, 1},
      {0.0043752, 0.1, 1},      {above(0.0034906585), 0.1, 1},
      {0.0034906585, 0.1, 0},   {0.00826, 0.5, 2},
      {0.00924, 0.5, 2},        {0.00875, 0.9, 2},
      {below(0.00826), 0.5, 0}, {above(0.00924), 0.5, 0},
      {0.00826, below(0.5), 0}, {0.00924, below(0.5), 0},
      {0.00875, 0.1, 0},
  };
  for (const Case& c : cases) {
    DsinitArgs a;
    a.nm = c.nm;
    a.em = c.em;
    EXPECT_EQ(run(a).irez, c.irez) << "nm " << c.nm << " em " << c.em;
  }
}

// Secular rates from the sums:
//   dedt = zns ss1 ss5 + znl s1 s5,  didt = zns ss2 (sz11 + sz13) + znl s2 (z11 + z13),
//   dmdt = -zns ss3 (sz1 + sz3 - 14 - 6 e^2) - znl s3 (z1 + z3 - 14 - 6 e^2),
//   dnodt = (shs + shll) / sin i,  domdt = sghs + sghl - cos i dnodt,
// where shs, shll are dropped within 3 degrees of the equator.
TEST(Dsinit, SecularRates) {
  DsinitArgs a;
  const double sghs = a.ss4 * zns * (a.sz31 + a.sz33 - 6);
  const double sghl = a.s4 * znl * (a.z31 + a.z33 - 6);
  const double shs = -zns * a.ss2 * (a.sz21 + a.sz23);
  const double shll = -znl * a.s2 * (a.z21 + a.z23);
  auto near = [](double actual, double expected) {
    EXPECT_NEAR(actual, expected, 1e-13 * std::fabs(expected));
  };

  DeepSpaceInitResult r = run(a);
  near(r.dedt, zns * a.ss1 * a.ss5 + znl * a.s1 * a.s5);
  near(r.didt, zns * a.ss2 * (a.sz11 + a.sz13) + znl * a.s2 * (a.z11 + a.z13));
  near(r.dmdt,
       -zns * a.ss3 * (a.sz1 + a.sz3 - 14 - 6 * a.emsq) - znl * a.s3 * (a.z1 + a.z3 - 14 - 6 * a.emsq));
  near(r.dnodt, (shs + shll) / a.sinim);
  near(r.domdt, sghs + sghl - a.cosim * (shs + shll) / a.sinim);
  EXPECT_EQ(r.dndt, 0.0);

  // Near-equatorial, either sense: no node rate. The bounds themselves are outside the band.
  for (double incl : {0.0, 0.05, below(0.052359877), above(3.0892327765897933), 3.1}) {
    a.inclm = incl;
    a.sinim = std::sin(incl);
    a.cosim = std::cos(incl);
    r = run(a);
    EXPECT_EQ(r.dnodt, 0.0) << incl;
    EXPECT_EQ(r.domdt, sghs + sghl) << incl;
  }
  for (double incl : {0.052359877, 3.0892327765897933}) {
    a.inclm = incl;
    a.sinim = std::sin(incl);
    a.cosim = std::cos(incl);
    near(run(a).dnodt, (shs + shll) / a.sinim);
  }

  // sinim exactly 0 (outside the band): no division; the solar node term enters undivided and the
  // lunar one, added only together with its division, not at all.
  a.inclm = 0.9;
  a.sinim = 0;
  a.cosim = 1;
  r = run(a);
  near(r.dnodt, shs);
  near(r.domdt, sghs - shs + sghl);
}

// Elements advance by the secular rates over t; with t = 0 they come back as passed.
TEST(Dsinit, ElementsAdvanceOverT) {
  DsinitArgs a;
  a.argpm = 0.4;
  a.mm = 0.5;
  a.nodem = 0.6;
  DeepSpaceInitResult r = run(a);
  EXPECT_EQ(r.em, a.em);
  EXPECT_EQ(r.inclm, a.inclm);
  EXPECT_EQ(r.argpm, a.argpm);
  EXPECT_EQ(r.mm, a.mm);
  EXPECT_EQ(r.nodem, a.nodem);

  a.t = 1000;
  r = run(a);
  EXPECT_DOUBLE_EQ(r.em, a.em + r.dedt * 1000);
  EXPECT_DOUBLE_EQ(r.inclm, a.inclm + r.didt * 1000);
  EXPECT_DOUBLE_EQ(r.argpm, a.argpm + r.domdt * 1000);
  EXPECT_DOUBLE_EQ(r.mm, a.mm + r.dmdt * 1000);
  EXPECT_DOUBLE_EQ(r.nodem, a.nodem + r.dnodt * 1000);
}

// Each class hands back, bit for bit, the fields it does not compute.
TEST(Dsinit, FieldsPassedBackPerClass) {
  const DsinitArgs in;
  auto expectD = [&](const DeepSpaceInitResult& r, bool same) {
    const double got[] = {r.d2201, r.d2211, r.d3210, r.d3222, r.d4410,
                          r.d4422, r.d5220, r.d5232, r.d5421, r.d5433};
    const double want[] = {in.d2201, in.d2211, in.d3210, in.d3222, in.d4410,
                           in.d4422, in.d5220, in.d5232, in.d5421, in.d5433};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i] == want[i], same) << "d-coefficient " << i;
  };
  auto expectDel = [&](const DeepSpaceInitResult& r, bool same) {
    EXPECT_EQ(r.del1 == in.del1, same);
    EXPECT_EQ(r.del2 == in.del2, same);
    EXPECT_EQ(r.del3 == in.del3, same);
  };
  auto expectIntegrator = [&](const DeepSpaceInitResult& r, bool same) {
    EXPECT_EQ(r.atime == in.atime, same);
    EXPECT_EQ(r.xfact == in.xfact, same);
    EXPECT_EQ(r.xlamo == in.xlamo, same);
    EXPECT_EQ(r.xli == in.xli, same);
    EXPECT_EQ(r.xni == in.xni, same);
  };

  DsinitArgs a = in;
  a.nm = 0.0073;
  DeepSpaceInitResult r0 = run(a);
  ASSERT_EQ(r0.irez, 0);
  EXPECT_EQ(r0.nm, 0.0073);
  expectD(r0, true);
  expectDel(r0, true);
  expectIntegrator(r0, true);

  a.nm = 0.0043752;
  DeepSpaceInitResult r1 = run(a);
  ASSERT_EQ(r1.irez, 1);
  expectD(r1, true);
  expectDel(r1, false);
  expectIntegrator(r1, false);

  a.nm = 0.00875;
  a.em = 0.7;
  a.ecco = 0.7;
  a.eccsq = 0.49;
  DeepSpaceInitResult r2 = run(a);
  ASSERT_EQ(r2.irez, 2);
  expectD(r2, false);
  expectDel(r2, true);
  expectIntegrator(r2, false);
}

// A resonant orbit starts its integrator at epoch: xli = xlamo, xni = no, atime = 0, nm = no, with
//   one-day   xlamo = (mo + nodeo + argpo - theta) mod 2pi,
//             xfact = mdot + xpidot - rptim + dmdt + domdt + dnodt - no,
//   half-day  xlamo = (mo + 2 nodeo - 2 theta) mod 2pi,
//             xfact = mdot + dmdt + 2 (nodedot + dnodt - rptim) - no,
// theta = (gsto + tc rptim) mod 2pi.
TEST(Dsinit, ResonantIntegratorStartsAtEpoch) {
  DsinitArgs a;
  a.tc = 100;
  a.nm = 0.0043;  // one-day, differs from no
  const double theta = std::fmod(a.gsto + 100 * rptim, kTwoPi);
  DeepSpaceInitResult r = run(a);
  ASSERT_EQ(r.irez, 1);
  EXPECT_NEAR(r.xlamo, std::fmod(a.mo + a.nodeo + a.argpo - theta, kTwoPi), 1e-14);
  EXPECT_NEAR(r.xfact, a.mdot + a.xpidot - rptim + r.dmdt + r.domdt + r.dnodt - a.no, 1e-17);
  EXPECT_EQ(r.xli, r.xlamo);
  EXPECT_EQ(r.xni, a.no);
  EXPECT_EQ(r.atime, 0.0);
  EXPECT_EQ(r.nm, a.no);
  EXPECT_EQ(r.dndt, 0.0);

  a.nm = 0.00875;
  a.em = 0.6;
  a.ecco = 0.6;
  a.eccsq = 0.36;
  r = run(a);
  ASSERT_EQ(r.irez, 2);
  EXPECT_NEAR(r.xlamo, std::fmod(a.mo + 2 * a.nodeo - 2 * theta, kTwoPi), 1e-14);
  EXPECT_NEAR(r.xfact, a.mdot + r.dmdt + 2 * (a.nodedot + r.dnodt - rptim) - a.no, 1e-17);
  EXPECT_EQ(r.xli, r.xlamo);
  EXPECT_EQ(r.xni, a.no);
  EXPECT_EQ(r.atime, 0.0);
  EXPECT_EQ(r.nm, a.no);
  EXPECT_EQ(r.dndt, 0.0);
}

// One-day coefficients of a circular equatorial orbit: g200 = g310 = g300 = 1, f220 = 3,
// f311 = -1.5, f330 = 15, so with b = 3 n^2 aonv^2:
//   del1 = -1.5 b q31 aonv,  del2 = 6 b q22,  del3 = 45 b q33 aonv.
TEST(Dsinit, OneDayCoefficientsOfCircularEquatorialOrbit) {
  DsinitArgs a;
  a.emsq = 0;
  a.em = 0;
  a.ecco = 0;
  a.eccsq = 0;
  a.sinim = 0;
  a.cosim = 1;
  a.inclm = 0;
  a.nm = 0.0043752;
  DeepSpaceInitResult r = run(a);
  ASSERT_EQ(r.irez, 1);
  const double aonv = std::pow(a.nm / a.whichconst.xke, 2.0 / 3.0);
  const double b = 3 * a.nm * a.nm * aonv * aonv;
  EXPECT_NEAR(r.del1, -1.5 * b * 2.1460748e-06 * aonv, 1e-14 * std::fabs(r.del1));
  EXPECT_NEAR(r.del2, 6 * b * 1.7891679e-06, 1e-14 * std::fabs(r.del2));
  EXPECT_NEAR(r.del3, 45 * b * 2.2123015e-07 * aonv, 1e-14 * std::fabs(r.del3));
}

// Half-day coefficients of a polar orbit (sin i = 1, cos i = 0), where the inclination functions
// reduce to constants, at the eccentricities where the polynomial sets change.
TEST(Dsinit, HalfDayEccentricityFunctionBoundaries) {
  enum class Set { Low, High };
  enum class G520 { Low, ThreeTerm, High };
  struct Case {
    double ecco;
    Set g211to422;
    G520 g520;
    Set g521to533;
  };
  const Case cases[] = {
      {0.6, Set::Low, G520::Low, Set::Low},
      {0.65, Set::Low, G520::Low, Set::Low},
      {above(0.65), Set::High, G520::ThreeTerm, Set::Low},
      {below(0.7), Set::High, G520::ThreeTerm, Set::Low},
      {0.7, Set::High, G520::ThreeTerm, Set::High},
      {0.715, Set::High, G520::ThreeTerm, Set::High},
      {above(0.715), Set::High, G520::High, Set::High},
      {0.75, Set::High, G520::High, Set::High},
  };
  for (const Case& c : cases) {
    const double e = c.ecco, e2 = e * e, e3 = e2 * e;
    auto poly = [&](double k0, double k1, double k2, double k3) { return k0 + k1 * e + k2 * e2 + k3 * e3; };
    const bool lo = c.g211to422 == Set::Low;
    const double g201 = -0.306 - (e - 0.64) * 0.44;
    const double g211 = lo ? poly(3.616, -13.247, 16.29, 0) : poly(-72.099, 331.819, -508.738, 266.724);
    const double g310 =
        lo ? poly(-19.302, 117.39, -228.419, 156.591) : poly(-346.844, 1582.851, -2415.925, 1246.113);
    const double g322 =
        lo ? poly(-18.9068, 109.7927, -214.6334, 146.5816) : poly(-342.585, 1554.908, -2366.899, 1215.972);
    const double g410 =
        lo ? poly(-41.122, 242.694, -471.094, 313.953) : poly(-1052.797, 4758.686, -7193.992, 3651.957);
    const double g422 =
        lo ? poly(-146.407, 841.88, -1629.014, 1083.435) : poly(-3581.69, 16178.11, -24462.77, 12422.52);
    const double g520 = c.g520 == G520::Low         ? poly(-532.114, 3017.977, -5740.032, 3708.276)
                        : c.g520 == G520::ThreeTerm ? poly(1464.74, -4664.75, 3763.64, 0)
                                                    : poly(-5149.66, 29936.92, -54087.36, 31324.56);
    const bool lo5 = c.g521to533 == Set::Low;
    const double g533 =
        lo5 ? poly(-919.2277, 4988.61, -9064.77, 5542.21) : poly(-37995.78, 161616.52, -229838.2, 109377.94);
    const double g521 = lo5 ? poly(-822.71072, 4568.6173, -8491.4146, 5337.524)
                            : poly(-51752.104, 218913.95, -309468.16, 146349.42);
    const double g532 =
        lo5 ? poly(-853.666, 4690.25, -8624.77, 5341.4) : poly(-40023.88, 170470.89, -242699.48, 115605.82);

    DsinitArgs a;
    a.sinim = 1;
    a.cosim = 0;
    a.inclm = kPi / 2;
    a.nm = 0.00875;
    a.em = 0.6;
    a.ecco = e;
    a.eccsq = e2;
    DeepSpaceInitResult r = run(a);
    ASSERT_EQ(r.irez, 2);

    const double aonv = std::pow(a.nm / a.whichconst.xke, 2.0 / 3.0);
    const double p = 3 * a.nm * a.nm * aonv * aonv;  // 3 n^2 aonv^2
    const double p2 = p * 1.7891679e-06;
    const double p3 = p * aonv * 3.7393792e-07;
    const double p4 = 2 * p * aonv * aonv * 7.3636953e-09;
    const double p52 = p * aonv * aonv * aonv * 1.1428639e-07;
    const double p54 = 2 * p * aonv * aonv * aonv * 2.1765803e-09;
    const double f522 = 9.84375 * (1 - 2 * 0.33333333);
    const double f523 = -2 * 4.92187512 + 6.56250012;
    struct Check {
      const char* name;
      double actual, expected;
    };
    const Check checks[] = {
        {"d2201", r.d2201, p2 * 0.75 * g201},     {"d2211", r.d2211, p2 * 1.5 * g211},
        {"d3210", r.d3210, p3 * 1.875 * g310},    {"d3222", r.d3222, p3 * -1.875 * g322},
        {"d4410", r.d4410, p4 * 26.25 * g410},    {"d4422", r.d4422, p4 * 39.375 * g422},
        {"d5220", r.d5220, p52 * f522 * g520},    {"d5232", r.d5232, p52 * f523 * g532},
        {"d5421", r.d5421, p54 * 59.0625 * g521}, {"d5433", r.d5433, p54 * -59.0625 * g533},
    };
    for (const Check& k : checks) {
      EXPECT_NEAR(k.actual, k.expected, 1e-11 * std::fabs(k.expected)) << k.name << " at ecco " << e;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// dspace

// Arguments of dspace: a one-day resonant orbit by default.
struct DspaceArgs {
  double irez = 1;
  double d2201 = 0, d2211 = 0, d3210 = 0, d3222 = 0, d4410 = 0, d4422 = 0;
  double d5220 = 0, d5232 = 0, d5421 = 0, d5433 = 0;
  double dedt = 3e-10, del1 = 2e-12, del2 = -1.5e-12, del3 = 7e-13;
  double didt = -4e-10, dmdt = 5e-9, dnodt = -6e-9, domdt = 7e-9;
  double argpo = 1.2, argpdot = 2e-7, t = 0, tc = 0, gsto = 1.7, xfact = -0.0043702;
  double xlamo = 1.0, no = 0.0043752, atime = 0;
  double em = 0.01, argpm = 1.3, inclm = 0.2, xli = 1.0, mm = 0.4, xni = 0.0043752, nodem = 2.1,
         nm = 0.0043752;
};

// The half-day fixture: every coefficient non-zero.
DspaceArgs halfDay() {
  DspaceArgs a;
  a.irez = 2;
  a.d2201 = 3e-12;
  a.d2211 = -2e-12;
  a.d3210 = 1.5e-12;
  a.d3222 = -1e-12;
  a.d4410 = 8e-13;
  a.d4422 = -6e-13;
  a.d5220 = 4e-13;
  a.d5232 = -3e-13;
  a.d5421 = 2e-13;
  a.d5433 = -1e-13;
  a.del1 = a.del2 = a.del3 = 0;
  a.no = a.xni = a.nm = 0.00875;
  a.xfact = -0.0087;
  a.em = 0.7;
  a.inclm = 1.1;
  return a;
}

DeepSpaceResult run(const DspaceArgs& a) {
  return dspace(a.irez, a.d2201, a.d2211, a.d3210, a.d3222, a.d4410, a.d4422, a.d5220, a.d5232, a.d5421,
                a.d5433, a.dedt, a.del1, a.del2, a.del3, a.didt, a.dmdt, a.dnodt, a.domdt, a.argpo, a.argpdot,
                a.t, a.tc, a.gsto, a.xfact, a.xlamo, a.no, a.atime, a.em, a.argpm, a.inclm, a.xli, a.mm,
                a.xni, a.nodem, a.nm);
}

DspaceArgs at(DspaceArgs a, double t) {
  a.t = t;
  a.tc = t;
  return a;
}

void expectSame(const DeepSpaceResult& x, const DeepSpaceResult& y) {
  EXPECT_EQ(x.atime, y.atime);
  EXPECT_EQ(x.em, y.em);
  EXPECT_EQ(x.argpm, y.argpm);
  EXPECT_EQ(x.inclm, y.inclm);
  EXPECT_EQ(x.xli, y.xli);
  EXPECT_EQ(x.mm, y.mm);
  EXPECT_EQ(x.xni, y.xni);
  EXPECT_EQ(x.nodem, y.nodem);
  EXPECT_EQ(x.dndt, y.dndt);
  EXPECT_EQ(x.nm, y.nm);
}

TEST(Dspace, NonResonantOrbitOnlyAddsSecularRates) {
  DspaceArgs a = at(DspaceArgs{}, 100000);
  a.irez = 0;
  a.atime = 11.5;
  a.xli = 3.03;
  a.xni = 3.04;
  a.nm = 0.00731;
  DeepSpaceResult r = run(a);
  EXPECT_EQ(r.atime, 11.5);
  EXPECT_EQ(r.xli, 3.03);
  EXPECT_EQ(r.xni, 3.04);
  EXPECT_EQ(r.nm, 0.00731);
  EXPECT_EQ(r.dndt, 0.0);
  EXPECT_DOUBLE_EQ(r.em, 0.01 + 3e-10 * 100000);
  EXPECT_DOUBLE_EQ(r.inclm, 0.2 - 4e-10 * 100000);
  EXPECT_DOUBLE_EQ(r.argpm, 1.3 + 7e-9 * 100000);
  EXPECT_DOUBLE_EQ(r.nodem, 2.1 - 6e-9 * 100000);
  EXPECT_DOUBLE_EQ(r.mm, 0.4 + 5e-9 * 100000);
}

// At t = 0 a stale state is reset to epoch and no step is taken: nm = no, and the mean anomaly is
// built from xl = xlamo.
TEST(Dspace, TimeZeroResetsToEpoch) {
  for (DspaceArgs a : {DspaceArgs{}, halfDay()}) {
    a.atime = 1440;
    a.xli = 5.5;
    a.xni = 0.009;
    a.gsto = 7.5;  // theta is reduced by 2pi
    DeepSpaceResult r = run(a);
    const double theta = 7.5 - kTwoPi;
    EXPECT_EQ(r.atime, 0.0);
    EXPECT_EQ(r.xli, a.xlamo);
    EXPECT_EQ(r.xni, a.no);
    EXPECT_EQ(r.nm, a.no);
    EXPECT_EQ(r.dndt, 0.0);
    const double mm = a.irez == 1 ? a.xlamo - a.nodem - a.argpm + theta : a.xlamo - 2 * a.nodem + 2 * theta;
    EXPECT_NEAR(r.mm, mm, 1e-14) << a.irez;
  }
}

TEST(Dspace, StepsLandOnWholeMultiplesOf720) {
  struct Case {
    double t, atime;
  };
  const Case cases[] = {{719, 0},  {720, 720},   {1439.9, 720},  {1440, 1440},   {2000, 1440},
                        {-719, 0}, {-720, -720}, {-1440, -1440}, {-2000, -1440}, {1e-9, 0}};
  for (const DspaceArgs& base : {DspaceArgs{}, halfDay()}) {
    for (const Case& c : cases) {
      EXPECT_EQ(run(at(base, c.t)).atime, c.atime) << "irez " << base.irez << " t " << c.t;
    }
  }
}

// One-day rates at a state (xli, xni).
struct Rates {
  double xndt, xldot, xnddt;
};
Rates oneDayRates(const DspaceArgs& a, double xli, double xni) {
  Rates k;
  k.xndt = a.del1 * std::sin(xli - fasx2) + a.del2 * std::sin(2 * (xli - fasx4)) +
           a.del3 * std::sin(3 * (xli - fasx6));
  k.xldot = xni + a.xfact;
  k.xnddt = (a.del1 * std::cos(xli - fasx2) + 2 * a.del2 * std::cos(2 * (xli - fasx4)) +
             3 * a.del3 * std::cos(3 * (xli - fasx6))) *
            k.xldot;
  return k;
}

// A one-day orbit: a Taylor step of +-720 minutes from epoch, and the extrapolation inside the first
// step, written out by hand. The second-order term keeps its sign on a backward step (step2 > 0).
TEST(Dspace, OneDayTaylorStepAndExtrapolation) {
  const DspaceArgs a;
  const Rates k = oneDayRates(a, a.xlamo, a.no);
  for (double delt : {720.0, -720.0}) {
    DeepSpaceResult r = run(at(a, delt));
    const double xli = a.xlamo + k.xldot * delt + k.xndt * 259200;
    const double xni = a.no + k.xndt * delt + k.xnddt * 259200;
    EXPECT_NEAR(r.xli, xli, 1e-15) << delt;
    EXPECT_NEAR(r.xni, xni, 1e-17) << delt;
    EXPECT_NEAR(r.nm, xni, 1e-17) << delt;  // ft = 0
    const double theta = std::fmod(a.gsto + delt * rptim, kTwoPi);
    EXPECT_NEAR(r.mm, xli - (a.nodem + a.dnodt * delt) - (a.argpm + a.domdt * delt) + theta, 1e-14) << delt;
  }
  for (double ft : {719.0, -300.0}) {
    DeepSpaceResult r = run(at(a, ft));
    const double nm = a.no + k.xndt * ft + k.xnddt * ft * ft / 2;
    const double xl = a.xlamo + k.xldot * ft + k.xndt * ft * ft / 2;
    EXPECT_NEAR(r.nm, nm, 1e-17) << ft;
    EXPECT_NEAR(r.dndt, nm - a.no, 1e-17) << ft;
    const double theta = std::fmod(a.gsto + ft * rptim, kTwoPi);
    EXPECT_NEAR(r.mm, xl - (a.nodem + a.dnodt * ft) - (a.argpm + a.domdt * ft) + theta, 1e-14) << ft;
    EXPECT_EQ(r.xli, a.xlamo);
    EXPECT_EQ(r.xni, a.no);
  }
}

// A half-day orbit with only the 2201 and 4422 terms: two steps by hand, the second with the
// perigee taken at the integrator time 720 (argpo + argpdot * 720).
TEST(Dspace, HalfDayStepsUsePerigeeAtIntegratorTime) {
  DspaceArgs a = halfDay();
  a.d2211 = a.d3210 = a.d3222 = a.d4410 = a.d5220 = a.d5232 = a.d5421 = a.d5433 = 0;
  a.argpdot = 3e-4;
  double xli = a.xlamo, xni = a.no;
  for (double atime : {0.0, 720.0}) {
    const double omega = a.argpo + a.argpdot * atime;
    const double xndt = a.d2201 * std::sin(2 * omega + xli - g22) + a.d4422 * std::sin(2 * xli - g44);
    const double xldot = xni + a.xfact;
    const double xnddt =
        (a.d2201 * std::cos(2 * omega + xli - g22) + 2 * a.d4422 * std::cos(2 * xli - g44)) * xldot;
    xli = xli + xldot * 720 + xndt * 259200;
    xni = xni + xndt * 720 + xnddt * 259200;
  }
  DeepSpaceResult r = run(at(a, 1440));
  EXPECT_EQ(r.atime, 1440);
  EXPECT_NEAR(r.xli, xli, 1e-15);
  EXPECT_NEAR(r.xni, xni, 1e-17);
  const double theta = std::fmod(a.gsto + 1440 * rptim, kTwoPi);
  EXPECT_NEAR(r.mm, xli - 2 * (a.nodem + a.dnodt * 1440) + 2 * theta, 1e-14);
}

// Resuming from a returned state gives the same result as integrating from epoch, bit for bit.
TEST(Dspace, ResumingEqualsRestarting) {
  for (const DspaceArgs& base : {DspaceArgs{}, halfDay()}) {
    for (double sign : {1.0, -1.0}) {
      SCOPED_TRACE(testing::Message() << "irez " << base.irez << " sign " << sign);
      DeepSpaceResult first = run(at(base, sign * 1440));
      ASSERT_EQ(first.atime, sign * 1440);
      DspaceArgs resumed = at(base, sign * 3000);
      resumed.atime = first.atime;
      resumed.xli = first.xli;
      resumed.xni = first.xni;
      expectSame(run(resumed), run(at(base, sign * 3000)));
    }
  }
}

// A stored state on the other side of epoch, or farther from epoch than t, is discarded. The state
// here is nonsense, so using it would show.
TEST(Dspace, UnusableStoredStateRestartsFromEpoch) {
  for (const DspaceArgs& base : {DspaceArgs{}, halfDay()}) {
    const DeepSpaceResult fromEpoch = run(at(base, 2000));
    for (double stored : {-1440.0, -720.0, 2160.0, 2880.0}) {
      DspaceArgs a = at(base, 2000);
      a.atime = stored;
      a.xli = 0.123;
      a.xni = 0.0099;
      SCOPED_TRACE(testing::Message() << "irez " << base.irez << " stored atime " << stored);
      expectSame(run(a), fromEpoch);
    }
    // Between epoch and t, or exactly at t, the stored state is used.
    DspaceArgs a = at(base, 2000);
    a.atime = 1440;
    a.xli = 0.123;
    a.xni = 0.0099;
    EXPECT_NE(run(a).xli, fromEpoch.xli);
    a = at(base, 1440);
    a.atime = 1440;
    a.xli = 0.123;
    a.xni = 0.0099;
    DeepSpaceResult r = run(a);
    EXPECT_EQ(r.atime, 1440);
    EXPECT_EQ(r.xli, 0.123);
    EXPECT_EQ(r.xni, 0.0099);
  }
}

// An infinite time returns the secular update alone, with the integrator state as passed in.
TEST(Dspace, InfiniteTimeReturnsSecularUpdateWithoutLooping) {
  for (double t : {kInf, -kInf}) {
    DspaceArgs a = at(DspaceArgs{}, t);
    a.atime = 1440;
    a.xli = 0.123;
    a.xni = 0.0099;
    a.nm = 0.0041;
    DeepSpaceResult r = run(a);
    EXPECT_EQ(r.atime, 1440);
    EXPECT_EQ(r.xli, 0.123);
    EXPECT_EQ(r.xni, 0.0099);
    EXPECT_EQ(r.nm, 0.0041);
    EXPECT_EQ(r.dndt, 0.0);
    EXPECT_EQ(r.em, t);  // dedt > 0
    EXPECT_EQ(r.mm, t);  // dmdt > 0
  }
}

TEST(Dspace, NaNTimeLeavesTheLoopAtOnce) {
  DeepSpaceResult r = run(at(DspaceArgs{}, kNaN));
  EXPECT_EQ(r.atime, 0.0);
  EXPECT_TRUE(std::isnan(r.nm));
  EXPECT_TRUE(std::isnan(r.mm));
}

// Half-day: argpdot enters only through the perigee at the integrator time, so within the first
// step from epoch it has no effect at all.
TEST(Dspace, HalfDayFirstStepIndependentOfArgpdot) {
  for (double t : {0.0, 500.0, 719.0, -719.0}) {
    DspaceArgs a = at(halfDay(), t);
    DspaceArgs b = a;
    a.argpdot = 0;
    b.argpdot = 0.01;
    SCOPED_TRACE(t);
    expectSame(run(a), run(b));
  }
  DspaceArgs a = at(halfDay(), 1440);
  DspaceArgs b = a;
  a.argpdot = 0;
  b.argpdot = 0.01;
  EXPECT_NE(run(a).xli, run(b).xli);
}

}  // namespace
}  // namespace satellite
