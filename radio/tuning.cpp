// The frequencies and the radio's mode a station tunes to for a transmitter.
#include "radio/tuning.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace radio {

namespace {

std::string upperCase(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps toupper defined for bytes above 127, which a plain char may
  // hold as negative values.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The comparison is exact, so callers pass a word that has been through upperCase and the lists
// hold capitals only: "LoRa" is found as "LORA".
template <std::size_t N>
bool oneOf(const std::string& word, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names)
    if (word == n) return true;
  return false;
}

constexpr std::array<std::string_view, 22> kHamlibModes = {
    "USB",    "LSB",   "CW",    "CWR",     "RTTY",    "RTTYR", "AM",  "FM",  "WFM", "AMS", "PKTLSB",
    "PKTUSB", "PKTFM", "PKTAM", "ECSSUSB", "ECSSLSB", "FA",    "SAM", "SAL", "SAH", "DSB", "FMN"};
constexpr std::array<std::string_view, 5> kFmModes = {"FM", "NFM", "FMN", "FM-N", "NBFM"};
constexpr std::array<std::string_view, 4> kPlainModes = {"AM", "USB", "LSB", "CW"};
constexpr std::array<std::string_view, 18> kDataModes = {"AFSK", "FSK",   "GFSK",  "GMSK",  "MSK",   "FFSK",
                                                         "DFSK", "2FSK",  "4FSK",  "4GFSK", "BPSK",  "DBPSK",
                                                         "QPSK", "DQPSK", "OQPSK", "PSK",   "PSK31", "LORA"};

// A passband [low, high] in Hz: its low end, its high end where given, else the low end again.
struct Passband {
  double low, high;
  double centre() const { return low + (high - low) / 2; }
  double halfWidth() const { return (high - low) / 2; }
};

// A high end without a low one gives no passband at all. A low end alone gives a passband of zero
// width, for which nominalTuning accepts no offset but 0.
std::optional<Passband> passbandOf(const std::optional<std::int64_t>& low,
                                   const std::optional<std::int64_t>& high) {
  if (!low) return std::nullopt;
  const auto l = static_cast<double>(*low);
  return Passband{l, high ? static_cast<double>(*high) : l};
}

std::string kHzText(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", hz / 1000);
  return text;
}

}  // namespace

// An unusable offset is reported before any frequency is set. A record that gives no frequencies
// is no error: both values just stay empty.
satellite::Result<NominalTuning> nominalTuning(const Transmitter& transmitter, double passbandOffsetKHz) {
  satellite::Result<NominalTuning> r;
  if (!std::isfinite(passbandOffsetKHz)) {
    r.error = "the passband offset is not a number";
    return r;
  }
  if (transmitter.type != TransmitterType::Transponder) {
    if (passbandOffsetKHz != 0) {
      r.error = "a passband offset applies to a transponder only, this is a " +
                std::string(transmitterTypeName(transmitter.type));
      return r;
    }
    if (transmitter.downlinkLow) r.value.listenHz = static_cast<double>(*transmitter.downlinkLow);
    if (transmitter.uplinkLow) r.value.transmitHz = static_cast<double>(*transmitter.uplinkLow);
    return r;
  }
  const double offsetHz = passbandOffsetKHz * 1000;
  // The edge itself is allowed: a downlink of 145935000 to 145995000 Hz has a half width of 30
  // kHz, so an offset of 30 passes and 30.001 is refused. With neither passband there is nothing
  // to check the offset against.
  const std::optional<Passband> down = passbandOf(transmitter.downlinkLow, transmitter.downlinkHigh);
  const std::optional<Passband> up = passbandOf(transmitter.uplinkLow, transmitter.uplinkHigh);
  // The offset is taken within the passband one listens to (the uplink's where there is no downlink).
  if (const std::optional<Passband> checked = down ? down : up;
      checked && std::fabs(offsetHz) > checked->halfWidth()) {
    r.error = "the passband offset " + kHzText(offsetHz) + " kHz lies outside the passband (" +
              kHzText(checked->halfWidth()) + " kHz either side of its centre)";
    return r;
  }
  if (down) r.value.listenHz = down->centre() + offsetHz;
  // With an inverting uplink of 435100000 to 435160000 Hz (centre 435130000), listening 10 kHz
  // above the downlink's centre means sending 10 kHz below the uplink's, on 435120000 Hz.
  if (up) r.value.transmitHz = transmitter.invert ? up->centre() - offsetHz : up->centre() + offsetHz;
  return r;
}

double dopplerDownlinkHz(double nominalHz, double rangeRateKmS) {
  return nominalHz * (1 - rangeRateKmS / kSpeedOfLightKmS);
}

// Dividing cancels the factor that dopplerDownlinkHz multiplies by. At 435 MHz and -7 km/s the
// station listens near 435010157 Hz but transmits near 434989843 Hz, because the approaching
// satellite hears the signal raised.
double dopplerUplinkHz(double nominalHz, double rangeRateKmS) {
  return nominalHz / (1 - rangeRateKmS / kSpeedOfLightKmS);
}

std::optional<std::string> hamlibModeNamed(std::string_view text) {
  const std::string word = upperCase(text);
  if (oneOf(word, kHamlibModes)) return word;
  return std::nullopt;
}

std::optional<std::string> radioMode(std::string_view mode, std::string_view dataMode) {
  const std::size_t start = mode.find_first_not_of(" \t");
  // Empty or blank text ends here; remove_prefix must not be given npos.
  if (start == std::string_view::npos) return std::nullopt;
  mode.remove_prefix(start);
  // "FM 9k6" gives "FM". In a text of one word find_first_of returns npos, and substr then takes
  // all of it.
  const std::string word = upperCase(mode.substr(0, mode.find_first_of(" \t")));
  if (oneOf(word, kFmModes)) return std::string("FM");
  if (oneOf(word, kPlainModes)) return word;
  // The caller's name is passed on as given, without a look at kHamlibModes.
  if (oneOf(word, kDataModes)) return std::string(dataMode);
  return std::nullopt;
}

}  // namespace radio
