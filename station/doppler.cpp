// The Doppler shift of a radio link to a satellite.
#include "station/doppler.hpp"

namespace station {

double downlinkHz(double nominalHz, double rangeRateKmS) {
  return nominalHz * (1 - rangeRateKmS / kSpeedOfLightKmS);
}

double uplinkHz(double nominalHz, double rangeRateKmS) {
  return nominalHz / (1 - rangeRateKmS / kSpeedOfLightKmS);
}

}  // namespace station
