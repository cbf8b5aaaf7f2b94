// The Doppler shift of a radio link to a satellite, to first order in its range rate.
#pragma once

namespace station {

// Speed of light in vacuum, km/s (exact by the SI definition of the metre).
inline constexpr double kSpeedOfLightKmS = 299792.458;

// What to listen on for a signal sent at `nominalHz` by a source receding at `rangeRateKmS`:
// f (1 - rr/c). What to transmit so that a receding receiver hears `nominalHz`: f / (1 - rr/c).
// First order in rr/c: against the exact special-relativistic forms the error is below
// (v/c)^2 f, 7e-10 f (0.3 Hz at 435 MHz) for a low orbit.
double downlinkHz(double nominalHz, double rangeRateKmS);
double uplinkHz(double nominalHz, double rangeRateKmS);

}  // namespace station
