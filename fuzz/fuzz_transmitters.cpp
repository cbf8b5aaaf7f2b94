// Fuzz target: the reader of the list of satellite transmitters, every good record kept, then the
// tuning of each kept one.
//
// Besides the sanitizers (and libFuzzer's memory limit), a broken promise ends the run: records
// out of order or with lines going backwards, a label, reason or file error that is not one short
// line of printable bytes, a kept record whose frequencies are out of range or whose passband runs
// backwards, two kept records with one uuid, a transponder's tuning at its passband's centre that
// fails or lies outside it.
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "fuzz/promises.hpp"
#include "radio/transmitters.hpp"
#include "radio/tuning.hpp"

namespace {

constexpr std::size_t kMaxReason = 700;  // a field's name and a value cut at 512 bytes, or a parser's text

using fuzzing::check;
using fuzzing::printable;

bool frequencyInRange(const std::optional<std::int64_t>& hz) {
  return !hz || (*hz > 0 && *hz < radio::kFrequencyLimitHz);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::size_t position = 0;
  std::size_t previousLine = 1;
  radio::ListChoice choice;
  choice.all = true;
  choice.wanted = [&](const radio::Transmitter&) { return true; };
  const radio::TransmitterList list =
      radio::readTransmitterList(in, choice, [&](const radio::TransmitterItem& item, const std::string& reason) {
        check(item.position > position, "records are not numbered in list order");
        position = item.position;
        check(item.line >= previousLine, "a record's line number goes backwards");
        previousLine = item.line;
        check(!reason.empty() && reason.size() <= kMaxReason && printable(reason), "a reason that is no short line");
        check(printable(item.label()), "a label that is no line");
      });
  check(list.error.size() <= kMaxReason && printable(list.error), "a file error that is no short line");
  std::set<std::string> uuids;
  for (const radio::Transmitter& t : list.transmitters) {
    check(t.uuid.empty() || uuids.insert(t.uuid).second, "two records kept with one uuid");
    check(t.uuid.size() <= radio::kMaxTransmitterText && printable(t.uuid), "a uuid that is no short line");
    for (const auto* hz : {&t.uplinkLow, &t.uplinkHigh, &t.downlinkLow, &t.downlinkHigh})
      check(frequencyInRange(*hz), "a kept frequency out of range");
    check(!(t.downlinkLow && t.downlinkHigh && *t.downlinkHigh < *t.downlinkLow), "a downlink passband backwards");
    check(!(t.uplinkLow && t.uplinkHigh && *t.uplinkHigh < *t.uplinkLow), "an uplink passband backwards");
    const satellite::Result<radio::NominalTuning> centre = radio::nominalTuning(t, 0);
    check(centre.ok(), "no tuning at the passband's centre");
    if (centre.value.listenHz && t.downlinkLow)
      check(*centre.value.listenHz >= static_cast<double>(*t.downlinkLow) &&
                *centre.value.listenHz <= static_cast<double>(t.downlinkHigh.value_or(*t.downlinkLow)),
            "the listening frequency outside the downlink");
    (void)radio::radioMode(t.mode, "FM");
  }
  return 0;
}
