// Regression cases for faults that damaged inputs brought to light, through the end-to-end table
// and the fuzz targets. Each test names the fault it guards.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "epochtrack/epochtrack.hpp"
#include "satellite/satellite.hpp"

namespace {

namespace fs = std::filesystem;
using satellite::tryParseElements;

// ISS element set of the bundled example.
const std::string kLine1 = "1 25544U 98067A   26347.51041667  .00018536  00000+0  33172-3 0  9993";
const std::string kLine2 = "2 25544  51.6334 112.4071 0004312  85.1234 274.9876 15.49812345587121";

std::string blanksToTabs(std::string line) {
  for (char& c : line) {
    if (c == ' ') c = '\t';
  }
  return line;
}

// Fault: the field readers moved the error text out and then tested the emptied text, so every
// failure read as success and reading went on; the error reported was that of the LAST bad field.
TEST(ElementSetReaderRegression, ReportsTheFirstBadFieldInReadingOrder) {
  // Tabs in place of blanks spoil every field that starts with a blank: the first in reading order
  // is the first derivative of the mean motion (columns 34-43 of line 1).
  auto r = tryParseElements(blanksToTabs(kLine1), blanksToTabs(kLine2));
  EXPECT_EQ(r.error, R"(parseFloat: parsing "\x09.00018536": invalid syntax)");

  // A bad satellite number (line 1) and a bad mean motion (line 2): line 1 is reported.
  std::string line1 = kLine1;
  std::string line2 = kLine2;
  line1[4] = 'O';
  line2[55] = 'x';
  r = tryParseElements(line1, line2);
  EXPECT_EQ(r.error, R"(parseInt: parsing "25O44": invalid syntax)");
  // Nothing of a failed read is handed out.
  EXPECT_EQ(r.value.satnum, 0);
  EXPECT_EQ(r.value.no, 0.0);
}

// Fault: a directory opens as a stream and then fails every read, so a "tle.txt" directory read as
// an empty element set ("must hold a name line and two element lines") and a "location.txt"
// directory as a badly formatted file. Neither can be opened as a file.
TEST(EpochtrackReaderRegression, DirectoryIsAFileThatCannotBeOpened) {
  const fs::path dir = fs::temp_directory_path();  // any directory
  std::ostringstream err;
  EXPECT_TRUE(epochtrack::readElementLines(dir.string(), err).empty());
  EXPECT_EQ(err.str(), "Error: Unable to open file " + dir.string() + "\n");

  err.str("");
  double latitude = 1;
  double longitude = 2;
  EXPECT_FALSE(epochtrack::readObserverLocation(dir.string(), latitude, longitude, err));
  EXPECT_EQ(err.str(), "Error: Unable to open file " + dir.string() + "\n");
  EXPECT_EQ(latitude, 1);
  EXPECT_EQ(longitude, 2);
}

}  // namespace
