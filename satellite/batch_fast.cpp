// The fast path of the batch interface: the SGP4/SDP4 step (sgp4.cpp, dspace.cpp) and the look angles
// (observer.cpp) vectorised across element sets with Highway, compiled for every x86 target Highway
// knows (SSSE3, SSE4, AVX2, AVX-512) and chosen at run time for the CPU (HWY_DYNAMIC_DISPATCH).
//
// The formulas are those of the scalar model, in its names and its order of evaluation; branches
// become masks. What differs from the scalar path, and so bounds the difference:
//  - sin, cos, atan, exp and log are Highway's (contrib/math, at most 3 to 4 ulp); atan2 is formed
//    from atan; pow(x, 2/3) is exp(2/3 log x) and pow(x, 1.5) is x sqrt(x);
//  - fmod(x, 2pi) is x - trunc(x / 2pi) 2pi with 2pi split in two parts (exact to about one ulp of x);
//    the arguments of the drag terms' sine and cosine are reduced so first;
//  - divisions by xke and by rl are products with their reciprocals (formed once per set and step);
//  - on AVX2 and AVX-512 Highway's math functions evaluate their polynomials with fused
//    multiply-add instructions (its MulAdd); the model's own arithmetic has none (-ffp-contract=off).
// Measured over the bundled catalogue at times up to 30 days from each epoch (tests/test_batch.cpp):
// the difference from the exact path stays below kFastPositionBoundKm (1e-6 km) in position and
// kFastVelocityBoundKmS (1e-9 km/s) in velocity, with the same codes.
#include <cmath>
#include <cstring>
#include <limits>

#include "satellite/batch_fast.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "satellite/batch_fast.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/contrib/math/math-inl.h"

