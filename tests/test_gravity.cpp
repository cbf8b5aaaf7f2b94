// Gravity-model constants and the fatal stop for an unknown model name.
#include <gtest/gtest.h>

#include <cmath>

#include "fatalstop/fatalstop.hpp"
#include "satellite/satellite.hpp"

namespace {

using satellite::getGravConst;
using satellite::GravConst;

// Published constants of the revised SGP4 model, compared bit for bit.
struct ModelCase {
  const char* name;
  GravConst expected;
};
const ModelCase kModels[] = {
    {"wgs72old",
     {398600.79964, 6378.135, 0.0743669161, 13.446839702957643, 0.001082616, -2.53881e-06, -1.65597e-06,
      -0.002345069720011528}},
    {"wgs72",
     {398600.8, 6378.135, 0.07436691613317342, 13.446839696959309, 0.001082616, -2.53881e-06, -1.65597e-06,
      -0.002345069720011528}},
    {"wgs84",
     {398600.5, 6378.137, 0.07436685316871385, 13.446851082044981, 0.00108262998905, -2.53215306e-06,
      -1.61098761e-06, -0.0023388905587420003}},
};

TEST(Gravity, ConstantsAreExact) {
  for (const auto& c : kModels) {
    SCOPED_TRACE(c.name);
    GravConst g = getGravConst(c.name);
    EXPECT_EQ(g.mu, c.expected.mu);
    EXPECT_EQ(g.radiusearthkm, c.expected.radiusearthkm);
    EXPECT_EQ(g.xke, c.expected.xke);
    EXPECT_EQ(g.tumin, c.expected.tumin);
    EXPECT_EQ(g.j2, c.expected.j2);
    EXPECT_EQ(g.j3, c.expected.j3);
    EXPECT_EQ(g.j4, c.expected.j4);
    EXPECT_EQ(g.j3oj2, c.expected.j3oj2);
  }
}

TEST(Gravity, DerivedConstantsFollowFromTheirDefinitions) {
  for (const char* name : {"wgs72", "wgs84"}) {
    GravConst g = getGravConst(name);
    double r = g.radiusearthkm;
    EXPECT_EQ(g.xke, 60 / std::sqrt(r * r * r / g.mu)) << name;
  }
  for (const auto& c : kModels) {
    GravConst g = getGravConst(c.name);
    EXPECT_EQ(g.tumin, 1 / g.xke) << c.name;
    EXPECT_EQ(g.j3oj2, g.j3 / g.j2) << c.name;
  }
}

// An unknown name ends the process with status 1 and one log line:
// "YYYY/MM/DD HH:MM:SS <name>is not a valid gravity model".
TEST(GravityDeathTest, UnknownOrMiscasedNameIsFatal) {
  for (const char* name : {"WGS84", "wgs84 ", " wgs72", "wgs7", "", "wgs72old2"}) {
    std::string pattern = std::string("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ") + name +
                          "is not a valid gravity model\n$";
    EXPECT_EXIT(getGravConst(name), testing::ExitedWithCode(1), pattern) << '"' << name << '"';
  }
}

}  // namespace
