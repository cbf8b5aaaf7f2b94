// skyweb's list of satellite transmitters.
#include "skyweb/transmitters.hpp"

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.hpp"
#include "radio/tuning.hpp"

namespace skyweb {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kParamSatellite = "satellite";
constexpr const char* kNoList = "no list of transmitters: start skyweb with --transmitters FILE";

template <typename T>
json optional(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Every optional field is written as null when empty, so each record has the same members.
json record(const radio::Transmitter& t) {
  // Worked out with the default data mode, so it can differ from the mode a request to track sets
  // when it names a data mode of its own.
  const std::optional<std::string> mode = radio::radioMode(t.mode, kDefaultDataMode);
  return json{{"uuid", t.uuid},
              {"description", t.description},
              {"alive", t.alive},
              {"type", std::string(radio::transmitterTypeName(t.type))},
              {"uplink_low", optional(t.uplinkLow)},
              {"uplink_high", optional(t.uplinkHigh)},
              {"downlink_low", optional(t.downlinkLow)},
              {"downlink_high", optional(t.downlinkHigh)},
              {"mode", t.mode},
              {"uplink_mode", t.uplinkMode},
              {"invert", t.invert},
              {"baud", optional(t.baud)},
              {"norad_cat_id", optional(t.noradCatId)},
              {"norad_follow_id", optional(t.noradFollowId)},
              {"status", t.status},
              {"radio_mode", optional(mode)}};
}

}  // namespace

Response transmittersResponse(const radio::TransmitterList* list, const Query& query) {
  if (!list) return errorResponse(404, kNoList);
  const auto it = query.find(kParamSatellite);
  // A missing parameter and an unreadable number both end up empty here and share one 400 answer.
  const std::optional<std::int64_t> satnum =
      it == query.end() ? std::nullopt : catalogue::parseCatalogueNumber(it->second);
  if (!satnum)
    return errorResponse(400, std::string(kParamSatellite) +
                                  ": expected a catalogue number (digits, or Alpha-5 such as A0056)");
  // Made an array explicitly: a satellite without transmitters then gives [], where a default json
  // value would be written as null.
  json records = json::array();
  for (const radio::Transmitter* t : radio::transmittersOf(*list, *satnum)) records.push_back(record(*t));
  const json body{{"satellite", *satnum}, {"transmitters", records}};
  return {200, body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", "application/json", {}};
}

// The pointer returned refers to a record of `list`, so the caller must keep the list alive while
// using it. The comparison of the uuid is exact, including upper and lower case.
const radio::Transmitter* findTransmitter(const radio::TransmitterList& list, std::int64_t satnum,
                                          const std::string& uuid) {
  for (const radio::Transmitter* t : radio::transmittersOf(list, satnum))
    if (t->uuid == uuid) return t;
  return nullptr;
}

}  // namespace skyweb
