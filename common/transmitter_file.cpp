// The list of transmitters a program reads.
#include "common/transmitter_file.hpp"

#include <cstdio>
#include <fstream>

#include "common/commandline.hpp"
#include "common/skips.hpp"
#include "radio/tuning.hpp"

namespace common {

// Failure to open the file and an error of the list as a whole end up in the result's error;
// entries the reader rejects singly go to the skip log and do not by themselves make the load
// fail.
satellite::Result<radio::TransmitterList> loadTransmitters(std::string_view program, const std::string& file,
                                                           const radio::ListChoice& choice, bool listAllSkips,
                                                           std::ostream& err) {
  satellite::Result<radio::TransmitterList> r;
  std::ifstream in;
  r.error = commandline::openInputFile(file, in);
  if (!r.error.empty()) return r;
  // Created only once the file is open, and it must outlive the read below, whose callback holds
  // it by reference.
  SkipLog skips(program, file, listAllSkips, err, "transmitters");
  r.value = radio::readTransmitterList(in, choice,
                                       [&](const radio::TransmitterItem& item, const std::string& reason) {
                                         skips.skip(item.line, item.label(), reason);
                                       });
  // The list's own message does not carry the file name, so it is put in front here; the list
  // stays in the result beside the error.
  if (!r.value.error.empty()) r.error = file + ": " + r.value.error;
  return r;
}

satellite::Result<TransmitterOptions> transmitterOptions(const commandline::CommandLine& line) {
  satellite::Result<TransmitterOptions> r;
  // An option given with an empty value is an error, whereas an absent one leaves the file name
  // empty, which means no list was asked for.
  if (const auto it = line.values.find(std::string(kOptTransmitters)); it != line.values.end()) {
    if (it->second.empty()) {
      r.error = std::string(kOptTransmitters) + ": empty file name";
      return r;
    }
    r.value.file = it->second;
  }
  r.value.all = line.flags.count(std::string(kOptAllTransmitters)) > 0;
  // The flag only has meaning for a list, so it is refused without a file.
  if (r.value.all && r.value.file.empty())
    r.error = std::string(kOptAllTransmitters) + ": needs " + std::string(kOptTransmitters) + " FILE";
  return r;
}

std::string formatMHz(double hz) {
  char text[48];
  // Six decimals of a megahertz keep single hertz: 145800000 gives "145.800000".
  std::snprintf(text, sizeof text, "%.6f", hz / 1e6);
  return text;
}

// Takes the listening frequency from the nominal tuning with 0 as its second argument; empty when
// that tuning has none.
std::optional<double> listeningHz(const radio::Transmitter& transmitter) {
  return radio::nominalTuning(transmitter, 0).value.listenHz;
}

std::string describeTransmitter(const radio::Transmitter& t) {
  // `low` is dereferenced untested, so callers must check it first, as both uses below do. Only a
  // transponder whose ends differ gets a range, such as "145.950000-145.970000 MHz".
  auto link = [](const std::optional<std::int64_t>& low, const std::optional<std::int64_t>& high,
                 radio::TransmitterType type) {
    std::string text = formatMHz(static_cast<double>(*low));
    if (type == radio::TransmitterType::Transponder && high && *high != *low) {
      text += '-';
      text += formatMHz(static_cast<double>(*high));
    }
    text += " MHz";
    return text;
  };
  // The identifier and type are written for every transmitter; the parts after them appear only
  // when set, so no empty commas are left.
  std::string text = (t.uuid.empty() ? std::string("(no uuid)") : t.uuid) + ": " +
                     std::string(radio::transmitterTypeName(t.type));
  if (t.downlinkLow) text += ", down " + link(t.downlinkLow, t.downlinkHigh, t.type);
  if (t.uplinkLow) text += ", up " + link(t.uplinkLow, t.uplinkHigh, t.type);
  if (t.invert) text += ", inverting";
  if (!t.mode.empty()) text += ", " + t.mode;
  if (!t.description.empty()) text += ", " + t.description;
  return text;
}

}  // namespace common
