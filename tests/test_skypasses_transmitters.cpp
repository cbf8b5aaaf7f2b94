// skypasses with a list of transmitters: only the satellites with a usable transmitter (of a mode),
// their rows those of a run without the list, ending with the downlink and mode of the satellite's
// first such transmitter; the list's faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/skypasses_run.hpp"

namespace {

namespace fs = std::filesystem;
using skypasses_test::Outcome;
using skypasses_test::run;

const std::string kCatalogue = std::string(SATELLITE_SOURCE_DIR) + "/examples/catalogue/active-2023-11.txt";
const std::string kSample = std::string(SATELLITE_SOURCE_DIR) + "/examples/radio/transmitters.json";
const std::vector<std::string> kSpan = {"--location",          "48.8566,2.3522", "--start",
                                        "2023-11-19 16:00:00", "--hours",        "12"};

std::vector<std::string> args(std::vector<std::string> a) {
  std::vector<std::string> out = {kCatalogue};
  out.insert(out.end(), kSpan.begin(), kSpan.end());
  out.insert(out.end(), a.begin(), a.end());
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A file of the test's own, removed at the end.
struct TempFile {
  fs::path path;
  explicit TempFile(const std::string& name, const std::string& text)
      : path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::ofstream(path) << text;
  }
  ~TempFile() { fs::remove(path); }
};

// The downlinks of the sample (its records' published frequencies): a transmitter's downlink_low, a
// transponder's passband centre (AO-7 Mode B (145.925 + 145.975) / 2, FO-29 (435.800 + 435.900) / 2,
// AO-73 (145.950 + 145.970) / 2), of each satellite's first transmitter of the mode, in file order.
TEST(SkypassesTransmitters, RowsOfTheSatellitesWithATransmitterOfTheMode) {
  struct Expected {
    std::string downlink, mode;
  };
  struct Case {
    std::vector<std::string> options;
    std::map<std::int64_t, Expected> satellites;
  };
  const std::vector<Case> cases = {
      {{},
       {{7530, {"145.950000", "USB"}},
        {24278, {"435.850000", "USB"}},
        {25544, {"145.800000", "FM"}},
        {27607, {"436.795000", "FM"}},
        {39444, {"145.935000", "BPSK"}}}},
      {{"--mode", "fm"}, {{25544, {"145.800000", "FM"}}, {27607, {"436.795000", "FM"}}}},
      {{"--mode", "CW"}, {{7530, {"145.977500", "CW"}}, {24278, {"435.795000", "CW"}}}},
      {{"--mode", "usb"},
       {{7530, {"145.950000", "USB"}}, {24278, {"435.850000", "USB"}}, {39444, {"145.960000", "USB"}}}},
      // The ISS's inactive UHF packet downlink comes after its APRS digipeater.
      {{"--mode", "afsk"}, {{25544, {"145.825000", "AFSK"}}}},
      {{"--mode", "afsk", "--all-transmitters"}, {{25544, {"145.825000", "AFSK"}}}},
      // FO-29's digitalker is no longer alive: only --all-transmitters takes it.
      {{"--mode", "fm", "--all-transmitters"},
       {{24278, {"435.910000", "FM"}}, {25544, {"145.800000", "FM"}}, {27607, {"436.795000", "FM"}}}},
      {{"--mode", "lora"}, {}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> options = {"--transmitters", kSample, "--format", "csv"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Outcome withList = run(args(options));
    ASSERT_EQ(withList.status, 0) << withList.err;
    std::string numbers;
    for (const auto& [satnum, expected] : c.satellites) {
      if (!numbers.empty()) numbers += ',';
      numbers += std::to_string(satnum);
    }
    const Outcome plain = run(args({"--format", "csv", "--satellite", numbers.empty() ? "1" : numbers}));
    ASSERT_EQ(plain.status, 0) << plain.err;

    const std::vector<std::string> rows = lines(withList.out);
    const std::vector<std::string> plainRows = lines(plain.out);
    ASSERT_EQ(rows.size(), plainRows.size());
    EXPECT_EQ(rows[0], plainRows[0] + ",downlink_mhz,mode");
    std::map<std::int64_t, int> passes;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const std::int64_t satnum = std::stoll(rows[i]);
      ASSERT_EQ(c.satellites.count(satnum), 1u) << rows[i];
      const Expected& e = c.satellites.at(satnum);
      EXPECT_EQ(rows[i], plainRows[i] + "," + e.downlink + "," + e.mode);
      ++passes[satnum];
    }
    // Over twelve hours every one of these satellites passes above 10 degrees over Paris.
    EXPECT_EQ(passes.size(), c.satellites.size());
    EXPECT_NE(withList.err.find("skypasses: " + std::to_string(c.satellites.size()) + " element sets read"),
              std::string::npos)
        << withList.err;
  }
}

TEST(SkypassesTransmitters, JsonAndTableCarryTheSameColumns) {
  const Outcome json = run(args({"--transmitters", kSample, "--format", "json"}));
  const Outcome plainJson = run(args({"--format", "json", "--satellite", "7530,24278,25544,27607,39444"}));
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(json.out);
  const nlohmann::ordered_json plainRows = nlohmann::ordered_json::parse(plainJson.out);
  ASSERT_EQ(rows.size(), plainRows.size());
  ASSERT_GT(rows.size(), 5u);
  // Written as nlohmann's dump(2) of the whole array, as without the list.
  EXPECT_EQ(rows.dump(2) + "\n", json.out);
  const std::map<std::int64_t, std::pair<double, std::string>> expected = {{7530, {145.95, "USB"}},
                                                                           {24278, {435.85, "USB"}},
                                                                           {25544, {145.8, "FM"}},
                                                                           {27607, {436.795, "FM"}},
                                                                           {39444, {145.935, "BPSK"}}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    nlohmann::ordered_json row = rows[i];
    const auto& e = expected.at(row["satnum"].get<std::int64_t>());
    EXPECT_EQ(row["downlink_mhz"].get<double>(), e.first);
    EXPECT_EQ(row["mode"], e.second);
    // The two keys come last; the rest is the row without the list.
    auto it = row.end();
    EXPECT_EQ((--it).key(), "mode");
    EXPECT_EQ((--it).key(), "downlink_mhz");
    row.erase("downlink_mhz");
    row.erase("mode");
    EXPECT_EQ(row, plainRows[i]);
  }

  // A transmitter with no downlink: null in JSON, empty in CSV.
  const TempFile uplinkOnly("skypasses-uplink-only.json",
                            R"([{"uuid": "up", "alive": true, "status": "active", "type": "Transmitter",
                                 "uplink_low": 145990000, "mode": "FM", "norad_cat_id": 25544}])");
  const Outcome noDownlink = run(args({"--transmitters", uplinkOnly.path.string(), "--format", "json"}));
  ASSERT_EQ(noDownlink.status, 0) << noDownlink.err;
  const nlohmann::json parsed = nlohmann::json::parse(noDownlink.out);
  ASSERT_FALSE(parsed.empty());
  EXPECT_TRUE(parsed[0]["downlink_mhz"].is_null());
  const std::vector<std::string> csv =
      lines(run(args({"--transmitters", uplinkOnly.path.string(), "--format", "csv"})).out);
  ASSERT_GT(csv.size(), 1u);
  EXPECT_EQ(csv[1].substr(csv[1].size() - 4), ",,FM");

