// Gravity-model constants and the fatal stop for an unknown model name.
#include <gtest/gtest.h>

#include <cmath>

#include "fatalstop/fatalstop.hpp"
#include "satellite/satellite.hpp"

namespace {

using satellite::getGravConst;
using satellite::GravConst;

// The constants as AIAA 2006-6753 publishes them (getgravconst): mu (km^3/s^2), the radius (km),
// J2, J3, J4; "wgs72old" also publishes its fixed xke. The derived ones (xke of the others, tumin,
// j3oj2) are checked against their definitions below.
struct ModelCase {
  const char* name;
  double mu, radiusearthkm, j2, j3, j4;
  double xke;  // published value, or 0 where xke is derived
};
const ModelCase kModels[] = {
    {"wgs72old", 398600.79964, 6378.135, 0.001082616, -0.00000253881, -0.00000165597, 0.0743669161},
    {"wgs72", 398600.8, 6378.135, 0.001082616, -0.00000253881, -0.00000165597, 0},
    {"wgs84", 398600.5, 6378.137, 0.00108262998905, -0.00000253215306, -0.00000161098761, 0},
};

TEST(Gravity, ConstantsAreThePublishedOnes) {
  for (const auto& c : kModels) {
    SCOPED_TRACE(c.name);
    GravConst g = getGravConst(c.name);
    EXPECT_EQ(g.mu, c.mu);
    EXPECT_EQ(g.radiusearthkm, c.radiusearthkm);
    EXPECT_EQ(g.j2, c.j2);
    EXPECT_EQ(g.j3, c.j3);
    EXPECT_EQ(g.j4, c.j4);
    if (c.xke != 0) {
      EXPECT_EQ(g.xke, c.xke);
    }
  }
}

// The library's own form reports an unknown name as a value and never ends the process.
TEST(Gravity, UnknownNameIsAnError) {
  for (const char* name : {"WGS84", "wgs84 ", ""}) {
    const auto g = satellite::tryGetGravConst(name);
    EXPECT_EQ(g.error, std::string(name) + "is not a valid gravity model");
  }
  EXPECT_TRUE(satellite::tryGetGravConst("wgs72old").ok());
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
