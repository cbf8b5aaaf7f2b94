// Gravity models of the revised SGP4 model.
#include <iterator>

#include "satellite/satellite.hpp"

namespace satellite {

namespace {

constexpr std::string_view kNotAGravityModel = "is not a valid gravity model";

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

Result<GravConst> tryGetGravConst(const Gravity& name) {
  Result<GravConst> out;
  // The constants in the order of kGravityModelNames.
  static constexpr const GravConst* kModels[] = {&kWgs72old, &kWgs72, &kWgs84};
  for (std::size_t i = 0; i < std::size(kGravityModelNames); ++i) {
    if (name == kGravityModelNames[i]) {
      out.value = *kModels[i];
      return out;
    }
  }
  out.error = name + std::string(kNotAGravityModel);
  return out;
}

}  // namespace satellite