  const Outcome table = run(args({"--transmitters", kSample}));
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> tableRows = lines(table.out);
  ASSERT_GT(tableRows.size(), 3u);
  EXPECT_EQ(tableRows[1].substr(tableRows[1].size() - 18), "Downlink MHz  Mode");
  // The ISS rows: the downlink right-aligned under its header, the mode last.
  const std::size_t downlinkEnd = tableRows[1].find("Downlink MHz") + 12;
  int issRows = 0;
  for (const std::string& row : tableRows)
    if (row.rfind(" 25544  ", 0) == 0) {
      ++issRows;
      EXPECT_EQ(row.substr(downlinkEnd - 12), "  145.800000  FM");
    }
  EXPECT_GT(issRows, 0);
}

TEST(SkypassesTransmitters, FaultsOfTheList) {
  const TempFile object("skypasses-object.json", "{\"uuid\": \"x\"}");
  const TempFile truncated("skypasses-truncated.json", "[\n{\"uuid\": \"x\", \"alive\": tr");
  const TempFile bad(
      "skypasses-bad.json",
      "[\n{\"uuid\": \"zero\", \"alive\": true, \"status\": \"active\", \"downlink_low\": 0,"
      " \"norad_cat_id\": 25544},\n"
      "{\"uuid\": \"good\", \"alive\": true, \"status\": \"active\", \"downlink_low\": 145800000,"
      " \"mode\": \"FM\", \"norad_cat_id\": 25544}\n]");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string err;  // standard error, or its start where it ends with the usage
  };
  const std::vector<Case> cases = {
      {{"--transmitters", "no-such-transmitters.json"},
       2,
       "skypasses: cannot read no-such-transmitters.json: No such file or directory\n"},
      {{"--transmitters", object.path.string()},
       2,
       "skypasses: " + object.path.string() + ": line 1: not a JSON array of transmitters: a JSON object\n"},
      {{"--mode", "fm"}, 2, "skypasses: --mode: needs --transmitters FILE\nusage: skypasses"},
      {{"--all-transmitters"},
       2,
       "skypasses: --all-transmitters: needs --transmitters FILE\nusage: skypasses"},
      {{"--transmitters", kSample, "--mode", ""}, 2, "skypasses: --mode: empty text\nusage: skypasses"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome r = run(args(c.options));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  const Outcome broken = run(args({"--transmitters", truncated.path.string()}));
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(
      broken.err.rfind(
          "skypasses: " + truncated.path.string() + ": line 2: not a JSON array of transmitters: JSON: ", 0),
      0u)
      << broken.err;
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1);

  // A bad record is skipped with its line, position, uuid and reason; the rest is used.
  const Outcome skipped = run(args({"--transmitters", bad.path.string(), "--format", "csv"}));
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(
      skipped.err.rfind(bad.path.string() +
                            ":2: skipped transmitter 1 (zero): downlink_low is 0, not a positive integer of "
                            "Hz below 300 GHz\n",
                        0),
      0u)
      << skipped.err;
  const std::vector<std::string> rows = lines(skipped.out);
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[1].substr(rows[1].size() - 14), ",145.800000,FM");
}

}  // namespace
