// The satellites' transmitters: the list reader on the bundled sample (published frequencies), bad
// records, inputs that are no list, a list far larger than memory should hold, and the frequencies
// and modes a station tunes to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "radio/transmitters.hpp"
#include "radio/tuning.hpp"

namespace {

using radio::Transmitter;
using radio::TransmitterItem;
using radio::TransmitterList;
using radio::TransmitterType;

// The sample is found through the SATELLITE_SOURCE_DIR macro, which the build has to define, so
// the path does not depend on the tests' working directory as long as the macro holds an absolute
// path.
const std::string kSample = std::string(SATELLITE_SOURCE_DIR) + "/examples/radio/transmitters.json";

// One call of the reader's skip callback, kept so that a test can check it after the reading.
// readText fills it by position in braces, so the order of the members matters: the two numbers
// first, then label and reason.
struct Skip {
  std::size_t position, line;
  std::string label, reason;
};

// Reads a list from memory. With `skips` null the callback drops the reports, and a test then sees
// skipped records only through the count in the returned list; otherwise one Skip is appended for
// each report, in the order the reader makes them.
TransmitterList readText(const std::string& text, std::vector<Skip>* skips = nullptr,
                         const radio::ListChoice& choice = {}) {
  std::istringstream in(text);
  // The lambda captures by reference; that holds because the list is returned by value and the
  // call ends before `in` and `skips` go out of scope.
  return radio::readTransmitterList(in, choice, [&](const TransmitterItem& item, const std::string& reason) {
    if (skips) skips->push_back({item.position, item.line, item.label(), reason});
  });
}

// Reads the bundled sample and fails the calling test if any record is skipped, so tests that use
// it need not check for skips themselves. The choice filters what is kept; a record filtered out
// must not be reported as skipped.
TransmitterList readSample(const radio::ListChoice& choice = {}) {
  std::ifstream in(kSample);
  // This check does not stop the reading: with the file missing, the failure names the path and
  // the reader then works on a failed stream.
  EXPECT_TRUE(in) << kSample;
  return radio::readTransmitterList(in, choice, [](const TransmitterItem& item, const std::string& reason) {
    ADD_FAILURE() << "sample record skipped: " << item.label() << ": " << reason;
  });
}

// A linear search that gives a pointer into `list`, or null when no kept record has the uuid. The
// list must outlive the pointer, so callers hold it in a variable and do not pass a temporary
// whose result they keep.
const Transmitter* byUuid(const TransmitterList& list, const std::string& uuid) {
  for (const Transmitter& t : list.transmitters)
    if (t.uuid == uuid) return &t;
  return nullptr;
}

// The published frequencies the sample carries (AMSAT's and the operators' own figures): the ISS's
// FM voice downlink 145.800 MHz, AO-7's Mode B inverting transponder (uplink 432.125-432.175 MHz,
// downlink 145.975-145.925 MHz), FO-29's (uplink 145.900-146.000 MHz, downlink 435.900-435.800 MHz),
// AO-73's 1200 Bd BPSK telemetry on 145.935 MHz.
TEST(TransmitterList, SampleHoldsThePublishedFrequencies) {
  const TransmitterList list = readSample();
  ASSERT_EQ(list.error, "");
  EXPECT_EQ(list.skipped, 0u);
  // Of 13 records, the inactive ISS packet downlink and FO-29's dead digitalker are not usable.
  EXPECT_EQ(list.transmitters.size(), 11u);
  // Records that are well formed but not usable are counted here and not in `skipped`: 11 kept and
  // 2 unused make up the 13.
  EXPECT_EQ(list.unused, 2u);
  EXPECT_EQ(byUuid(list, "sample-iss-packet-uhf"), nullptr);
  EXPECT_EQ(byUuid(list, "sample-fo29-digitalker"), nullptr);

  const Transmitter* iss = byUuid(list, "sample-iss-fm-voice");
  ASSERT_NE(iss, nullptr);
  EXPECT_EQ(iss->type, TransmitterType::Transceiver);
  // The frequencies are optionals of whole hertz. Comparing one with a plain number also proves it
  // is present, since an empty optional equals no number.
  EXPECT_EQ(iss->downlinkLow, 145800000);
  EXPECT_EQ(iss->downlinkHigh, std::nullopt);
  EXPECT_EQ(iss->uplinkLow, 145200000);
  EXPECT_EQ(iss->mode, "FM");
  EXPECT_EQ(iss->followedSatellite(), 25544);
  EXPECT_TRUE(radio::usable(*iss));

  const Transmitter* ao7 = byUuid(list, "sample-ao7-mode-b");
  ASSERT_NE(ao7, nullptr);
  EXPECT_EQ(ao7->type, TransmitterType::Transponder);
  EXPECT_EQ(ao7->uplinkLow, 432125000);
  EXPECT_EQ(ao7->uplinkHigh, 432175000);
  // The reader keeps low below high on both sides even for an inverting transponder; the reversal
  // is carried by `invert` alone, and nominalTuning applies it.
  EXPECT_EQ(ao7->downlinkLow, 145925000);
  EXPECT_EQ(ao7->downlinkHigh, 145975000);
  EXPECT_TRUE(ao7->invert);
  EXPECT_EQ(ao7->uplinkMode, "LSB");

  const Transmitter* ao73 = byUuid(list, "sample-ao73-telemetry");
  ASSERT_NE(ao73, nullptr);
  EXPECT_EQ(ao73->downlinkLow, 145935000);
  EXPECT_EQ(ao73->baud, 1200.0);
  EXPECT_EQ(ao73->mode, "BPSK");

  // In list order, by the satellite they follow.
  const std::vector<const Transmitter*> fo29 = radio::transmittersOf(list, 24278);
  // An ASSERT, because the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(fo29.size(), 2u);
  EXPECT_EQ(fo29[0]->uuid, "sample-fo29-transponder");
  EXPECT_EQ(fo29[1]->uuid, "sample-fo29-beacon");
  // Three usable records follow the ISS; its inactive packet downlink was dropped at the reading
  // and cannot appear here.
  EXPECT_EQ(radio::transmittersOf(list, 25544).size(), 3u);

  // Every record, usable or not.
  radio::ListChoice all;
  // With `all` set the two records refused above are kept as well, so the kept count rises from 11
  // to 13 and the unused count falls to 0.
  all.all = true;
  const TransmitterList everything = readSample(all);
  EXPECT_EQ(everything.transmitters.size(), 13u);
  EXPECT_EQ(everything.unused, 0u);
  ASSERT_NE(byUuid(everything, "sample-iss-packet-uhf"), nullptr);
  EXPECT_EQ(byUuid(everything, "sample-iss-packet-uhf")->status, "inactive");
  EXPECT_FALSE(byUuid(everything, "sample-fo29-digitalker")->alive);

  // A choice of satellites.
  radio::ListChoice ao7Only;
  // The filter sees the parsed record, so it can ask for the followed satellite and not only the
  // raw catalogue number. An optional without a value compares unequal to 7530, so records naming
  // no satellite are left out.
  ao7Only.wanted = [](const Transmitter& t) { return t.followedSatellite() == 7530; };
  EXPECT_EQ(readSample(ao7Only).transmitters.size(), 3u);
}

// Pins the defaults: a field that is missing and one that is null both leave the optional empty, a
// missing type means Transmitter, and a missing uuid gives an empty string without costing the
// record. Unknown fields are passed over even when they hold nested arrays and objects. The type
// is also accepted in lower case, as in the third record.
TEST(TransmitterList, MissingAndNullFieldsAndOthersIgnored) {
  const TransmitterList list = readText(R"([
    {"uuid": "a", "alive": true, "status": "active"},
    {"uuid": "b", "alive": true, "status": "active", "mode": null, "downlink_low": null, "norad_cat_id": 5,
     "norad_follow_id": 25544, "extra": {"nested": [1, 2, {"deep": true}]}, "updated": "2023-11-19T00:00:00Z"},
    {"alive": true, "status": "active", "description": "no uuid", "type": "transponder"},
    {"uuid": "c", "alive": true},
    {"uuid": "d", "status": "active"}
  ])");
  ASSERT_EQ(list.error, "");
  // Five records go in: the first three are kept, and the last two count as unused, one lacking
  // `status` and the other lacking `alive`.
  ASSERT_EQ(list.transmitters.size(), 3u);
  EXPECT_EQ(list.transmitters[0].type, TransmitterType::Transmitter);
  EXPECT_EQ(list.transmitters[0].downlinkLow, std::nullopt);
  EXPECT_EQ(list.transmitters[0].followedSatellite(), std::nullopt);
  // Where both numbers are given, norad_follow_id wins: the record has catalogue number 5 but
  // follows 25544, and noradCatId still reports the 5.
  EXPECT_EQ(list.transmitters[1].followedSatellite(), 25544);
  EXPECT_EQ(list.transmitters[1].noradCatId, 5);
  EXPECT_EQ(list.transmitters[2].uuid, "");
  EXPECT_EQ(list.transmitters[2].type, TransmitterType::Transponder);
  // No status, or not alive: not usable.
  EXPECT_EQ(list.unused, 2u);
  // An empty list is a list.
  EXPECT_EQ(readText("[]").error, "");
  // White space around and inside the empty array is no error and yields no records.
  EXPECT_EQ(readText(" \n[ ]\n").transmitters.size(), 0u);
}

