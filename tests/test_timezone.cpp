// Civil time in the zones of the system's time-zone database: time stamps with their offset on
// both sides of a clock change, and local times read back, the skipped and the repeated ones
// refused. The instants of the changes are the published rules (EU: last Sunday of March and of
// October at 01:00 UTC; US: second Sunday of March and first of November at 02:00 local).
#include <gtest/gtest.h>

#include <string>

#include "common/timezone.hpp"

namespace {

using search::Seconds;
using common::TimeStamps;
using common::TimeZone;

Seconds utc(const char* stamp) {
  const auto t = catalogue::parseTimeStamp(stamp);
  EXPECT_TRUE(t.ok()) << t.error;
  return t.value;
}

TimeZone zone(const std::string& name) {
  const auto z = TimeZone::find(name);
  EXPECT_TRUE(z.ok()) << z.error;
  return z.value;
}

TEST(TimeZone, StampsWithTheirOffsetAcrossClockChanges) {
  struct Case {
    const char* zone;
    const char* utc;
    const char* local;
  };
  const Case cases[] = {
      {"Europe/Paris", "2023-11-19 17:13:21", "2023-11-19 18:13:21+01:00"},
      {"Europe/Paris", "2023-03-26 00:59:59", "2023-03-26 01:59:59+01:00"},  // the last second of winter time
      {"Europe/Paris", "2023-03-26 01:00:00", "2023-03-26 03:00:00+02:00"},  // the first of summer time
      {"Europe/Paris", "2023-10-29 00:59:59", "2023-10-29 02:59:59+02:00"},
      {"Europe/Paris", "2023-10-29 01:00:00", "2023-10-29 02:00:00+01:00"},  // 02:00 to 02:59 again
      {"America/New_York", "2023-03-12 06:59:59", "2023-03-12 01:59:59-05:00"},
      {"America/New_York", "2023-03-12 07:00:00", "2023-03-12 03:00:00-04:00"},
      {"America/New_York", "2023-11-05 06:00:00", "2023-11-05 01:00:00-05:00"},
      {"Asia/Kolkata", "2023-11-19 17:13:21", "2023-11-19 22:43:21+05:30"},
      {"Asia/Kathmandu", "2023-11-19 23:59:59", "2023-11-20 05:44:59+05:45"},  // the date moves on
      {"Pacific/Honolulu", "2024-01-01 05:00:00", "2023-12-31 19:00:00-10:00"},  // and back a year
      {"UTC", "2023-11-19 17:13:21", "2023-11-19 17:13:21+00:00"},
      // Paris mean time, 9 min 21 s east of Greenwich, until 1891.
      {"Europe/Paris", "1890-06-01 12:00:00", "1890-06-01 12:09:21+00:09:21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
    const TimeZone z = zone(c.zone);
    EXPECT_EQ(z.format(utc(c.utc)), c.local);
    const std::string local(c.local);
    // Read back from its civil part where that time is unique.
    const auto back = z.parseLocal(local.substr(0, 19));
    if (back.ok()) {
      EXPECT_EQ(back.value, utc(c.utc));
    }
  }
}

TEST(TimeZone, SkippedAndRepeatedLocalTimesAreRefused) {
  const TimeZone paris = zone("Europe/Paris");
  const auto skipped = paris.parseLocal("2023-03-26 02:30:00");
  EXPECT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error,
            "2023-03-26 02:30:00 does not exist in Europe/Paris: the clocks go forward from 02:00:00 to 03:00:00");
  const auto twice = paris.parseLocal("2023-10-29 02:30:00");
  EXPECT_FALSE(twice.ok());
  EXPECT_EQ(twice.error,
            "2023-10-29 02:30:00 happens twice in Europe/Paris: the clocks go back from 03:00:00 to 02:00:00");
  // The seconds on either side are unique.
  EXPECT_EQ(paris.parseLocal("2023-03-26 01:59:59").value, utc("2023-03-26 00:59:59"));
  EXPECT_EQ(paris.parseLocal("2023-03-26 03:00:00").value, utc("2023-03-26 01:00:00"));
  EXPECT_EQ(paris.parseLocal("2023-10-29 01:59:59").value, utc("2023-10-28 23:59:59"));
  EXPECT_EQ(paris.parseLocal("2023-10-29 03:00:00").value, utc("2023-10-29 02:00:00"));
  // A malformed stamp keeps the time-stamp reader's own reason.
  EXPECT_EQ(paris.parseLocal("2023-02-30 00:00:00").error, catalogue::parseTimeStamp("2023-02-30 00:00:00").error);
}

TEST(TimeZone, UnknownNamesAreOneLine) {
  for (const char* name : {"Mars/Olympus_Mons", "", "europe/paris ", "../../etc/passwd"}) {
    const auto z = TimeZone::find(name);
    EXPECT_FALSE(z.ok()) << name;
    EXPECT_EQ(z.error, "unknown time zone \"" + std::string(name) + "\" (not in the system's time-zone database)");
  }
}

TEST(TimeStamps, PlainUtcWithoutAZone) {
  const TimeStamps plain;
  EXPECT_FALSE(plain.zoned());
  EXPECT_EQ(plain.zoneName(), "UTC");
  EXPECT_EQ(plain.format(utc("2023-11-19 17:13:21")), "2023-11-19 17:13:21");
  EXPECT_EQ(plain.parse("2023-03-26 02:30:00").value, utc("2023-03-26 02:30:00"));

  const TimeStamps paris(zone("Europe/Paris"));
  EXPECT_TRUE(paris.zoned());
  EXPECT_EQ(paris.zoneName(), "Europe/Paris");
  EXPECT_EQ(paris.format(utc("2023-11-19 17:13:21")), "2023-11-19 18:13:21+01:00");
  EXPECT_EQ(paris.parse("2023-11-19 18:13:21").value, utc("2023-11-19 17:13:21"));
  EXPECT_FALSE(paris.parse("2023-03-26 02:30:00").ok());
  char text[common::kZonedStampBufferSize];
  EXPECT_EQ(std::string(text, paris.write(utc("1890-06-01 12:00:00"), text)), "1890-06-01 12:09:21+00:09:21");
}

}  // namespace
