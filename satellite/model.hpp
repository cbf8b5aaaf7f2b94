// The model's internal routines: the initialisation terms of initl and the deep-space routines
// dscom, dpper, dsinit and dspace, in the reference model's names and argument orders. Internal to
// the library (not installed): callers use the record builders and sgp4 of satellite.hpp. Exposed
// here so that the routines can be tested one at a time.
#pragma once

#include <string_view>

#include "satellite/satellite.hpp"

namespace satellite {

// ---------------------------------------------------------------------------------------------
// SGP4 initialisation (sgp4.cpp)

// Terms shared by the near-Earth and deep-space initialisation.
struct InitlResult {
  double ainv, no, ao, con41, con42, cosio, cosio2, eccsq, omeosq, posq, rp, rteosq, sinio, gsto;
};

InitlResult initl(const GravConst& grav, double ecco, double epoch, double inclo, double noIn);

// ---------------------------------------------------------------------------------------------
// Deep-space terms (dspace.cpp)

// Lunar-solar terms of dscom, in the reference routine's order.
struct DSComResults {
  double snodm, cnodm, sinim, cosim, sinomm, cosomm, day, e3, ee2, em, emsq, gam, peo, pgho, pho, pinco, plo,
      rtemsq, se2, se3, sgh2, sgh3, sgh4, sh2, sh3, si2, si3, sl2, sl3, sl4, s1, s2, s3, s4, s5, s6, s7, ss1,
      ss2, ss3, ss4, ss5, ss6, ss7, sz1, sz2, sz3, sz11, sz12, sz13, sz21, sz22, sz23, sz31, sz32, sz33, xgh2,
      xgh3, xgh4, xh2, xh3, xi2, xi3, xl2, xl3, xl4, nm, z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32,
      z33, zmol, zmos;
};

// Elements with the lunar-solar periodics applied.
struct DpperResult {
  double ep, inclp, nodep, argpp, mp;
};

// Secular rates, resonance class and coefficients, integrator start state.
struct DeepSpaceInitResult {
  double em, argpm, inclm, mm, nm, nodem, irez, atime, d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232,
      d5421, d5433, dedt, didt, dmdt, dndt, dnodt, domdt, del1, del2, del3, xfact, xlamo, xli, xni;
};

// Mean elements at a time, and the integrator state reached.
struct DeepSpaceResult {
  double atime, em, argpm, inclm, xli, mm, xni, nodem, dndt, nm;
};

DSComResults dscom(double epoch, double ep, double argpp, double tc, double inclp, double nodep, double np);

DpperResult dpper(const Satellite& satrec, std::string_view init, double ep, double inclp, double nodep,
                  double argpp, double mp, std::string_view opsmode);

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
                           double del2, double del3, double xfact, double xlamo, double xli, double xni);

DeepSpaceResult dspace(double irez, double d2201, double d2211, double d3210, double d3222, double d4410,
                       double d4422, double d5220, double d5232, double d5421, double d5433, double dedt,
                       double del1, double del2, double del3, double didt, double dmdt, double dnodt,
                       double domdt, double argpo, double argpdot, double t, double tc, double gsto,
                       double xfact, double xlamo, double no, double atime, double em, double argpm,
                       double inclm, double xli, double mm, double xni, double nodem, double nm);

}  // namespace satellite
