// The bounds of the pass search and their derivations.
//
// Notation. At an evaluated second the propagation gives the inertial position r and velocity v
// (km, km/s); rho is the observer-to-satellite range (km), el the elevation (rad), m the minimum
// elevation (rad), omega the Earth's rotation rate satellite::kEarthRotationRadPerSec (rad/s). The
// axes turn with gstime's sidereal angle, whose rate theta' is omega (1 + 9.7e-8): a bound that needs
// theta' itself takes omega (1 + kTurnRateMargin); one that takes omega says why its departure,
// (theta' - omega) |r| < 7.1e-12 |r| km/s in a velocity, lies inside its margins.
//
// Every bound below takes the returned position to move with the returned velocity, within the
// margins derived there. That holds where the model resolves a second's motion: where the angles of
// the element set are a few turns at most, as element sets write them (the eight columns of a TLE's
// angle hold less than 1000 degrees). An angle of many turns (a value such as 1e98 degrees that a
// number's exponent can spell) swallows the secular motion in its rounding, so the position stands
// still while the velocity is a satellite's: such a record is searched second by second.
//
// Bound 1, the satellite's speed relative to the observer. In Earth-fixed axes the observer is at
// rest and the satellite moves with v_ef = v - omega x r, so
//   |v_ef|^2 = |v|^2 - 2 v.(omega x r) + |omega x r|^2 = |v|^2 - 2 omega h_z + omega^2 (x^2 + y^2),
// with h = r x v the angular momentum (v.(omega x r) = omega.(r x v) = omega h_z). On the Kepler
// orbit osculating at the evaluated second, |v|^2 = mu (2 / r - 1 / a), h_z is constant and
// x^2 + y^2 <= r^2, so |v_ef|^2 <= f(r) = mu (2 / r - 1 / a) - 2 omega h_z + omega^2 r^2; f is convex
// in r (both r-terms are), so over the orbit it is at most max(f(r_p), f(r_a)).
// The propagated motion departs from the osculating Kepler orbit by the model's perturbations: the
// short-period zonal terms change speeds by a few times J2 (R/p)^2 (under 0.2 % in low orbit), the
// lunar-solar periodics move a deep-space position by some 1e-4 of its radius over half a month
// (centimetres a second), and the secular terms move the position along the orbit at a rate that
// the returned velocity (formed from the mean motion of the moment) does not hold. driftBounds
// bounds those secular terms over the span from the record's coefficients; V adds 6 J2 (R/p)^2 of
// v_p for the short-period terms, the secular terms' relative bound times v_p, and 1 m/s to the
// Kepler bound. A bound is used for at most one orbital period after the second it was formed at.
// Where the drag terms are large over the span (the element set far from its epoch for its drag,
// or decaying within it), the drift is bounded over three hours on either side of each evaluated
// second instead, and the bounds formed there are used within those three hours only (Motion's
// period); where even that fails (close to a decay), the search steps second by second there.
//
// Bound 2, the elevation. The line of sight u = R / rho (R the Earth-fixed vector from the observer
// to the satellite) turns at |du/dt| = |dR/dt perpendicular to u| / rho <= V / rho, and the elevation,
// 90 degrees less the arc from u to the fixed local zenith, changes no faster than u turns. The
// range changes no faster than V, so rho(t0 + s) >= rho0 - V s and
//   |el(t0 + s) - el(t0)| <= integral_0^s V / (rho0 - V x) dx = ln(rho0 / (rho0 - V s)).
// This stays below a gap g > 0 while s < rho0 (1 - exp(-g)) / V: the elevation cannot cross
// m - (margin) within that time if el(t0) stands g below it, nor fall below m if it stands g above.
// Between two evaluated seconds a < b the range is at least rho_lo = (rho_a + rho_b - V (b - a)) / 2,
// the rate at most L = V / rho_lo, and the elevation at most (el_a + el_b + L (b - a)) / 2, the
// meeting point of the two cones el_a + L (t - a) and el_b + L (b - t). A margin of 1e-9 rad covers
// rounding of the computed elevations.
//
// Bound 3, decay. The model records a failure (code 6) where the radius falls below one earth
// radius. On the osculating orbit the radial speed is (mu / h) e sin(nu) <= mu e / h; with the same
// margins as above, the radius cannot fall below one earth radius within (r - R) / V_r seconds.
// The model's other failures depend only on its secular elements: secularFaultsExcluded proves
// from the record's coefficients that none can occur in the span; where it cannot prove that, it
// proves it over the three hours on either side of each evaluated second (as the drift above), and
// where that fails too the search steps second by second, so the first failing second is the one
// the every-second scan meets.
//
// Bound 4, the shadow. The satellite moves through inertial space at most at V_in (the perigee speed
// with the margins above), and the shadow cone turns with the Sun's direction, at most 2.1e-7 rad/s
// (the Sun's mean motion at perihelion), moving its surface near the satellite by at most that times
// the satellite's distance from the Earth's centre. Within D / V_rel seconds, D the distance to the
// umbra's boundary, the satellite cannot change between umbra and not-umbra.
//
// Bound 5, the Sun's elevation. It changes no faster than the Earth turns plus the Sun's own motion
// in right ascension and declination (at most about 1.1 and 0.4 degrees a day): 7.4e-5 rad/s bounds
// both with room.
//
// Bounds 6 to 8 (the elevation to second order from its rate, the horizon plane, the cone of the
// minimum elevation), with the noise of computed elevations, and Bounds 9 and 10 (the Sun's
// elevation and the umbra to second order, which take Bounds 5 and 4 further near a change of side)
// are derived next to their functions below.
#include "search/bounds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace search {

namespace {

using satellite::Observer;
using satellite::PosVel;
using satellite::Satellite;
using satellite::Vector3;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kAngleMargin = 1e-9;     // rad, for rounding of computed angles
constexpr double kShortPeriodFactor = 6;  // times J2 (R/p)^2: the short-period share of the speed
constexpr double kDragLimit = 0.1;        // largest |tempa - 1| bounded from the epoch (else over the window)
constexpr double kTempaFloor = 0.5;       // the smallest |tempa| over a window searched with bounds
constexpr double kSpeedMarginKmS = 1e-3;
constexpr double kSunAxisRate = 2.5e-7;       // rad/s, above the Sun's greatest geocentric angular rate
constexpr double kSunElevationRate = 7.4e-5;  // rad/s
constexpr double kEccentricityLimit = 0.99;   // secular eccentricities are proven to stay below this
constexpr double kSiderealNoise = 5e-9;       // rad, the sidereal angle's error from the rounded date
constexpr double kRootShrink = 1 - 1e-9;      // a computed horizon taken this much short
constexpr double kAccelerationFactor = 20;    // times J2 (R/p)^2: perturbing share of the acceleration
constexpr double kRadiusFactor = 10;          // times J2 (R/p)^2 a: short-period lowering of perigee
constexpr double kAccelerationMarginKmS2 = 1e-6;
constexpr double kVelocityErrorFactor = 2;  // the velocity error against Bound 1's departure
constexpr double kJerkFactor = 40;          // times J2 (R/p)^2 a / r_p: perturbing share of the jerk
constexpr double kJerkMarginKmS3 = 1e-9;
constexpr double kRangeShare = 0.95;        // the longest interval: the range may shrink by this
constexpr double kCheapSineLeast = 0.01;    // rad, from where x - x^3 / 6 stands clear below sin x
constexpr double kHeightMarginKm = 1e-6;    // rounding of the computed height above the horizon plane
constexpr double kGoldenBound = 1.6181;     // above (1 + sqrt 5) / 2, the largest 2 x y + y^2
constexpr double kSunRadialSpeed = 0.51;    // km/s, above the greatest rate of the Sun's distance (Bound 9)
constexpr double kSunAcceleration = 1e-5;   // km/s^2, above the Sun's greatest inertial acceleration
constexpr double kSunDistanceLow = 0.983 * satellite::kAstronomicalUnitKm;   // km, below the least
constexpr double kSunDistanceHigh = 1.017 * satellite::kAstronomicalUnitKm;  // km, above the greatest
constexpr double kTurnRateMargin = 2e-7;        // gstime's rate is omega (1 + 9.7e-8) and a little more
constexpr double kSunRateRounding = 1e-13;      // 1/s, rounding of the computed rate of the Sun's sine
constexpr double kSunDirectionNoise = 1e-11;    // rad, the Sun's direction from the rounded date
constexpr double kShadowRounding = 1e-12;       // km per km of |r| + x_u, as UmbraBoundaryDistance's
constexpr double kConeSizeRate = 2e-11;         // 1/s, above |sin(alpha_u)'| + |cos(alpha_u)'|
constexpr double kConeSizeCurvature = 1e-17;    // 1/s^2, above |sin(alpha_u)''| + |cos(alpha_u)''|
constexpr double kShadeRateRoundingKmS = 1e-9;  // km/s, rounding of the computed rates of the shadow

}  // namespace

