// skytrack with the satellite's own radio: the transmitter chosen from a list, its frequencies
// with the Doppler shift in the records, the radio's mode set once for each pass and connection.
// Hamlib's real daemons are in test_skytrack_daemons.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "radio/tuning.hpp"
#include "skytrack_run.hpp"

namespace {

using namespace skytrack_test;
namespace fs = std::filesystem;

const std::string kSample = std::string(SATELLITE_SOURCE_DIR) + "/examples/radio/transmitters.json";

double number(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// A file of the test's own, removed at the end.
struct TempFile {
  fs::path path;
  TempFile(const std::string& name, const std::string& text)
      : path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::ofstream(path) << text;
  }
  ~TempFile() { fs::remove(path); }
};

// The ISS over 35 N 139 E near the end of its pass of 2023-11-18 (acquisition 10:17:05, loss
// 10:25:18), as test_skytrack_daemons.cpp follows it.
std::vector<std::string> issRun(std::vector<std::string> extra, const std::string& format = "csv",
                                const std::string& duration = "20") {
  std::vector<std::string> args = {kCatalogue, "--satellite",    "25544", "--location",
                                   "35,139",   "--format",       format,  "--duration",
                                   duration,   "--transmitters", kSample};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

const double kIssStart = static_cast<double>(catalogue::parseTimeStamp("2023-11-18 10:24:38").value);

TEST(SkytrackTransmitters, CommandLineMistakes) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--transmitter", "voice"}, "--transmitter: needs --transmitters FILE"},
      {{"--passband-offset", "5"}, "--passband-offset: needs --transmitters FILE"},
      {{"--data-mode", "FM"}, "--data-mode: needs --transmitters FILE"},
      {{"--all-transmitters"}, "--all-transmitters: needs --transmitters FILE"},
      {{"--transmitters", kSample, "--data-mode", "GMSK"},
       "--data-mode: expected one of Hamlib's modes (FM, PKTFM, PKTUSB, USB, ...), not \"GMSK\""},
      {{"--transmitters", kSample, "--passband-offset", "ten"}, "--passband-offset: "},
      {{"--transmitters", kSample, "--transmitter", ""}, "--transmitter: empty text"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {kCatalogue, "--satellite", "25544", "--location", "35,139"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = runStepped(args, kIssStart);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err.rfind("skytrack: " + c.line, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nusage: skytrack CATALOGUE"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The choice among the satellite's transmitters: each case's standard error, in full where the
// run stops, or its first lines.
TEST(SkytrackTransmitters, ChoosingTheTransmitter) {
  const std::string issList =
      "skytrack: usable transmitters of ISS (ZARYA) (25544) in " + kSample +
      ":\n"
      "  sample-iss-fm-voice: Transceiver, down 145.800000 MHz, up 145.200000 MHz, FM, FM voice repeater, "
      "Region 1 uplink\n"
      "  sample-iss-aprs: Transceiver, down 145.825000 MHz, up 145.825000 MHz, AFSK, APRS digipeater\n"
      "  sample-iss-crossband: Transceiver, down 437.800000 MHz, up 145.990000 MHz, FM, Cross-band FM "
      "repeater\n";
  const TempFile sstv("skytrack-sstv.json",
                      R"([{"uuid": "sstv", "alive": true, "status": "active", "type": "Transmitter",
                           "downlink_low": 145800000, "mode": "SSTV", "norad_cat_id": 25544}])");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string err;        // the whole of standard error, or its start where `usage` is true
    bool usage = false;     // the error ends with the usage
    std::string mode = "";  // the records' mode, where they are written
  };
  const std::vector<Case> cases = {
      // Several match: none is chosen, all are listed.
      {{},
       2,
       issList + "skytrack: 3 usable transmitters match: choose one with --transmitter (its uuid, or a part "
                 "of its description or mode)\nusage: skytrack",
       true},
      {{"--transmitter", "FM"},
       2,
       "skytrack: usable transmitters of ISS (ZARYA) (25544) in " + kSample +
           " matching --transmitter FM:\n"
           "  sample-iss-fm-voice: Transceiver, down 145.800000 MHz, up 145.200000 MHz, FM, FM voice "
           "repeater, "
           "Region 1 uplink\n"
           "  sample-iss-crossband: Transceiver, down 437.800000 MHz, up 145.990000 MHz, FM, Cross-band FM "
           "repeater\n"
           "skytrack: 2 usable transmitters match",
       true},
      {{"--transmitter", "VOICE"},
       0,
       "skytrack: usable transmitters of ISS (ZARYA) (25544) in " + kSample +
           " matching --transmitter VOICE:\n"
           "  sample-iss-fm-voice: Transceiver, down 145.800000 MHz, up 145.200000 MHz, FM, FM voice "
           "repeater, "
           "Region 1 uplink\n",
       false,
       "FM"},
      // By uuid; a data mode is FM unless --data-mode says otherwise.
      {{"--transmitter", "sample-iss-aprs"}, 0, "", false, "FM"},
      {{"--transmitter", "sample-iss-aprs", "--data-mode", "pktfm"}, 0, "", false, "PKTFM"},
      {{"--transmitter", "sample-iss-packet-uhf"},
       2,
       "skytrack: no usable transmitter of ISS (ZARYA) (25544) in " + kSample +
           " matching --transmitter sample-iss-packet-uhf\n"},
      // Inactive, but taken with --all-transmitters.
      {{"--transmitter", "sample-iss-packet-uhf", "--all-transmitters"},
       0,
       "skytrack: transmitters of ISS (ZARYA) (25544) in " + kSample +
           " matching --transmitter sample-iss-packet-uhf:\n"
           "  sample-iss-packet-uhf: Transmitter, down 437.550000 MHz, AFSK, Packet downlink on UHF\n",
       false,
       "FM"},
      {{"--transmitter", "voice", "--passband-offset", "5"},
       2,
       issList.substr(0, 0) + "skytrack: usable transmitters of ISS (ZARYA) (25544) in " + kSample +
           " matching --transmitter voice:\n"
           "  sample-iss-fm-voice: Transceiver, down 145.800000 MHz, up 145.200000 MHz, FM, FM voice "
           "repeater, "
           "Region 1 uplink\n"
           "skytrack: --passband-offset: a passband offset applies to a transponder only, this is a "
           "Transceiver\nusage: skytrack",
       true},
      // A mode with no radio mode: said once, the records' mode empty.
      {{"--transmitters", sstv.path.string()},
       0,
       "skytrack: usable transmitters of ISS (ZARYA) (25544) in " + sstv.path.string() +
           ":\n  sstv: Transmitter, down 145.800000 MHz, SSTV\n"
           "skytrack: the mode \"SSTV\" of sstv has no radio mode: the radio's mode is left as it is\n",
       false,
       ""},
      {{"--transmitters", "no-such-list.json"},
       2,
       "skytrack: cannot read no-such-list.json: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& o : c.options) label += o + " ";
    SCOPED_TRACE(label);
    std::vector<std::string> args = issRun({});
    // A later --transmitters replaces the sample's.
    if (std::find(c.options.begin(), c.options.end(), "--transmitters") != c.options.end())
      args.resize(args.size() - 2);
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = runStepped(args, kIssStart);
    EXPECT_EQ(r.status, c.status);
    if (c.usage) {
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    } else if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    const auto rows = csvRows(r.out);
    ASSERT_EQ(rows.size(), 21u);
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 19u);
      EXPECT_EQ(row[18], c.mode);
    }
  }
}

// The records of a transceiver: the downlink and uplink of the transmitter with the Doppler shift
// of each second's range rate; --downlink overrides the one, the transmitter gives the other.
TEST(SkytrackTransmitters, RecordsCarryTheTransmittersFrequencies) {
  const RunResult plain = runStepped(
      {kCatalogue, "--satellite", "25544", "--location", "35,139", "--format", "csv", "--duration", "20"},
      kIssStart);
  const RunResult r = runStepped(issRun({"--transmitter", "voice"}), kIssStart);
  const RunResult overridden =
      runStepped(issRun({"--transmitter", "voice", "--downlink", "145.81"}), kIssStart);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(overridden.status, 0) << overridden.err;
  const std::string header = plain.out.substr(0, plain.out.find('\n'));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), header + ",transmitter,mode");
  const auto plainRows = csvRows(plain.out);
  const auto rows = csvRows(r.out);
  const auto overriddenRows = csvRows(overridden.out);
  ASSERT_EQ(rows.size(), plainRows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double rate = number(rows[k][kRate]);
    EXPECT_EQ(rows[k][kDown], std::to_string(std::llround(radio::dopplerDownlinkHz(145.8e6, rate))));
    EXPECT_EQ(rows[k][kUp], std::to_string(std::llround(radio::dopplerUplinkHz(145.2e6, rate))));
    EXPECT_EQ(overriddenRows[k][kDown],
              std::to_string(std::llround(radio::dopplerDownlinkHz(145.81e6, rate))));
    EXPECT_EQ(overriddenRows[k][kUp], rows[k][kUp]);
    EXPECT_EQ(rows[k][17], "sample-iss-fm-voice");
    // The rest of the record is the record without the list.
    std::vector<std::string> same = rows[k];
    same.resize(plainRows[k].size());
    same[kDown] = same[kUp] = "";
    EXPECT_EQ(same, plainRows[k]);
  }

  // JSON: the two keys last; the table: before the note.
  const RunResult json = runStepped(issRun({"--transmitter", "voice"}, "json", "0"), kIssStart);
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::ordered_json record = nlohmann::ordered_json::parse(json.out);
  auto last = record.end();
  --last;
  EXPECT_EQ(last.key(), "mode");
  EXPECT_EQ(last.value(), "FM");
  --last;
  EXPECT_EQ(last.key(), "transmitter");
  EXPECT_EQ(last.value(), "sample-iss-fm-voice");
  const RunResult table = runStepped(issRun({"--transmitter", "voice"}, "table", "0"), kIssStart);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find(" Mag Transmitter            Mode   Note\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(" sample-iss-fm-voice    FM\n"), std::string::npos) << table.out;
}

