// skyweb's pieces without HTTP: the command line, who may steer the station, and the catalogue
// file swapped whole (or kept, with the reason, when the new file cannot be read).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "skyweb/control.hpp"
#include "skyweb/skyweb.hpp"

namespace {

// The large catalogue, swapped in at the end of the reload test, where it must yield 8854 targets.
const std::string kCatalogue = SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.txt";
const std::string kSmallCatalogue = SATELLITE_SOURCE_DIR "/examples/catalogue/new-numbers.tle";

// One line sets several options together and each is read back from the parsed result; the shorter
// lines after it check the values used when an option is left out.
TEST(SkywebOptions, AcceptedLines) {
  const auto o = skyweb::parseOptions({"cat.txt", "--location", "52,4,10", "--listen", "0.0.0.0:9000", "--start",
                                       "2023-11-18 19:40:00", "--speed", "60", "--max-streams", "5"});
  // Fatal on failure, since the values checked below mean nothing if the line was refused.
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_EQ(o.value.catalogue, "cat.txt");
  EXPECT_EQ(o.value.host, "0.0.0.0");
  EXPECT_EQ(o.value.port, 9000);
  EXPECT_EQ(o.value.start, 1700336400);  // 2023-11-18 19:40:00 UTC, seconds since 1970
  EXPECT_EQ(o.value.speed, 60);
  EXPECT_EQ(o.value.maxStreams, 5);
  const auto defaults = skyweb::parseOptions({"cat.txt"});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults.value.host, "127.0.0.1");  // loopback unless told otherwise
  EXPECT_EQ(defaults.value.port, 8080);
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and the
  // parsed host loses them. Port 0 is accepted, whereas 65536 and -1 are refused in the next test.
  const auto ipv6 = skyweb::parseOptions({"cat.txt", "--listen", "[::1]:0"});
  ASSERT_TRUE(ipv6.ok());
  EXPECT_EQ(ipv6.value.host, "::1");
  EXPECT_EQ(ipv6.value.port, 0);
}

TEST(SkywebOptions, RefusedLines) {
  const struct {
    std::vector<std::string> args;
    const char* error;  // the start of the message
  } cases[] = {
      {{}, "expected one catalogue file"},
      {{"-"}, "the catalogue must be a file"},
      {{"c", "--listen", "8080"}, "--listen: expected HOST:PORT"},
      {{"c", "--listen", "h:65536"}, "--listen: the port"},
      {{"c", "--listen", "h:-1"}, "--listen: the port"},
      {{"c", "--speed", "2"}, "--speed: needs --start"},
      {{"c", "--start", "2023-11-18 19:40:00", "--speed", "0"}, "--speed: must be more than 0"},
      {{"c", "--start", "2023-02-30 00:00:00"}, "--start:"},
      {{"c", "--max-streams", "0"}, "--max-streams: expected 1 to 1000"},
      {{"c", "--location", "91,0"}, "--location"},
  };
  for (const auto& c : cases) {
    const auto o = skyweb::parseOptions(c.args);
    EXPECT_FALSE(o.ok());
    // rfind from position 0 can match only at the very start, so it gives 0 when the message
    // begins with the expected text and npos otherwise; the rest of the wording is free to change.
    EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << o.error;
  }
}

