// A list of satellite transmitters as the programs read it (--transmitters FILE): the records kept,
// the skipped ones listed as the catalogue's skipped element sets are, and the texts the programs
// show of a transmitter.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "common/commandline.hpp"
#include "radio/transmitters.hpp"
#include "satellite/satellite.hpp"

namespace common {

inline constexpr std::string_view kOptTransmitters = "--transmitters";
inline constexpr std::string_view kOptAllTransmitters = "--all-transmitters";

// --transmitters FILE and --all-transmitters as a program's command line gives them.
struct TransmitterOptions {
  std::string file;  // empty: no list
  bool all = false;  // records that are not usable too
};

// The two options of a split command line (they must be among its value and flag options); the
// error is one line naming the option: an empty file name, --all-transmitters without a file.
satellite::Result<TransmitterOptions> transmitterOptions(const commandline::CommandLine& line);

// Reads the list `file` as `choice` says. Each record skipped gives one line on `err`
// ("FILE:LINE: skipped transmitter N (UUID): REASON"; the first kListedSkips unless `listAllSkips`).
// The error is the one line a program writes before it exits with status 2: "cannot read FILE:
// REASON", or "FILE: line N: not a JSON array of transmitters: REASON".
satellite::Result<radio::TransmitterList> loadTransmitters(std::string_view program, const std::string& file,
                                                           const radio::ListChoice& choice, bool listAllSkips,
                                                           std::ostream& err);

// A frequency in Hz as MHz with six decimals (to the Hz): "145.800000".
std::string formatMHz(double hz);

// The listening frequency of a transmitter at the centre of its passband (the downlink_mhz the
// programs show), in Hz; nothing where the record gives no downlink.
std::optional<double> listeningHz(const radio::Transmitter& transmitter);

// One line describing a transmitter for the lists on standard error: its uuid, type, downlink and
// uplink (MHz, a passband as LOW-HIGH, "inverting" where it is), mode and description, e.g.
// "sample-ao7-mode-b: Transponder, down 145.925000-145.975000 MHz, up 432.125000-432.175000 MHz,
// inverting, USB, Mode B linear transponder".
std::string describeTransmitter(const radio::Transmitter& transmitter);

}  // namespace common