// An inverting transponder 10 kHz above the centre of its downlink: AO-7's Mode B (downlink
// 145.925-145.975 MHz, uplink 432.125-432.175 MHz) heard at 145.960 MHz, worked at 432.140 MHz,
// over part of its pass of 2023-11-18 over 35 N 139 E (acquisition 06:25:00, loss 06:46:56).
TEST(SkytrackTransmitters, InvertingTransponderWithAnOffset) {
  const RunResult r = runStepped(
      {kCatalogue, "--satellite", "7530", "--location", "35,139", "--format", "csv", "--duration", "600",
       "--transmitters", kSample, "--transmitter", "sample-ao7-mode-b", "--passband-offset", "10"},
      static_cast<double>(catalogue::parseTimeStamp("2023-11-18 06:31:00").value));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csvRows(r.out);
  ASSERT_EQ(rows.size(), 601u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double rate = number(rows[k][kRate]);
    const double down = number(rows[k][kDown]);
    const double up = number(rows[k][kUp]);
    EXPECT_EQ(down, std::llround(radio::dopplerDownlinkHz(145.96e6, rate)));
    EXPECT_EQ(up, std::llround(radio::dopplerUplinkHz(432.14e6, rate)));
    EXPECT_GT(down, 145.925e6);
    EXPECT_LT(down, 145.975e6);
    EXPECT_GT(up, 432.125e6);
    EXPECT_LT(up, 432.175e6);
    if (k > 0) {  // approaching, then receding: the downlink falls, the uplink rises
      EXPECT_LE(down, number(rows[k - 1][kDown]));
      EXPECT_GE(up, number(rows[k - 1][kUp]));
    }
    EXPECT_EQ(rows[k][18], "USB");
  }
  // Through the culmination the shift changes sign: some 3 kHz at 145.96 MHz either way.
  EXPECT_GT(number(rows.front()[kDown]) - number(rows.back()[kDown]), 4000);

  // Outside the passband: 25.001 kHz from a 50 kHz passband's centre.
  const RunResult outside =
      runStepped({kCatalogue, "--satellite", "7530", "--location", "35,139", "--transmitters", kSample,
                  "--transmitter", "sample-ao7-mode-b", "--passband-offset", "-25.001"},
                 kIssStart);
  EXPECT_EQ(outside.status, 2);
  EXPECT_NE(outside.err.find(
                "skytrack: --passband-offset: the passband offset -25.001 kHz lies outside the passband "
                "(25.000 kHz either side of its centre)\nusage: "),
            std::string::npos)
      << outside.err;
}