// A record with a bad value is skipped with its position, line and uuid; the records after it are read.
TEST(TransmitterList, BadRecordsAreSkippedWithTheirReason) {
  // `reason` is only the beginning of the expected text, so a case may stop before the part that
  // is the same in its neighbours.
  struct Case {
    std::string record;
    const char* reason;
  };
  // 600 bytes is over the 512-byte limit on a text value. The last case does the same for a
  // number: 145800000 followed by a point and 700 zeros is numerically fine but too long as
  // written.
  const std::string longText(600, 'x');
  // The bounds are tried from both sides: 0 and exactly 300 GHz are both refused.
  // 18446744073709551615, the largest unsigned 64-bit value, must be quoted as written and not
  // wrapped to a negative number. 1.458e8 equals a valid frequency, yet is refused because only
  // integer notation counts. None of these records has `alive` or `status`, so a bad value must be
  // reported as a skip even in a record that would otherwise merely be unused.
  const std::vector<Case> cases = {
      {R"({"uuid": "bad", "downlink_low": 0})",
       "downlink_low is 0, not a positive integer of Hz below 300 GHz"},
      {R"({"uuid": "bad", "downlink_low": -145800000})",
       "downlink_low is -145800000, not a positive integer of Hz below 300 GHz"},
      {R"({"uuid": "bad", "uplink_low": 300000000000})",
       "uplink_low is 300000000000, not a positive integer of Hz below 300 GHz"},
      {R"({"uuid": "bad", "downlink_low": 18446744073709551615})",
       "downlink_low is 18446744073709551615, not a positive integer of Hz below 300 GHz"},
      {R"({"uuid": "bad", "downlink_low": 145800000.5})",
       "downlink_low is 145800000.5, not a positive integer of Hz below 300 GHz"},
      {R"({"uuid": "bad", "downlink_low": 1.458e8})", "downlink_low is 1.458e8, not a positive integer"},
      {R"({"uuid": "bad", "downlink_low": "145800000"})", "downlink_low is a string, not a positive integer"},
      {R"({"uuid": "bad", "downlink_low": "NaN"})", "downlink_low is a string, not a positive integer"},
      {R"({"uuid": "bad", "uplink_high": "Infinity"})", "uplink_high is a string, not a positive integer"},
      {R"({"uuid": "bad", "baud": "NaN"})", "baud is a string, not a number"},
      {R"({"uuid": "bad", "downlink_low": true})", "downlink_low is true or false, not a positive integer"},
      {R"({"uuid": "bad", "downlink_low": [145800000]})", "downlink_low is an array, not a positive integer"},
      {R"({"uuid": "bad", "downlink_low": 145975000, "downlink_high": 145925000})",
       "downlink_high 145925000 is below downlink_low 145975000"},
      {R"({"uuid": "bad", "uplink_low": 432175000, "uplink_high": 432125000})",
       "uplink_high 432125000 is below uplink_low 432175000"},
      {R"({"uuid": "bad", "alive": "true"})", "alive is a string, not true or false"},
      {R"({"uuid": "bad", "invert": 1})", "invert is a number, not true or false"},
      {R"({"uuid": "bad", "type": "Repeater"})",
       "type is \"Repeater\", not Transmitter, Transceiver or Transponder"},
      {R"({"uuid": "bad", "type": 3})", "type is a number, not a string"},
      {R"({"uuid": "bad", "mode": {"name": "FM"}})", "mode is an object, not a string"},
      {R"({"uuid": "bad", "norad_cat_id": -1})", "norad_cat_id is -1, not a catalogue number"},
      {R"({"uuid": "bad", "norad_follow_id": 1000000000})",
       "norad_follow_id is 1000000000, not a catalogue number"},
      {R"({"uuid": "bad", "norad_cat_id": "25544"})", "norad_cat_id is a string, not a catalogue number"},
      {R"({"uuid": "bad", "status": "active", "status": "inactive"})", "status given twice"},
      {R"({"uuid": "bad", "description": ")" + longText + R"("})", "description is longer than 512 bytes"},
      {R"({"uuid": "bad", "downlink_low": 145800000.)" + std::string(700, '0') + "}",
       "downlink_low is longer than 512 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::vector<Skip> skips;
    const TransmitterList list =
        readText("[\n{\"uuid\": \"first\", \"alive\": true, \"status\": \"active\"},\n" + c.record +
                     ",\n{\"uuid\": \"after\", \"alive\": true, \"status\": \"active\"}\n]",
                 &skips);
    EXPECT_EQ(list.error, "");
    // Exactly one skip per bad record; the ASSERT also guards the skips[0] accesses that follow.
    ASSERT_EQ(skips.size(), 1u);
    EXPECT_EQ(skips[0].position, 2u);
    EXPECT_EQ(skips[0].line, 3u);
    EXPECT_EQ(skips[0].label, "transmitter 2 (bad)");
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with".
    EXPECT_EQ(skips[0].reason.rfind(c.reason, 0), 0u) << skips[0].reason;
    ASSERT_EQ(list.transmitters.size(), 2u);
    EXPECT_EQ(list.transmitters[1].uuid, "after");
    EXPECT_EQ(list.skipped, 1u);
  }
}

// Elements of the array that are not objects cost one skip each and still use up a position. Of
// the seven elements, 1 and 7 are kept and 2 to 6 are skipped, which is why the repeated uuid is
// reported as transmitter 4. The object inside the inner array must not be taken for a record.
TEST(TransmitterList, DuplicateUuidsAndElementsThatAreNoRecords) {
  std::vector<Skip> skips;
  const TransmitterList list = readText(R"([
    {"uuid": "same", "alive": true, "status": "active", "downlink_low": 145800000},
    42,
    "text",
    {"uuid": "same", "alive": true, "status": "active", "downlink_low": 437800000},
    [{"uuid": "inside"}],
    null,
    {"uuid": "other", "alive": true, "status": "active"}
  ])",
                                        &skips);
  ASSERT_EQ(list.error, "");
  ASSERT_EQ(skips.size(), 5u);
  // An element that is no object has no uuid to show, so the label is the position alone, without
  // the part in parentheses.
  EXPECT_EQ(skips[0].label, "transmitter 2");
  EXPECT_EQ(skips[0].reason, "the record is a number or literal, not an object");
  EXPECT_EQ(skips[1].reason, "the record is a string, not an object");
  EXPECT_EQ(skips[2].label, "transmitter 4 (same)");
  EXPECT_EQ(skips[2].line, 5u);
  EXPECT_EQ(skips[2].reason, "uuid same seen before");
  EXPECT_EQ(skips[3].reason, "the record is an array, not an object");
  EXPECT_EQ(skips[4].reason, "the record is null, not an object");
  ASSERT_EQ(list.transmitters.size(), 2u);
  // The first of two records with one uuid is the one kept.
  EXPECT_EQ(list.transmitters[0].downlinkLow, 145800000);
  EXPECT_EQ(list.transmitters[1].uuid, "other");
}

