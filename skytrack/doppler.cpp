// The Doppler shift of a radio link to a satellite.
#include "skytrack/doppler.hpp"

namespace skytrack {

double downlinkHz(double nominalHz, double rangeRateKmS) {
  return nominalHz * (1 - rangeRateKmS / kSpeedOfLightKmS);
}

double uplinkHz(double nominalHz, double rangeRateKmS) {
  return nominalHz / (1 - rangeRateKmS / kSpeedOfLightKmS);
}

}  // namespace skytrack
