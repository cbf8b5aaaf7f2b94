// The catalogue a program searches: the file or standard input, the reading's counts and the
// lines of a catalogue that gives nothing to search.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>

#include "common/catalogue_input.hpp"

namespace {

// Two element sets of the bundled catalogue (CALSPHERE 1, 00900) and a set whose second line is cut.
const std::string kTwoAndABroken =
    "CALSPHERE 1\n"
    "1 00900U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994\n"
    "2 00900  90.1986  50.9788 0024933 252.5680 214.0052 13.74615144942094\n"
    "BROKEN\n"
    "1 00901U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994\n"
    "2 00901  90.1986\n"
    "CALSPHERE 1 AGAIN\n"
    "1 00900U 64063C   23323.59078892  .00000743  00000+0  77267-3 0  9994\n"
    "2 00900  90.1986  50.9788 0024933 252.5680 214.0052 13.74615144942094\n";

// A stream buffer whose reads throw, as a file buffer does on a folder.
struct ThrowingBuffer : std::streambuf {
  int_type underflow() override { throw std::ios_base::failure("read failed"); }
};

TEST(CatalogueInput, CountsEverySetAndTheReadableOnes) {
  std::istringstream in(kTwoAndABroken);
  std::size_t taken = 0;
  const common::CatalogueReading r = common::readCatalogueItems(in, [&](catalogue::CatalogueItem&&) { ++taken; });
  EXPECT_EQ(r.items, 3u);
  EXPECT_EQ(taken, 3u);
  EXPECT_EQ(r.readable, 2u);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(common::catalogueError("cat.txt", r.failed, r.readable), "");
}

TEST(CatalogueInput, FailedAndEmptyReadings) {
  ThrowingBuffer buffer;
  std::istream broken(&buffer);
  const common::CatalogueReading failed = common::readCatalogueItems(broken, [](catalogue::CatalogueItem&&) {});
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(common::catalogueError("cat.txt", failed.failed, failed.readable), "cannot read cat.txt");

  std::istringstream empty("\n\n");
  const common::CatalogueReading none = common::readCatalogueItems(empty, [](catalogue::CatalogueItem&&) {});
  EXPECT_FALSE(none.failed);
  EXPECT_EQ(common::catalogueError("cat.txt", none.failed, none.readable), "cat.txt holds no readable element set");
}

TEST(CatalogueInput, FileOrStandardInput) {
  std::istringstream in(kTwoAndABroken);
  std::ifstream file;
  std::string error;
  EXPECT_EQ(common::openCatalogue("-", in, file, error), &in);
  EXPECT_EQ(error, "");
  EXPECT_EQ(common::openCatalogue("/nonexistent/cat.txt", in, file, error), nullptr);
  EXPECT_EQ(error.rfind("cannot read /nonexistent/cat.txt: ", 0), 0u) << error;
  const std::string folder = testing::TempDir();
  // A folder is no catalogue: refused when opened.
  EXPECT_EQ(common::openCatalogue(folder, in, file, error), nullptr);
  EXPECT_EQ(error.rfind("cannot read " + folder, 0), 0u) << error;
}

}  // namespace
