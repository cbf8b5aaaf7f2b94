// Example user of the installed catalogue reader: reads the catalogues named on the command line
// (TLE, or OMM in CSV, KVN, JSON or XML, the encoding found from the content) and prints, for each
// element set, its file, catalogue number, epoch (UTC) and mean elements as read: mean motion
// (rev/day), eccentricity, inclination, right ascension of the ascending node, argument of
// perigee and mean anomaly (degrees), BSTAR (1/earth radii) and name; then the position (km,
// true-equator mean-equinox frame) at the epoch and three days later, with the WGS-72 constants.
// A set that cannot be used is reported on standard error, and the exit status is then 1.
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <satellite/catalogue.hpp>

int main(int argc, char** argv) {
  int status = 0;
  std::printf("# file satnum epoch n e i node perigee M bstar name; then minutes x y z (km)\n");
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot open\n", argv[i]);
      status = 1;
      continue;
    }
    catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) {
      if (!item.error.empty()) {
        std::fprintf(stderr, "%s:%zu: skipped %s: %s\n", argv[i], item.line, item.label().c_str(),
                     item.error.c_str());
        status = 1;
        return;
      }
      const catalogue::ElementSet& e = item.elements;
      std::printf(
          "%s %lld %04lld-%02lld-%02lldT%02lld:%02lld:%09.6f %.17g %.17g %.17g %.17g %.17g %.17g %.17g %s\n",
          argv[i], static_cast<long long>(e.satnum), static_cast<long long>(e.epoch.year),
          static_cast<long long>(e.epoch.month), static_cast<long long>(e.epoch.day),
          static_cast<long long>(e.epoch.hour), static_cast<long long>(e.epoch.minute), e.epoch.second,
          e.meanMotion, e.eccentricity, e.inclination, e.raOfAscNode, e.argOfPericenter, e.meanAnomaly,
          e.bstar, e.name.c_str());
      satellite::ParseResult<satellite::Satellite> built = catalogue::makeSatellite(item, "wgs72");
      if (!built.ok()) {
        std::fprintf(stderr, "%s:%zu: %s: %s\n", argv[i], item.line, item.label().c_str(),
                     built.error.c_str());
        status = 1;
        return;
      }
      satellite::Satellite sat = built.value;
      for (double minutes : {0.0, 4320.0}) {
        satellite::PosVel state = satellite::sgp4(sat, minutes);
        if (sat.Error != 0) {
          std::fprintf(stderr, "%s: propagation failed at %.1f min: %s\n", item.label().c_str(), minutes,
                       sat.ErrorStr.c_str());
          status = 1;
          return;
        }
        std::printf("%9.1f %15.8f %15.8f %15.8f\n", minutes, state.position.X, state.position.Y,
                    state.position.Z);
      }
    });
    if (in.bad()) {
      std::fprintf(stderr, "%s: read error\n", argv[i]);
      status = 1;
    }
  }
  return status;
}
