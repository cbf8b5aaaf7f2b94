// Initialisation and propagation of the revised SGP4/SDP4 model (AIAA paper 2006-6753, "Revisiting
// Spacetrack Report #3"), operation mode "i" only.
//
// Every formula keeps the reference model's variable names and its order of evaluation, left to
// right, with no fused multiply-add, so that results are reproducible to the last bit. Squares and
// cubes are products; a square that stands as a factor inside a product is formed first as its own
// product (134 * (del_ * del_) / 81). Powers with other exponents use std::pow.
//
// Departures from the published model, all deliberate:
//  - the operation mode is fixed to "i" whatever the caller passes;
//  - the mean-motion, mean-eccentricity and perturbed-eccentricity tests of sgp4 record their code
//    and the step goes on; only a negative semi-latus rectum ends a step early;
//  - the mean-motion test is strict (a mean motion of exactly 0 sets no code);
//  - the deep-space resonance integrator state is not kept in the record between steps: every
//    deep-space step of sgp4(satrec, tsince) integrates from epoch (same positions, cost growing
//    with |tsince|); a caller that wants bounded cost keeps an IntegratorState of its own;
//  - Propagate works on its own copy of the record.
#include <cmath>
#include <string>
#include <string_view>

#include "satellite/kepler.hpp"
#include "satellite/model.hpp"
#include "satellite/satellite.hpp"

