// The options skypasses, skytrack and skyweb share, read by one parser: forms, defaults, ranges and
// messages. Time stamps: 2023-11-18 19:40:00 UTC is 1700336400 s after 1970 (19679 days of 86400 s,
// plus 19 h 40 min).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/options.hpp"

namespace {

// The three lists sort the option names for the splitter: options taking one value, flags without
// a value, and options that may be repeated. A failed split is only recorded by EXPECT_TRUE and
// the function still returns line.value, so each argument list used here has to split without
// error; the errors under test come from the parsers called afterwards.
commandline::CommandLine split(const std::vector<std::string>& args) {
  const auto line = commandline::splitCommandLine(
      args, {"--location", "--start", "--speed", "--max-age", "--format"}, {"--no-magnitudes"}, {"--magnitudes"});
  EXPECT_TRUE(line.ok()) << line.error;
  return line.value;
}

// Stands in for a program's own options type: takeLocationOption fills these members by name, so
// renaming one breaks the build.
struct Observer {
  bool hasLocation = false;
  double latitude = 0, longitude = 0, altitude = 0;
};

TEST(SharedOptions, ValuesAndDefaults) {
  const commandline::CommandLine none = split({});
  const auto clock = common::parseClockOptions(none);
  ASSERT_TRUE(clock.ok());
  EXPECT_FALSE(clock.value.start);
  EXPECT_EQ(clock.value.speed, 1);
  // The default age limit is the caller's argument, so an absent --max-age gives back the 365
  // passed in.
  EXPECT_EQ(common::parseMaxAgeOption(none, 365).value, 365);
  EXPECT_EQ(common::parseFormatOption(none).value, common::Format::Table);
  EXPECT_EQ(common::parseFormatOption(none, common::Format::Csv).value, common::Format::Csv);
  Observer o;
  // The returned string is the error, empty on success. An absent --location is a success too, and
  // hasLocation staying false is what tells the two apart.
  EXPECT_EQ(common::takeLocationOption(none, o), "");
  EXPECT_FALSE(o.hasLocation);

  // Each value differs from its default (60 from 1, 29 from 365, json from table), so an option
  // that was ignored would show.
  const commandline::CommandLine all =
      split({"--location", "52,4.5,10", "--start", "2023-11-18 19:40:00", "--speed", "60", "--max-age", "29",
             "--format", "json", "--magnitudes", "a.mag", "--magnitudes", "b.mag"});
  EXPECT_EQ(common::takeLocationOption(all, o), "");
  EXPECT_TRUE(o.hasLocation);
  EXPECT_EQ(o.latitude, 52);
  EXPECT_EQ(o.longitude, 4.5);
  EXPECT_EQ(o.altitude, 10);
  const auto simulated = common::parseClockOptions(all);
  ASSERT_TRUE(simulated.ok()) << simulated.error;
  EXPECT_EQ(*simulated.value.start, 1700336400);
  EXPECT_EQ(simulated.value.speed, 60);
  EXPECT_EQ(common::parseMaxAgeOption(all, 365).value, 29);
  EXPECT_EQ(common::parseFormatOption(all).value, common::Format::Json);
  const auto magnitudes = common::parseMagnitudeOptions(all);
  ASSERT_TRUE(magnitudes.ok());
  EXPECT_EQ(magnitudes.value.files, (std::vector<std::string>{"a.mag", "b.mag"}));  // in order
  EXPECT_FALSE(magnitudes.value.none);
  EXPECT_TRUE(common::parseMagnitudeOptions(split({"--no-magnitudes"})).value.none);

  // With a time zone the start stays text, read in the zone later (a time the zone's clocks skip
  // is no error yet); --speed takes it as a start.
  const auto zoned = common::parseClockOptions(split({"--start", "2023-03-26 02:30:00", "--speed", "2"}), true);
  ASSERT_TRUE(zoned.ok()) << zoned.error;
  EXPECT_FALSE(zoned.value.start);
  EXPECT_EQ(zoned.value.startText, "2023-03-26 02:30:00");
  EXPECT_EQ(zoned.value.speed, 2);
}

TEST(SharedOptions, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // A message ending in a space is compared as a prefix only, as for "--start: ", whose remainder
  // is not pinned here. Messages may not be empty, since back() below needs a character.
  const Case cases[] = {
      {{"--location", "95,4"}, "--location latitude: 95 is out of range (-90 to 90)"},
      {{"--start", "2023-02-30 00:00:00", "--speed", "2"}, "--start: "},
      {{"--speed", "2"}, "--speed: needs --start (the system clock runs at its own speed)"},
      {{"--start", "2023-11-18 19:40:00", "--speed", "0"}, "--speed: must be more than 0"},
      {{"--start", "2023-11-18 19:40:00", "--speed", "2e6"}, "--speed: 2e+06 is out of range (0 to 1e+06)"},
      {{"--max-age", "-1"}, "--max-age: -1 is out of range (0 to 1e+06)"},
      {{"--max-age", "old"}, "--max-age: not a decimal number: \"old\""},
      {{"--format", "xml"}, "--format: expected table, csv or json"},
      {{"--magnitudes", ""}, "--magnitudes: empty file name"},
      {{"--magnitudes", "a.mag", "--no-magnitudes"}, "--magnitudes and --no-magnitudes exclude each other"},
  };
  for (const Case& c : cases) {
    const commandline::CommandLine line = split(c.args);
    Observer o;
    // The parsers run in a fixed order and the first error stops the chain. With "--max-age -1",
    // location and clock return "" and the third parser supplies the message.
    std::string error = common::takeLocationOption(line, o);
    if (error.empty()) error = common::parseClockOptions(line).error;
    if (error.empty()) error = common::parseMaxAgeOption(line, 365).error;
    if (error.empty()) error = common::parseFormatOption(line).error;
    if (error.empty()) error = common::parseMagnitudeOptions(line).error;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.args[0] << ": " << error;
    if (std::string(c.message).back() != ' ') {
      EXPECT_EQ(error, c.message);
    }
  }
}

}  // namespace