// A radio behind an in-memory port: the commands it was sent, the mode it was set to.
class MemoryRadio : public station::DaemonPort {
 public:
  bool ready(double) override { return true; }
  bool fresh() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(fresh_, false);
  }
  bool set(const std::string& command, double) override {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command);
    if (command.rfind("M ", 0) == 0) mode_ = command.substr(2, command.find(' ', 2) - 2);
    return true;
  }
  std::optional<std::vector<double>> get(const std::string&, std::size_t, double) override {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> query(const std::string& command, std::size_t lines,
                                                double) override {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command);
    if (command != "m" || lines != 2) return std::nullopt;
    return std::vector<std::string>{mode_, "15000"};
  }
  void close() override {}
  bool connected() const override { return true; }
  std::string name() const override { return "rigctld memory"; }
  // As after the daemon restarted: the next order finds a new connection.
  void reconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    fresh_ = true;
  }
  std::vector<std::string> commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  mutable std::mutex mutex_;
  bool fresh_ = true;
  std::string mode_ = "USB";
  std::vector<std::string> commands_;
};

// Two passes of the ISS over 35 N 139 E on 2023-11-18 (10:17:05 to 10:25:18, then 11:53:41 to
// 12:03:38, skypasses --min-elevation 0): the mode is set once for each, and again after a new
// connection; it is read back each time.
TEST(SkytrackTransmitters, ModeSetOncePerPassAndConnection) {
  station::StationSetup setup;
  setup.latitude = 35;
  setup.longitude = 139;
  auto port = std::make_unique<MemoryRadio>();
  MemoryRadio& radio = *port;
  std::vector<std::string> faults;
  station::Station station(setup, nullptr, std::move(port),
                           [&](const std::string& f) { faults.push_back(f); });
  station.track(station::TrackTarget{iss(), "ISS (ZARYA)", 145.8, 145.2, std::nullopt,
                                station::TunedTransmitter{"sample-iss-fm-voice", "FM"}});
  const search::Seconds from = catalogue::parseTimeStamp("2023-11-18 10:10:00").value;
  const search::Seconds reconnectAt = catalogue::parseTimeStamp("2023-11-18 10:20:00").value;
  const search::Seconds to = catalogue::parseTimeStamp("2023-11-18 12:05:00").value;
  std::vector<std::string> modesBefore;
  for (search::Seconds t = from; t <= to; ++t) {
    if (t == reconnectAt) radio.reconnect();
    const station::Tick tick = station.tick(t, static_cast<double>(t), 0, HUGE_VAL);
    ASSERT_TRUE(tick.record);
    EXPECT_EQ(tick.record->transmitter, "sample-iss-fm-voice");
    EXPECT_EQ(tick.record->mode, "FM");
  }
  EXPECT_EQ(station.state().radioMode, "FM");
  station.close();
  const std::vector<std::string> commands = radio.commands();
  // The first pass, again after the new connection, the second pass: each set, then read back.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "M FM 0"), 3);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "m"), 3);
  const auto firstMode = std::find(commands.begin(), commands.end(), "M FM 0");
  const auto firstFrequency = std::find_if(commands.begin(), commands.end(),
                                           [](const std::string& c) { return c.rfind("F ", 0) == 0; });
  EXPECT_LT(firstMode, firstFrequency);  // the mode before the frequencies
  EXPECT_TRUE(faults.empty());
}

}  // namespace