namespace satellite {

namespace {

constexpr double kTwoPi = 6.283185307179586;
using satellite::kPi;
constexpr double x2o3 = 0.6666666666666666;  // the exponent 2/3
constexpr double kOneThird = 0.3333333333333333;
constexpr double temp4 = 1.5e-12;              // guard of the 1 + cos(i) divisor at 180 degrees
constexpr double kJulianDate1950 = 2433281.5;  // 1949 December 31 00:00 UT
constexpr double kMinutesPerDay = 1440.0;
constexpr double kDeepSpacePeriod = 225;  // minutes: longer periods take the deep-space branch

// Propagation fault codes and their texts.
constexpr std::int64_t kMeanEccentricityCode = 1;
constexpr std::int64_t kMeanMotionCode = 2;
constexpr std::int64_t kPerturbedEccentricityCode = 3;
constexpr std::int64_t kSemilatusRectumCode = 4;
constexpr std::int64_t kDecayedCode = 6;
constexpr const char* kMeanEccentricityText = "mean eccentricity not within range 0.0 <= e < 1.0";
constexpr const char* kMeanMotionText = "Mean motion is less than zero";
constexpr const char* kPerturbedEccentricityText = "perturbed eccentricity not within range 0.0 <= e <= 1.0";
constexpr const char* kSemilatusRectumText = "semilatus rectum is less than zero";
constexpr const char* kDecayedText = "mrt is less than 1.0 indicating the satellite has decayed";

// The model's one-character switches. A text holds a switch when it is exactly that one character.
constexpr char kNearEarth = 'n';
constexpr char kDeepSpace = 'd';
constexpr char kOpsModeImproved = 'i';
constexpr char kInitialising = 'y';
constexpr char kInitialised = 'n';
constexpr std::string_view kInitialisedText = "n";

void setSwitch(std::string& field, char value) {
  field.assign(1, value);
}

bool holdsSwitch(const std::string& field, char value) {
  return field.size() == 1 && field[0] == value;
}

void recordFault(Satellite& satrec, std::int64_t code, const char* text) {
  satrec.Error = code;
  satrec.ErrorStr = text;
}

}  // namespace

KeplerSolution solveKepler(double u, double axnl, double aynl) {
  // The iteration on locals (the sine and cosine are written through pointers by sincos: a
  // record's fields would be stored and read back at every iteration).
  double eo1 = u;
  double tem5 = 9999.9;
  double sineo1 = 0;
  double coseo1 = 0;
  int ktr = 1;
  while (std::fabs(tem5) >= 1.0e-12 && ktr <= 10) {
    sineo1 = std::sin(eo1);
    coseo1 = std::cos(eo1);
    tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / (1 - coseo1 * axnl - sineo1 * aynl);
    if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0 ? 0.95 : -0.95;
    eo1 = eo1 + tem5;
    ktr = ktr + 1;
  }
  KeplerSolution s;
  s.eo1 = eo1;
  s.sineo1 = sineo1;
  s.coseo1 = coseo1;
  s.tem5 = tem5;
  s.iterations = ktr - 1;
  return s;
}

InitlResult initl(const GravConst& grav, double ecco, double epoch, double inclo, double noIn) {
  const double xke = grav.xke;
  const double j2 = grav.j2;
  InitlResult r{};

  r.eccsq = ecco * ecco;
  r.omeosq = 1 - r.eccsq;
  r.rteosq = std::sqrt(r.omeosq);
  r.cosio = std::cos(inclo);
  r.cosio2 = r.cosio * r.cosio;

  // Un-Kozai the mean motion.
  double ak = std::pow(xke / noIn, x2o3);
  double d1 = 0.75 * j2 * (3 * r.cosio2 - 1) / (r.rteosq * r.omeosq);
  double del_ = d1 / (ak * ak);
  double adel = ak * (1 - del_ * del_ - del_ * (kOneThird + 134 * (del_ * del_) / 81));
  del_ = d1 / (adel * adel);
  r.no = noIn / (1 + del_);

  r.ao = std::pow(xke / r.no, x2o3);
  r.sinio = std::sin(inclo);
  double po = r.ao * r.omeosq;
  r.con42 = 1 - 5 * r.cosio2;
  r.con41 = -r.con42 - r.cosio2 - r.cosio2;
  r.ainv = 1 / r.ao;
  r.posq = po * po;
  r.rp = r.ao * (1 - ecco);

  // Operation mode "i": the sidereal time at epoch comes from the IAU-82 formula.
  r.gsto = gstime(epoch + kJulianDate1950);
  return r;
}

PosVel sgp4init(double epoch, Satellite& satrec) {
  // 1. Switches. The operation mode is fixed to "i".
  setSwitch(satrec.method, kNearEarth);
  setSwitch(satrec.operationmode, kOpsModeImproved);
  setSwitch(satrec.init, kInitialising);
  satrec.t = 0;

  // 2. Constants of the gravity model and the atmosphere's reference heights (78 and 120 km).
  const double radiusearthkm = satrec.whichconst.radiusearthkm;
  const double j2 = satrec.whichconst.j2;
  const double j4 = satrec.whichconst.j4;
  const double j3oj2 = satrec.whichconst.j3oj2;
  const double ss = 78 / radiusearthkm + 1;
  const double qzms2ttemp = 42 / radiusearthkm;  // (120 - 78) / radiusearthkm
  // A general power, as the published model has it; with the WGS-84 radius it differs from the
  // product of four factors in the last bit.
  const double qzms2t = std::pow(qzms2ttemp, 4);

  // 3. Terms shared with the deep-space branch.
  InitlResult il = initl(satrec.whichconst, satrec.ecco, epoch, satrec.inclo, satrec.no);
  satrec.no = il.no;
  satrec.con41 = il.con41;
  satrec.gsto = il.gsto;
  const double ao = il.ao;
  const double con42 = il.con42;
  const double cosio = il.cosio;
  const double cosio2 = il.cosio2;
  const double eccsq = il.eccsq;
  const double omeosq = il.omeosq;
  const double posq = il.posq;
  const double rp = il.rp;
  const double rteosq = il.rteosq;
  const double sinio = il.sinio;
  satrec.Error = 0;

  // 4. A NaN in both tests skips the coefficients.
  if (omeosq >= 0 || satrec.no >= 0) {
    // 5. Simplified drag below a perigee of 220 km.
    satrec.isimp = 0;
    if (rp < 220 / radiusearthkm + 1) satrec.isimp = 1;

    // 6. Atmospheric reference height for low perigees (km until scaled).
    double sfour = ss;
    double qzms24 = qzms2t;
    double perige = (rp - 1) * radiusearthkm;
    if (perige < 156) {
      sfour = perige - 78;
      if (perige < 98) sfour = 20;
      double qzms24temp = (120 - sfour) / radiusearthkm;
      qzms24 = qzms24temp * qzms24temp * qzms24temp * qzms24temp;
      sfour = sfour / radiusearthkm + 1;
    }

    // 7.
    double pinvsq = 1 / posq;
    double tsi = 1 / (ao - sfour);
    satrec.eta = ao * satrec.ecco * tsi;
    double etasq = satrec.eta * satrec.eta;
    double eeta = satrec.ecco * satrec.eta;
    double psisq = std::fabs(1 - etasq);
    double coef = qzms24 * std::pow(tsi, 4);
    double coef1 = coef / std::pow(psisq, 3.5);

    // 8. - 12. Drag coefficients.
    double cc2 = coef1 * satrec.no *
                 (ao * (1 + 1.5 * etasq + eeta * (4 + etasq)) +
                  0.375 * j2 * tsi / psisq * satrec.con41 * (8 + 3 * etasq * (8 + etasq)));
    satrec.cc1 = satrec.bstar * cc2;
    double cc3 = 0;
    if (satrec.ecco > 0.0001) cc3 = -2 * coef * tsi * j3oj2 * satrec.no * sinio / satrec.ecco;
    satrec.x1mth2 = 1 - cosio2;
    satrec.cc4 = 2 * satrec.no * coef1 * ao * omeosq *
                 (satrec.eta * (2 + 0.5 * etasq) + satrec.ecco * (0.5 + 2 * etasq) -
                  j2 * tsi / (ao * psisq) *
                      (-3 * satrec.con41 * (1 - 2 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                       0.75 * satrec.x1mth2 * (2 * etasq - eeta * (1 + etasq)) * std::cos(2 * satrec.argpo)));
    satrec.cc5 = 2 * coef1 * ao * omeosq * (1 + 2.75 * (etasq + eeta) + eeta * etasq);

    // 13. - 16. Secular rates of gravity.
    double cosio4 = cosio2 * cosio2;
    double temp1 = 1.5 * j2 * pinvsq * satrec.no;
    double temp2 = 0.5 * temp1 * j2 * pinvsq;
    double temp3 = -0.46875 * j4 * (pinvsq * pinvsq) * satrec.no;
    satrec.mdot = satrec.no + 0.5 * temp1 * rteosq * satrec.con41 +
                  0.0625 * temp2 * rteosq * (13 - 78 * cosio2 + 137 * cosio4);
    satrec.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7 - 114 * cosio2 + 395 * cosio4) +
                     temp3 * (3 - 36 * cosio2 + 49 * cosio4);
    double xhdot1 = -temp1 * cosio;
    satrec.nodedot = xhdot1 + (0.5 * temp2 * (4 - 19 * cosio2) + 2 * temp3 * (3 - 7 * cosio2)) * cosio;
    double xpidot = satrec.argpdot + satrec.nodedot;

    // 17. - 22. Drag and long-period coefficients.
    satrec.omgcof = satrec.bstar * cc3 * std::cos(satrec.argpo);
    satrec.xmcof = 0;
    if (satrec.ecco > 0.0001) satrec.xmcof = -x2o3 * coef * satrec.bstar / eeta;
    satrec.nodecf = 3.5 * omeosq * xhdot1 * satrec.cc1;
    satrec.t2cof = 1.5 * satrec.cc1;
    if (std::fabs(1 + cosio) > temp4) {
      satrec.xlcof = -0.25 * j3oj2 * sinio * (3 + 5 * cosio) / (1 + cosio);
    } else {
      satrec.xlcof = -0.25 * j3oj2 * sinio * (3 + 5 * cosio) / temp4;
    }
    satrec.aycof = -0.5 * j3oj2 * sinio;
    double delmotemp = 1 + satrec.eta * std::cos(satrec.mo);
    satrec.delmo = delmotemp * delmotemp * delmotemp;
    satrec.sinmao = std::sin(satrec.mo);
    satrec.x7thm1 = 7 * cosio2 - 1;

    // 23. Deep-space branch: orbital period of 225 minutes or more.
    if (kTwoPi / satrec.no >= kDeepSpacePeriod) {
      setSwitch(satrec.method, kDeepSpace);
      satrec.isimp = 1;
      const double tc = 0;
      const double inclm = satrec.inclo;

      DSComResults ds = dscom(epoch, satrec.ecco, satrec.argpo, tc, satrec.inclo, satrec.nodeo, satrec.no);
      satrec.e3 = ds.e3;
      satrec.ee2 = ds.ee2;
      satrec.peo = ds.peo;
      satrec.pgho = ds.pgho;
      satrec.pho = ds.pho;
      satrec.pinco = ds.pinco;
      satrec.plo = ds.plo;
      satrec.se2 = ds.se2;
      satrec.se3 = ds.se3;
      satrec.sgh2 = ds.sgh2;
      satrec.sgh3 = ds.sgh3;
      satrec.sgh4 = ds.sgh4;
      satrec.sh2 = ds.sh2;
      satrec.sh3 = ds.sh3;
      satrec.si2 = ds.si2;
      satrec.si3 = ds.si3;
      satrec.sl2 = ds.sl2;
      satrec.sl3 = ds.sl3;
      satrec.sl4 = ds.sl4;
      satrec.xgh2 = ds.xgh2;
      satrec.xgh3 = ds.xgh3;
      satrec.xgh4 = ds.xgh4;
      satrec.xh2 = ds.xh2;
      satrec.xh3 = ds.xh3;
      satrec.xi2 = ds.xi2;
      satrec.xi3 = ds.xi3;
      satrec.xl2 = ds.xl2;
      satrec.xl3 = ds.xl3;
      satrec.xl4 = ds.xl4;
      satrec.zmol = ds.zmol;
      satrec.zmos = ds.zmos;

      // With init "y" the periodics are not applied: the elements come back unchanged.
      DpperResult pp = dpper(satrec, satrec.init, satrec.ecco, satrec.inclo, satrec.nodeo, satrec.argpo,
                             satrec.mo, satrec.operationmode);
      satrec.ecco = pp.ep;
      satrec.inclo = pp.inclp;
      satrec.nodeo = pp.nodep;
      satrec.argpo = pp.argpp;
      satrec.mo = pp.mp;

      const double argpm = 0;
      const double mm = 0;
      const double nodem = 0;
      DeepSpaceInitResult di = dsinit(
          satrec.whichconst, ds.cosim, ds.emsq, satrec.argpo, ds.s1, ds.s2, ds.s3, ds.s4, ds.s5, ds.sinim,
          ds.ss1, ds.ss2, ds.ss3, ds.ss4, ds.ss5, ds.sz1, ds.sz3, ds.sz11, ds.sz13, ds.sz21, ds.sz23, ds.sz31,
          ds.sz33, satrec.t, tc, satrec.gsto, satrec.mo, satrec.mdot, satrec.no, satrec.nodeo, satrec.nodedot,
          xpidot, ds.z1, ds.z3, ds.z11, ds.z13, ds.z21, ds.z23, ds.z31, ds.z33, satrec.ecco, eccsq, ds.em,
          argpm, inclm, mm, ds.nm, nodem, satrec.atime, satrec.d2201, satrec.d2211, satrec.d3210,
          satrec.d3222, satrec.d4410, satrec.d4422, satrec.d5220, satrec.d5232, satrec.d5421, satrec.d5433,
          satrec.del1, satrec.del2, satrec.del3, satrec.xfact, satrec.xlamo, satrec.xli, satrec.xni);
      satrec.irez = di.irez;
      satrec.atime = di.atime;
      satrec.d2201 = di.d2201;
      satrec.d2211 = di.d2211;
      satrec.d3210 = di.d3210;
      satrec.d3222 = di.d3222;
      satrec.d4410 = di.d4410;
      satrec.d4422 = di.d4422;
      satrec.d5220 = di.d5220;
      satrec.d5232 = di.d5232;
      satrec.d5421 = di.d5421;
      satrec.d5433 = di.d5433;
      satrec.dedt = di.dedt;
      satrec.didt = di.didt;
      satrec.dmdt = di.dmdt;
      satrec.dnodt = di.dnodt;
      satrec.domdt = di.domdt;
      satrec.del1 = di.del1;
      satrec.del2 = di.del2;
      satrec.del3 = di.del3;
      satrec.xfact = di.xfact;
      satrec.xlamo = di.xlamo;
      satrec.xli = di.xli;
      satrec.xni = di.xni;
    }

    // 24. Higher-order drag terms of the full (not simplified) drag model.
    if (satrec.isimp != 1) {
      double cc1sq = satrec.cc1 * satrec.cc1;
      satrec.d2 = 4 * ao * tsi * cc1sq;
      double temp = satrec.d2 * tsi * satrec.cc1 / 3;
      satrec.d3 = (17 * ao + sfour) * temp;
      satrec.d4 = 0.5 * temp * ao * tsi * (221 * ao + 31 * sfour) * satrec.cc1;
      satrec.t3cof = satrec.d2 + 2 * cc1sq;
      satrec.t4cof = 0.25 * (3 * satrec.d3 + satrec.cc1 * (12 * satrec.d2 + 10 * cc1sq));
      satrec.t5cof = 0.2 * (3 * satrec.d4 + 12 * satrec.cc1 * satrec.d3 + 6 * (satrec.d2 * satrec.d2) +
                            15 * cc1sq * (2 * satrec.d2 + cc1sq));
    }
  }

  // 25. The state at epoch.
  PosVel out = sgp4(satrec, 0);
  setSwitch(satrec.init, kInitialised);
  return out;
}

namespace {

// One propagation step; the resonance integration resumes from `integrator` (subject to dspace's
// restart rule) and the state it reaches is stored back there.
PosVel propagateStep(Satellite& satrec, double tsince, IntegratorState& integrator) {
  const double radiusearthkm = satrec.whichconst.radiusearthkm;
  const double xke = satrec.whichconst.xke;
  const double j2 = satrec.whichconst.j2;
  const double j3oj2 = satrec.whichconst.j3oj2;
  const bool deepSpace = holdsSwitch(satrec.method, kDeepSpace);

  // 1. - 2. Earth radii per minute to km/s; the step's time and status.
  const double vkmpersec = radiusearthkm * xke / 60;
  satrec.t = tsince;
  satrec.Error = 0;
  const double t = satrec.t;

  // 3. Secular gravity and atmospheric drag.
  double xmdf = satrec.mo + satrec.mdot * t;
  double argpdf = satrec.argpo + satrec.argpdot * t;
  double nodedf = satrec.nodeo + satrec.nodedot * t;
  double argpm = argpdf;
  double mm = xmdf;
  double t2 = t * t;
  double nodem = nodedf + satrec.nodecf * t2;
  double tempa = 1 - satrec.cc1 * t;
  double tempe = satrec.bstar * satrec.cc4 * t;
  double templ = satrec.t2cof * t2;

  // 4. Full drag model (a NaN isimp counts as not simplified).
  if (satrec.isimp != 1) {
    double delomg = satrec.omgcof * t;
    double delmtemp = 1 + satrec.eta * std::cos(xmdf);
    double delm = satrec.xmcof * (delmtemp * delmtemp * delmtemp - satrec.delmo);
    double temp = delm + delomg;
    mm = xmdf + temp;
    argpm = argpdf - temp;
    double t3 = t2 * t;
    double t4 = t3 * t;
    tempa = tempa - satrec.d2 * t2 - satrec.d3 * t3 - satrec.d4 * t4;
    tempe = tempe + satrec.bstar * satrec.cc5 * (std::sin(mm) - satrec.sinmao);
    templ = templ + satrec.t3cof * t3 + t4 * (satrec.t4cof + t * satrec.t5cof);
  }

  // 5.
  double nm = satrec.no;
  double em = satrec.ecco;
  double inclm = satrec.inclo;

  // 6. Lunar-solar secular terms and resonance, the integration resumed from the given state.
  if (deepSpace) {
    DeepSpaceResult ds =
        dspace(satrec.irez, satrec.d2201, satrec.d2211, satrec.d3210, satrec.d3222, satrec.d4410,
               satrec.d4422, satrec.d5220, satrec.d5232, satrec.d5421, satrec.d5433, satrec.dedt, satrec.del1,
               satrec.del2, satrec.del3, satrec.didt, satrec.dmdt, satrec.dnodt, satrec.domdt, satrec.argpo,
               satrec.argpdot, t, t, satrec.gsto, satrec.xfact, satrec.xlamo, satrec.no, integrator.atime, em,
               argpm, inclm, integrator.xli, mm, integrator.xni, nodem, nm);
    integrator.atime = ds.atime;
    integrator.xli = ds.xli;
    integrator.xni = ds.xni;
    em = ds.em;
    argpm = ds.argpm;
    inclm = ds.inclm;
    mm = ds.mm;
    nodem = ds.nodem;
    nm = ds.nm;
  }

  // 7. Strict test: a mean motion of exactly 0 sets no code.
  if (nm < 0) recordFault(satrec, kMeanMotionCode, kMeanMotionText);

  // 8. - 10. A near-Earth step's nm is the record's no: its power is formed once per record.
  double amTerm;
  if (deepSpace) {
    amTerm = std::pow(xke / nm, x2o3);
  } else {
    if (!(satrec.stepNo == nm && satrec.stepXke == xke)) {
      satrec.stepNo = nm;
      satrec.stepXke = xke;
      satrec.stepAoTerm = std::pow(xke / nm, x2o3);
    }
    amTerm = satrec.stepAoTerm;
  }
  double am = amTerm * tempa * tempa;
  nm = xke / std::pow(am, 1.5);
  em = em - tempe;
  if (em >= 1 || em < -0.001) recordFault(satrec, kMeanEccentricityCode, kMeanEccentricityText);
  if (em < 1.0e-6) em = 1.0e-6;

  // 11.
  mm = mm + satrec.no * templ;
  double xlm = mm + argpm + nodem;
  nodem = std::fmod(nodem, kTwoPi);
  argpm = std::fmod(argpm, kTwoPi);
  xlm = std::fmod(xlm, kTwoPi);
  mm = std::fmod(xlm - argpm - nodem, kTwoPi);

  // 12. A near-Earth step's inclm is the record's inclo: its sine and cosine are formed once per record.
  double sinim, cosim;
  if (deepSpace) {
    sinim = std::sin(inclm);
    cosim = std::cos(inclm);
  } else {
    if (!(satrec.stepInclo == inclm)) {
      satrec.stepInclo = inclm;
      satrec.stepSinio = std::sin(inclm);
      satrec.stepCosio = std::cos(inclm);
    }
    sinim = satrec.stepSinio;
    cosim = satrec.stepCosio;
  }
  double ep = em;
  double xincp = inclm;
  double argpp = argpm;
  double nodep = nodem;
  double mp = mm;
  double sinip = sinim;
  double cosip = cosim;

  // 13. Lunar-solar periodics.
  if (deepSpace) {
    DpperResult pp = dpper(satrec, kInitialisedText, ep, xincp, nodep, argpp, mp, satrec.operationmode);
    ep = pp.ep;
    xincp = pp.inclp;
    nodep = pp.nodep;
    argpp = pp.argpp;
    mp = pp.mp;
    if (xincp < 0) {
      xincp = -xincp;
      nodep = nodep + kPi;
      argpp = argpp - kPi;
    }
    if (ep < 0 || ep > 1) recordFault(satrec, kPerturbedEccentricityCode, kPerturbedEccentricityText);
  }

  // 14. Long-period periodics; a deep-space record first recomputes its coefficients from the
  // perturbed inclination.
  if (deepSpace) {
    sinip = std::sin(xincp);
    cosip = std::cos(xincp);
    satrec.aycof = -0.5 * j3oj2 * sinip;
    if (std::fabs(cosip + 1) > temp4) {
      satrec.xlcof = -0.25 * j3oj2 * sinip * (3 + 5 * cosip) / (1 + cosip);
    } else {
      satrec.xlcof = -0.25 * j3oj2 * sinip * (3 + 5 * cosip) / temp4;
    }
  }
  double axnl = ep * std::cos(argpp);
  double temp = 1 / (am * (1 - ep * ep));
  double aynl = ep * std::sin(argpp) + temp * satrec.aycof;
  double xl = mp + argpp + nodep + temp * satrec.xlcof * axnl;

  // 15. Kepler's equation: at most 10 iterations, no correction beyond 0.95 rad.
  double u = std::fmod(xl - nodep, kTwoPi);
  KeplerSolution kepler = solveKepler(u, axnl, aynl);
  double sineo1 = kepler.sineo1;
  double coseo1 = kepler.coseo1;

  // 16. - 17. Short-period preliminaries.
  double ecose = axnl * coseo1 + aynl * sineo1;
  double esine = axnl * sineo1 - aynl * coseo1;
  double el2 = axnl * axnl + aynl * aynl;
  double pl = am * (1 - el2);
  if (pl < 0) {
    recordFault(satrec, kSemilatusRectumCode, kSemilatusRectumText);
    return PosVel{};
  }

  // 18.
  double rl = am * (1 - ecose);
  double rdotl = std::sqrt(am) * esine / rl;
  double rvdotl = std::sqrt(pl) / rl;
  double betal = std::sqrt(1 - el2);
  temp = esine / (1 + betal);
  double sinu = am / rl * (sineo1 - aynl - axnl * temp);
  double cosu = am / rl * (coseo1 - axnl + aynl * temp);
  double su = std::atan2(sinu, cosu);
  double sin2u = (cosu + cosu) * sinu;
  double cos2u = 1 - 2 * sinu * sinu;
  temp = 1 / pl;
  double temp1 = 0.5 * j2 * temp;
  double temp2 = temp1 * temp;
  if (deepSpace) {
    double cosisq = cosip * cosip;
    satrec.con41 = 3 * cosisq - 1;
    satrec.x1mth2 = 1 - cosisq;
    satrec.x7thm1 = 7 * cosisq - 1;
  }

  // 19. Short-period periodics.
  double mrt = rl * (1 - 1.5 * temp2 * betal * satrec.con41) + 0.5 * temp1 * satrec.x1mth2 * cos2u;
  su = su - 0.25 * temp2 * satrec.x7thm1 * sin2u;
  double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
  double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
  double mvt = rdotl - nm * temp1 * satrec.x1mth2 * sin2u / xke;
  double rvdot = rvdotl + nm * temp1 * (satrec.x1mth2 * cos2u + 1.5 * satrec.con41) / xke;

  // 20. Orientation vectors, position (km) and velocity (km/s).
  double sinsu = std::sin(su);
  double cossu = std::cos(su);
  double snod = std::sin(xnode);
  double cnod = std::cos(xnode);
  double sini = std::sin(xinc);
  double cosi = std::cos(xinc);
  double xmx = -snod * cosi;
  double xmy = cnod * cosi;
  double ux = xmx * sinsu + cnod * cossu;
  double uy = xmy * sinsu + snod * cossu;
  double uz = sini * sinsu;
  double vx = xmx * cossu - cnod * sinsu;
  double vy = xmy * cossu - snod * sinsu;
  double vz = sini * cossu;
  double _mr = mrt * radiusearthkm;
  PosVel out;
  out.position = {_mr * ux, _mr * uy, _mr * uz};
  out.velocity = {(mvt * ux + rvdot * vx) * vkmpersec, (mvt * uy + rvdot * vy) * vkmpersec,
                  (mvt * uz + rvdot * vz) * vkmpersec};

  // 21. Below one earth radius: decayed, the vectors are returned all the same.
  if (mrt < 1) recordFault(satrec, kDecayedCode, kDecayedText);
  return out;
}

}  // namespace

PosVel sgp4(Satellite& satrec, double tsince) {
  // The integrator starts from the epoch state stored by initialisation; what it reaches is
  // discarded, so the record's state stays the epoch state.
  IntegratorState fromEpoch{satrec.atime, satrec.xli, satrec.xni};
  return propagateStep(satrec, tsince, fromEpoch);
}

PosVel sgp4(Satellite& satrec, double tsince, IntegratorState& state) {
  return propagateStep(satrec, tsince, state);
}

PosVel Propagate(Satellite sat, int year, int month, int day, int hours, int minutes, int seconds) {
  double j = JDay(year, month, day, hours, minutes, seconds);
  double m = (j - sat.jdsatepoch) * kMinutesPerDay;
  return sgp4(sat, m);
}

}  // namespace satellite
