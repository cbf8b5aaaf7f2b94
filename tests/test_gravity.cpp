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
// j3oj2) are checked against hand-derived values below.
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

// The derived constants, worked out by hand from the published ones in 50-digit decimal arithmetic:
// xke = 60 / sqrt(radius^3 / mu) (per minute; "wgs72old" publishes its own), tumin = 1 / xke
// (minutes), j3oj2 = j3 / j2. Within a few units in the last place of a double.
TEST(Gravity, DerivedConstantsAreTheHandDerivedValues) {
  struct Case {
    const char* name;
    double xke, tumin, j3oj2;
  };
  const Case cases[] = {
      {"wgs72old", 0.0743669161, 13.446839702957643553542, -0.0023450697200115276330666},
      {"wgs72", 0.074366916133173413246434, 13.446839696959309972976, -0.0023450697200115276330666},
      {"wgs84", 0.074366853168713846024407, 13.446851082044980941048, -0.0023388905587420001461486},
  };
  constexpr double kRelative = 1e-15;  // about 4 units in the last place
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GravConst g = getGravConst(c.name);
    EXPECT_NEAR(g.xke, c.xke, std::fabs(c.xke) * kRelative);
    EXPECT_NEAR(g.tumin, c.tumin, std::fabs(c.tumin) * kRelative);
    EXPECT_NEAR(g.j3oj2, c.j3oj2, std::fabs(c.j3oj2) * kRelative);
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
