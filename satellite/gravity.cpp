// Gravity models of the revised SGP4 model and the library's fatal stop.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "satellite/satellite.hpp"

namespace satellite {

namespace {

// Constants of AIAA 2006-6753, stored with every digit that reproduces the doubles exactly.
// In "wgs72" and "wgs84" xke = 60 / sqrt(radiusearthkm^3 / mu); "wgs72old" keeps the historical
// fixed xke. tumin = 1 / xke and j3oj2 = j3 / j2, each rounded once.
constexpr GravConst kWgs72old{398600.79964, 6378.135,     0.0743669161, 13.446839702957643,
                              0.001082616,  -2.53881e-06, -1.65597e-06, -0.002345069720011528};
constexpr GravConst kWgs72{398600.8,    6378.135,     0.07436691613317342, 13.446839696959309,
                           0.001082616, -2.53881e-06, -1.65597e-06,        -0.002345069720011528};
constexpr GravConst kWgs84{398600.5,         6378.137,        0.07436685316871385, 13.446851082044981,
                           0.00108262998905, -2.53215306e-06, -1.61098761e-06,     -0.0023388905587420003};

}  // namespace

void fatalStop(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(1);
}

GravConst getGravConst(const Gravity& name) {
  // Matched by length first, then byte for byte.
  if (name.size() == 5) {
    if (name == "wgs72") return kWgs72;
    if (name == "wgs84") return kWgs84;
  } else if (name.size() == 8) {
    if (name == "wgs72old") return kWgs72old;
  }
  fatalStop(name + "is not a valid gravity model");
}

}  // namespace satellite
