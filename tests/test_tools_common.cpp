// What the tools share (common/): the command-line splitter with its flag options and --version,
// the aligned text table, and the standard pass columns and cells.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/commandline.hpp"
#include "common/fixed3.hpp"
#include "common/lookfile.hpp"
#include "common/passes.hpp"
#include "common/site.hpp"
#include "tests/printf_probes.hpp"

namespace {

using commandline::splitCommandLine;

const std::vector<std::string> kValues = {"--hours", "--svg"};
const std::vector<std::string> kFlags = {"--stats", "--exhaustive"};

TEST(CommandLine, FlagsValuesHelpAndVersion) {
  const auto line = splitCommandLine({"cat.txt", "--stats", "--hours=6", "--version", "-", "--exhaustive",
                                      "--svg", "-x.svg", "--", "--stats"},
                                     kValues, kFlags);
  ASSERT_TRUE(line.ok()) << line.error;
  EXPECT_EQ(line.value.positional, (std::vector<std::string>{"cat.txt", "-", "--stats"}));
  EXPECT_EQ(line.value.flags, (std::set<std::string>{"--stats", "--exhaustive"}));
  EXPECT_EQ(line.value.values, (std::map<std::string, std::string>{{"--hours", "6"}, {"--svg", "-x.svg"}}));
  EXPECT_TRUE(line.value.version);
  EXPECT_FALSE(line.value.help);

  const auto plain = splitCommandLine({"a", "-h"}, kValues, kFlags);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain.value.flags.empty());
  EXPECT_TRUE(plain.value.help);
  EXPECT_FALSE(plain.value.version);
  // A flag is not a value option: without flag options, "--stats" is unknown.
  EXPECT_EQ(splitCommandLine({"--stats"}, kValues).error, "unknown option --stats");
}

TEST(CommandLine, Errors) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--stats", "a", "--stats"}, "option given twice: --stats"},
      {{"--stats=yes"}, "option takes no value: --stats"},
      {{"--exhaustive="}, "option takes no value: --exhaustive"},
      {{"--hours", "1", "--hours=2"}, "option given twice: --hours"},
      {{"--hours"}, "missing value after --hours"},
      {{"--stat"}, "unknown option --stat"},
      {{"-v"}, "unknown option -v"},
      {{"--version=2"}, "unknown option --version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(splitCommandLine(c.args, kValues, kFlags).error, c.error);
  }
}

TEST(PassText, TableAlignsPadsAndTrims) {
  const std::vector<passes::TableColumn> columns = {
      {"N", true, 3}, {"Name", false, 0}, {"Value", true, 0}, {"Note", false, 6}};
  const std::string table = passes::formatTable(
      columns,
      {
          {"1", "a", "12345678", ""}, {"100", "long name", "5", "x"}, {"7"},  // missing cells are empty
      });
  EXPECT_EQ(table,
            "  N  Name          Value  Note\n"
            "  1  a          12345678\n"
            "100  long name         5  x\n"
            "  7\n");
  // No rows: the header alone; a cell wider than the minimum widens its column.
  EXPECT_EQ(passes::formatTable({{"#", true, 3}, {"Az", true, 7}}, {}), "  #       Az\n");
  EXPECT_EQ(passes::formatTable({{"#", true, 3}, {"X", false, 0}}, {{"12345", "y"}}), "    #  X\n12345  y\n");
}