HWY_BEFORE_NAMESPACE();
namespace satellite::fast {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

constexpr double kTwoPi = 6.283185307179586;
using satellite::kPi;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double x2o3 = 0.6666666666666666;
constexpr double temp4 = 1.5e-12;
constexpr double kRad2Deg = 180 / kPi;

// 2pi (the model's double) as kTwoPiHigh + kTwoPiLow, the high part with 27 trailing zero bits so
// that its product with a quotient below 2^26 is exact.
constexpr double kTwoPiHigh = 6.2831853032112121582031250;
constexpr double kTwoPiLow = kTwoPi - kTwoPiHigh;

HWY_INLINE V Set(double x) {
  return hn::Set(D(), x);
}

// fmod(x, 2pi): the sign of x, magnitude below 2pi. The quotient from a product with 1 / 2pi may be
// one off near a multiple of 2pi; the remainder is moved back into range then.
HWY_INLINE V FmodTwoPi(V x) {
  const D d;
  const V q = hn::Trunc(hn::Mul(x, Set(1 / kTwoPi)));
  V r = hn::Sub(hn::Sub(x, hn::Mul(q, Set(kTwoPiHigh))), hn::Mul(q, Set(kTwoPiLow)));
  const V zero = hn::Zero(d);
  const V twoPi = Set(kTwoPi);
  r = hn::IfThenElse(hn::And(hn::Ge(x, zero), hn::Lt(r, zero)), hn::Add(r, twoPi), r);
  r = hn::IfThenElse(hn::And(hn::Ge(x, zero), hn::Ge(r, twoPi)), hn::Sub(r, twoPi), r);
  r = hn::IfThenElse(hn::And(hn::Lt(x, zero), hn::Gt(r, zero)), hn::Sub(r, twoPi), r);
  r = hn::IfThenElse(hn::And(hn::Lt(x, zero), hn::Le(r, hn::Neg(twoPi))), hn::Add(r, twoPi), r);
  return r;
}

// Highway's sine and cosine. The emulated targets (no SIMD) convert a NaN to an integer inside
// them, which C++ leaves undefined: there a lane that is not a number is kept out and given back.
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
HWY_INLINE V Sin(V x) {
  const M number = hn::Eq(x, x);
  return hn::IfThenElse(number, hn::Sin(D(), hn::IfThenElseZero(number, x)), x);
}
HWY_INLINE V Cos(V x) {
  const M number = hn::Eq(x, x);
  return hn::IfThenElse(number, hn::Cos(D(), hn::IfThenElseZero(number, x)), x);
}
#else
HWY_INLINE V Sin(V x) {
  return hn::Sin(D(), x);
}
HWY_INLINE V Cos(V x) {
  return hn::Cos(D(), x);
}
#endif

// atan2(y, x) from atan of the smaller over the larger magnitude.
HWY_INLINE V Atan2(V y, V x) {
  const D d;
  const V ax = hn::Abs(x);
  const V ay = hn::Abs(y);
  const M swap = hn::Gt(ay, ax);
  const V num = hn::IfThenElse(swap, ax, ay);
  const V den = hn::IfThenElse(swap, ay, ax);
  const V ratio = hn::IfThenElse(hn::Eq(den, hn::Zero(d)), hn::Zero(d), hn::Div(num, den));
  V a = hn::Atan(d, ratio);
  a = hn::IfThenElse(swap, hn::Sub(Set(kHalfPi), a), a);
  a = hn::IfThenElse(hn::Lt(x, hn::Zero(d)), hn::Sub(Set(kPi), a), a);
  // The sign of y, with +0 for y = +0 and x >= 0 as atan2 gives it.
  return hn::CopySign(a, y);
}

// x^(2/3) for x > 0 (NaN otherwise, as pow gives it); the lanes that are not are kept out of Exp,
// whose conversion of a NaN to an integer the emulated targets leave undefined.
HWY_INLINE V PowTwoThirds(V x) {
  const D d;
  const M positive = hn::And(hn::Gt(x, hn::Zero(d)), hn::Lt(x, Set(HUGE_VAL)));
  const V y = hn::Exp(d, hn::Mul(hn::Log(d, hn::IfThenElse(positive, x, Set(1.0))), Set(x2o3)));
  const M kept = hn::Or(hn::Eq(x, Set(HUGE_VAL)), hn::Eq(x, hn::Zero(d)));  // pow(inf) and pow(0)
  return hn::IfThenElse(positive, y, hn::IfThenElse(kept, x, Set(std::numeric_limits<double>::quiet_NaN())));
}

// The state a block carries from one time to the next.
struct Carried {
  V atime, xli, xni;
};

struct StepOut {
  V rx, ry, rz, vx, vy, vz, err;
};

// One step of every lane at minutes `t`: the scalar propagateStep, lane by lane.
// What a step has formed when it comes to Kepler's equation.
struct Pre {
  V u, axnl, aynl, am, nm, nodep, xincp, sinip, cosip, con41, x1mth2, x7thm1, err;
};

#define F(name) hn::Load(d, b.f[k_##name])

// Steps 1 to 14 of the scalar propagateStep, lane by lane, at minutes `t`.
HWY_INLINE Pre Prepare(const Block& b, V t, Carried& integ) {
  const D d;
  const V zero = hn::Zero(d);
  const V one = Set(1.0);
  const bool deepSpace = b.branch != Branch::NearEarth;
  const V xke = F(xke);
  const V j3oj2 = F(j3oj2);
  V err = zero;

  // 3. Secular gravity and atmospheric drag.
  const V mo = F(mo);
  const V xmdf = hn::Add(mo, hn::Mul(F(mdot), t));
  const V argpdf = hn::Add(F(argpo), hn::Mul(F(argpdot), t));
  const V nodedf = hn::Add(F(nodeo), hn::Mul(F(nodedot), t));
  V argpm = argpdf;
  V mm = xmdf;
  const V t2 = hn::Mul(t, t);
  V nodem = hn::Add(nodedf, hn::Mul(F(nodecf), t2));
  const V cc1 = F(cc1);
  const V bstar = F(bstar);
  V tempa = hn::Sub(one, hn::Mul(cc1, t));
  V tempe = hn::Mul(hn::Mul(bstar, F(cc4)), t);
  V templ = hn::Mul(F(t2cof), t2);

  // 4. Full drag model where isimp is not 1.
  const M full = hn::Not(hn::Eq(F(isimp), one));
  if (!hn::AllFalse(d, full)) {
    const V delomg = hn::Mul(F(omgcof), t);
    const V delmtemp = hn::Add(one, hn::Mul(F(eta), Cos(FmodTwoPi(xmdf))));
    const V delm = hn::Mul(F(xmcof), hn::Sub(hn::Mul(hn::Mul(delmtemp, delmtemp), delmtemp), F(delmo)));
    const V temp = hn::Add(delm, delomg);
    const V mmFull = hn::Add(xmdf, temp);
    mm = hn::IfThenElse(full, mmFull, mm);
    argpm = hn::IfThenElse(full, hn::Sub(argpdf, temp), argpm);
    const V t3 = hn::Mul(t2, t);
    const V t4 = hn::Mul(t3, t);
    tempa = hn::IfThenElse(
        full, hn::Sub(hn::Sub(hn::Sub(tempa, hn::Mul(F(d2), t2)), hn::Mul(F(d3), t3)), hn::Mul(F(d4), t4)), tempa);
    tempe = hn::IfThenElse(
        full, hn::Add(tempe, hn::Mul(hn::Mul(bstar, F(cc5)), hn::Sub(Sin(FmodTwoPi(mmFull)), F(sinmao)))), tempe);
    templ = hn::IfThenElse(
        full, hn::Add(hn::Add(templ, hn::Mul(F(t3cof), t3)), hn::Mul(t4, hn::Add(F(t4cof), hn::Mul(t, F(t5cof))))),
        templ);
  }

  // 5.
  const V no = F(no);
  V nm = no;
  V em = F(ecco);
  V inclm = F(inclo);

  // 6. Lunar-solar secular terms and the resonance integrator (dspace).
  if (deepSpace) {
    constexpr double rptim = 0.0043752690880113;
    const V theta = FmodTwoPi(hn::Add(F(gsto), hn::Mul(t, Set(rptim))));
    em = hn::Add(em, hn::Mul(F(dedt), t));
    inclm = hn::Add(inclm, hn::Mul(F(didt), t));
    argpm = hn::Add(argpm, hn::Mul(F(domdt), t));
    nodem = hn::Add(nodem, hn::Mul(F(dnodt), t));
    mm = hn::Add(mm, hn::Mul(F(dmdt), t));
    if (b.branch != Branch::DeepSpace) {
      constexpr double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087;
      constexpr double g22 = 5.7686396, g32 = 0.95240898, g44 = 1.8014998, g52 = 1.050833, g54 = 4.4108898;
      constexpr double stepp = 720.0, step2 = 259200.0;
      const bool oneDay = b.branch == Branch::OneDay;
      // An infinite t keeps the secular update alone and the state as it was.
      const M finite = hn::Lt(hn::Abs(t), Set(HUGE_VAL));
      const M restart = hn::And(
          finite, hn::Or(hn::Or(hn::Eq(integ.atime, zero), hn::Le(hn::Mul(t, integ.atime), zero)),
                         hn::Lt(hn::Abs(t), hn::Abs(integ.atime))));
      V atime = hn::IfThenElse(restart, zero, integ.atime);
      V xni = hn::IfThenElse(restart, no, integ.xni);
      V xli = hn::IfThenElse(restart, F(xlamo), integ.xli);
      const V delt = hn::IfThenElse(hn::Gt(t, zero), Set(stepp), Set(-stepp));
      const V xfact = F(xfact);
      V xndt, xldot, xnddt;
      for (;;) {
        if (oneDay) {
          const V del1 = F(del1), del2 = F(del2), del3 = F(del3);
          const V a1 = hn::Sub(xli, Set(fasx2));
          const V a2 = hn::Mul(Set(2.0), hn::Sub(xli, Set(fasx4)));
          const V a3 = hn::Mul(Set(3.0), hn::Sub(xli, Set(fasx6)));
          xndt = hn::Add(hn::Add(hn::Mul(del1, Sin(a1)), hn::Mul(del2, Sin(a2))), hn::Mul(del3, Sin(a3)));
          xldot = hn::Add(xni, xfact);
          xnddt = hn::Add(hn::Add(hn::Mul(del1, Cos(a1)), hn::Mul(hn::Mul(Set(2.0), del2), Cos(a2))),
                          hn::Mul(hn::Mul(Set(3.0), del3), Cos(a3)));
          xnddt = hn::Mul(xnddt, xldot);
        } else {
          const V xomi = hn::Add(F(argpo), hn::Mul(F(argpdot), atime));
          const V x2omi = hn::Add(xomi, xomi);
          const V x2li = hn::Add(xli, xli);
          const V nxomi = hn::Neg(xomi);
          const V b1 = hn::Sub(hn::Add(x2omi, xli), Set(g22));
          const V b2 = hn::Sub(xli, Set(g22));
          const V b3 = hn::Sub(hn::Add(xomi, xli), Set(g32));
          const V b4 = hn::Sub(hn::Add(nxomi, xli), Set(g32));
          const V b5 = hn::Sub(hn::Add(x2omi, x2li), Set(g44));
          const V b6 = hn::Sub(x2li, Set(g44));
          const V b7 = hn::Sub(hn::Add(xomi, xli), Set(g52));
          const V b8 = hn::Sub(hn::Add(nxomi, xli), Set(g52));
          const V b9 = hn::Sub(hn::Add(xomi, x2li), Set(g54));
          const V b10 = hn::Sub(hn::Add(nxomi, x2li), Set(g54));
          const V d2201 = F(d2201), d2211 = F(d2211), d3210 = F(d3210), d3222 = F(d3222), d4410 = F(d4410);
          const V d4422 = F(d4422), d5220 = F(d5220), d5232 = F(d5232), d5421 = F(d5421), d5433 = F(d5433);
          xndt = hn::Mul(d2201, Sin(b1));
          xndt = hn::Add(xndt, hn::Mul(d2211, Sin(b2)));
          xndt = hn::Add(xndt, hn::Mul(d3210, Sin(b3)));
          xndt = hn::Add(xndt, hn::Mul(d3222, Sin(b4)));
          xndt = hn::Add(xndt, hn::Mul(d4410, Sin(b5)));
          xndt = hn::Add(xndt, hn::Mul(d4422, Sin(b6)));
          xndt = hn::Add(xndt, hn::Mul(d5220, Sin(b7)));
          xndt = hn::Add(xndt, hn::Mul(d5232, Sin(b8)));
          xndt = hn::Add(xndt, hn::Mul(d5421, Sin(b9)));
          xndt = hn::Add(xndt, hn::Mul(d5433, Sin(b10)));
          xldot = hn::Add(xni, xfact);
          xnddt = hn::Mul(d2201, Cos(b1));
          xnddt = hn::Add(xnddt, hn::Mul(d2211, Cos(b2)));
          xnddt = hn::Add(xnddt, hn::Mul(d3210, Cos(b3)));
          xnddt = hn::Add(xnddt, hn::Mul(d3222, Cos(b4)));
          xnddt = hn::Add(xnddt, hn::Mul(d5220, Cos(b7)));
          xnddt = hn::Add(xnddt, hn::Mul(d5232, Cos(b8)));
          V twice = hn::Mul(d4410, Cos(b5));
          twice = hn::Add(twice, hn::Mul(d4422, Cos(b6)));
          twice = hn::Add(twice, hn::Mul(d5421, Cos(b9)));
          twice = hn::Add(twice, hn::Mul(d5433, Cos(b10)));
          xnddt = hn::Add(xnddt, hn::Mul(Set(2.0), twice));
          xnddt = hn::Mul(xnddt, xldot);
        }
        const M active = hn::And(finite, hn::Ge(hn::Abs(hn::Sub(t, atime)), Set(stepp)));
        if (hn::AllFalse(d, active)) break;
        xli = hn::IfThenElse(active, hn::Add(hn::Add(xli, hn::Mul(xldot, delt)), hn::Mul(xndt, Set(step2))), xli);
        xni = hn::IfThenElse(active, hn::Add(hn::Add(xni, hn::Mul(xndt, delt)), hn::Mul(xnddt, Set(step2))), xni);
        atime = hn::IfThenElse(active, hn::Add(atime, delt), atime);
      }
      const V ft = hn::Sub(t, atime);
      const V half = Set(0.5);
      V nmr = hn::Add(hn::Add(xni, hn::Mul(xndt, ft)), hn::Mul(hn::Mul(hn::Mul(xnddt, ft), ft), half));
      const V xl = hn::Add(hn::Add(xli, hn::Mul(xldot, ft)), hn::Mul(hn::Mul(hn::Mul(xndt, ft), ft), half));
      const V mmr = oneDay ? hn::Add(hn::Sub(hn::Sub(xl, nodem), argpm), theta)
                           : hn::Add(hn::Sub(xl, hn::Mul(Set(2.0), nodem)), hn::Mul(Set(2.0), theta));
      const V dndt = hn::Sub(nmr, no);
      nmr = hn::Add(no, dndt);
      nm = hn::IfThenElse(finite, nmr, nm);
      mm = hn::IfThenElse(finite, mmr, mm);
      integ.atime = hn::IfThenElse(finite, atime, integ.atime);
      integ.xli = hn::IfThenElse(finite, xli, integ.xli);
      integ.xni = hn::IfThenElse(finite, xni, integ.xni);
    }
  }

  // 7. - 10.
  err = hn::IfThenElse(hn::Lt(nm, zero), Set(2.0), err);
  // A near-Earth step's nm is the set's no: its power is formed once per set, as the scalar step keeps it.
  const V amTerm = deepSpace ? PowTwoThirds(hn::Div(xke, nm)) : F(aoTerm);
  const V am = hn::Mul(hn::Mul(amTerm, tempa), tempa);
  nm = hn::Div(xke, hn::Mul(am, hn::Sqrt(am)));
  em = hn::Sub(em, tempe);
  err = hn::IfThenElse(hn::Or(hn::Ge(em, one), hn::Lt(em, Set(-0.001))), Set(1.0), err);
  em = hn::IfThenElse(hn::Lt(em, Set(1.0e-6)), Set(1.0e-6), em);

  // 11.
  mm = hn::Add(mm, hn::Mul(no, templ));
  V xlm = hn::Add(hn::Add(mm, argpm), nodem);
  nodem = FmodTwoPi(nodem);
  argpm = FmodTwoPi(argpm);
  xlm = FmodTwoPi(xlm);
  mm = FmodTwoPi(hn::Sub(hn::Sub(xlm, argpm), nodem));

  // 12. - 13.
  V ep = em;
  V xincp = inclm;
  V argpp = argpm;
  V nodep = nodem;
  V mp = mm;
  V sinip = F(sinio);
  V cosip = F(cosio);
  V aycof = F(aycof);
  V xlcof = F(xlcof);
  V con41 = F(con41);
  V x1mth2 = F(x1mth2);
  V x7thm1 = F(x7thm1);
  if (deepSpace) {
    // dpper with init "n".
    constexpr double zes = 0.01675, zel = 0.0549, zns = 1.19459e-05, znl = 0.00015835218;
    V zm = hn::Add(F(zmos), hn::Mul(Set(zns), t));
    V zf = hn::Add(zm, hn::Mul(Set(2 * zes), Sin(zm)));
    V sinzf = Sin(zf);
    V f2 = hn::Sub(hn::Mul(hn::Mul(Set(0.5), sinzf), sinzf), Set(0.25));
    V f3 = hn::Mul(hn::Mul(Set(-0.5), sinzf), Cos(zf));
    const V ses = hn::Add(hn::Mul(F(se2), f2), hn::Mul(F(se3), f3));
    const V sis = hn::Add(hn::Mul(F(si2), f2), hn::Mul(F(si3), f3));
    const V sls = hn::Add(hn::Add(hn::Mul(F(sl2), f2), hn::Mul(F(sl3), f3)), hn::Mul(F(sl4), sinzf));
    const V sghs = hn::Add(hn::Add(hn::Mul(F(sgh2), f2), hn::Mul(F(sgh3), f3)), hn::Mul(F(sgh4), sinzf));
    const V shs = hn::Add(hn::Mul(F(sh2), f2), hn::Mul(F(sh3), f3));
    zm = hn::Add(F(zmol), hn::Mul(Set(znl), t));
    zf = hn::Add(zm, hn::Mul(Set(2 * zel), Sin(zm)));
    sinzf = Sin(zf);
    f2 = hn::Sub(hn::Mul(hn::Mul(Set(0.5), sinzf), sinzf), Set(0.25));
    f3 = hn::Mul(hn::Mul(Set(-0.5), sinzf), Cos(zf));
    const V sel = hn::Add(hn::Mul(F(ee2), f2), hn::Mul(F(e3), f3));
    const V sil = hn::Add(hn::Mul(F(xi2), f2), hn::Mul(F(xi3), f3));
    const V sll = hn::Add(hn::Add(hn::Mul(F(xl2), f2), hn::Mul(F(xl3), f3)), hn::Mul(F(xl4), sinzf));
    const V sghl = hn::Add(hn::Add(hn::Mul(F(xgh2), f2), hn::Mul(F(xgh3), f3)), hn::Mul(F(xgh4), sinzf));
    const V shll = hn::Add(hn::Mul(F(xh2), f2), hn::Mul(F(xh3), f3));
    const V pe = hn::Sub(hn::Add(ses, sel), F(peo));
    const V pinc = hn::Sub(hn::Add(sis, sil), F(pinco));
    const V pl = hn::Sub(hn::Add(sls, sll), F(plo));
    V pgh = hn::Sub(hn::Add(sghs, sghl), F(pgho));
    V ph = hn::Sub(hn::Add(shs, shll), F(pho));
    xincp = hn::Add(xincp, pinc);
    ep = hn::Add(ep, pe);
    const V sinp = Sin(xincp);
    const V cosp = Cos(xincp);
    const M lyddane = hn::Not(hn::Ge(xincp, Set(0.2)));
    const M direct = hn::Not(lyddane);
    V argppOut = argpp, nodepOut = nodep, mpOut = mp;
    if (!hn::AllFalse(d, direct)) {
      const V phd = hn::Div(ph, sinp);
      const V pghd = hn::Sub(pgh, hn::Mul(cosp, phd));
      argppOut = hn::Add(argpp, pghd);
      nodepOut = hn::Add(nodep, phd);
      mpOut = hn::Add(mp, pl);
    }
    if (!hn::AllFalse(d, lyddane)) {
      const V sinop = Sin(nodep);
      const V cosop = Cos(nodep);
      V alfdp = hn::Mul(sinp, sinop);
      V betdp = hn::Mul(sinp, cosop);
      const V dalf = hn::Add(hn::Mul(ph, cosop), hn::Mul(hn::Mul(pinc, cosp), sinop));
      const V dbet = hn::Add(hn::Mul(hn::Neg(ph), sinop), hn::Mul(hn::Mul(pinc, cosp), cosop));
      alfdp = hn::Add(alfdp, dalf);
      betdp = hn::Add(betdp, dbet);
      V nodeL = FmodTwoPi(nodep);
      const V xls = hn::Add(hn::Mul(hn::Sub(cosp, hn::Mul(sinp, pinc)), nodeL),
                            hn::Add(pgh, hn::Add(hn::Add(argpp, mp), pl)));
      const V xnoh = nodeL;
      nodeL = Atan2(alfdp, betdp);
      const M far = hn::Gt(hn::Abs(hn::Sub(xnoh, nodeL)), Set(kPi));
      nodeL = hn::IfThenElse(far,
                             hn::IfThenElse(hn::Lt(nodeL, xnoh), hn::Add(nodeL, Set(kTwoPi)), hn::Sub(nodeL, Set(kTwoPi))),
                             nodeL);
      const V mpL = hn::Add(mp, pl);
      const V argpL = hn::Sub(hn::Sub(xls, mpL), hn::Mul(cosp, nodeL));
      argppOut = hn::IfThenElse(lyddane, argpL, argppOut);
      nodepOut = hn::IfThenElse(lyddane, nodeL, nodepOut);
      mpOut = hn::IfThenElse(lyddane, mpL, mpOut);
    }
    argpp = argppOut;
    nodep = nodepOut;
    mp = mpOut;
    const M negative = hn::Lt(xincp, zero);
    xincp = hn::IfThenElse(negative, hn::Neg(xincp), xincp);
    nodep = hn::IfThenElse(negative, hn::Add(nodep, Set(kPi)), nodep);
    argpp = hn::IfThenElse(negative, hn::Sub(argpp, Set(kPi)), argpp);
    err = hn::IfThenElse(hn::Or(hn::Lt(ep, zero), hn::Gt(ep, one)), Set(3.0), err);

    // 14. Long-period coefficients from the perturbed inclination.
    sinip = Sin(xincp);
    cosip = Cos(xincp);
    aycof = hn::Mul(hn::Mul(Set(-0.5), j3oj2), sinip);
    const V onePlus = hn::Add(cosip, one);
    const V divisor = hn::IfThenElse(hn::Gt(hn::Abs(onePlus), Set(temp4)), hn::Add(one, cosip), Set(temp4));
    xlcof = hn::Div(hn::Mul(hn::Mul(hn::Mul(Set(-0.25), j3oj2), sinip), hn::Add(Set(3.0), hn::Mul(Set(5.0), cosip))),
                    divisor);
  }
  const V axnl = hn::Mul(ep, Cos(argpp));
  V temp = hn::Div(one, hn::Mul(am, hn::Sub(one, hn::Mul(ep, ep))));
  const V aynl = hn::Add(hn::Mul(ep, Sin(argpp)), hn::Mul(temp, aycof));
  const V xl = hn::Add(hn::Add(hn::Add(mp, argpp), nodep), hn::Mul(hn::Mul(temp, xlcof), axnl));

  return {FmodTwoPi(hn::Sub(xl, nodep)), axnl, aynl, am, nm, nodep, xincp, sinip, cosip, con41, x1mth2, x7thm1, err};
}

// Step 15, Kepler's equation, for K steps at once: their iterations interleaved, so that the
// processor overlaps one step's sine, cosine and division with another's. At most 10 iterations, no
// correction beyond 0.95 rad, each lane stopping once its correction is below 1e-12 rad.
template <int K>
HWY_INLINE void Kepler(const Pre* p, V* sineo1, V* coseo1) {
  const D d;
  const V zero = hn::Zero(d);
  const V one = Set(1.0);
  V eo1[K], tem5[K];
  M active[K];
  for (int k = 0; k < K; ++k) {
    eo1[k] = p[k].u;
    tem5[k] = Set(9999.9);
    sineo1[k] = zero;
    coseo1[k] = zero;
    active[k] = hn::Ge(hn::Abs(tem5[k]), Set(1.0e-12));
  }
  for (int ktr = 1; ktr <= 10; ++ktr) {
    bool any = false;
    for (int k = 0; k < K; ++k) any = any || !hn::AllFalse(d, active[k]);
    if (!any) break;
    for (int k = 0; k < K; ++k) {
      const V axnl = p[k].axnl, aynl = p[k].aynl, u = p[k].u;
      sineo1[k] = hn::IfThenElse(active[k], Sin(eo1[k]), sineo1[k]);
      coseo1[k] = hn::IfThenElse(active[k], Cos(eo1[k]), coseo1[k]);
      V step = hn::Div(hn::Sub(hn::Add(hn::Sub(u, hn::Mul(aynl, coseo1[k])), hn::Mul(axnl, sineo1[k])), eo1[k]),
                       hn::Sub(hn::Sub(one, hn::Mul(coseo1[k], axnl)), hn::Mul(sineo1[k], aynl)));
      const M big = hn::Ge(hn::Abs(step), Set(0.95));
      step = hn::IfThenElse(big, hn::IfThenElse(hn::Gt(step, zero), Set(0.95), Set(-0.95)), step);
      tem5[k] = hn::IfThenElse(active[k], step, tem5[k]);
      eo1[k] = hn::IfThenElse(active[k], hn::Add(eo1[k], step), eo1[k]);
      active[k] = hn::And(active[k], hn::Ge(hn::Abs(tem5[k]), Set(1.0e-12)));
    }
  }
}

// Steps 16 to 21: position, velocity and the step's code.
HWY_INLINE StepOut Finish(const Block& b, const Pre& p, V sineo1, V coseo1) {
  const D d;
  const V zero = hn::Zero(d);
  const V one = Set(1.0);
  const bool deepSpace = b.branch != Branch::NearEarth;
  const V radiusearthkm = F(radiusearthkm);
  const V j2 = F(j2);
  const V vkmpersec = F(vkmpersec);
  const V axnl = p.axnl, aynl = p.aynl, am = p.am, nm = p.nm, nodep = p.nodep, xincp = p.xincp;
  const V sinip = p.sinip, cosip = p.cosip;
  V con41 = p.con41, x1mth2 = p.x1mth2, x7thm1 = p.x7thm1, err = p.err, temp;
  // 16. - 17.
  const V ecose = hn::Add(hn::Mul(axnl, coseo1), hn::Mul(aynl, sineo1));
  const V esine = hn::Sub(hn::Mul(axnl, sineo1), hn::Mul(aynl, coseo1));
  const V el2 = hn::Add(hn::Mul(axnl, axnl), hn::Mul(aynl, aynl));
  const V pl = hn::Mul(am, hn::Sub(one, el2));
  const M ended = hn::Lt(pl, zero);
  err = hn::IfThenElse(ended, Set(4.0), err);

  // 18.
  const V rl = hn::Mul(am, hn::Sub(one, ecose));
  const V invrl = hn::Div(one, rl);
  const V rdotl = hn::Mul(hn::Mul(hn::Sqrt(am), esine), invrl);
  const V rvdotl = hn::Mul(hn::Sqrt(pl), invrl);
  const V betal = hn::Sqrt(hn::Sub(one, el2));
  temp = hn::Div(esine, hn::Add(one, betal));
  const V amrl = hn::Mul(am, invrl);
  const V sinu = hn::Mul(amrl, hn::Sub(hn::Sub(sineo1, aynl), hn::Mul(axnl, temp)));
  const V cosu = hn::Mul(amrl, hn::Add(hn::Sub(coseo1, axnl), hn::Mul(aynl, temp)));
  V su = Atan2(sinu, cosu);
  const V sin2u = hn::Mul(hn::Add(cosu, cosu), sinu);
  const V cos2u = hn::Sub(one, hn::Mul(hn::Mul(Set(2.0), sinu), sinu));
  temp = hn::Div(one, pl);
  const V temp1 = hn::Mul(hn::Mul(Set(0.5), j2), temp);
  const V temp2 = hn::Mul(temp1, temp);
  if (deepSpace) {
    const V cosisq = hn::Mul(cosip, cosip);
    con41 = hn::Sub(hn::Mul(Set(3.0), cosisq), one);
    x1mth2 = hn::Sub(one, cosisq);
    x7thm1 = hn::Sub(hn::Mul(Set(7.0), cosisq), one);
  }

  // 19. Short-period periodics.
  const V mrt = hn::Add(hn::Mul(rl, hn::Sub(one, hn::Mul(hn::Mul(hn::Mul(Set(1.5), temp2), betal), con41))),
                        hn::Mul(hn::Mul(hn::Mul(Set(0.5), temp1), x1mth2), cos2u));
  su = hn::Sub(su, hn::Mul(hn::Mul(hn::Mul(Set(0.25), temp2), x7thm1), sin2u));
  const V xnode = hn::Add(nodep, hn::Mul(hn::Mul(hn::Mul(Set(1.5), temp2), cosip), sin2u));
  const V xinc = hn::Add(xincp, hn::Mul(hn::Mul(hn::Mul(hn::Mul(Set(1.5), temp2), cosip), sinip), cos2u));
  const V rxke = F(rxke);
  const V mvt = hn::Sub(rdotl, hn::Mul(hn::Mul(hn::Mul(hn::Mul(nm, temp1), x1mth2), sin2u), rxke));
  const V rvdot = hn::Add(
      rvdotl, hn::Mul(hn::Mul(hn::Mul(nm, temp1), hn::Add(hn::Mul(x1mth2, cos2u), hn::Mul(Set(1.5), con41))), rxke));

  // 20. Orientation vectors, position (km) and velocity (km/s).
  const V sinsu = Sin(su);
  const V cossu = Cos(su);
  const V snod = Sin(xnode);
  const V cnod = Cos(xnode);
  const V sini = Sin(xinc);
  const V cosi = Cos(xinc);
  const V xmx = hn::Mul(hn::Neg(snod), cosi);
  const V xmy = hn::Mul(cnod, cosi);
  const V ux = hn::Add(hn::Mul(xmx, sinsu), hn::Mul(cnod, cossu));
  const V uy = hn::Add(hn::Mul(xmy, sinsu), hn::Mul(snod, cossu));
  const V uz = hn::Mul(sini, sinsu);
  const V vx = hn::Sub(hn::Mul(xmx, cossu), hn::Mul(cnod, sinsu));
  const V vy = hn::Sub(hn::Mul(xmy, cossu), hn::Mul(snod, sinsu));
  const V vz = hn::Mul(sini, cossu);
  const V mr = hn::Mul(mrt, radiusearthkm);
  StepOut o;
  o.rx = hn::IfThenZeroElse(ended, hn::Mul(mr, ux));
  o.ry = hn::IfThenZeroElse(ended, hn::Mul(mr, uy));
  o.rz = hn::IfThenZeroElse(ended, hn::Mul(mr, uz));
  o.vx = hn::IfThenZeroElse(ended, hn::Mul(hn::Add(hn::Mul(mvt, ux), hn::Mul(rvdot, vx)), vkmpersec));
  o.vy = hn::IfThenZeroElse(ended, hn::Mul(hn::Add(hn::Mul(mvt, uy), hn::Mul(rvdot, vy)), vkmpersec));
  o.vz = hn::IfThenZeroElse(ended, hn::Mul(hn::Add(hn::Mul(mvt, uz), hn::Mul(rvdot, vz)), vkmpersec));

  // 21. Decayed; then a value that is not finite where the model recorded nothing.
  err = hn::IfThenElse(hn::AndNot(ended, hn::Lt(mrt, one)), Set(6.0), err);
  const V inf = Set(HUGE_VAL);
  const M finiteAll = hn::And(
      hn::And(hn::And(hn::Lt(hn::Abs(o.rx), inf), hn::Lt(hn::Abs(o.ry), inf)), hn::Lt(hn::Abs(o.rz), inf)),
      hn::And(hn::And(hn::Lt(hn::Abs(o.vx), inf), hn::Lt(hn::Abs(o.vy), inf)), hn::Lt(hn::Abs(o.vz), inf)));
  err = hn::IfThenElse(hn::AndNot(finiteAll, hn::Eq(err, zero)), Set(static_cast<double>(kNotFiniteCode)), err);
  o.err = err;
  return o;
#undef F
}

// Look angles of one step (ObserverLookAngles, TopocentricAzimuth) and its range rate.
struct LookOut {
  V az, el, rg, rate;
};

HWY_INLINE LookOut Look(const Observer& o, const StepOut& s, V c, V sn) {
  const D d;
  const V zero = hn::Zero(d);
  // InertialToEarthFixed.
  const V x = hn::Add(hn::Mul(c, s.rx), hn::Mul(sn, s.ry));
  const V y = hn::Add(hn::Mul(hn::Neg(sn), s.rx), hn::Mul(c, s.ry));
  const V z = s.rz;
  // EarthFixedToTopocentric.
  const V dx = hn::Sub(x, Set(o.position.X));
  const V dy = hn::Sub(y, Set(o.position.Y));
  const V dz = hn::Sub(z, Set(o.position.Z));
  const V east = hn::Add(hn::Mul(Set(-o.sinLon), dx), hn::Mul(Set(o.cosLon), dy));
  const V north = hn::Add(hn::Sub(hn::Mul(Set(-o.sinLat * o.cosLon), dx), hn::Mul(Set(o.sinLat * o.sinLon), dy)),
                          hn::Mul(Set(o.cosLat), dz));
  const V up = hn::Add(hn::Add(hn::Mul(Set(o.cosLat * o.cosLon), dx), hn::Mul(Set(o.cosLat * o.sinLon), dy)),
                       hn::Mul(Set(o.sinLat), dz));
  LookOut l;
  const V horizontal = hn::Sqrt(hn::Add(hn::Mul(east, east), hn::Mul(north, north)));
  l.el = Atan2(up, horizontal);
  l.rg = hn::Sqrt(hn::Add(hn::Mul(horizontal, horizontal), hn::Mul(up, up)));
  V az = hn::Add(Atan2(east, north), zero);
  az = hn::IfThenElse(hn::Lt(az, zero), hn::Add(az, Set(kTwoPi)), az);
  l.az = hn::IfThenElse(hn::Ge(az, Set(kTwoPi)), zero, az);
  // Range rate: the velocity in Earth-fixed axes less omega x r, on the line of sight.
  const V wx = hn::Add(hn::Mul(c, s.vx), hn::Mul(sn, s.vy));
  const V wy = hn::Add(hn::Mul(hn::Neg(sn), s.vx), hn::Mul(c, s.vy));
  const V omega = Set(kEarthRotationRadPerSec);
  const V ex = hn::Add(wx, hn::Mul(omega, y));
  const V ey = hn::Sub(wy, hn::Mul(omega, x));
  const V range = hn::Sqrt(hn::Add(hn::Add(hn::Mul(dx, dx), hn::Mul(dy, dy)), hn::Mul(dz, dz)));
  l.rate = hn::Div(hn::Add(hn::Add(hn::Mul(ex, dx), hn::Mul(ey, dy)), hn::Mul(s.vz, dz)), range);
  return l;
}

// The minutes of time j for every lane and, for look angles, the cosine and sine of its sidereal
// angle.
struct TimeLanes {
  V t, c, sn;
};

HWY_INLINE TimeLanes TimesAt(const Job& job, const Block& b, std::size_t j) {
  const D d;
  const std::size_t N = hn::Lanes(d);
  const std::size_t m = job.times.count;
  TimeLanes x{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
  if (!job.times.perSet && job.times.kind == BatchTimes::Kind::Utc) {
    // minutesSinceEpochOfMicros, lane by lane in the same operations.
    x.t = hn::Add(hn::Mul(hn::Sub(Set(job.dayJd[j]), hn::Load(d, b.f[k_jdsatepoch])), Set(1440.0)),
                  Set(job.dayMinutes[j]));
    if (job.hasMicros[j]) x.t = hn::Add(x.t, Set(job.microMinutes[j]));
    if (job.look) {
      x.c = Set(job.cosGmst[j]);
      x.sn = Set(job.sinGmst[j]);
    }
    return x;
  }
  HWY_ALIGN double tl[kMaxLanes] = {}, cl[kMaxLanes] = {}, sl[kMaxLanes] = {};
  for (std::size_t l = 0; l < N; ++l) {
    const std::size_t i = b.set[l];
    const std::size_t k = job.times.perSet ? i * m + j : j;
    if (job.times.kind == BatchTimes::Kind::Minutes) {
      tl[l] = job.times.minutes[k];
    } else {
      tl[l] = minutesSinceEpochOfMicros(*job.sets[i], job.times.utc[k]);
      if (job.look) {
        const double gmst = gstime(julianDateOfMicros(job.times.utc[k]));
        cl[l] = std::cos(gmst);
        sl[l] = std::sin(gmst);
      }
    }
  }
  x.t = hn::Load(d, tl);
  if (job.look) {
    x.c = hn::Load(d, cl);
    x.sn = hn::Load(d, sl);
  }
  return x;
}

// Writes the block's lanes of time j.
HWY_INLINE void Store(const Job& job, const Block& b, std::size_t j, const StepOut& s, const TimeLanes& x) {
  const D d;
  const std::size_t m = job.times.count;
  HWY_ALIGN double o[7][kMaxLanes];
  if (job.look) {
    const LookOut l = Look(*job.observer, s, x.c, x.sn);
    const V scale = Set(job.degrees ? kRad2Deg : 1.0);
    hn::Store(job.degrees ? hn::Mul(l.az, scale) : l.az, d, o[0]);
    hn::Store(job.degrees ? hn::Mul(l.el, scale) : l.el, d, o[1]);
    hn::Store(l.rg, d, o[2]);
    hn::Store(l.rate, d, o[3]);
    hn::Store(s.err, d, o[4]);
    const LookArrays& a = job.angles;
    for (int l2 = 0; l2 < b.lanes; ++l2) {
      const std::size_t k = b.set[l2] * m + j;
      if (a.azimuth != nullptr) a.azimuth[k] = o[0][l2];
      if (a.elevation != nullptr) a.elevation[k] = o[1][l2];
      if (a.range != nullptr) a.range[k] = o[2][l2];
      if (a.rangeRate != nullptr) a.rangeRate[k] = o[3][l2];
      if (a.error != nullptr) a.error[k] = static_cast<std::int64_t>(o[4][l2]);
    }
    return;
  }
  hn::Store(s.rx, d, o[0]);
  hn::Store(s.ry, d, o[1]);
  hn::Store(s.rz, d, o[2]);
  hn::Store(s.vx, d, o[3]);
  hn::Store(s.vy, d, o[4]);
  hn::Store(s.vz, d, o[5]);
  hn::Store(s.err, d, o[6]);
  const StateArrays& a = job.state;
  for (int l2 = 0; l2 < b.lanes; ++l2) {
    const std::size_t k = b.set[l2] * m + j;
    if (a.position != nullptr) {
      a.position[3 * k] = o[0][l2];
      a.position[3 * k + 1] = o[1][l2];
      a.position[3 * k + 2] = o[2][l2];
    }
    if (a.velocity != nullptr) {
      a.velocity[3 * k] = o[3][l2];
      a.velocity[3 * k + 1] = o[4][l2];
      a.velocity[3 * k + 2] = o[5][l2];
    }
    if (a.error != nullptr) a.error[k] = static_cast<std::int64_t>(o[6][l2]);
  }
}

// Every time of one block, kTogether times at once through Kepler's equation (the last group
// padded with the last time, not written twice).
constexpr int kTogether = 4;

void RunBlock(const Job& job, const Block& b) {
  const D d;
  const std::size_t m = job.times.count;
  Carried integ{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
  for (std::size_t j = 0; j < m; j += kTogether) {
    TimeLanes x[kTogether];
    Pre p[kTogether];
    V sineo1[kTogether], coseo1[kTogether];
    for (int k = 0; k < kTogether; ++k) {
      x[k] = TimesAt(job, b, std::min(j + static_cast<std::size_t>(k), m - 1));
      p[k] = Prepare(b, x[k].t, integ);
    }
    Kepler<kTogether>(p, sineo1, coseo1);
    for (int k = 0; k < kTogether && j + static_cast<std::size_t>(k) < m; ++k)
      Store(job, b, j + static_cast<std::size_t>(k), Finish(b, p[k], sineo1[k], coseo1[k]), x[k]);
  }
}

std::int64_t TargetCode() {
  return HWY_TARGET;
}

std::size_t LanesOfTarget() {
  static_assert(HWY_MAX_BYTES / sizeof(double) <= kMaxLanes, "a vector wider than a block");
  return hn::Lanes(D());
}

}  // namespace HWY_NAMESPACE
}  // namespace satellite::fast
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <omp.h>

#include <algorithm>
#include <functional>

namespace satellite::fast {

HWY_EXPORT(RunBlock);
HWY_EXPORT(LanesOfTarget);
HWY_EXPORT(TargetCode);

namespace {

Branch branchOf(const Satellite& sat) {
  if (sat.method != "d") return Branch::NearEarth;
  if (sat.irez == 1) return Branch::OneDay;
  if (sat.irez == 2) return Branch::HalfDay;
  return Branch::DeepSpace;
}

// Whether the vectorised step stands for sgp4 on the record: an initialised record of a known
// branch (others take the exact path).
bool vectorisable(const Satellite& sat) {
  return sat.init == "n" && (sat.method == "n" || (sat.method == "d" && (sat.irez == 0 || sat.irez == 1 ||
                                                                         sat.irez == 2)));
}

void fill(Block& b, int lane, const Satellite& s) {
#define SATELLITE_FAST_FIELD_COPY(name) b.f[k_##name][lane] = s.name;
  SATELLITE_FAST_FIELDS(SATELLITE_FAST_FIELD_COPY)
#undef SATELLITE_FAST_FIELD_COPY
  b.f[k_xke][lane] = s.whichconst.xke;
  b.f[k_j2][lane] = s.whichconst.j2;
  b.f[k_j3oj2][lane] = s.whichconst.j3oj2;
  b.f[k_radiusearthkm][lane] = s.whichconst.radiusearthkm;
  b.f[k_vkmpersec][lane] = s.whichconst.radiusearthkm * s.whichconst.xke / 60;
  b.f[k_rxke][lane] = 1 / s.whichconst.xke;
  b.f[k_aoTerm][lane] = std::pow(s.whichconst.xke / s.no, 0.6666666666666666);
  // Near-Earth steps take the sine and cosine of the epoch inclination at every step: formed once.
  b.f[k_sinio][lane] = std::sin(s.inclo);
  b.f[k_cosio][lane] = std::cos(s.inclo);
}

// The work of a call: the sets in blocks of one branch each, and those the exact path takes.
void run(Job& job, std::size_t n, int threads, const std::function<void(std::size_t)>& exact) {
  const std::size_t lanes = HWY_DYNAMIC_DISPATCH(LanesOfTarget)();
  std::vector<std::size_t> order[4];
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < n; ++i) {
    if (vectorisable(*job.sets[i]))
      order[static_cast<int>(branchOf(*job.sets[i]))].push_back(i);
    else
      others.push_back(i);
  }
  struct Range {
    int branch;
    std::size_t first, count;
  };
  std::vector<Range> blocks;
  // The slow branches first, so that threads end together.
  for (int br : {3, 2, 1, 0})
    for (std::size_t k = 0; k < order[br].size(); k += lanes)
      blocks.push_back({br, k, std::min(lanes, order[br].size() - k)});
  const std::int64_t count = static_cast<std::int64_t>(blocks.size());
  const std::int64_t exactCount = static_cast<std::int64_t>(others.size());
#pragma omp parallel num_threads(threads)
  {
    Block b;
#pragma omp for schedule(dynamic, 1) nowait
    for (std::int64_t k = 0; k < count; ++k) {
      const Range& r = blocks[static_cast<std::size_t>(k)];
      b.branch = static_cast<Branch>(r.branch);
      b.lanes = static_cast<int>(r.count);
      for (std::size_t l = 0; l < kMaxLanes; ++l) {
        const std::size_t i = order[r.branch][r.first + std::min(l, r.count - 1)];
        b.set[l] = i;
        fill(b, static_cast<int>(l), *job.sets[i]);
      }
      HWY_DYNAMIC_DISPATCH(RunBlock)(job, b);
    }
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < exactCount; ++k) exact(others[static_cast<std::size_t>(k)]);
  }
}

// The minutes' terms of shared UTC times.
void sharedMinutes(Job& job) {
  if (job.times.perSet || job.times.kind != BatchTimes::Kind::Utc) return;
  const std::size_t m = job.times.count;
  job.dayJd.resize(m);
  job.dayMinutes.resize(m);
  job.microMinutes.resize(m);
  job.hasMicros.resize(m);
  for (std::size_t j = 0; j < m; ++j) {
    const MinuteTerms terms = minuteTerms(job.times.utc[j]);
    job.dayJd[j] = terms.dayJd;
    job.dayMinutes[j] = terms.dayMinutes;
    job.microMinutes[j] = terms.microMinutes;
    job.hasMicros[j] = terms.hasMicros;
  }
}

// The times of set i alone (a view of its row for per-set times).
BatchTimes timesOfSet(const BatchTimes& times, std::size_t i) {
  BatchTimes t = times;
  if (times.perSet) {
    if (t.utc != nullptr) t.utc += i * times.count;
    if (t.minutes != nullptr) t.minutes += i * times.count;
  }
  return t;
}

template <typename T>
T* offset(T* p, std::size_t k) {
  return p == nullptr ? nullptr : p + k;
}

}  // namespace

