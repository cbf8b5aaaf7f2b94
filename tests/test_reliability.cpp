// Regression cases for faults that damaged inputs brought to light, through the end-to-end table
// and the fuzz targets. Each test names the fault it guards.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "epochtrack/epochtrack.hpp"

namespace {

namespace fs = std::filesystem;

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