namespace bounds {

// tempa = 1 - cc1 t - d2 t^2 - d3 t^3 - d4 t^4 scales the semi-major axis as tempa^2 (so the mean
// motion of the velocity as tempa^-3); the position advances by no templ' more, templ = t2cof t^2 +
// t3cof t^3 + t4cof t^4 + t5cof t^5. With T = max |t| over the span and S = sum |coefficient| T^k
// bounding |tempa - 1|, the mismatch of the along-track rate is at most |templ'| + (1 - S)^-3 - 1.
// The drag terms of the argument of perigee and the mean anomaly cancel in the mean longitude and
// move the position by e a times their change; the quadratic node term turns the orbit plane at
// 2 nodecf t; the lunar-solar secular rates of the deep-space terms add dmdt, domdt, dnodt and
// didt. The radius changes by 2 |tempa'| / (1 - S) of itself a minute and by a de/dt.
//
// Where S exceeds kDragLimit or those sums of sizes exceed what the bounds take (far from the epoch,
// or a large drag term; with a negative B* the terms of tempa and templ have both signs, so the sums
// of their sizes can be large while tempa stays near 1), a near-earth record takes the same
// quantities from their values over [t1, t2] instead (the window):
// |tempa'| <= P1 = |cc1| + 2 |d2| T + 3 |d3| T^2 + 4 |d4| T^3, so |tempa| lies in
// [|tempa(tc)| - P1 w, |tempa(tc)| + P1 w] = [tLo, tHi] (tc the middle, w the half width). The
// position's mean motion exceeds no by templ' (drag) and the secular J2 rates, the velocity's is
// no |tempa|^-3, so the drag part of the mismatch is D = 1 + templ' - |tempa|^-3 of no, with
// |D'| <= |templ''| + 3 P1 / tLo^4 and |templ''| <= 2 |t2cof| + 6 |t3cof| T + 12 |t4cof| T^2 +
// 20 |t5cof| T^3: |D| <= |D(tc)| + |D'| w. Against the velocity's mean motion (no tHi^-3 at least)
// every share of no counts tHi^3 times; the secular J2 rates (|mdot - no| + |argpdot| + |nodedot|)
// are added in full, since the speed margin formed from the current orbit covers them only near
// tempa = 1. The radius changes by 2 P1 / tLo of itself a minute and by a de/dt, the semi-major axis
// at most a0 tHi^2.
TempaRange tempaRange(const Satellite& sat, double t1, double t2) {
  TempaRange r;
  const double T = std::max(std::fabs(t1), std::fabs(t2));
  const bool full = sat.isimp != 1;
  const double d2 = full ? std::fabs(sat.d2) : 0.0;
  const double d3 = full ? std::fabs(sat.d3) : 0.0;
  const double d4 = full ? std::fabs(sat.d4) : 0.0;
  r.S = std::fabs(sat.cc1) * T + d2 * T * T + d3 * T * T * T + d4 * T * T * T * T;
  r.rate = std::fabs(sat.cc1) + 2 * d2 * T + 3 * d3 * T * T + 4 * d4 * T * T * T;
  const double tc = (t1 + t2) / 2;
  const double w = std::fabs(t2 - t1) / 2;
  double tempa = 1 - sat.cc1 * tc;
  if (full) tempa = tempa - sat.d2 * tc * tc - sat.d3 * tc * tc * tc - sat.d4 * tc * tc * tc * tc;
  r.middle = tempa;
  r.low = std::fabs(tempa) - r.rate * w;
  r.high = std::fabs(tempa) + r.rate * w;
  return r;
}

Drift driftBounds(const Satellite& sat, double t1, double t2) {
  Drift d;
  const double T = std::max(std::fabs(t1), std::fabs(t2));
  const bool full = sat.isimp != 1;
  const TempaRange range = tempaRange(sat, t1, t2);
  if (!(sat.no > 0)) return d;
  const double S = range.S;
  const double tempaRate = range.rate;
  const double eta = std::fabs(sat.eta);
  const double dragAngles =
      full ? sat.ecco * (std::fabs(sat.omgcof) +
                         3 * std::fabs(sat.xmcof) * eta * (1 + eta) * (1 + eta) * std::fabs(sat.mdot))
           : 0.0;
  const double lunarSolar =
      std::fabs(sat.dmdt) + std::fabs(sat.domdt) + std::fabs(sat.dnodt) + std::fabs(sat.didt);
  const double eRate =
      std::fabs(sat.bstar * sat.cc4) + std::fabs(sat.bstar * sat.cc5 * sat.mdot) + std::fabs(sat.dedt);
  const double a0 = sat.whichconst.radiusearthkm * std::pow(sat.whichconst.xke / sat.no, 2.0 / 3.0);
  auto finish = [&] {
    d.valid = std::isfinite(d.relative) && std::isfinite(d.radialKmS) && d.relative < 0.5;
    return d;
  };
  if (S <= kDragLimit) {  // from the epoch
    double templRate = 2 * std::fabs(sat.t2cof) * T;
    if (full)
      templRate += 3 * std::fabs(sat.t3cof) * T * T + 4 * std::fabs(sat.t4cof) * T * T * T +
                   5 * std::fabs(sat.t5cof) * T * T * T * T;
    const double meanMotionChange = 1 / ((1 - S) * (1 - S) * (1 - S)) - 1;
    d.relative =
        templRate + meanMotionChange + (dragAngles + 2 * std::fabs(sat.nodecf) * T + lunarSolar) / sat.no;
    const double aKm = a0 * (1 + S) * (1 + S) * 2;
    d.radialKmS = aKm * (2 * tempaRate / (1 - S) + eRate) / 60;
    if (finish().valid) return d;
  }
  // Over the window (near-earth records only).
  d = Drift{};
  if (sat.method == "d" || !(range.low >= kTempaFloor)) return d;
  const double tc = (t1 + t2) / 2;
  const double w = std::fabs(t2 - t1) / 2;
  double templRate = 2 * sat.t2cof * tc;
  double templCurvature = 2 * std::fabs(sat.t2cof);
  if (full) {
    templRate += 3 * sat.t3cof * tc * tc + 4 * sat.t4cof * tc * tc * tc + 5 * sat.t5cof * tc * tc * tc * tc;
    templCurvature +=
        6 * std::fabs(sat.t3cof) * T + 12 * std::fabs(sat.t4cof) * T * T + 20 * std::fabs(sat.t5cof) * T * T * T;
  }
  const double m = std::fabs(range.middle);
  const double D = 1 + templRate - 1 / (m * m * m);
  const double low4 = range.low * range.low * range.low * range.low;
  const double DMax = std::fabs(D) + (templCurvature + 3 * tempaRate / low4) * w;
  const double secularJ2 = std::fabs(sat.mdot - sat.no) + std::fabs(sat.argpdot) + std::fabs(sat.nodedot);
  const double high3 = range.high * range.high * range.high;
  d.relative = (DMax + (dragAngles + 2 * std::fabs(sat.nodecf) * T + lunarSolar + secularJ2) / sat.no) * high3;
  const double aKm = a0 * range.high * range.high * 2;
  d.radialKmS = aKm * (2 * tempaRate / range.low + eRate) / 60;
  return finish();
}

Motion motionBounds(const PosVel& pv, const satellite::GravConst& grav, const Drift& drift) {
  const double mu = grav.mu;
  Motion m;
  const Vector3& r = pv.position;
  const Vector3& v = pv.velocity;
  const double radius = std::sqrt(dot(r, r));
  const double v2 = dot(v, v);
  const double energy = v2 / 2 - mu / radius;
  if (!(energy < 0) || !(radius > 0)) return m;  // not a closed orbit (or not finite)
  const double a = -mu / (2 * energy);
  const Vector3 h{r.Y * v.Z - r.Z * v.Y, r.Z * v.X - r.X * v.Z, r.X * v.Y - r.Y * v.X};
  const double h2 = dot(h, h);
  const double hLength = std::sqrt(h2);
  const double e = std::sqrt(std::max(0.0, 1 - h2 / (mu * a)));
  const double rp = a * (1 - e);
  const double ra = a * (1 + e);
  if (!(rp > 0) || !(hLength > 0)) return m;
  const double vp = hLength / rp;
  const double p = a * (1 - e * e);
  const double shortPeriod =
      kShortPeriodFactor * grav.j2 * (grav.radiusearthkm / p) * (grav.radiusearthkm / p);
  const double margin = (shortPeriod + drift.relative) * vp + drift.radialKmS + kSpeedMarginKmS;
  // The Earth's rotation rate omega, not gstime's theta': the Earth-fixed velocity moves by at most
  // (theta' - omega) r, 7.1e-12 r (below 1e-5 km/s out to 1.4e6 km), inside kSpeedMarginKmS, and the
  // acceleration's turn terms by about 2 (theta' - omega) (|v_ef| + omega r), below 2e-9 km/s^2
  // there, inside kAccelerationMarginKmS2.
  const double omega = satellite::kEarthRotationRadPerSec;
  auto earthFixed2 = [&](double radius) {
    return mu * (2 / radius - 1 / a) - 2 * omega * h.Z + omega * omega * radius * radius;
  };
  m.earthFixedSpeed = std::sqrt(std::max(0.0, std::max(earthFixed2(rp), earthFixed2(ra)))) + margin;
  m.velocityError = kVelocityErrorFactor * margin;
  const double j2Share = grav.j2 * (grav.radiusearthkm / p) * (grav.radiusearthkm / p);
  const double rLow = rp - kRadiusFactor * j2Share * a - 1;
  if (!(rLow > 0)) return m;
  const double inertialAcceleration = mu / (rLow * rLow) * (1 + kAccelerationFactor * j2Share) +
                                      drift.relative * vp * vp / rp + kAccelerationMarginKmS2;
  m.acceleration = inertialAcceleration + 2 * omega * m.earthFixedSpeed + omega * omega * (ra + 1);
  m.inertialSpeed = vp + margin;
  m.radialSpeed = mu * e / hLength + margin;
  // Bound 11: the Kepler jerk at the lowest radius, its perturbations, the drift's and the frame's.
  const double jerkFactor = 1 + kJerkFactor * j2Share * a / rp;
  const double turnJerk = drift.relative * vp * vp * vp / (rp * rp) + kJerkMarginKmS3;
  const double inertialJerk = mu / (rLow * rLow * rLow) * (m.inertialSpeed + 3 * m.radialSpeed) * jerkFactor + turnJerk;
  m.jerk = inertialJerk + 3 * omega * inertialAcceleration + 3 * omega * omega * m.inertialSpeed +
           omega * omega * omega * (ra + 1);
  m.period = kTwoPi * std::sqrt(a * a * a / mu);
  m.orbit = {mu,
             a,
             e,
             h.Z,
             radius,
             rp,
             ra,
             rLow,
             margin,
             1 + kAccelerationFactor * j2Share,
             drift.relative * vp * vp / rp + kAccelerationMarginKmS2,
             jerkFactor,
             turnJerk};
  m.valid = std::isfinite(m.earthFixedSpeed) && std::isfinite(m.radialSpeed) && std::isfinite(m.period) &&
            std::isfinite(m.acceleration) && std::isfinite(m.jerk) && m.earthFixedSpeed > 0;
  return m;
}

// Bound 1 over a window. Within s seconds of the evaluated second the model's radius stays within
// radialSpeed s of r0 (Bound 3's radial speed, margins included), and so does the osculating orbit's
// own radius (its radial speed, mu e / h, is the smaller). The orbit's Earth-fixed speed at a radius
// r is at most sqrt(f(r)) (Bound 1), f convex in r: over the window at most max(f(r_lo), f(r_hi)),
// r_lo and r_hi the ends of the radii reached within the osculating orbit's [r_p, r_a]; the
// perturbations add the same margin as before. The inertial speed is at most sqrt(mu (2 / r_lo -
// 1 / a)) with the margin, and the acceleration takes the gravity at the model's lowest radius in the
// window (at least r_low) and omega^2 times its highest radius. On a highly elliptical orbit near
// apogee the window's speeds are a fraction of the perigee's, so the steps are that much longer.
// The velocity error keeps the perigee's share (the margin), which is the larger.
Motion within(const Motion& m, double seconds) {
  if (!m.valid || !(seconds < m.period) || !(m.orbit.e >= kLocalEccentricity)) return m;
  const Motion::Orbit& o = m.orbit;
  const double reach = m.radialSpeed * seconds;
  const double r0 = std::clamp(o.radius, o.rp, o.ra);
  const double rLo = std::max(o.rp, r0 - reach);
  const double rHi = std::min(o.ra, r0 + reach);
  const double omega = satellite::kEarthRotationRadPerSec;  // the rate of motionBounds, for its reason
  auto earthFixed2 = [&](double radius) {
    return o.mu * (2 / radius - 1 / o.a) - 2 * omega * o.hZ + omega * omega * radius * radius;
  };
  Motion w = m;
  w.period = seconds;
  const double speed = std::sqrt(std::max(0.0, std::max(earthFixed2(rLo), earthFixed2(rHi)))) + o.margin;
  w.earthFixedSpeed = std::min(m.earthFixedSpeed, speed);
  w.inertialSpeed = std::min(m.inertialSpeed, std::sqrt(o.mu * (2 / rLo - 1 / o.a)) + o.margin);
  const double modelLow = std::max(o.rLow, o.radius - reach);
  const double modelHigh = std::min(o.ra, o.radius + reach);
  const double inertialAcceleration = o.mu / (modelLow * modelLow) * o.gravityFactor + o.turnAcceleration;
  const double acceleration =
      inertialAcceleration + 2 * omega * w.earthFixedSpeed + omega * omega * (modelHigh + 1);
  w.acceleration = std::min(m.acceleration, acceleration);
  const double jerk =
      o.mu / (modelLow * modelLow * modelLow) * (w.inertialSpeed + 3 * m.radialSpeed) * o.jerkFactor +
      o.turnJerk + 3 * omega * inertialAcceleration + 3 * omega * omega * w.inertialSpeed +
      omega * omega * omega * (modelHigh + 1);
  w.jerk = std::min(m.jerk, jerk);
  if (!std::isfinite(w.earthFixedSpeed) || !std::isfinite(w.acceleration) || !(w.earthFixedSpeed > 0)) return m;
  return w;
}

// Seconds within which the elevation cannot change by `gap` rad (Bound 2).
double elevationHorizon(double gap, double range, double speed) {
  if (!(gap > 0) || !(speed > 0)) return 0;
  return range * -std::expm1(-gap) / speed;
}

// Proves that none of the model's failures that depend on its secular elements alone (mean
// eccentricity out of range, negative mean motion, perturbed eccentricity out of range, negative
// semi-latus rectum) can occur at minutes t1 to t2 after epoch. The mean eccentricity is
// ecco + dedt t - bstar cc4 t - bstar cc5 (sin M - sin M0): linear in t but for the last term, which
// stays within 2 |bstar cc5|. The lunar-solar periodics add at most 0.25 (|se2| + |se3| + |ee2| +
// |e3|) + |peo| to it (their factors f2, f3 lie in [-0.25, 0.25]). The semi-latus rectum is
// a (1 - el2) with sqrt(el2) <= ep + |aycof| / (a (1 - ep^2)) and |aycof| <= |j3oj2| / 2 (the
// deep-space model forms it from the perturbed inclination); a = (xke / nm)^(2/3) tempa^2 is at
// least (xke / (1.5 no))^(2/3) tLo^2 (the mean motion stays below 1.5 no, below; |tempa| >= tLo,
// 1 - kDragLimit where S is at most that, else the window's bound of tempaRange), so requiring
// ep + |j3oj2| / (2 a_min (1 - ep^2)) <= 0.999 keeps it positive. The resonant mean motion (the integrator
// restarts from the initial one, no) has a first derivative of at most C = the sum of |resonance
// coefficients| and a second of at most 3 C |xldot| (multiples of the angle up to 3), xldot = xni + xfact. A
// 720-minute Euler step (720 x first + 259200 x second) moves it at most 720 C (1 + 1080 |xldot|);
// over |t| plus two steps (the last one and the Taylor terms within it) at most
// C (|t| + 1440) (1 + 1080 |xldot|). While that stays below no / 2, |xldot| <= 2 (|no| + |xfact|)
// and the mean motion stays above no / 2 > 0.
bool secularFaultsExcluded(const Satellite& sat, double t1, double t2) {
  const bool deep = sat.method == "d";
  const double drag1 = sat.bstar * sat.cc4 * t1;
  const double drag2 = sat.bstar * sat.cc4 * t2;
  const double periodicDrag = sat.isimp != 1 ? 2 * std::fabs(sat.bstar * sat.cc5) : 0.0;
  double emMin = sat.ecco - std::max(drag1, drag2) - periodicDrag;
  double emMax = sat.ecco - std::min(drag1, drag2) + periodicDrag;
  if (deep) {
    const double secular1 = sat.dedt * t1;
    const double secular2 = sat.dedt * t2;
    emMin += std::min(secular1, secular2);
    emMax += std::max(secular1, secular2);
  }
  if (!(emMin >= -0.001 + 1e-9) || !(emMax <= kEccentricityLimit)) return false;
  const TempaRange range = tempaRange(sat, t1, t2);
  const double tempaLow = range.S <= kDragLimit ? 1 - kDragLimit : range.low;
  if (!(tempaLow > 0)) return false;
  const double aMin = std::pow(sat.whichconst.xke / (1.5 * sat.no), 2.0 / 3.0) * tempaLow * tempaLow;
  auto rectumPositive = [&](double ep) {
    return ep + std::fabs(sat.whichconst.j3oj2) / (2 * aMin * (1 - ep * ep)) <= 0.999;
  };
  if (!deep) return rectumPositive(std::max(emMax, -emMin));
  const double periodic =
      0.25 * (std::fabs(sat.se2) + std::fabs(sat.se3) + std::fabs(sat.ee2) + std::fabs(sat.e3)) +
      std::fabs(sat.peo);
  const double epMin = std::max(emMin, 1.0e-6) - periodic;
  const double epMax = std::max(emMax, 1.0e-6) + periodic;
  if (!(epMin > 1e-12) || !(epMax <= kEccentricityLimit) || !rectumPositive(epMax)) return false;
  if (sat.irez == 0) return true;
  const double coefficients = sat.irez == 1
                                  ? std::fabs(sat.del1) + std::fabs(sat.del2) + std::fabs(sat.del3)
                                  : std::fabs(sat.d2201) + std::fabs(sat.d2211) + std::fabs(sat.d3210) +
                                        std::fabs(sat.d3222) + std::fabs(sat.d4410) + std::fabs(sat.d4422) +
                                        std::fabs(sat.d5220) + std::fabs(sat.d5232) + std::fabs(sat.d5421) +
                                        std::fabs(sat.d5433);
  const double reach = std::max(std::fabs(t1), std::fabs(t2)) + 1440;
  const double angleRate = 2 * (std::fabs(sat.no) + std::fabs(sat.xfact));
  const double drift = coefficients * reach * (1 + 1080 * angleRate);
  return std::isfinite(drift) && drift < 0.5 * sat.no;
}

// Bound 6, the elevation to second order. At an evaluated second the Earth-fixed position R of the
// satellite relative to the observer and its rate R' are known (the rate from the returned
// velocity: R' = v_ef = v - omega x r in Earth-fixed axes), and so is the rate of f = sin(el) =
// R.z / rho (z the fixed local up):
//   f' = (R'.z - f R'.u) / rho,  u = R / rho.
// With u' = R'_perp / rho and u'' = R''_perp / rho - 2 (rho' / rho) u' - |u'|^2 u (differentiate
// u = R / rho twice; rho' = u.R', rho'' = rho |u'|^2 + u.R''),
//   |f''| = |u''.z| <= |R''| / rho + (2 |rho'| y + y^2) / rho^2 = A / rho + Q / rho^2,
// where y = rho |u'| and |rho'|^2 + y^2 = |R'|^2 <= V^2. With |rho'| = V cos(b), y = V sin(b),
// 2 |rho'| y + y^2 = V^2 (1/2 + sin 2b - cos(2b) / 2) <= V^2 (1 + sqrt 5) / 2; and where the range
// rate is known to stay within P, Q <= V^2 + 2 P V. The range rate moves at
// |rho''| = |rho |u'|^2 + u.R''| <= V^2 / rho + A, so within s seconds of a second where the
// returned velocity gives rho'0 it stays within |rho'0| + dV + (A + V^2 / rho_lo) s (rangeRateBound;
// between two evaluated seconds, the mean of the two ends' bounds). A bounds the
// Earth-fixed acceleration: R'' = a_in - 2 omega x R' - omega x (omega x r) in Earth-fixed axes, so
// |R''| <= |a_in| + 2 omega V + omega^2 |r|. On the osculating orbit |a_in| = mu / r^2 <= mu / r_p^2;
// the zonal harmonics add at most 3 J2 (R/r)^2 mu / r^2 (J2's pull is largest at the poles) and the
// short-period terms of the model as many again; A takes mu / r_lo^2 (1 + 20 J2 (R/p)^2) with r_lo =
// r_p - 10 J2 (R/p)^2 a - 1 km, adds the rate at which the secular drift of Bound 1 turns with the
// orbit (its speed share times v_p / r_p) and 1e-6 km/s^2 (the lunar-solar pull on a deep-space
// orbit is below 1e-8 km/s^2), and takes r_a + 1 km for |r|. The returned velocity is not exactly the
// rate of the returned position: the model leaves the short-period terms of the node and the
// inclination and the secular rates of the node and perigee out of it (each some 1.5 J2 (R/p)^2 of the
// speed) and the secular drift of Bound 1; the velocity error dV takes twice the departure that
// Bound 1 allows, 12 J2 (R/p)^2 v_p + (drift) + 2 m/s, so the exact slope lies within dV / rho of f'.
// Over seconds in which the range stays above rho_lo, with C = A / rho_lo + 2 V^2 / rho_lo^2,
//   f(t0 + s) <= f(t0) + (f'(t0) + dV / rho0) s + C s^2 / 2   (and the mirror image below),
// so f stays on its side of a threshold that it stands g from while (f' + dV / rho0) s + C s^2 / 2 < g:
// the smaller root of that quadratic (secondOrderHorizon). Far from the threshold, or moving away
// from it, the steps grow with the range; near it they shrink as g / f', not as g / (V / rho), so a
// crossing is found in a few evaluations (Newton's step with a safety margin).
// Noise: the sidereal angle comes from the rounded Julian date (ulp 2^-31 day near 2.46e6, so at
// most 2e-5 s or 1.5e-9 rad off); the computed Earth-fixed position is turned by it about the pole,
// moving the line of sight by at most eta (rho + |observer|) / rho. With eta = 5e-9 rad and 1e-10 for
// the rounding of the model's position and of the comparison, each computed f stands within
// sightNoise of the exact model's; both ends of a bound take it off the gap.
// Bound 6 bounds the culmination (below); the steps toward the minimum elevation take Bound 8, which
// gives them longer (the same Taylor form for the cone of the minimum elevation).
// Culmination: between evaluated seconds a < b the two parabolas P_a(t) = f_a + p_a (t - a) +
// C (t - a)^2 / 2 and P_b(t) = f_b - p_b (b - t) + C (b - t)^2 / 2 (p_a = f'_a + dV / rho_a, p_b = f'_b -
// dV / rho_b) both bound f from above, so f <= min(P_a, P_b). P_a - P_b is linear in t (same
// curvature), so min(P_a, P_b) is one convex parabola on each side of their crossing t*, and its
// largest value over the inner seconds [a + 1, b - 1] is at a + 1, b - 1 or t*. The search
// evaluates next where that largest value lies: near the culmination when the rates bracket it.
//
// Bound 7, the horizon plane. The height of the satellite above the observer's horizon plane,
// H = R.z, has H' = R'.z and |H''| = |R''.z| <= A, with no division by the range; H is known
// within dV in rate and within eta |r| + 1e-6 km in value (the sidereal angle's rounding turns r
// about the pole). Below the plane (H < 0) the elevation is negative, so below any minimum of 0 or
// more, for as long as H + (H' + dV) s + A s^2 / 2 stays below minus twice the noise: the steps of
// a low orbit around the far side of the Earth grow to a good part of the period.
//
// Bound 8, the cone of the minimum elevation. el >= m exactly where g = H - rho sin(m) >= 0 (for
// rho > 0). g' = H' - rho' sin(m) is known within (1 + |sin m|) dV, and
// |g''| <= |R''.z| + |sin m| |rho''| <= (1 + |sin m|) A + |sin m| V^2 / rho_lo (rho'' as in Bound 6):
// the transverse motion enters only with |sin m| / rho, not 1.6 / rho^2 as in Bound 6, so near a low
// minimum elevation the steps toward it and within a pass are longer. The computed g stands within
// (1 + |sin m|) eta |r| + 1e-6 km of the exact model's (|r| at most |r0| + V_in s after s seconds);
// g beyond that margin decides the computed elevation's side, the margin being 1e-6 km / rho above
// the rounding of the elevation. The bound holds over an interval of L seconds (the range allowed
// to shrink by V L), so the horizon is min(L, s(L)), s falling as L grows: a few bisections over L
// find it near s(L) = L.

double sightNoise(const Observer& observer, double rangeLow) {
  const Vector3& o = observer.position;
  const double observerRadius = std::fabs(o.X) + std::fabs(o.Y) + std::fabs(o.Z);  // at least |o|
  return kSiderealNoise * (1 + observerRadius / rangeLow) + kSineMargin;
}

Sight sightAt(const Observer& observer, const PosVel& pv, double cosGmst, double sinGmst) {
  const double c = cosGmst;
  const double sn = sinGmst;
  const Vector3& p = pv.position;
  const Vector3& u = pv.velocity;
  const Vector3 r{c * p.X + sn * p.Y, -sn * p.X + c * p.Y, p.Z};  // as InertialToEarthFixed
  const Vector3 w{c * u.X + sn * u.Y, -sn * u.X + c * u.Y, u.Z};
  // The Earth's rotation rate omega, not gstime's theta': the rates are those of axes turning at
  // omega, (theta' - omega) |r| < 7.1e-12 |r| km/s from the computed angle's own; the bounds that use
  // them take that in their velocity error (Bound 1's margin, kVelocityErrorFactor times at least
  // kSpeedMarginKmS) or, for the Sun, in kTurnRateMargin.
  const double omega = satellite::kEarthRotationRadPerSec;
  const Vector3 v{w.X + omega * r.Y, w.Y - omega * r.X, w.Z};
  const Vector3 rel{r.X - observer.position.X, r.Y - observer.position.Y, r.Z - observer.position.Z};
  const Vector3 z{observer.cosLat * observer.cosLon, observer.cosLat * observer.sinLon, observer.sinLat};
  Sight s;
  s.range = std::sqrt(dot(rel, rel));
  s.sinElevation = dot(rel, z) / s.range;
  s.height = dot(rel, z);
  s.heightRate = dot(v, z);
  s.radius = std::sqrt(dot(r, r));
  s.rangeRate = dot(v, rel) / s.range;
  s.rate = (dot(v, z) - s.sinElevation * s.rangeRate) / s.range;
  return s;
}

double secondOrderHorizon(double gap, double slope, double curvature) {
  if (!(gap > 0)) return 0;
  const double infinity = std::numeric_limits<double>::infinity();
  if (!(curvature > 0)) return slope > 0 ? gap / slope * kRootShrink : infinity;
  const double denominator = slope + std::sqrt(slope * slope + 2 * curvature * gap);
  if (!(denominator > 0)) return infinity;
  return 2 * gap / denominator * kRootShrink;
}

double sightCurvature(const Motion& m, double rangeLow, double rangeRate) {
  const double v = m.earthFixedSpeed;
  const double transverse = std::min(kGoldenBound * v * v, v * v + 2 * std::min(rangeRate, v) * v);
  return m.acceleration / rangeLow + transverse / (rangeLow * rangeLow);
}

double rangeRateBound(const Motion& m, double rangeRate, double rangeLow, double seconds) {
  const double v = m.earthFixedSpeed;
  return std::fabs(rangeRate) + m.velocityError + (m.acceleration + v * v / rangeLow) * seconds;
}

double planeHorizon(const Motion& m, const Sight& s) {
  if (!m.valid) return 0;
  const double slope = s.heightRate + m.velocityError;
  // The noise grows with the radius, at most |r0| + V_in t after t seconds: take it at the
  // horizon found without it, then once more with the larger noise (which only shortens it).
  double h = secondOrderHorizon(-s.height - 2 * (kSiderealNoise * s.radius + kHeightMarginKm), slope,
                                m.acceleration);
  if (!std::isfinite(h)) h = m.period;
  const double noise = kSiderealNoise * (s.radius + m.inertialSpeed * h) + kHeightMarginKm;
  return std::min(h, secondOrderHorizon(-s.height - 2 * noise, slope, m.acceleration));
}

// The largest min(L, s(L)) over intervals of L in (0, high] seconds, `within(L)` giving it, for an
// s that falls as L grows: a few bisections find L near s(L). At least `best`.
template <class Within>
double longestHorizon(double high, double best, Within within, int bisections = kLengthBisections) {
  if (!(high > best)) return best;
  double low = within(high);  // s(L) >= s(high) for every L <= high: min(L, s(L)) = L up to here
  best = std::max(best, low);
  for (int i = 0; i < bisections && high > low && low > 0; ++i) {
    const double length = std::sqrt(low * high);
    const double h = within(length);
    best = std::max(best, h);
    if (h >= length)
      low = length;
    else
      high = length;
  }
  return best;
}

double coneHorizon(const Motion& m, const Sight& s, double sinThreshold, double offset, double noiseFactor,
                   bool up, double cap, double best, double least, int bisections) {
  if (!m.valid) return 0;
  const double speed = m.earthFixedSpeed;
  // Bound 8 over an interval of L seconds holds for min(L, s(L)) seconds, s(L) the horizon with the
  // range allowed to shrink for L seconds (so falling as L grows). Bound 6 gives steps no longer.
  const double high = std::min(cap, s.range / speed * kRangeShare);
  const double sinAbs = std::fabs(sinThreshold);
  const double g = s.height - s.range * sinThreshold + offset;
  const double gRate = s.heightRate - s.rangeRate * sinThreshold;
  const double gSlope = (up ? -gRate : gRate) + (1 + sinAbs) * m.velocityError;
  auto within = [&](double length) {
    const double rangeLow = s.range - speed * length;
    if (!(rangeLow > 0)) return 0.0;
    const double noise = noiseFactor * kSiderealNoise * (s.radius + m.inertialSpeed * length) + kHeightMarginKm;
    const double curvature = (1 + sinAbs) * m.acceleration + sinAbs * speed * speed / rangeLow;
    return std::min(length, secondOrderHorizon((up ? g : -g) - 2 * noise, gSlope, curvature));
  };
  // min(L, s(L)) < least for every L where s(least) < least (s falls as L grows).
  if (least > 0 && !(high >= least && within(least) >= least)) return best >= least ? best : 0;
  return longestHorizon(high, best, within, bisections);
}

double thresholdHorizon(const Observer& observer, const Motion& m, const Sight& s, double elRad,
                        double thresholdRad, double sinThreshold, bool up, double cap, int bisections) {
  if (!m.valid) return 0;
  // Bound 2: within its horizon the range stays above rho0 exp(-g).
  const double gap0 = (up ? elRad - thresholdRad : thresholdRad - elRad) - kAngleMargin;
  const double gap1 = gap0 - 2 * sightNoise(observer, s.range * std::exp(-gap0));
  const double best = std::min(elevationHorizon(gap1, s.range, m.earthFixedSpeed), cap);
  // Bound 8: the cone of the minimum elevation, g = H - rho sin(m).
  return coneHorizon(m, s, sinThreshold, 0, 1 + std::fabs(sinThreshold), up, cap, best, 0, bisections);
}

// Bound 11, the elevation to third order, for the culmination. With R, rho, u and f = sin(el) = u.z as
// in Bound 6, differentiating R = rho u three times and taking the part along z,
//   f''' = (R'''.z - rho''' f - 3 rho'' f' - 3 rho' f'') / rho,
// and with rho' = u.R', rho'' = u'.R' + u.R'' = rho |u'|^2 + u.R'', rho''' = u''.R' + 2 u'.R'' + u.R''':
//   |rho''| <= A + V^2 / rho,  |u''| <= A / rho + (1 + sqrt 5) / 2 V^2 / rho^2 (Bound 6),
//   |rho'''| <= J + 3 A V / rho + (1 + sqrt 5) / 2 V^3 / rho^2,
// J bounding the Earth-fixed jerk |R'''|. In Earth-fixed axes turning at omega the jerk is that of the
// inertial motion less the frame's terms: |R'''| <= |j_in| + 3 omega |a_in| + 3 omega^2 |v_in| +
// omega^3 |r|. On the osculating orbit j_in = -mu (v / r^3 - 3 (r.v) r / r^5), so |j_in| <= mu / r^3
// (|v| + 3 |r'|), taken at the lowest radius with the inertial and radial speed bounds; the model's
// short-period terms (a few J2 (R/p)^2 a in position at twice the orbital rate, whose jerk against
// the Kepler jerk is some 8 J2 (R/p)^2 a / r) add a share of 40 J2 (R/p)^2 a / r_p of it, the secular
// drift of Bound 1 its share times (v_p / r_p)^2 of the speed, and 1e-9 km/s^3 covers the rest. The
// model's position is a smooth function of time for the near-earth records whose angles it resolves
// (its Kepler solution converges to 1e-12 and the rounding of positions is taken as noise).
// Over an interval where the range stays above rho_lo, |rho'| within P, |f| within F, |f'| within
// F1 and |f''| within F2 (Bound 6's curvature), |f'''| <= D = (J + rho''' F + 3 rho'' F1 + 3 P F2) /
// rho_lo (sightJerk). Near a culmination f' and rho' are small and the elevation's own curvature
// enters at most through F2.
// The quadratic p through three evaluated seconds t0, t1, t2 departs from f by
//   |f(t) - p(t)| <= D / 6 |(t - t0)(t - t1)(t - t2)|,
// with no margin for the velocity's error (values only). The computed values stand within the noise
// e of Bound 6, and p formed from them within e (|l0| + |l1| + |l2|) of the exact one (l the
// Lagrange basis); so between two evaluated seconds a < b, with c a third one outside [a, b], the
// computed sine at an inner second stays below the largest value over [a + 1, b - 1] of
// p(t) + D / 6 |(t - a)(t - b)(t - c)| + e (1 + max |l0| + max |l1| + max |l2|), a cubic whose largest
// value lies at an end or where its derivative vanishes (cubicUpper). Near the culmination the three
// seconds nearest it prove every second within some ten seconds of it lower, where Bound 6 (whose
// slopes carry the velocity's error) needs each of them evaluated.

double sightJerk(const Motion& m, double rangeLow, double rangeRate, double sine, double slope, double curvature) {
  const double v = m.earthFixedSpeed;
  const double a = m.acceleration;
  const double rangeSecond = a + v * v / rangeLow;
  const double rangeThird = m.jerk + 3 * a * v / rangeLow + kGoldenBound * v * v * v / (rangeLow * rangeLow);
  return (m.jerk + rangeThird * sine + 3 * rangeSecond * slope + 3 * std::min(rangeRate, v) * curvature) /
         rangeLow;
}

double cubicUpper(const Observer& observer, const Point& a, const Point& b, const Point& c, double* peak) {
  const double infinity = std::numeric_limits<double>::infinity();
  const double low = std::min(a.time, c.time);
  const double high = std::max(b.time, c.time);
  const double span = high - low;
  const Point* nodes[3] = {&a, &b, &c};
  for (const Point* n : nodes)
    if (!n->motion.valid || span > n->motion.period) return infinity;
  // Every node's bounds over the span hold on either side of it, so over [low, high].
  Motion m = within(a.motion, span);
  for (const Point* n : {&b, &c}) {
    const Motion w = within(n->motion, span);
    m.earthFixedSpeed = std::max(m.earthFixedSpeed, w.earthFixedSpeed);
    m.acceleration = std::max(m.acceleration, w.acceleration);
    m.jerk = std::max(m.jerk, w.jerk);
    m.velocityError = std::max(m.velocityError, w.velocityError);
  }
  const double v = m.earthFixedSpeed;
  double rangeLow = -infinity;
  double reach[3];
  for (int i = 0; i < 3; ++i) {
    reach[i] = std::max(nodes[i]->time - low, high - nodes[i]->time);
    rangeLow = std::max(rangeLow, nodes[i]->sight.range - v * reach[i]);
  }
  if (!(rangeLow > 0)) return infinity;
  double rangeRate = infinity;
  for (int i = 0; i < 3; ++i)
    rangeRate = std::min(rangeRate, rangeRateBound(m, nodes[i]->sight.rangeRate, rangeLow, reach[i]));
  const double curvature = sightCurvature(m, rangeLow, rangeRate);
  const double noise = sightNoise(observer, rangeLow);
  double slope = infinity;
  for (int i = 0; i < 3; ++i) {
    const Sight& s = nodes[i]->sight;
    slope = std::min(slope, std::fabs(s.rate) + nodes[i]->motion.velocityError / s.range + curvature * reach[i]);
  }
  double sine = 1;
  for (int i = 0; i < 3; ++i)
    sine = std::min(sine, std::fabs(nodes[i]->sight.sinElevation) + noise + slope * reach[i]);
  const double k = sightJerk(m, rangeLow, rangeRate, sine, slope, curvature) / 6;
  // In x = t - a: nodes 0 (a), w (b) and z (c); the quadratic in Newton's form.
  const double w = b.time - a.time;
  const double z = c.time - a.time;
  const double fa = a.sight.sinElevation;
  const double d1 = (b.sight.sinElevation - fa) / w;
  const double d2 = ((c.sight.sinElevation - b.sight.sinElevation) / (z - w) - d1) / z;
  const double sign = z > w ? 1.0 : -1.0;  // of x (x - w)(x - z) on (0, w)
  auto bound = [&](double x) { return fa + d1 * x + d2 * x * (x - w) + sign * k * x * (x - w) * (x - z); };
  double best = bound(1);
  double at = 1;
  auto consider = [&](double x) {
    const double value = bound(x);
    if (x >= 1 && x <= w - 1 && value > best) {
      best = value;
      at = x;
    }
  };
  consider(w - 1);
  // Where the cubic's derivative vanishes: 3 s k x^2 + (2 d2 - 2 s k (w + z)) x + d1 - d2 w + s k w z.
  const double qa = 3 * sign * k;
  const double qb = 2 * d2 - 2 * sign * k * (w + z);
  const double qc = d1 - d2 * w + sign * k * w * z;
  if (qa != 0) {
    const double discriminant = qb * qb - 4 * qa * qc;
    if (discriminant >= 0) {
      const double root = std::sqrt(discriminant);
      consider((-qb + root) / (2 * qa));
      consider((-qb - root) / (2 * qa));
    }
  } else if (qb != 0) {
    consider(-qc / qb);
  }
  // The noise carried into the quadratic: the largest |l| of each node's basis over [1, w - 1].
  auto largest = [&](double r1, double r2, double scale) {  // of |(x - r1)(x - r2) / scale|
    auto size = [&](double x) { return std::fabs((x - r1) * (x - r2)); };
    double most = std::max(size(1), size(w - 1));
    const double vertex = (r1 + r2) / 2;
    if (vertex > 1 && vertex < w - 1) most = std::max(most, size(vertex));
    return most / std::fabs(scale);
  };
  const double carried = largest(w, z, w * z) + largest(0, z, w * (w - z)) + largest(0, w, z * (z - w));
  if (peak) *peak = at;
  const double upper = best + noise * (1 + carried);
  return std::isfinite(upper) ? upper : infinity;
}

double gapUpper(const Observer& observer, const Point& a, const Point& b, double* peak, double floor) {
  const double infinity = std::numeric_limits<double>::infinity();
  const double width = b.time - a.time;
  if (!a.motion.valid || !b.motion.valid || width > std::min(a.motion.period, b.motion.period))
    return infinity;
  // Both ends' bounds over the width (each holds on either side of its second).
  const Motion ma = within(a.motion, width);
  const Motion mb = within(b.motion, width);
  const double speed = std::max(ma.earthFixedSpeed, mb.earthFixedSpeed);
  const double rangeLow = (a.sight.range + b.sight.range - speed * width) / 2;
  if (!(rangeLow > 0)) return infinity;
  const double noise = 2 * sightNoise(observer, rangeLow);
  // Bound 2: the meeting point of the two cones.
  const double first = (a.elRad + b.elRad + speed / rangeLow * width) / 2 + kAngleMargin;
  // sin x <= max(x, 0); below a right angle the bound below is at most sin(first) + noise (or a
  // value below first plus the noise).
  const double crude = std::max(first, 0.0) + noise;
  if (first < kPi / 2 && crude < floor) return crude;
  // Bound 6: the two parabolas over the inner seconds.
  Motion both = ma;
  both.earthFixedSpeed = speed;
  both.acceleration = std::max(ma.acceleration, mb.acceleration);
  both.velocityError = std::max(ma.velocityError, mb.velocityError);
  const double rangeRate = (rangeRateBound(both, a.sight.rangeRate, rangeLow, 0) +
                            rangeRateBound(both, b.sight.rangeRate, rangeLow, width)) /
                           2;
  const double c = sightCurvature(both, rangeLow, rangeRate);
  const double pa = a.sight.rate + a.motion.velocityError / a.sight.range;
  const double pb = b.sight.rate - b.motion.velocityError / b.sight.range;
  const double fa = a.sight.sinElevation;
  const double fb = b.sight.sinElevation;
  auto bound = [&](double x) {  // min(P_a, P_b) at x seconds after a
    const double y = width - x;
    return std::min(fa + pa * x + c * x * x / 2, fb - pb * y + c * y * y / 2);
  };
  double second = bound(1);
  double at = 1;
  if (bound(width - 1) > second) {
    second = bound(width - 1);
    at = width - 1;
  }
  const double slope = pa - pb + c * width;  // of P_a - P_b
  if (slope != 0) {
    const double crossing = -(fa - fb + pb * width - c * width * width / 2) / slope;
    if (crossing > 1 && crossing < width - 1 && bound(crossing) > second) {
      second = bound(crossing);
      at = crossing;
    }
  }
  if (peak) *peak = at;
  if (!std::isfinite(second)) second = infinity;
  // The lower of the two. sin x >= x - x^3 / 6 for x >= 0, by x^5 / 120 (1 - x^2 / 42), far more
  // than the rounding of either side from kCheapSineLeast on: where that reaches Bound 6's value,
  // the sine is at least as high and is not formed.
  if (first >= kPi / 2 || (first >= kCheapSineLeast && first - first * first * first / 6 >= second))
    return second + noise;
  return std::min(std::sin(first) + noise, second + noise);
}

// The culmination's cone. Where the rates of a gap's ends do not bracket a culmination (both rising
// or both falling), Bound 6's parabolas over a wide gap rise far above both ends: their curvature C
// carries the transverse term 1.6 V^2 / rho^2, which across a minute or more of a low pass is many
// times the sine's own change. Bound 8 asks less of the motion. An inner second stands below the
// elevation t (the best one so far less a margin) where g = H - rho sin(t) < 0, and g's second
// derivative is bounded by (1 + |sin t|) A + |sin t| V^2 / rho_lo, with no 1.6 / rho^2: from an end
// that stands below t, coneHorizon gives how long g keeps its sign (and with it the computed
// elevation its side of t). The motion bounds of an evaluated second hold on either side of it
// (Bound 1 and 6 bound magnitudes over its period, the noise grows with |r0| + V_in s in either
// direction), and a line of sight followed backward in time is the same one with its rates (of the
// range and the height) reversed: so from b the horizon backward is coneHorizon of b's sight with
// those rates negated. Where the seconds proven from a and from b together take in every inner
// second, none of them can stand at t or above, and the gap needs no evaluation.

bool gapBelow(const Point& a, const Point& b, double sinThreshold, int bisections) {
  const double width = b.time - a.time;
  const double inner = width - 1;  // whole seconds strictly between a and b
  // The whole seconds after an end that its horizon h covers: those up to ceil(h) - 1 lie in (0, h);
  // `least`: the seconds it must cover to be of use.
  auto covered = [&](const Point& end, const Sight& sight, double least) {
    if (!end.motion.valid) return 0.0;
    const double h = coneHorizon(end.motion, sight, sinThreshold, 0, 1 + std::fabs(sinThreshold), false,
                                 std::min(width, end.motion.period), 0, least, bisections);
    return h > 1 ? std::ceil(h) - 1 : 0.0;
  };
  const double fromA = covered(a, a.sight, 0);
  if (fromA >= inner) return true;
  Sight back = b.sight;
  back.rate = -back.rate;
  back.rangeRate = -back.rangeRate;
  back.heightRate = -back.heightRate;
  return fromA + covered(b, back, inner - fromA) >= inner;
}

// Bound 9, the Sun's elevation to second order. SunElevation gives the elevation of the formulas'
// Sun S (SunAt, km) seen from the observer O, in Earth-fixed axes turned from the inertial ones by the
// sidereal angle theta (gstime). With R = S - O, rho = |R|, u = R / rho and z the local up (the
// normal of MakeObserver, whose part across the pole has length cos(lat)), f = sin(el) = u.z. In
// Earth-fixed axes an inertial vector turns at Omega = -theta' about the pole, so
//   R' = Omega x S + w = Omega x R + b,  b = Omega x O + w,
// w the Sun's own inertial velocity in Earth-fixed axes. Omega x R is across u, so rho' = u.b and
//   u' = Omega x u + c,  c = b_perp / rho (b less its part along u),
//   u'' = Omega x (Omega x u) + Omega x c + c'   (theta'' is below 1e-23 rad/s^2).
// Omega x (Omega x u) = -theta'^2 u_xy, whose part along z is at most theta'^2 cos(lat). With
// |b| / rho <= beta: |c| <= beta, |u'| <= theta' + beta, and differentiating c = (b - (u.b) u) / rho,
// |c'| <= |b'| / rho + 2 |b| |u'| / rho + |b|^2 / rho^2 with b' = Omega x w + (the Sun's inertial
// acceleration), |b'| / rho <= theta' beta + A_s / rho. So
//   |f''| = |u''.z| <= theta'^2 cos(lat) + 4 theta' beta + 3 beta^2 + A_s / rho = C,
// the Earth's turn (theta'^2 = 5.3e-9 /s^2) with some 1.5 % more: the observer's parallax and the
// Sun's motion enter only through beta. The formulas' Sun: its distance D = AU (1.00014 - 0.01671
// cos g - 0.00014 cos 2g) lies between 0.983 and 1.017 AU and changes at most at AU 0.01699 g' =
// 0.506 km/s (g' = 0.9856003 degree a day), D'' at most 1.03e-7 km/s^2; its direction, on the
// ecliptic, turns at lambda' <= 0.9856474 + 1.955 x 0.9856003 pi / 180 degree a day = 2.06e-7 rad/s
// (the obliquity's drift adds 8e-14), below kSunAxisRate, with second derivative at most
// lambda'^2 + |lambda''| = 4.4e-14 rad/s^2. So |S_in'| <= D kSunAxisRate + 0.51 km/s and
// |S_in''| <= D'' + 2 D' lambda' + D 4.4e-14 < 7e-6 km/s^2 (A_s = 1e-5), and
// beta = (theta' |O| + D_max kSunAxisRate + 0.51) / (D_min - |O|), about 2.65e-7 rad/s. theta' is
// gstime's rate, (876600 h + 8640184.812866 s) of sidereal time a century: kEarthRotationRadPerSec
// times 1 + 9.7e-8, its quadratic term adding under 5e-9 for the four-digit years; C takes
// omega (1 + 2e-7).
// The rate: sightAt of the Sun's position with no inertial velocity gives f'_0, the part of Omega x S
// (with omega for theta'); f' - f'_0 is (w_perp.z) / rho and the turn rate's departure, at most
// (D kSunAxisRate + 0.51 + 2e-7 omega D) / rho.
// Noise: the computed Earth-fixed Sun is the exact one turned about the pole by the sidereal angle's
// error (within kSiderealNoise, Bound 6), as the Earth turns it in kSiderealNoise / omega seconds, and
// its direction stands within 1e-11 rad of the formulas at the exact second (8e-12 for the rounded
// date, 1e-13 for the formulas' rounding). So the computed elevation lies within
// kSiderealNoise D / rho + kAngleMargin of the exact one, and the computed rate is the exact rate of
// a moment kSiderealNoise / omega away, within C kSiderealNoise / omega (and 1e-13 for rounding).
// kAngleMargin also covers the decision's comparison in degrees (el * 180 / pi < twilight) instead
// of radians. The elevation then stays on its side of T while
//   (f' toward T + margin) s + C s^2 / 2 < |sin(el) - sin(T)| - 2 noise:
// the smaller root (secondOrderHorizon). Bound 5 (|el'| <= |u'| <= theta' + beta < 7.4e-5 rad/s) is
// kept where it gives longer: far from T, where the quadratic's term dominates.

SunSky sunSkyAt(const Observer& observer, double jd) {
  SunSky sky;
  const double gmst = satellite::gstime(jd);
  const Vector3 sun = satellite::SunAt(jd).position;
  // satellite::SunElevation's own steps, the Sun and the sidereal angle formed once.
  sky.elevation = satellite::ObserverLookAngles(observer, sun, gmst).El;
  sky.sight = sightAt(observer, PosVel{sun, Vector3{}}, std::cos(gmst), std::sin(gmst));
  return sky;
}

double sunSkyCurvature(const Observer& observer) {
  const double omega = satellite::kEarthRotationRadPerSec * (1 + kTurnRateMargin);
  const double reach = std::sqrt(dot(observer.position, observer.position));
  const double rangeLow = kSunDistanceLow - reach;
  const double beta = (omega * reach + kSunDistanceHigh * kSunAxisRate + kSunRadialSpeed) / rangeLow;
  return omega * omega * std::fabs(observer.cosLat) + 4 * omega * beta + 3 * beta * beta +
         kSunAcceleration / rangeLow;
}

double sunHorizon(const Observer& observer, const SunSky& sky, double thresholdRad, bool below) {
  const Sight& s = sky.sight;
  // The Earth's rotation rate: the margin adds the turn rate's departure, kTurnRateMargin omega.
  const double omega = satellite::kEarthRotationRadPerSec;
  const double noise = kSiderealNoise * s.radius / s.range + kAngleMargin;
  // Bound 5.
  const double angleGap = (below ? thresholdRad - sky.elevation : sky.elevation - thresholdRad) - 2 * noise;
  const double first = angleGap > 0 ? angleGap / kSunElevationRate : 0;
  // Bound 9.
  const double curvature = sunSkyCurvature(observer);
  const double margin = (s.radius * (kSunAxisRate + kTurnRateMargin * omega) + kSunRadialSpeed) / s.range +
                        curvature * kSiderealNoise / omega + kSunRateRounding;
  const double sinGap = below ? std::sin(thresholdRad) - std::sin(sky.elevation)
                              : std::sin(sky.elevation) - std::sin(thresholdRad);
  const double slope = (below ? s.rate : -s.rate) + margin;
  return std::max(first, secondOrderHorizon(sinGap - 2 * noise, slope, curvature));
}

// Bound 10, the umbra to second order. ShadowAt puts r in the umbra exactly where u = -r.s > 0 and
// d < (x_u - u) tan(a) (a = alpha_u, x_u sin(a) = Re), that is where both
//   h1 = u > 0  and  h2 = ((x_u - u) tan(a) - d) cos(a) = Re + sin(a) (r.s) - cos(a) d > 0,
// h2 the signed distance to the cone's tangent plane along the generator in r's half-plane. The
// satellite stays in the umbra while both stay positive, and out of it while one of them that is not
// positive stays so: the horizon is the shorter of the two inside, the longer outside.
// Both move with the Sun's direction s, which turns at Omega_s (about the ecliptic's pole at lambda',
// and the obliquity's drift), |Omega_s| < sr = kSunAxisRate and |Omega_s'| + |Omega_s|^2 < sr^2
// (Bound 9), and with sin(a) = (Rs - Re) / D and cos(a), which the Sun's distance changes by at most
// cs = 2e-11 /s together ((Rs - Re) D' / D^2 = 1.6e-11, the cosine's 7.5e-14), with second
// derivatives below cc = 1e-17 /s^2 ((Rs - Re) (2 D'^2 / D^3 + D'' / D^2) = 3.4e-18).
// Carry axes with the Sun: Q(t) the rotation at Omega_s with Q(t0) = I, so that s(t) = Q s(t0); e(t) =
// Q e0, e0 the unit vector from the axis to r at t0 (or 0 on the axis), stays across s.
// From above: d = |r - (r.s) s| >= e.r, equal at t0, so h2 <= Re + r.n with n = sin(a) s - cos(a) e
// (for h1, n = -s), |n| <= 1, |n'| <= sr + cs and |n''| <= sr^2 + cc + 2 cs sr, so that
//   (r.n)'' = a_in.n + 2 v.n' + r.n'' <= A_in + 2 V_in sr + |r| sr^2 + 2 cs (V_in + |r| sr) + cc |r| = C:
// with no division by d, so a satellite outside approaches the cone no faster than that allows.
// A_in bounds the inertial acceleration from Bound 6's Earth-fixed one: the frames' terms give
// |a_in| <= A + 2 omega V + omega^2 |r|.
// From below (inside the cone, h2 falling): in the axes carried with the Sun the position p = Q^-1 r
// has |p'| <= V_in + |r| sr and |p''| <= A_in + 2 V_in sr + |r| sr^2, and d is the length of p's part
// across s(t0), so d'' <= |p''| + |p'|^2 / d. While d stays above d_lo > 0 (it moves no faster than p),
//   -h2'' <= (1 + sin(a)) |p''| + |p'|^2 / d_lo + 2 cs (V_in + |r| sr) + cc |r|.
// The rates at t0: h1' = -v.s - r.s' and h2' = v.(sin(a) s - cos(a) e0) + (terms of Omega_s and of the
// size), known from the returned velocity within dV + |r| ((1 + sin(a)) sr + cs).
// Over an interval of L seconds |r| <= |r0| + V_in L, and the bound holds for min(L, s(L)) seconds as
// in Bound 8.
// Noise: h1 and h2 as computed here, and ShadowAt's u and d against its umbra radius, stand within
// kShadowRounding (|r| + x_u) of the exact quantities of the computed Sun (as UmbraBoundaryDistance's
// allowance); the computed Sun's direction stands within 1e-11 rad of the formulas at the exact
// second (Bound 9), moving h1 and h2 by at most (1 + sin(a)) 1e-11 |r|; and 1e-6 km is added as in
// Bound 4. Where an exact quantity stands beyond that noise the computed decision follows its sign:
// the gap is |h| less twice the noise.
// Bound 4 is kept where it gives longer, with the cone's motion near the satellite growing with the
// radius: relative to the cone the satellite moves at most at V_in + (sr + cs) |r(t)|, with
// |r(t)| <= |r0| + V_in t, so the boundary distance b is not covered while
// (V_in + (sr + cs) |r0|) t + (sr + cs) V_in t^2 / 2 < b - (direction noise) - 1e-6 km.

Shade shadeAt(const PosVel& pv, const Vector3& sun) {
  Shade s;
  const Vector3& r = pv.position;
  const Vector3& v = pv.velocity;
  s.umbra = satellite::ShadowAt(r, sun) == satellite::Illumination::Umbra;
  s.boundary = satellite::UmbraBoundaryDistance(r, sun);
  const double distance = std::sqrt(dot(sun, sun));
  const Vector3 toSun{sun.X / distance, sun.Y / distance, sun.Z / distance};
  const double along = dot(r, toSun);
  const Vector3 across{r.X - along * toSun.X, r.Y - along * toSun.Y, r.Z - along * toSun.Z};
  s.radius = std::sqrt(dot(r, r));
  s.axis = std::sqrt(dot(across, across));
  s.depth = -along;
  s.depthRate = -dot(v, toSun);
  constexpr double earth = satellite::kShadowEarthRadiusKm;
  constexpr double sunRadius = satellite::kSunRadiusKm;
  s.sinHalfAngle = (sunRadius - earth) / distance;
  s.apex = earth * distance / (sunRadius - earth);
  const double cosHalfAngle = std::sqrt(1 - s.sinHalfAngle * s.sinHalfAngle);
  s.cone = earth + s.sinHalfAngle * along - cosHalfAngle * s.axis;
  const double outward = s.axis > 0 ? dot(v, across) / s.axis : 0.0;  // v.e0
  s.coneRate = s.sinHalfAngle * dot(v, toSun) - cosHalfAngle * outward;
  return s;
}

double shadeHorizon(const Motion& m, const Shade& s) {
  if (!m.valid) return 0;
  const double omega = satellite::kEarthRotationRadPerSec * (1 + kTurnRateMargin);
  const double speed = m.inertialSpeed;
  const double turn = kSunAxisRate + kConeSizeRate;
  auto noise = [&](double radius) {
    return kShadowRounding * (radius + s.apex) + 2 * kSunDirectionNoise * radius + kDistanceMarginKm;
  };
  // Bound 4, over the whole period.
  const double reach = s.radius + speed * m.period;
  const double first =
      std::min(m.period, secondOrderHorizon(s.boundary - 4 * kSunDirectionNoise * reach - kDistanceMarginKm,
                                            speed + turn * s.radius, turn * speed));
  // Bound 10.
  const double slopeMargin = m.velocityError +
                             s.radius * ((1 + s.sinHalfAngle) * kSunAxisRate + kConeSizeRate) +
                             kShadeRateRoundingKmS;
  const double high =
      s.umbra ? std::min(m.period, kRangeShare * s.axis / (speed + reach * kSunAxisRate)) : m.period;
  return longestHorizon(high, first, [&](double length) {
    const double radius = s.radius + speed * length;
    const double twice = 2 * noise(radius);
    const double inertial = m.acceleration + 2 * omega * m.earthFixedSpeed + omega * omega * radius;
    const double carried = inertial + 2 * speed * kSunAxisRate + radius * kSunAxisRate * kSunAxisRate;
    const double size = 2 * kConeSizeRate * (speed + radius * kSunAxisRate) + kConeSizeCurvature * radius;
    const double flat = carried + size;
    double h;
    if (s.umbra) {
      const double axisLow = s.axis - (speed + radius * kSunAxisRate) * length;
      if (!(axisLow > 0)) return 0.0;
      const double across = speed + radius * kSunAxisRate;
      const double bend = (1 + s.sinHalfAngle) * carried + size + across * across / axisLow;
      h = std::min(secondOrderHorizon(s.depth - twice, -s.depthRate + slopeMargin, flat),
                   secondOrderHorizon(s.cone - twice, -s.coneRate + slopeMargin, bend));
    } else {
      h = std::max(secondOrderHorizon(-s.depth - twice, s.depthRate + slopeMargin, flat),
                   secondOrderHorizon(-s.cone - twice, s.coneRate + slopeMargin, flat));
    }
    return std::min(length, h);
  });
}

}  // namespace bounds

}  // namespace search