void propagate(const Satellite* const* sets, std::size_t n, const BatchTimes& times, const StateArrays& out,
               int threads) {
  Job job;
  job.sets = sets;
  job.times = times;
  job.state = out;
  sharedMinutes(job);
  const std::size_t m = times.count;
  run(job, n, threads, [&](std::size_t i) {
    const StateArrays one{offset(out.position, 3 * i * m), offset(out.velocity, 3 * i * m), offset(out.error, i * m)};
    propagateBatch(sets + i, 1, timesOfSet(times, i), one, BatchOptions{BatchPath::Exact, 1});
  });
}

void lookAngles(const Observer& observer, const Satellite* const* sets, std::size_t n, const BatchTimes& times,
                const double* sharedGmst, const LookArrays& out, int threads, bool degrees) {
  Job job;
  job.sets = sets;
  job.times = times;
  job.look = true;
  job.observer = &observer;
  job.degrees = degrees;
  job.angles = out;
  sharedMinutes(job);
  const std::size_t m = times.count;
  if (!times.perSet) {
    job.cosGmst.resize(m);
    job.sinGmst.resize(m);
    for (std::size_t j = 0; j < m; ++j) {
      job.cosGmst[j] = std::cos(sharedGmst[j]);
      job.sinGmst[j] = std::sin(sharedGmst[j]);
    }
  }
  run(job, n, threads, [&](std::size_t i) {
    const LookArrays one{offset(out.azimuth, i * m), offset(out.elevation, i * m), offset(out.range, i * m),
                         offset(out.rangeRate, i * m), offset(out.error, i * m)};
    BatchOptions options{BatchPath::Exact, 1};
    options.degrees = degrees;
    lookAnglesBatch(observer, sets + i, 1, timesOfSet(times, i), one, options);
  });
}

}  // namespace satellite::fast