// Status 0 means the request may steer. A missing or wrong token, or another machine when no token
// is set, gives 401; a wrong content type, Origin or Host gives 403.
TEST(SkywebControl, WhoMaySteer) {
  skyweb::ControlPolicy open{std::nullopt, skyweb::serverHosts("127.0.0.1", 8080)};
  skyweb::ControlPolicy token{std::string("0123456789abcdef0123"), skyweb::serverHosts("0.0.0.0", 8080)};
  const skyweb::ControlRequest good{"127.0.0.1", std::nullopt, "application/json", "http://127.0.0.1:8080",
                                    "127.0.0.1:8080"};
  const struct {
    const char* what;
    // A reference, so both policies have to be declared before the table and outlive it.
    const skyweb::ControlPolicy& policy;
    skyweb::ControlRequest request;
    int status;
  } cases[] = {
      {"loopback, no token file", open, good, 0},
      {"localhost by name, no Origin (a script)", open,
       {"127.0.0.1", {}, "application/json; charset=utf-8", {}, "localhost:8080"}, 0},
      {"another machine, no token file", open, {"192.168.1.20", {}, "application/json", {}, "127.0.0.1:8080"}, 401},
      {"a form's content type", open, {"127.0.0.1", {}, "text/plain", {}, "127.0.0.1:8080"}, 403},
      {"no content type", open, {"127.0.0.1", {}, {}, {}, "127.0.0.1:8080"}, 403},
      {"a page of another origin", open, {"127.0.0.1", {}, "application/json", "http://evil.example", "127.0.0.1:8080"}, 403},
      {"DNS rebinding: the page's own name as Host", open,
       {"127.0.0.1", {}, "application/json", "http://evil.example:8080", "evil.example:8080"}, 403},
      {"no Host", open, {"127.0.0.1", {}, "application/json", {}, {}}, 403},
      {"the right token from another machine", token,
       {"192.168.1.20", "Bearer 0123456789abcdef0123", "application/json", {}, "0.0.0.0:8080"}, 0},
      {"a wrong token", token, {"127.0.0.1", "Bearer 0123456789abcdef0124", "application/json", {}, "localhost:8080"}, 401},
      {"a token prefix", token, {"127.0.0.1", "Bearer 0123456789abcdef", "application/json", {}, "localhost:8080"}, 401},
      {"no token, even on the loopback", token, {"127.0.0.1", {}, "application/json", {}, "localhost:8080"}, 401},
  };
  for (const auto& c : cases) EXPECT_EQ(skyweb::checkControl(c.policy, c.request).status, c.status) << c.what;
  EXPECT_TRUE(skyweb::isLoopback("::ffff:127.0.0.1"));
  EXPECT_FALSE(skyweb::isLoopback("128.0.0.1"));
}

// Gives each test its own copy of the small catalogue in the temporary directory, so that the file
// can be replaced without touching the examples.
class CatalogueFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing a file.
    path_ = std::filesystem::temp_directory_path() / ("skyweb-test-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::copy_file(kSmallCatalogue, path_, std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // Writes the text beside the catalogue and renames it into place, so a reader finds either the
  // whole old file or the whole new one.
  void replace(const std::string& text) {
    const std::filesystem::path next = path_.string() + ".new";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename.
    std::ofstream(next) << text;
    std::filesystem::rename(next, path_);
  }
  std::filesystem::path path_;
};

TEST_F(CatalogueFile, GarbageKeepsTheOldCatalogueAndSaysWhy) {
  skyweb::Options options;
  options.catalogue = path_.string();
  auto first = skyweb::readCatalogueFile(options.catalogue, options.magnitudes);
  ASSERT_TRUE(first.ok()) << first.error;
  // Kept to show later that the refused file left the loaded catalogue as it was.
  const std::size_t sets = first.value->targets.size();
  skytrack::SteppedClock clock(1700336400);
  skyweb::Service service(options, first.value, clock);
  EXPECT_FALSE(service.checkCatalogue());  // unchanged
  replace("no element set here\n");
  EXPECT_FALSE(service.checkCatalogue());  // changed, not yet settled: not read
  EXPECT_EQ(service.catalogueError(), "");
  EXPECT_FALSE(service.checkCatalogue());  // settled and read: refused
  EXPECT_EQ(service.catalogueError(), path_.string() + " holds no readable element set");
  EXPECT_EQ(service.catalogue()->targets.size(), sets);
  // copy_file without an overwrite option fails if the target exists; it does not here, because
  // the rename in replace() has already moved the earlier ".new" file away.
  std::filesystem::copy_file(kCatalogue, path_.string() + ".new");
  std::filesystem::rename(path_.string() + ".new", path_);
  // This call only notices the change, so its result is not checked; the next one finds the file
  // settled, reads it and returns true.
  service.checkCatalogue();
  EXPECT_TRUE(service.checkCatalogue());
  EXPECT_EQ(service.catalogueError(), "");
  EXPECT_EQ(service.catalogue()->targets.size(), 8854u);
  // Two catalogues have been accepted by now, the initial one and this one; the refused text does
  // not count as a generation.
  EXPECT_EQ(service.catalogue()->generation, 2u);
}

}  // namespace
