// Example user of the installed satellite library: propagates element set 00005 of the published
// verification set (Vanguard 1, AIAA 2006-6753) and prints, at its epoch and three days later,
// the position (km, true-equator mean-equinox frame) and where it stands in the sky of an
// observer in Paris: azimuth and elevation (degrees) and range (km).
#include <cstdio>
#include <initializer_list>

#include "satellite/satellite.hpp"

int main() {
  const char* line1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
  const char* line2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";
  // The verification results use the WGS-72 constants and the element set's exact epoch.
  satellite::ParseResult<satellite::Satellite> parsed =
      satellite::tryTLEToSatExactEpoch(line1, line2, "wgs72");
  if (!parsed.ok()) {
    std::fprintf(stderr, "invalid element set: %s\n", parsed.error.c_str());
    return 1;
  }
  satellite::Satellite sat = parsed.value;

  const double kPi = 3.14159265358979323846;
  const double kDegree = kPi / 180.0;
  const satellite::LatLong paris{48.8566 * kDegree, 2.3522 * kDegree};
  const double parisAltitudeKm = 0.035;

  std::printf("# minutes        x km            y km            z km    az deg   el deg     range km\n");
  for (double minutes : {0.0, 4320.0}) {
    satellite::PosVel state = satellite::sgp4(sat, minutes);
    if (sat.Error != 0) {
      std::fprintf(stderr, "propagation failed at %.1f min: %s\n", minutes, sat.ErrorStr.c_str());
      return 1;
    }
    double julianDate = sat.jdsatepoch + minutes / 1440.0;
    satellite::LookAngles look =
        satellite::ECIToLookAngles(state.position, paris, parisAltitudeKm, julianDate);
    std::printf("%9.1f %15.8f %15.8f %15.8f %9.4f %8.4f %12.4f\n", minutes, state.position.X,
                state.position.Y, state.position.Z, look.Az / kDegree, look.El / kDegree, look.Rg);
  }
  return 0;
}
