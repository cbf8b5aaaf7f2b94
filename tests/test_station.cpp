// The station's command-line options: the one parser skytrack and skyweb both call. Ranges and
// defaults as documented in docs/skytrack.md (ports 4533 and 4532 are Hamlib's defaults).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "station/options.hpp"

namespace {

using Values = std::map<std::string, std::string>;

// First no station option is given, then all seven, so each field is seen both at its default and
// set.
TEST(StationOptions, ValuesAndDefaults) {
  const auto none = station::parseStationOptions({{"--location", "52,4"}});  // not the station's: ignored
  ASSERT_TRUE(none.ok()) << none.error;
  // An option that was not given leaves its field empty rather than zero, so a caller can tell the
  // two apart.
  EXPECT_FALSE(none.value.rotctld);
  EXPECT_FALSE(none.value.rigctld);
  EXPECT_FALSE(none.value.downlinkMHz);
  EXPECT_FALSE(none.value.park);
  EXPECT_EQ(none.value.tolerance, 0.5);
  // These default limits are also the ranges that the park errors in the next test quote.
  EXPECT_EQ(none.value.limits.azMin, 0);
  EXPECT_EQ(none.value.limits.azMax, 360);
  EXPECT_EQ(none.value.limits.elMax, 90);

  // The values sit at edges of the syntax: a host without a port, an IPv6 address whose own colons
  // must not be taken for the port separator, and an azimuth range of 540 + 180 = 720 degrees, the
  // widest allowed.
  const auto all = station::parseStationOptions({{"--rotctld", "rotor.local"},
                                                 {"--rigctld", "[::1]:7000"},
                                                 {"--downlink", "145.8"},
                                                 {"--uplink", "437.8"},
                                                 {"--rotator-limits", "-180:540:180"},
                                                 {"--tolerance", "2"},
                                                 {"--park", "-90,170"}});
  // Stops here on failure, because the lines below dereference fields that would then be empty.
  ASSERT_TRUE(all.ok()) << all.error;
  EXPECT_EQ(all.value.rotctld->host, "rotor.local");
  EXPECT_EQ(all.value.rotctld->port, 4533);
  // The brackets stay part of the host; only the text after the closing one is the port.
  EXPECT_EQ(all.value.rigctld->host, "[::1]");
  EXPECT_EQ(all.value.rigctld->port, 7000);
  // Exact comparison works because the option's text and the literal stand for the same double.
  EXPECT_EQ(*all.value.downlinkMHz, 145.8);
  EXPECT_EQ(*all.value.uplinkMHz, 437.8);
  EXPECT_EQ(all.value.limits.azMin, -180);
  EXPECT_EQ(all.value.limits.azMax, 540);
  EXPECT_EQ(all.value.limits.elMax, 180);
  EXPECT_EQ(all.value.tolerance, 2);
  // The park position is checked against the limits given with it, not the defaults.
  EXPECT_EQ(all.value.park->azimuth, -90);
  // 170 passes only because ELMAX is 180 here; under the default of 90 it would be refused.
  EXPECT_EQ(all.value.park->elevation, 170);
}

// Each case gives a single option, so the message can come only from that one, and it is compared
// whole.
TEST(StationOptions, Errors) {
  struct Case {
    Values values;
    const char* message;
  };
  // Several values lie just past a limit, such as port 65536 and tolerance 181. A downlink of 0 is
  // refused although the range printed for the uplink starts at 0, and 0:300:90 fails because it
  // spans 300 degrees, less than a full turn.
  const Case cases[] = {
      {{{"--rotctld", "host:0"}}, "--rotctld: expected HOST[:PORT] with a port 1 to 65535"},
      {{{"--rigctld", "host:65536"}}, "--rigctld: expected HOST[:PORT] with a port 1 to 65535"},
      {{{"--rigctld", ":4532"}}, "--rigctld: expected HOST[:PORT]"},
      {{{"--downlink", "0"}}, "--downlink: must be more than 0 MHz"},
      {{{"--uplink", "2e6"}}, "--uplink: 2e+06 is out of range (0 to 1e+06)"},
      {{{"--tolerance", "181"}}, "--tolerance: 181 is out of range (0 to 180)"},
      {{{"--rotator-limits", "0:360"}}, "--rotator-limits: expected AZMIN:AZMAX:ELMAX"},
      {{{"--rotator-limits", "0:300:90"}},
       "--rotator-limits: the azimuth range must span 360 to 720 degrees within -360 to 720"},
      {{{"--rotator-limits", "0:360:80"}}, "--rotator-limits: ELMAX must be 90 to 180"},
      {{{"--park", "10"}}, "--park: expected AZ,EL"},
      {{{"--park", "400,10"}}, "--park azimuth: 400 is out of range (0 to 360)"},
      {{{"--park", "0,100"}}, "--park elevation: 100 is out of range (0 to 90)"},
  };
  for (const Case& c : cases) {
    const auto r = station::parseStationOptions(c.values);
    // The map holds one entry, so its first element names the failing case.
    EXPECT_EQ(r.error, c.message) << c.values.begin()->first << " " << c.values.begin()->second;
  }
}

}  // namespace
