// Kepler's equation of the SGP4 model in its equinoctial form, solved by a limited Newton
// iteration. Internal to the library; exposed here so its limits can be tested.
#pragma once

namespace satellite {

struct KeplerSolution {
  double eo1 = 0;     // eccentric longitude after the last correction (not used by the model)
  double sineo1 = 0;  // sine and cosine of eo1 as evaluated at the start of the last iteration
  double coseo1 = 0;
  double tem5 = 0;  // last correction, radians
  int iterations = 0;
};

// Solves u = eo1 - aynl cos(eo1) + axnl sin(eo1) for eo1, starting from eo1 = u.
//   u           mean longitude minus node, reduced by fmod(., 2pi), radians
//   axnl, aynl  components of the eccentricity vector (long-period perturbed)
// At most 10 iterations; stops once a correction is below 1e-12 rad or is NaN; no correction moves
// eo1 by more than 0.95 rad.
KeplerSolution solveKepler(double u, double axnl, double aynl);

}  // namespace satellite
