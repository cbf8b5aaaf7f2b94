// What a station tunes its radio to for one of a satellite's transmitters: the nominal frequencies
// (the satellite's own, before the Doppler shift of the pass) and the radio's mode as Hamlib names
// it. Part of the library satellite_radio (installed as <satellite/tuning.hpp>).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "satellite/satellite.hpp"
#include "transmitters.hpp"

namespace radio {

// The nominal frequencies of a link, in Hz. Apply the Doppler shift of the pass to each: the
// listening frequency is what the satellite sends, the transmitting one what it must receive.
struct NominalTuning {
  std::optional<double> listenHz;    // the downlink; nothing where the record gives none
  std::optional<double> transmitHz;  // the uplink; nothing where the record gives none
};

// The nominal frequencies of `transmitter`, `passbandOffsetKHz` (kHz) from the centre of a
// transponder's passband:
// - a transmitter or transceiver: listen on downlink_low, transmit on uplink_low; the offset must
//   be 0 (it applies to a transponder's passband only);
// - a transponder: listen at the centre of the downlink passband plus the offset, transmit at the
//   centre of the uplink passband plus the offset, minus it for an inverting transponder (its
//   uplink's low end comes down at the downlink's high end). A passband given by its low end only
//   is that one frequency. The offset must lie within the downlink passband (at most half its
//   width from the centre).
// The error says why the offset cannot be used.
satellite::Result<NominalTuning> nominalTuning(const Transmitter& transmitter, double passbandOffsetKHz);

// Speed of light in vacuum, km/s (exact by the SI definition of the metre).
inline constexpr double kSpeedOfLightKmS = 299792.458;

// The Doppler shift of a link to a satellite receding at `rangeRateKmS` (km/s; negative while it
// approaches), to first order in rr/c. What to listen on for a signal the satellite sends at
// `nominalHz`: f (1 - rr/c). What to transmit so that the satellite hears `nominalHz`:
// f / (1 - rr/c). Against the exact special-relativistic forms the error is below (v/c)^2 f,
// 7e-10 f (0.3 Hz at 435 MHz) for a low orbit.
double dopplerDownlinkHz(double nominalHz, double rangeRateKmS);
double dopplerUplinkHz(double nominalHz, double rangeRateKmS);

// Hamlib's names of a radio's modes (rigctl's `M` command): USB, LSB, CW, CWR, RTTY, RTTYR, AM, FM,
// WFM, AMS, PKTLSB, PKTUSB, PKTFM, PKTAM, ECSSUSB, ECSSLSB, FA, SAM, SAL, SAH, DSB, FMN. The name of
// `text` in capitals where it is one of them (in any letter case), nothing otherwise.
std::optional<std::string> hamlibModeNamed(std::string_view text);

// The Hamlib mode to set for a transmitter's `mode` (the database's mode text), by its first word
// in any letter case:
// - FM and its narrow variants (NFM, FMN, FM-N, NBFM): FM;
// - AM, USB, LSB, CW: the same;
// - a data mode (AFSK, FSK, GFSK, GMSK, MSK, FFSK, DFSK, 2FSK, 4FSK, 4GFSK, BPSK, DBPSK, QPSK,
//   DQPSK, OQPSK, PSK, PSK31, LoRa): `dataMode` (a Hamlib name, FM by default in the programs);
// - anything else (an empty mode too): nothing, the radio's mode is left as it is.
std::optional<std::string> radioMode(std::string_view mode, std::string_view dataMode);

}  // namespace radio
