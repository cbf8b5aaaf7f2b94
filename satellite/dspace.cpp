// Deep-space (SDP4) terms of the revised SGP4 model (AIAA 2006-6753, "Revisiting Spacetrack
// Report #3"): the lunar-solar common terms (dscom), the long-period lunar-solar periodics (dpper),
// the secular rates and resonance set-up (dsinit) and the resonance integrator (dspace).
//
// Every expression is transcribed in the reference routines' order of evaluation, left to right
// (a * b * c is (a * b) * c), so results agree with the reference model to the last bit.
#include <cmath>

#include "satellite/model.hpp"
#include "satellite/satellite.hpp"

namespace satellite {

namespace {

constexpr double kTwoPi = 6.283185307179586;
using satellite::kPi;

// Sun and Moon.
constexpr double zes = 0.01675;        // eccentricity of the Sun's apparent orbit
constexpr double zel = 0.0549;         // eccentricity of the Moon's orbit
constexpr double zns = 1.19459e-05;    // mean motion of the Sun, rad/min
constexpr double znl = 0.00015835218;  // mean motion of the Moon, rad/min

// Rotation rate of the Earth, rad/min.
constexpr double rptim = 0.0043752690880113;

// Inclinations within 3 degrees of an equatorial orbit (either sense) get no node rate.
constexpr double kLowIncl = 0.052359877;
constexpr double kHighIncl = 3.0892327765897933;  // pi - 0.052359877

// Perturbed inclination (rad) below which dpper uses the Lyddane form.
constexpr double kLyddaneIncl = 0.2;

}  // namespace

// Lunar-solar terms at `tc` minutes after `epoch` (days since 1950 January 0.0).
DSComResults dscom(double epoch, double ep, double argpp, double tc, double inclp, double nodep, double np) {
  constexpr double c1ss = 2.9864797e-06;
  constexpr double c1l = 4.7968065e-07;
  constexpr double zsinis = 0.39785416;
  constexpr double zcosis = 0.91744867;
  constexpr double zcosgs = 0.1945905;
  constexpr double zsings = -0.98088458;

  DSComResults r{};
  r.nm = np;
  r.em = ep;
  r.snodm = std::sin(nodep);
  r.cnodm = std::cos(nodep);
  r.sinomm = std::sin(argpp);
  r.cosomm = std::cos(argpp);
  r.sinim = std::sin(inclp);
  r.cosim = std::cos(inclp);
  r.emsq = r.em * r.em;
  double betasq = 1 - r.emsq;
  r.rtemsq = std::sqrt(betasq);

  // Epoch values of the periodics: zero, so dpper applies the full periodic terms.
  r.peo = 0;
  r.pinco = 0;
  r.plo = 0;
  r.pgho = 0;
  r.pho = 0;
  r.day = epoch + 18261.5 + tc / 1440;  // days since Julian date 2415020.0

  // Lunar node and the orientation of the Moon's orbit.
  double xnodce = std::fmod(4.523602 - 0.00092422029 * r.day, kTwoPi);
  double stem = std::sin(xnodce);
  double ctem = std::cos(xnodce);
  double zcosil = 0.91375164 - 0.03568096 * ctem;
  double zsinil = std::sqrt(1 - zcosil * zcosil);
  double zsinhl = 0.089683511 * stem / zsinil;
  double zcoshl = std::sqrt(1 - zsinhl * zsinhl);
  r.gam = 5.8351514 + 0.001944368 * r.day;
  double zx = 0.39785416 * stem / zsinil;
  double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
  zx = std::atan2(zx, zy);
  zx = r.gam + zx - xnodce;
  double zcosgl = std::cos(zx);
  double zsingl = std::sin(zx);

  // First pass the Sun, second pass the Moon.
  double zcosg = zcosgs;
  double zsing = zsings;
  double zcosi = zcosis;
  double zsini = zsinis;
  double zcosh = r.cnodm;
  double zsinh = r.snodm;
  double cc = c1ss;
  double xnoi = 1 / r.nm;

  const double cosim = r.cosim;
  const double sinim = r.sinim;
  const double cosomm = r.cosomm;
  const double sinomm = r.sinomm;
  const double emsq = r.emsq;
  for (int lsflg = 1; lsflg <= 2; ++lsflg) {
    double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
    double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
    double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
    double a8 = zsing * zsini;
    double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
    double a10 = zcosg * zsini;
    double a2 = cosim * a7 + sinim * a8;
    double a4 = cosim * a9 + sinim * a10;
    double a5 = -sinim * a7 + cosim * a8;
    double a6 = -sinim * a9 + cosim * a10;

    double x1 = a1 * cosomm + a2 * sinomm;
    double x2 = a3 * cosomm + a4 * sinomm;
    double x3 = -a1 * sinomm + a2 * cosomm;
    double x4 = -a3 * sinomm + a4 * cosomm;
    double x5 = a5 * sinomm;
    double x6 = a6 * sinomm;
    double x7 = a5 * cosomm;
    double x8 = a6 * cosomm;

    r.z31 = 12 * x1 * x1 - 3 * x3 * x3;
    r.z32 = 24 * x1 * x2 - 6 * x3 * x4;
    r.z33 = 12 * x2 * x2 - 3 * x4 * x4;
    r.z1 = 3 * (a1 * a1 + a2 * a2) + r.z31 * emsq;
    r.z2 = 6 * (a1 * a3 + a2 * a4) + r.z32 * emsq;
    r.z3 = 3 * (a3 * a3 + a4 * a4) + r.z33 * emsq;
    r.z11 = -6 * a1 * a5 + emsq * (-24 * x1 * x7 - 6 * x3 * x5);
    r.z12 = -6 * (a1 * a6 + a3 * a5) + emsq * (-24 * (x2 * x7 + x1 * x8) - 6 * (x3 * x6 + x4 * x5));
    r.z13 = -6 * a3 * a6 + emsq * (-24 * x2 * x8 - 6 * x4 * x6);
    r.z21 = 6 * a2 * a5 + emsq * (24 * x1 * x5 - 6 * x3 * x7);
    r.z22 = 6 * (a4 * a5 + a2 * a6) + emsq * (24 * (x2 * x5 + x1 * x6) - 6 * (x4 * x7 + x3 * x8));
    r.z23 = 6 * a4 * a6 + emsq * (24 * x2 * x6 - 6 * x4 * x8);
    r.z1 = r.z1 + r.z1 + betasq * r.z31;
    r.z2 = r.z2 + r.z2 + betasq * r.z32;
    r.z3 = r.z3 + r.z3 + betasq * r.z33;
    r.s3 = cc * xnoi;
    r.s2 = -0.5 * r.s3 / r.rtemsq;
    r.s4 = r.s3 * r.rtemsq;
    r.s1 = -15 * r.em * r.s4;
    r.s5 = x1 * x3 + x2 * x4;
    r.s6 = x2 * x3 + x1 * x4;
    r.s7 = x2 * x4 - x1 * x3;

    if (lsflg == 1) {
      r.ss1 = r.s1;
      r.ss2 = r.s2;
      r.ss3 = r.s3;
      r.ss4 = r.s4;
      r.ss5 = r.s5;
      r.ss6 = r.s6;
      r.ss7 = r.s7;
      r.sz1 = r.z1;
      r.sz2 = r.z2;
      r.sz3 = r.z3;
      r.sz11 = r.z11;
      r.sz12 = r.z12;
      r.sz13 = r.z13;
      r.sz21 = r.z21;
      r.sz22 = r.z22;
      r.sz23 = r.z23;
      r.sz31 = r.z31;
      r.sz32 = r.z32;
      r.sz33 = r.z33;
      zcosg = zcosgl;
      zsing = zsingl;
      zcosi = zcosil;
      zsini = zsinil;
      zcosh = zcoshl * r.cnodm + zsinhl * r.snodm;
      zsinh = r.snodm * zcoshl - r.cnodm * zsinhl;
      cc = c1l;
    }
  }

  // Mean anomalies of the Moon and the Sun: plain remainders, never shifted by 2pi.
  r.zmol = std::fmod(4.7199672 + 0.2299715 * r.day - r.gam, kTwoPi);
  r.zmos = std::fmod(6.2565837 + 0.017201977 * r.day, kTwoPi);

  // Solar periodic coefficients.
  r.se2 = 2 * r.ss1 * r.ss6;
  r.se3 = 2 * r.ss1 * r.ss7;
  r.si2 = 2 * r.ss2 * r.sz12;
  r.si3 = 2 * r.ss2 * (r.sz13 - r.sz11);
  r.sl2 = -2 * r.ss3 * r.sz2;
  r.sl3 = -2 * r.ss3 * (r.sz3 - r.sz1);
  r.sl4 = -2 * r.ss3 * (-21 - 9 * emsq) * zes;
  r.sgh2 = 2 * r.ss4 * r.sz32;
  r.sgh3 = 2 * r.ss4 * (r.sz33 - r.sz31);
  r.sgh4 = -18 * r.ss4 * zes;
  r.sh2 = -2 * r.ss2 * r.sz22;
  r.sh3 = -2 * r.ss2 * (r.sz23 - r.sz21);

  // Lunar periodic coefficients.
  r.ee2 = 2 * r.s1 * r.s6;
  r.e3 = 2 * r.s1 * r.s7;
  r.xi2 = 2 * r.s2 * r.z12;
  r.xi3 = 2 * r.s2 * (r.z13 - r.z11);
  r.xl2 = -2 * r.s3 * r.z2;
  r.xl3 = -2 * r.s3 * (r.z3 - r.z1);
  r.xl4 = -2 * r.s3 * (-21 - 9 * emsq) * zel;
  r.xgh2 = 2 * r.s4 * r.z32;
  r.xgh3 = 2 * r.s4 * (r.z33 - r.z31);
  r.xgh4 = -18 * r.s4 * zel;
  r.xh2 = -2 * r.s2 * r.z22;
  r.xh3 = -2 * r.s2 * (r.z23 - r.z21);
  return r;
}

// Long-period lunar-solar periodics at the record's time `t`. With init "y" (or anything but "n")
// the elements come back unchanged.
DpperResult dpper(const Satellite& satrec, std::string_view init, double ep, double inclp, double nodep,
                  double argpp, double mp, std::string_view opsmode) {
  const double t = satrec.t;

  // Solar terms.
  double zm = satrec.zmos + zns * t;
  if (init == "y") zm = satrec.zmos;
  double zf = zm + 2 * zes * std::sin(zm);
  double sinzf = std::sin(zf);
  double f2 = 0.5 * sinzf * sinzf - 0.25;
  double f3 = -0.5 * sinzf * std::cos(zf);
  double ses = satrec.se2 * f2 + satrec.se3 * f3;
  double sis = satrec.si2 * f2 + satrec.si3 * f3;
  double sls = satrec.sl2 * f2 + satrec.sl3 * f3 + satrec.sl4 * sinzf;
  double sghs = satrec.sgh2 * f2 + satrec.sgh3 * f3 + satrec.sgh4 * sinzf;
  double shs = satrec.sh2 * f2 + satrec.sh3 * f3;

  // Lunar terms.
  zm = satrec.zmol + znl * t;
  if (init == "y") zm = satrec.zmol;
  zf = zm + 2 * zel * std::sin(zm);
  sinzf = std::sin(zf);
  f2 = 0.5 * sinzf * sinzf - 0.25;
  f3 = -0.5 * sinzf * std::cos(zf);
  double sel = satrec.ee2 * f2 + satrec.e3 * f3;
  double sil = satrec.xi2 * f2 + satrec.xi3 * f3;
  double sll = satrec.xl2 * f2 + satrec.xl3 * f3 + satrec.xl4 * sinzf;
  double sghl = satrec.xgh2 * f2 + satrec.xgh3 * f3 + satrec.xgh4 * sinzf;
  double shll = satrec.xh2 * f2 + satrec.xh3 * f3;

  double pe = ses + sel;
  double pinc = sis + sil;
  double pl = sls + sll;
  double pgh = sghs + sghl;
  double ph = shs + shll;

  if (init != "n") return {ep, inclp, nodep, argpp, mp};

  pe = pe - satrec.peo;
  pinc = pinc - satrec.pinco;
  pl = pl - satrec.plo;
  pgh = pgh - satrec.pgho;
  ph = ph - satrec.pho;
  inclp = inclp + pinc;
  ep = ep + pe;
  double sinip = std::sin(inclp);
  double cosip = std::cos(inclp);

  // The branch is chosen on the perturbed inclination.
  if (inclp >= kLyddaneIncl) {
    ph = ph / sinip;
    pgh = pgh - cosip * ph;
    argpp = argpp + pgh;
    nodep = nodep + ph;
    mp = mp + pl;
  } else {
    // Lyddane modification: avoids dividing by a small sinip.
    double sinop = std::sin(nodep);
    double cosop = std::cos(nodep);
    double alfdp = sinip * sinop;
    double betdp = sinip * cosop;
    double dalf = ph * cosop + pinc * cosip * sinop;
    double dbet = -ph * sinop + pinc * cosip * cosop;
    alfdp = alfdp + dalf;
    betdp = betdp + dbet;
    nodep = std::fmod(nodep, kTwoPi);
    if (nodep < 0 && opsmode == "a") nodep = nodep + kTwoPi;
    // Regrouped form of mp + argpp + cosip * nodep + pl + pgh - pinc * nodep * sinip; the last bits
    // of argpp can differ from the ungrouped sum.
    double xls = (cosip - sinip * pinc) * nodep + (pgh + (argpp + mp + pl));
    double xnoh = nodep;
    nodep = std::atan2(alfdp, betdp);
    if (nodep < 0 && opsmode == "a") nodep = nodep + kTwoPi;
    // Keep the new node on the same revolution as the old one.
    if (std::fabs(xnoh - nodep) > kPi) {
      if (nodep < xnoh) {
        nodep = nodep + kTwoPi;
      } else {
        nodep = nodep - kTwoPi;
      }
    }
    mp = mp + pl;
    argpp = xls - mp - cosip * nodep;
  }
  return {ep, inclp, nodep, argpp, mp};
}

// Lunar-solar secular rates, resonance class and resonance coefficients. Fields the class does not
// compute come back as passed in.
DeepSpaceInitResult dsinit(const GravConst& whichconst, double cosim, double emsq, double argpo, double s1,
                           double s2, double s3, double s4, double s5, double sinim, double ss1, double ss2,
                           double ss3, double ss4, double ss5, double sz1, double sz3, double sz11,
                           double sz13, double sz21, double sz23, double sz31, double sz33, double t,
                           double tc, double gsto, double mo, double mdot, double no, double nodeo,
                           double nodedot, double xpidot, double z1, double z3, double z11, double z13,
                           double z21, double z23, double z31, double z33, double ecco, double eccsq,
                           double em, double argpm, double inclm, double mm, double nm, double nodem,
                           double atime, double d2201, double d2211, double d3210, double d3222, double d4410,
                           double d4422, double d5220, double d5232, double d5421, double d5433, double del1,
                           double del2, double del3, double xfact, double xlamo, double xli, double xni) {
  constexpr double q22 = 1.7891679e-06;
  constexpr double q31 = 2.1460748e-06;
  constexpr double q33 = 2.2123015e-07;
  constexpr double root22 = 1.7891679e-06;
  constexpr double root44 = 7.3636953e-09;
  constexpr double root54 = 2.1765803e-09;
  constexpr double root32 = 3.7393792e-07;
  constexpr double root52 = 1.1428639e-07;
  constexpr double x2o3 = 2.0 / 3.0;

  // Resonance class: 1 for periods between 1200 and 1800 minutes, 2 for about 680 to 761 minutes
  // with eccentricity 0.5 or more.
  double irez = 0;
  if (nm < 0.0052359877 && nm > 0.0034906585) irez = 1;
  if (nm >= 0.00826 && nm <= 0.00924 && em >= 0.5) irez = 2;

  // Solar secular terms.
  double ses = ss1 * zns * ss5;
  double sis = ss2 * zns * (sz11 + sz13);
  double sls = -zns * ss3 * (sz1 + sz3 - 14 - 6 * emsq);
  double sghs = ss4 * zns * (sz31 + sz33 - 6);
  double shs = -zns * ss2 * (sz21 + sz23);
  if (inclm < kLowIncl || inclm > kHighIncl) shs = 0;
  if (sinim != 0) shs = shs / sinim;
  double sgs = sghs - cosim * shs;

  // Lunar secular terms.
  double dedt = ses + s1 * znl * s5;
  double didt = sis + s2 * znl * (z11 + z13);
  double dmdt = sls - znl * s3 * (z1 + z3 - 14 - 6 * emsq);
  double sghl = s4 * znl * (z31 + z33 - 6);
  double shll = -znl * s2 * (z21 + z23);
  if (inclm < kLowIncl || inclm > kHighIncl) shll = 0;
  double domdt = sgs + sghl;
  double dnodt = shs;
  if (sinim != 0) {
    domdt = domdt - cosim / sinim * shll;
    dnodt = dnodt + shll / sinim;
  }

  // Secular update over t.
  double dndt = 0;
  double theta = std::fmod(gsto + tc * rptim, kTwoPi);
  em = em + dedt * t;
  inclm = inclm + didt * t;
  argpm = argpm + domdt * t;
  nodem = nodem + dnodt * t;
  mm = mm + dmdt * t;

  if (irez != 0) {
    double aonv = std::pow(nm / whichconst.xke, x2o3);

    if (irez == 2) {
      // Half-day resonance; the eccentricity functions take the epoch eccentricity.
      double cosisq = cosim * cosim;
      double emo = ecco;
      double emsqo = eccsq;
      double eoc = emo * emsqo;
      double g201 = -0.306 - (emo - 0.64) * 0.44;

      double g211, g310, g322, g410, g422, g520;
      if (emo <= 0.65) {
        g211 = 3.616 - 13.247 * emo + 16.29 * emsqo;
        g310 = -19.302 + 117.39 * emo - 228.419 * emsqo + 156.591 * eoc;
        g322 = -18.9068 + 109.7927 * emo - 214.6334 * emsqo + 146.5816 * eoc;
        g410 = -41.122 + 242.694 * emo - 471.094 * emsqo + 313.953 * eoc;
        g422 = -146.407 + 841.88 * emo - 1629.014 * emsqo + 1083.435 * eoc;
        g520 = -532.114 + 3017.977 * emo - 5740.032 * emsqo + 3708.276 * eoc;
      } else {
        g211 = -72.099 + 331.819 * emo - 508.738 * emsqo + 266.724 * eoc;
        g310 = -346.844 + 1582.851 * emo - 2415.925 * emsqo + 1246.113 * eoc;
        g322 = -342.585 + 1554.908 * emo - 2366.899 * emsqo + 1215.972 * eoc;
        g410 = -1052.797 + 4758.686 * emo - 7193.992 * emsqo + 3651.957 * eoc;
        g422 = -3581.69 + 16178.11 * emo - 24462.77 * emsqo + 12422.52 * eoc;
        if (emo > 0.715) {
          g520 = -5149.66 + 29936.92 * emo - 54087.36 * emsqo + 31324.56 * eoc;
        } else {
          g520 = 1464.74 - 4664.75 * emo + 3763.64 * emsqo;
        }
      }
      double g533, g521, g532;
      if (emo < 0.7) {
        g533 = -919.2277 + 4988.61 * emo - 9064.77 * emsqo + 5542.21 * eoc;
        g521 = -822.71072 + 4568.6173 * emo - 8491.4146 * emsqo + 5337.524 * eoc;
        g532 = -853.666 + 4690.25 * emo - 8624.77 * emsqo + 5341.4 * eoc;
      } else {
        g533 = -37995.78 + 161616.52 * emo - 229838.2 * emsqo + 109377.94 * eoc;
        g521 = -51752.104 + 218913.95 * emo - 309468.16 * emsqo + 146349.42 * eoc;
        g532 = -40023.88 + 170470.89 * emo - 242699.48 * emsqo + 115605.82 * eoc;
      }

      // Inclination functions.
      double sini2 = sinim * sinim;
      double f220 = 0.75 * (1 + 2 * cosim + cosisq);
      double f221 = 1.5 * sini2;
      double f321 = 1.875 * sinim * (1 - 2 * cosim - 3 * cosisq);
      double f322 = -1.875 * sinim * (1 + 2 * cosim - 3 * cosisq);
      double f441 = 35 * sini2 * f220;
      double f442 = 39.375 * sini2 * sini2;
      double f522 = 9.84375 * sinim *
                    (sini2 * (1 - 2 * cosim - 5 * cosisq) + 0.33333333 * (-2 + 4 * cosim + 6 * cosisq));
      double f523 = sinim * (4.92187512 * sini2 * (-2 - 4 * cosim + 10 * cosisq) +
                             6.56250012 * (1 + 2 * cosim - 3 * cosisq));
      double f542 = 29.53125 * sinim * (2 - 8 * cosim + cosisq * (-12 + 8 * cosim + 10 * cosisq));
      double f543 = 29.53125 * sinim * (-2 - 8 * cosim + cosisq * (12 + 8 * cosim - 10 * cosisq));

      // Resonance coefficients.
      double xno2 = nm * nm;
      double ainv2 = aonv * aonv;
      double temp1 = 3 * xno2 * ainv2;
      double temp = temp1 * root22;
      d2201 = temp * f220 * g201;
      d2211 = temp * f221 * g211;
      temp1 = temp1 * aonv;
      temp = temp1 * root32;
      d3210 = temp * f321 * g310;
      d3222 = temp * f322 * g322;
      temp1 = temp1 * aonv;
      temp = 2 * temp1 * root44;
      d4410 = temp * f441 * g410;
      d4422 = temp * f442 * g422;
      temp1 = temp1 * aonv;
      temp = temp1 * root52;
      d5220 = temp * f522 * g520;
      d5232 = temp * f523 * g532;
      temp = 2 * temp1 * root54;
      d5421 = temp * f542 * g521;
      d5433 = temp * f543 * g533;
      xlamo = std::fmod(mo + nodeo + nodeo - theta - theta, kTwoPi);
      xfact = mdot + dmdt + 2 * (nodedot + dnodt - rptim) - no;
    }

    if (irez == 1) {
      // One-day (synchronous) resonance.
      double g200 = 1 + emsq * (-2.5 + 0.8125 * emsq);
      double g310 = 1 + 2 * emsq;
      double g300 = 1 + emsq * (-6 + 6.60937 * emsq);
      double f220 = 0.75 * (1 + cosim) * (1 + cosim);
      double f311 = 0.9375 * sinim * sinim * (1 + 3 * cosim) - 0.75 * (1 + cosim);
      double f330 = 1 + cosim;
      f330 = 1.875 * f330 * f330 * f330;
      del1 = 3 * nm * nm * aonv * aonv;
      del2 = 2 * del1 * f220 * g200 * q22;
      del3 = 3 * del1 * f330 * g300 * q33 * aonv;
      del1 = del1 * f311 * g310 * q31 * aonv;
      xlamo = std::fmod(mo + nodeo + argpo - theta, kTwoPi);
      xfact = mdot + xpidot - rptim + dmdt + domdt + dnodt - no;
    }

    // The resonance integrator starts at epoch.
    xli = xlamo;
    xni = no;
    atime = 0;
    nm = no + dndt;
  }

  return {em,    argpm, inclm, mm,    nm,    nodem, irez,  atime, d2201, d2211, d3210,
          d3222, d4410, d4422, d5220, d5232, d5421, d5433, dedt,  didt,  dmdt,  dndt,
          dnodt, domdt, del1,  del2,  del3,  xfact, xlamo, xli,   xni};
}

// Lunar-solar secular update to `t` and, for a resonant orbit, the resonance integration in fixed
// 720-minute Taylor steps from the given integrator state (restarted from epoch when unusable).
DeepSpaceResult dspace(double irez, double d2201, double d2211, double d3210, double d3222, double d4410,
                       double d4422, double d5220, double d5232, double d5421, double d5433, double dedt,
                       double del1, double del2, double del3, double didt, double dmdt, double dnodt,
                       double domdt, double argpo, double argpdot, double t, double tc, double gsto,
                       double xfact, double xlamo, double no, double atime, double em, double argpm,
                       double inclm, double xli, double mm, double xni, double nodem, double nm) {
  constexpr double fasx2 = 0.13130908;
  constexpr double fasx4 = 2.8843198;
  constexpr double fasx6 = 0.37448087;
  constexpr double g22 = 5.7686396;
  constexpr double g32 = 0.95240898;
  constexpr double g44 = 1.8014998;
  constexpr double g52 = 1.050833;
  constexpr double g54 = 4.4108898;
  constexpr double stepp = 720.0;
  constexpr double stepn = -720.0;
  constexpr double step2 = 259200.0;

  // Lunar-solar secular update.
  double dndt = 0;
  double theta = std::fmod(gsto + tc * rptim, kTwoPi);
  em = em + dedt * t;
  inclm = inclm + didt * t;
  argpm = argpm + domdt * t;
  nodem = nodem + dnodt * t;
  mm = mm + dmdt * t;
  double ft = 0;

  // An infinite t would never reach the loop's exit test: return the secular update alone, with
  // the integrator state and mean motion as passed in (as for a non-resonant orbit).
  if (irez == 0 || std::isinf(t)) return {atime, em, argpm, inclm, xli, mm, xni, nodem, dndt, nm};

  // Restart from epoch unless the given state lies between epoch and t.
  if (atime == 0 || t * atime <= 0 || std::fabs(t) < std::fabs(atime)) {
    atime = 0;
    xni = no;
    xli = xlamo;
  }
  double delt = t > 0 ? stepp : stepn;

  // Integrate in whole steps toward t; the rates at the last state serve the extrapolation. A NaN t
  // fails the step test and leaves at once.
  double xndt = 0;
  double xldot = 0;
  double xnddt = 0;
  for (;;) {
    if (irez != 2) {
      // One-day resonance terms.
      xndt = del1 * std::sin(xli - fasx2) + del2 * std::sin(2 * (xli - fasx4)) +
             del3 * std::sin(3 * (xli - fasx6));
      xldot = xni + xfact;
      xnddt = del1 * std::cos(xli - fasx2) + 2 * del2 * std::cos(2 * (xli - fasx4)) +
              3 * del3 * std::cos(3 * (xli - fasx6));
      xnddt = xnddt * xldot;
    } else {
      // Half-day resonance terms, with the perigee taken at the integrator time.
      double xomi = argpo + argpdot * atime;
      double x2omi = xomi + xomi;
      double x2li = xli + xli;
      xndt = d2201 * std::sin(x2omi + xli - g22) + d2211 * std::sin(xli - g22) +
             d3210 * std::sin(xomi + xli - g32) + d3222 * std::sin(-xomi + xli - g32) +
             d4410 * std::sin(x2omi + x2li - g44) + d4422 * std::sin(x2li - g44) +
             d5220 * std::sin(xomi + xli - g52) + d5232 * std::sin(-xomi + xli - g52) +
             d5421 * std::sin(xomi + x2li - g54) + d5433 * std::sin(-xomi + x2li - g54);
      xldot = xni + xfact;
      xnddt = d2201 * std::cos(x2omi + xli - g22) + d2211 * std::cos(xli - g22) +
              d3210 * std::cos(xomi + xli - g32) + d3222 * std::cos(-xomi + xli - g32) +
              d5220 * std::cos(xomi + xli - g52) + d5232 * std::cos(-xomi + xli - g52) +
              2 * (d4410 * std::cos(x2omi + x2li - g44) + d4422 * std::cos(x2li - g44) +
                   d5421 * std::cos(xomi + x2li - g54) + d5433 * std::cos(-xomi + x2li - g54));
      xnddt = xnddt * xldot;
    }

    if (std::fabs(t - atime) >= stepp) {
      xli = xli + xldot * delt + xndt * step2;
      xni = xni + xndt * delt + xnddt * step2;
      atime = atime + delt;
    } else {
      ft = t - atime;
      break;
    }
  }

  // Extrapolation from the last step to t.
  nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
  double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
  if (irez != 1) {
    mm = xl - 2 * nodem + 2 * theta;
  } else {
    mm = xl - nodem - argpm + theta;
  }
  dndt = nm - no;
  nm = no + dndt;
  return {atime, em, argpm, inclm, xli, mm, xni, nodem, dndt, nm};
}

}  // namespace satellite