namespace satellite {

namespace {

FastTarget targetOf(std::int64_t target) {
  int lanes = 1;  // doubles in one vector of the target
  if (target == HWY_AVX3 || target == HWY_AVX3_DL) {
    lanes = 8;
  } else if (target == HWY_AVX2) {
    lanes = 4;
  } else if (target == HWY_SSE4 || target == HWY_SSSE3 || target == HWY_EMU128) {
    lanes = 2;
  }
  return {hwy::TargetName(target), lanes};
}

// The target the fast path is held to (0: the best the CPU runs).
std::int64_t forcedTarget = 0;

void holdTo(std::int64_t target) {
  forcedTarget = target;
  hwy::SetSupportedTargetsForTest(target);
  hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

std::vector<std::int64_t> cpuTargets() {
  const std::int64_t held = forcedTarget;
  holdTo(0);
  std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  holdTo(held);
  return targets;
}

}  // namespace

std::vector<FastTarget> fastTargets() {
  std::vector<FastTarget> out;
  for (std::int64_t target : cpuTargets()) out.push_back(targetOf(target));
  return out;
}

bool useFastTarget(const std::string& name) {
  if (name.empty()) {
    holdTo(0);
    return true;
  }
  for (std::int64_t target : cpuTargets()) {
    if (name == hwy::TargetName(target)) {
      holdTo(target);
      return true;
    }
  }
  return false;
}

FastTarget currentFastTarget() {
  return targetOf(HWY_DYNAMIC_DISPATCH(fast::TargetCode)());
}

}  // namespace satellite
#endif  // HWY_ONCE
