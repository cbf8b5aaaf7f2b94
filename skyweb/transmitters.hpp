// skyweb's list of satellite transmitters (--transmitters FILE): the records of one satellite for
// GET /api/transmitters, and the transmitter a request to track names.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "radio/transmitters.hpp"
#include "skyweb/skyweb.hpp"

namespace skyweb {

// The radio's mode for a data mode of the list, where a request names none (Hamlib's name).
inline constexpr const char* kDefaultDataMode = "FM";

// GET /api/transmitters?satellite=N (digits, or Alpha-5): {"satellite": N, "transmitters": [...]},
// each record with the list's fields and "radio_mode", the radio's mode it tunes the radio to
// (Hamlib's name, data modes as FM; null: the mode is left as it is), in list order. 404 without a
// list, 400 for a missing or bad number.
Response transmittersResponse(const radio::TransmitterList* list, const Query& query);

// The record of `uuid` among the transmitters whose motion is that of `satnum`; none otherwise.
const radio::Transmitter* findTransmitter(const radio::TransmitterList& list, std::int64_t satnum,
                                          const std::string& uuid);

}  // namespace skyweb
