// The radios of satellites, as the open community database of satellite transmitters publishes them:
// a JSON array of transmitter objects, read one record at a time. The library satellite_radio
// (CMake target satellite::radio, pkg-config satellite-radio; installed as
// <satellite/transmitters.hpp>). Needs the satellite and satellite_catalogue libraries.
//
// A record's fields (every other field is ignored; any may be missing or null):
//   uuid            text, the record's identity
//   description     text, what the transmitter is ("Mode V/U FM", "Telemetry beacon")
//   alive           true or false
//   type            "Transmitter", "Transceiver" or "Transponder"
//   uplink_low, uplink_high, downlink_low, downlink_high
//                   Hz, integers from 1 to below 300 GHz; a transmitter gives its low frequencies,
//                   a transponder its passbands from low to high
//   mode, uplink_mode   text ("FM", "USB", "GMSK", "LoRa", ...)
//   invert          true or false: an inverting transponder (the uplink's low end comes down at the
//                   downlink's high end)
//   baud            a number, symbols per second
//   norad_cat_id    the satellite's catalogue number
//   norad_follow_id the catalogue number whose element set to follow instead, when set
//   status          "active", "inactive" or "invalid"
//
// Memory is bounded by the records the caller keeps, whatever the file holds: the document is read
// with nlohmann-json's SAX interface, every string and bare token handed to its lexer is cut to a
// bounded length, and nesting deeper than kMaxTransmitterDepth ends the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace radio {

// Frequencies are below this (Hz): 300 GHz, the top of the radio spectrum (ITU).
inline constexpr std::int64_t kFrequencyLimitHz = 300'000'000'000;

// Longest text value kept (bytes); a longer uuid, description or mode makes its record unusable.
inline constexpr std::size_t kMaxTransmitterText = 512;

// Deepest nesting of JSON arrays and objects read (the list's own array counts 1); deeper input
// ends the reading as a file that is no list of transmitters.
inline constexpr std::size_t kMaxTransmitterDepth = 32;

enum class TransmitterType { Transmitter, Transceiver, Transponder };

// "Transmitter", "Transceiver" or "Transponder".
std::string_view transmitterTypeName(TransmitterType type);

struct Transmitter {
  std::string uuid;         // may be empty (no uuid in the record)
  std::string description;  // may be empty
  bool alive = false;
  TransmitterType type = TransmitterType::Transmitter;
  std::optional<std::int64_t> uplinkLow;     // Hz
  std::optional<std::int64_t> uplinkHigh;    // Hz
  std::optional<std::int64_t> downlinkLow;   // Hz
  std::optional<std::int64_t> downlinkHigh;  // Hz
  std::string mode;                          // the downlink's mode; may be empty
  std::string uplinkMode;                    // may be empty
  bool invert = false;
  std::optional<double> baud;              // symbols per second
  std::optional<std::int64_t> noradCatId;  // 0 to 999999999
  std::optional<std::int64_t> noradFollowId;
  std::string status;  // "active", "inactive", "invalid", or empty where the record has none

  // The catalogue number whose element set gives the transmitter's motion: norad_follow_id where
  // set, else norad_cat_id; nothing where neither is.
  std::optional<std::int64_t> followedSatellite() const;
};

// A transmitter to tune to: alive and of status "active".
bool usable(const Transmitter& transmitter);

// Text fields are kept as the catalogue reader keeps names: valid UTF-8 without control characters
// (catalogue::cleanName), so that any output may carry them.

// One record of the list, or what could not be one.
struct TransmitterItem {
  std::size_t position = 0;  // 1-based position in the list's array
  std::size_t line = 0;      // line where the record starts, from 1
  Transmitter transmitter;   // its values as far as they could be read
  std::string error;         // why the record cannot be used (a wrong type, a bad value); empty for one
  // "transmitter N (UUID)", or "transmitter N" where the record gives no uuid.
  std::string label() const;
};

// Reads a list from `in` to its end and hands each record to `take` in list order. Returns the
// reason the input is no such list (not JSON, another JSON value than an array, nesting deeper
// than kMaxTransmitterDepth, a failing read), with the line where it was found; empty when it was
// one. The records before the fault have been handed over.
std::string readTransmitters(std::istream& in, const std::function<void(TransmitterItem&&)>& take);

// The transmitters kept from a list.
struct TransmitterList {
  std::vector<Transmitter> transmitters;  // in list order
  std::string error;                      // why the input is no list (readTransmitters); empty for one
  std::size_t skipped = 0;                // records with a bad value, or a uuid already kept
  std::size_t unused = 0;                 // good records left out (not usable, or not `wanted`)
};

struct ListChoice {
  bool all = false;  // keep records that are not usable too
  // Keep only the records this accepts; every one when empty.
  std::function<bool(const Transmitter&)> wanted;
};

// Reads a list and keeps its good records as `choice` says. A record with a bad value, or whose
// uuid is that of a record already kept, is handed to `skip` with the reason and not kept.
TransmitterList readTransmitterList(
    std::istream& in, const ListChoice& choice,
    const std::function<void(const TransmitterItem&, const std::string&)>& skip);

// The kept transmitters that `satellite` (a catalogue number) follows, in list order.
std::vector<const Transmitter*> transmittersOf(const TransmitterList& list, std::int64_t satellite);

// Whether `word` is a whole word of `mode` in any letter case ("fm" of "FM", of "FM 9k6"; not of
// "AFSK"); words are separated by anything but ASCII letters and digits.
bool modeHasWord(std::string_view mode, std::string_view word);

// Whether `text` picks the transmitter: equal to its uuid, or a part of its description or of its
// mode in any letter case.
bool transmitterMatches(const Transmitter& transmitter, std::string_view text);

}  // namespace radio