// Text fields come out as valid UTF-8 without control characters, as the catalogue's names do.
TEST(TransmitterList, TextIsCleaned) {
  // The doubled backslashes leave escapes for the JSON parser to decode, so the control characters
  // arise only after parsing; the two \x bytes are a raw UTF-8 e-acute that has to pass unchanged.
  const TransmitterList list = readText(
      "[{\"uuid\": \"u\\u0007v\", \"alive\": true, \"status\": \"active\", "
      "\"description\": \"caf\xc3\xa9\\t\\u0085\"}]");
  ASSERT_EQ(list.transmitters.size(), 1u);
  EXPECT_EQ(list.transmitters[0].uuid, "u?v");
  // One question mark for each control character and not for each byte: U+0085 takes two bytes in
  // UTF-8 but gives a single mark, so the tab and it make two.
  EXPECT_EQ(list.transmitters[0].description, "caf\xc3\xa9??");
  // Bytes that are no UTF-8 are no JSON text.
  EXPECT_NE(readText("[{\"description\": \"\xff\"}]").error, "");
}

// Unlike a bad value, which costs one record, these inputs end the whole reading with a message in
// `list.error`. That covers the wrong outermost value, broken or cut-off JSON, text after the
// closing bracket, and nesting past 32 levels, even inside a field that is otherwise ignored.
TEST(TransmitterList, InputThatIsNoListIsOneError) {
  struct Case {
    std::string text;
    const char* error;
  };
  // 40 levels is over the limit of 32 wherever it appears; the generated list further down nests
  // only 20 and has to be accepted.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  const std::string deepInRecord =
      "[{\"uuid\": \"x\", \"extra\": " + std::string(40, '[') + std::string(40, ']') + "}]";
  const std::vector<Case> cases = {
      {"", "line 1: not a JSON array of transmitters: JSON: "},
      {"not json", "line 1: not a JSON array of transmitters: JSON: "},
      {"{\"uuid\": \"x\"}", "line 1: not a JSON array of transmitters: a JSON object"},
      {"\n\n{}", "line 3: not a JSON array of transmitters: a JSON object"},
      {"42", "line 1: not a JSON array of transmitters: a JSON number or literal"},
      {"\"transmitters\"", "line 1: not a JSON array of transmitters: a JSON string"},
      {deep, "line 1: not a JSON array of transmitters: nested deeper than 32 levels"},
      {deepInRecord, "line 1: not a JSON array of transmitters: nested deeper than 32 levels"},
      {"[{\"uuid\": \"x\", \"downlink_low\": NaN}]", "line 1: not a JSON array of transmitters: JSON: "},
      {"[{\"uuid\": \"x\",\n \"downlink_low\": Infinity}]",
       "line 2: not a JSON array of transmitters: JSON: "},
      {"[{\"uuid\": \"x\"}", "line 1: not a JSON array of transmitters: JSON: "},
      {"[] []", "line 1: not a JSON array of transmitters: JSON: "},
      // Valid JSON, but no double holds it.
      {"[{\"baud\": 1e400}]", "line 1: not a JSON array of transmitters: JSON: number overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const TransmitterList list = readText(c.text);
    EXPECT_EQ(list.error.rfind(c.error, 0), 0u) << list.error;
    // The message has to stay on one line even when the input contains line breaks.
    EXPECT_EQ(list.error.find('\n'), std::string::npos);
  }
}

// A stream of generated records, `megabytes` MiB of them: record i is the usable transmitter of
// satellite i, with a long ignored field, every tenth one bad, every hundredth one deeply nested
// within its limit. Nothing of it is written to disk.
class GeneratedList : public std::streambuf {
 public:
  // The shift turns MiB into bytes. A chunk is filled until it passes 64 KiB, and one record adds
  // little more than 5000 bytes, so the 128 KiB reserved here are not outgrown and the buffer is
  // not reallocated during the reading.
  explicit GeneratedList(std::size_t megabytes) : limit_(megabytes << 20) { chunk_.reserve(1 << 17); }
  // Counts the numbered records only; the closing "last" record is not included, and the test's
  // arithmetic relies on that.
  std::size_t records() const { return records_; }

 protected:
  // Called by the stream when its buffer is used up. It builds the next chunk in chunk_, points
  // the get area at it and returns the first character without consuming it. Calls run through
  // three states: the first chunk opens the array, later ones add records, and once the limit is
  // reached a final chunk closes the list, after which end of file is returned.
  int_type underflow() override {
    if (done_) return traits_type::eof();
    chunk_.clear();
    if (produced_ == 0) chunk_ = "[\n";
    // The limit is compared between chunks, so the output may exceed it by part of a chunk and by
    // the closing record. Each earlier record ends in a comma, which is valid only because this
    // last one always follows.
    if (produced_ >= limit_) {
      chunk_ += "{\"uuid\": \"last\", \"alive\": true, \"status\": \"active\", \"norad_cat_id\": 1}\n]\n";
      done_ = true;
    } else {
      // Appended in place: the generator allocates nothing per record.
      while (chunk_.size() < (1 << 16)) {
        const std::size_t i = records_++;
        chunk_ += "{\"uuid\": \"u";
        appendNumber(i);
        chunk_ += "\", \"alive\": true, \"status\": \"active\", ";
        // A quoted "NaN" is valid JSON but a bad frequency, so records 0, 10, 20 and so on are
        // skipped one by one and the reading goes on.
        chunk_ += i % 10 == 0 ? "\"downlink_low\": \"NaN\", " : "\"downlink_low\": 145800000, ";
        if (i % 100 == 0) {
          chunk_ += "\"extra\": ";
          chunk_.append(20, '[');
          chunk_.append(20, ']');
          chunk_ += ", ";
        }
        chunk_ += "\"notes\": \"";
        // The lengths run from 2000 to 4999 bytes, so record boundaries fall at varying places in
        // the chunks and a record is often split between two reads by the consumer.
        chunk_.append(2000 + i % 3000, 'n');
        chunk_ += "\", \"norad_cat_id\": ";
        // Starting at 2 keeps number 1 for the closing record, the only one the test asks for; the
        // remainder keeps the value below the 1000000000 that the reader refuses.
        appendNumber(i % 900000000 + 2);
        chunk_ += "},\n";
      }
    }
    produced_ += chunk_.size();
    // Must come after the chunk is complete, since appending can move or extend the string and
    // would leave these pointers stale.
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    // to_int_type keeps a character with its high bit set from being mistaken for the end-of-file
    // value.
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  void appendNumber(std::size_t n) {
    char digits[24];
    const int length = std::snprintf(digits, sizeof digits, "%zu", n);
    chunk_.append(digits, static_cast<std::size_t>(length));
  }

  std::size_t limit_;
  std::size_t produced_ = 0;
  std::size_t records_ = 0;
  bool done_ = false;
  std::string chunk_;
};

// Kilobytes of a /proc/self/status line ("VmHWM:", "VmRSS:").
long statusKiB(const std::string& key) {
  // Read afresh at each call, since the kernel produces the figures when the file is read. stol
  // skips the blanks after the key and stops at the unit. The result is -1 if the key is not found
  // or the file cannot be opened.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// 200 MiB of records: memory stays bounded by the records kept (one, the satellite asked for),
// whatever passes through. The peak resident size is measured in this test's own process (CTest
// runs each test alone), reset before the reading where the kernel allows it.
TEST(TransmitterList, TwoHundredMebibytesInBoundedMemory) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  // The resident size just before the reading is the baseline, so what the test program itself
  // occupies does not count against the limit.
  const long before = statusKiB("VmRSS:");
  ASSERT_GT(before, 0);
  GeneratedList generated(200);
  std::istream in(&generated);
  radio::ListChoice choice;
  // The filter turns away every good generated record, so those are only counted as unused and a
  // reader that kept them would show up in the peak.
  choice.wanted = [](const Transmitter& t) { return t.noradCatId == 1; };
  std::size_t skipped = 0;
  const TransmitterList list =
      radio::readTransmitterList(in, choice, [&](const TransmitterItem&, const std::string&) { ++skipped; });
  // Taken straight after the reading, before the checks can add memory of their own.
  const long peak = statusKiB("VmHWM:");
  ASSERT_EQ(list.error, "");
  ASSERT_EQ(list.transmitters.size(), 1u);
  EXPECT_EQ(list.transmitters[0].uuid, "last");
  EXPECT_GT(generated.records(), 50000u);
  // Record 0 is bad too, so the count is a tenth rounded up: 11 records would hold two bad ones, 0
  // and 10, and (11 + 9) / 10 is 2.
  EXPECT_EQ(skipped, (generated.records() + 9) / 10);
  EXPECT_EQ(list.unused, generated.records() - skipped);
  // A reader that held the document would need several times its 200 MiB.
  EXPECT_LT(peak - before, 32 * 1024) << "peak " << peak << " KiB, " << before << " KiB before the reading";
}

TEST(Transmitters, ModeWordsAndMatching) {
  struct Word {
    const char* mode;
    const char* word;
    bool has;
  };
  // Words are compared whole and without regard to case: FMN does not contain the word fm, while
  // PMT-A3 contains pmt because the hyphen ends a word. An empty word matches nothing.
  for (const Word& w : std::vector<Word>{{"FM", "fm", true},
                                         {"fm", "FM", true},
                                         {"FM 9k6", "fm", true},
                                         {"GMSK USP", "usp", true},
                                         {"BPSK PMT-A3", "pmt", true},
                                         {"AFSK", "fm", false},
                                         {"AFSK", "afsk", true},
                                         {"FMN", "fm", false},
                                         {"", "fm", false},
                                         {"FM", "", false}})
    EXPECT_EQ(radio::modeHasWord(w.mode, w.word), w.has) << w.mode << " / " << w.word;

  Transmitter t;
  t.uuid = "sample-ao7-mode-b";
  t.description = "Mode B linear transponder";
  t.mode = "USB";
  struct Match {
    const char* text;
    bool matches;
  };
  // The uuid needs an exact match, while any part of the description or the mode is enough in
  // either case. Empty text matches nothing, although it is formally a part of every string.
  for (const Match& m : std::vector<Match>{{"sample-ao7-mode-b", true},
                                           {"SAMPLE-AO7-MODE-B", false},  // a uuid is matched whole
                                           {"sample-ao7", false},
                                           {"mode b", true},
                                           {"LINEAR", true},
                                           {"usb", true},
                                           {"lsb", false},
                                           {"", false}})
    EXPECT_EQ(radio::transmitterMatches(t, m.text), m.matches) << m.text;
}

// Hand-derived: a transponder's centre is (low + high) / 2; the listening frequency moves with the
// offset, the transmitting one with it on a plain transponder and against it on an inverting one.
TEST(Tuning, NominalFrequencies) {
  const TransmitterList list = readSample();
  struct Case {
    const char* uuid;
    double offsetKHz;
    std::optional<double> listenHz, transmitHz;
  };
  // For Mode B the centres are 145950000 and 432150000 Hz, so +10 kHz listens at 145960000 and
  // transmits at 432140000. Mode A is the plain one, where both move up by 20 kHz. The offsets -25
  // and -50 sit exactly on the passband's edge and must be accepted. A beacon or telemetry record
  // without an uplink has no transmit frequency.
  const std::vector<Case> cases = {
      {"sample-iss-fm-voice", 0, 145800000.0, 145200000.0},
      {"sample-ao73-telemetry", 0, 145935000.0, std::nullopt},
      {"sample-ao7-mode-b", 0, 145950000.0, 432150000.0},
      {"sample-ao7-mode-b", 10, 145960000.0, 432140000.0},
      {"sample-ao7-mode-b", -25, 145925000.0, 432175000.0},
      {"sample-ao7-mode-a", 20, 29470000.0, 145920000.0},
      {"sample-fo29-transponder", -50, 435800000.0, 146000000.0},
      {"sample-fo29-transponder", 12.5, 435862500.0, 145937500.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uuid) + " " + std::to_string(c.offsetKHz));
    const Transmitter* t = byUuid(list, c.uuid);
    ASSERT_NE(t, nullptr);
    const auto tuning = radio::nominalTuning(*t, c.offsetKHz);
    ASSERT_TRUE(tuning.ok()) << tuning.error;
    // Exact comparison is sound here, because whole hertz of this size are held exactly by a
    // double.
    EXPECT_EQ(tuning.value.listenHz, c.listenHz);
    EXPECT_EQ(tuning.value.transmitHz, c.transmitHz);
  }
  // One hertz past the edge is refused. The pointers dereferenced from here on were proved
  // non-null by the loop above, which looks up the same uuids.
  const auto outside = radio::nominalTuning(*byUuid(list, "sample-fo29-transponder"), 50.001);
  EXPECT_EQ(
      outside.error,
      "the passband offset 50.001 kHz lies outside the passband (50.000 kHz either side of its centre)");
  const auto notTransponder = radio::nominalTuning(*byUuid(list, "sample-iss-fm-voice"), 1);
  EXPECT_EQ(notTransponder.error, "a passband offset applies to a transponder only, this is a Transceiver");
  // NaN needs its own case because each ordered comparison with it is false, so a plain test for
  // "too large" would let it through.
  EXPECT_FALSE(radio::nominalTuning(*byUuid(list, "sample-ao7-mode-b"), std::nan("")).ok());
}

TEST(Tuning, RadioModes) {
  struct Case {
    const char* mode;
    std::optional<std::string> radio;
  };
  // The second argument of radioMode is what the data modes turn into, here PKTFM; voice and CW
  // modes ignore it. Case and leading blanks do not matter, and the narrow FM spellings all become
  // FM. Modes such as SSTV, DSTAR and WFM give no value and are not replaced by a default.
  for (const Case& c : std::vector<Case>{{"FM", "FM"},
                                         {"fm", "FM"},
                                         {"NFM", "FM"},
                                         {"FMN", "FM"},
                                         {"FM-N", "FM"},
                                         {"AM", "AM"},
                                         {"USB", "USB"},
                                         {"lsb", "LSB"},
                                         {"CW", "CW"},
                                         {"AFSK", "PKTFM"},
                                         {"GMSK USP", "PKTFM"},
                                         {"BPSK", "PKTFM"},
                                         {"LoRa", "PKTFM"},
                                         {"  FSK", "PKTFM"},
                                         {"SSTV", std::nullopt},
                                         {"DSTAR", std::nullopt},
                                         {"", std::nullopt},
                                         {"WFM", std::nullopt}})
    EXPECT_EQ(radio::radioMode(c.mode, "PKTFM"), c.radio) << c.mode;

  // This lookup takes a name the radio itself uses and returns it in capitals. FSK is refused
  // here, though radioMode accepts it as a transmitter's mode.
  EXPECT_EQ(radio::hamlibModeNamed("pktusb"), "PKTUSB");
  EXPECT_EQ(radio::hamlibModeNamed("FM"), "FM");
  EXPECT_EQ(radio::hamlibModeNamed("FSK"), std::nullopt);
  EXPECT_EQ(radio::hamlibModeNamed(""), std::nullopt);
}

}  // namespace