TEST(PassText, StandardPassColumnsAndCells) {
  // 2024-05-10 23:05:00 UTC is 1715382300 s after 1970 (19853 days and 83100 s).
  const search::Seconds aos = 19853 * 86400 + 83100;
  ASSERT_EQ(passes::formatTimeStamp(aos), "2024-05-10 23:05:00");
  const passes::PassEvents pass{{aos, 20.0, 0.0}, {aos + 120, 40.25, 60.5}, {aos + 3723, 359.5, 1.0}};
  EXPECT_EQ(passes::passCells(pass),
            (std::vector<std::string>{"2024-05-10 23:05:00", "20.000", "2024-05-10 23:07:00", "40.250",
                                      "60.500", "2024-05-11 00:07:03", "359.500", "1:02:03"}));
  // The header and a row as lookpasses prints them behind its "#" column.
  EXPECT_EQ(
      passes::formatTable(passes::passColumns(), {passes::passCells(pass)}),
      "Acquisition (UTC)         Az  Culmination (UTC)         Az   Max El  Loss (UTC)                Az"
      "   Duration\n"
      "2024-05-10 23:05:00   20.000  2024-05-10 23:07:00   40.250   60.500  2024-05-11 00:07:03  359.500"
      "    1:02:03\n");
  EXPECT_EQ(passes::formatDuration(0), "0:00:00");
  EXPECT_EQ(passes::formatDuration(59), "0:00:59");
  EXPECT_EQ(passes::formatDuration(360000), "100:00:00");
  EXPECT_EQ(passes::formatAngle(-0.0005), "-0.001");  // -0.0005 is stored a little below -0.0005
  EXPECT_EQ(passes::formatAngle(-90), "-90.000");
  EXPECT_EQ(passes::formatAngle(0.0625), "0.062");  // exactly halfway: to even
  // A value that rounds to zero has one text, without a sign (the trackers' records and the pass
  // tables alike).
  EXPECT_EQ(passes::formatAngle(-0.0004), "0.000");
  EXPECT_EQ(passes::formatAngle(-0.0), "0.000");
  EXPECT_EQ(passes::formatAngle(-0.0005000001), "-0.001");
}

// The tables', CSV's and JSON's three decimals are printf's "%.3f" to the byte, on both sides of
// the limit of the integer path: halfway-looking decimals, random values of every size, and the
// values printf alone writes.
TEST(Fixed3, AgreesWithCorrectlyRoundedPrintf) {
  const double limit = common::kThousandthsLimit;
  const std::vector<double> extremes = {0.0,    -0.0,   -0.0004, 0.0625, -0.0625, 1.0005,
                                        2.0005, 359.9995, limit, -limit, std::nextafter(limit, 0.0)};
  for (double v : printf_probes::values(extremes, -200000, 400000, 1000.0, 0.0005, -12.0, 12.0))
    ASSERT_EQ(common::fixed3(v), printf_probes::printed("%.3f", v)) << v;
}

}  // namespace

// The tools read location.txt as nowtrack does: white space around each value trimmed, Unicode
// spaces such as the no-break space an editor may leave included (skypasses once refused those),
// and nowtrack's errors after the file's name.
TEST(LocationFile, ReadAsTheTrackersDocument) {
  struct Case {
    std::string text;
    bool ok;
    double latitude, longitude;
    std::string error;  // nowtrack's, after the file's name
  };
  const Case cases[] = {
      {"48.8566\n2.3522\n", true, 48.8566, 2.3522, ""},
      {" 48.8566\t\r\n\t2.3522 \r\n", true, 48.8566, 2.3522, ""},
      {"48.8566\xC2\xA0\n\xE2\x80\x83"
       "2.3522\xE3\x80\x80\n",
       true, 48.8566, 2.3522, ""},  // U+00A0, U+2003, U+3000
      {"48.8566 2.3522\n", false, 0, 0, "insufficient location data"},  // one value a line
      {"48.8566\n", false, 0, 0, "insufficient location data"},
      {"north\n2\n", false, 0, 0, "parseFloat: parsing \"north\": invalid syntax"},
  };
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "tools-common-location.txt";
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary) << c.text;
    const auto read = site::readLocationFile(file.string());
    EXPECT_EQ(read.ok(), c.ok) << c.text << read.error;
    if (c.ok && read.ok()) {
      EXPECT_EQ(read.value.first, c.latitude);
      EXPECT_EQ(read.value.second, c.longitude);
    }
    if (!c.ok) {
      EXPECT_EQ(read.error, file.string() + ": " + c.error) << c.text;
    }
  }
  std::filesystem::remove(file);
}
