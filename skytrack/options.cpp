// skytrack's command line.
#include "skytrack/options.hpp"

#include <cctype>

#include "catalogue/catalogue.hpp"
#include "common/commandline.hpp"
#include "common/magnitudes.hpp"
#include "common/options.hpp"
#include "common/site.hpp"
#include "common/sky_options.hpp"
#include "common/transmitter_file.hpp"
#include "radio/tuning.hpp"

namespace skytrack {

namespace {

constexpr std::string_view kUsageText =
    "usage: skytrack CATALOGUE (--satellite NUM | --name TEXT) [--location LAT,LON[,ALT_M]]\n"
    "                [--start \"YYYY-MM-DD HH:MM:SS\" --speed X] [--duration S] [--min-elevation DEG]\n"
    "                [--downlink MHZ] [--uplink MHZ] [--rotctld HOST[:PORT]] [--rigctld HOST[:PORT]]\n"
    "                [--rotator-limits AZMIN:AZMAX:ELMAX] [--tolerance DEG] [--park AZ,EL]\n"
    "                [--format table|csv|json] [--magnitudes FILE]... [--no-magnitudes] [--max-age DAYS]\n"
    "                [--time-zone ZONE] [--horizon FILE] [--refraction [--pressure HPA] [--temperature C]]\n"
    "                [--transmitters FILE [--transmitter TEXT] [--passband-offset KHZ] [--data-mode MODE]\n"
    "                 [--all-transmitters]] [--help] [--version]";
// The defaults and ranges named here are plain text, not taken from the constants that
// parseOptions uses, so a change to one of those has to be repeated here.
constexpr std::string_view kHelpText =
    "Follows one satellite of CATALOGUE (a file, or - for standard input) live: a record each whole UTC\n"
    "second with its azimuth, elevation, range, range rate, sub-satellite point and light, the Doppler-\n"
    "corrected frequencies, and, while it is below the minimum elevation, the next pass. Points a rotator\n"
    "through rotctld and tunes a radio through rigctld.\n"
    "  --satellite NUM    the catalogue number (digits, or Alpha-5 such as A0056)\n"
    "  --name TEXT        the element set whose name holds TEXT (any letter case)\n"
    "  --location LAT,LON[,ALT_M]  geodetic degrees (north, east positive), metres above WGS-84 (default "
    "0);\n"
    "                     without it, location.txt of the working directory (latitude, longitude)\n"
    "  --start TIME       simulate the clock from UTC \"YYYY-MM-DD HH:MM:SS\" (civil time of --time-zone with\n"
    "                     it; default: the system clock)\n"
    "  --speed X          the simulated clock runs X times as fast as real time (default 1)\n"
    "  --duration S       stop after S seconds (default: run until interrupted)\n"
    "  --min-elevation D  degrees, -90 to 90 (default 0)\n"
    "  --downlink MHZ     the satellite's transmit frequency: records the frequency to listen on\n"
    "  --uplink MHZ       the satellite's receive frequency: records the frequency to transmit on\n"
    "  --rotctld HOST[:PORT]  drive the rotator of this rotctld (default port 4533)\n"
    "  --rigctld HOST[:PORT]  tune the radio of this rigctld (default port 4532): the downlink on the\n"
    "                     main frequency, the uplink on the split (TX) frequency\n"
    "  --rotator-limits AZMIN:AZMAX:ELMAX  the rotator's range, degrees (default 0:360:90)\n"
    "  --tolerance D      move the rotator when the target has moved more than D degrees (default 0.5)\n"
    "  --park AZ,EL       park the rotator there after each pass and at the end\n"
    "  --format F         table (default), csv or json\n"
    "  --magnitudes FILE  standard magnitudes (qs.mag, or CSV satnum,std_mag); repeatable, later files win;\n"
    "                     default: the observers' list installed with the programs (qs.mag)\n"
    "  --no-magnitudes    no standard magnitudes: the mag field stays empty\n"
    "  --max-age DAYS     refuse an element set more than DAYS from its epoch at the start (default 365)\n"
    "  --time-zone ZONE   write times as civil time of ZONE (e.g. Europe/Paris, UTC) with its offset\n"
    "                     (default: UTC, without an offset)\n"
    "  --transmitters FILE  the satellite's own radio, from FILE (a JSON list of transmitters): tune to its\n"
    "                     usable (alive, active) transmitter and set the radio's mode; the records end\n"
    "                     with its uuid and the mode; --downlink and --uplink still override\n"
    "  --transmitter TEXT the transmitter whose uuid is TEXT, or whose description or mode holds it (any\n"
    "                     letter case), where the satellite has several\n"
    "  --passband-offset KHZ  a transponder: listen this far from its downlink passband's centre (default\n"
    "                     0), transmit as far from its uplink's (mirrored for an inverting one)\n"
    "  --data-mode MODE   the radio's mode for a data mode (AFSK, GMSK, BPSK, LoRa, ...; default FM)\n"
    "  --all-transmitters take transmitters that are not alive and active too\n"
    "  --horizon FILE     the observer's horizon (one AZ EL a line, degrees, linear between points): up\n"
    "                     means at or above both the minimum elevation and the horizon at the azimuth; the\n"
    "                     rotator waits where the satellite will clear it (the rotator's limits stay its own)\n"
    "  --refraction       every elevation apparent, lifted by the atmosphere's refraction (Saemundsson)\n"
    "  --pressure HPA     the air's pressure for --refraction, 0 to 1200 (default 1010)\n"
    "  --temperature C    the air's temperature for --refraction, -90 to 60 (default 10)\n"
    "The last field, mag, is the apparent magnitude (empty when unknown, below the horizon or in the umbra).\n"
    "Exit status: 0 done or interrupted (SIGINT, SIGTERM), 1 the propagation failed or the records could\n"
    "not be written, 2 bad command line, catalogue, selection or horizon.\n";

constexpr std::string_view kOptDuration = "--duration";
constexpr std::string_view kOptMinElevation = "--min-elevation";
constexpr std::string_view kOptTimeZone = "--time-zone";
constexpr double kMaxPassbandOffsetKHz = 1e6;  // 1 GHz either way: beyond any passband
constexpr double kMaxDuration = 1e9;  // seconds, some 30 years

using satellite::failure;

}  // namespace

// These views refer to string literals, so they stay valid for the whole run.
const std::string_view kUsage = kUsageText;
const std::string_view kHelp = kHelpText;

// Splits the arguments first, then takes the options group by group into one Options, and returns
// at the first error. Fields whose option is absent keep the defaults of Options. Files named by
// options are not opened in this function itself.
Result<Options> parseOptions(const std::vector<std::string>& args) {
  // The options that take a value. The splitter is told of them in advance, so a new one has to be
  // added here as well as read below.
  std::vector<std::string> valueOptions;
  for (std::string_view o : {kOptSatellite, kOptName, common::kOptLocation, common::kOptStart, common::kOptSpeed,
                             kOptDuration, kOptMinElevation, common::kOptFormat, common::kOptMaxAge, kOptTimeZone,
                             common::kOptTransmitters, kOptTransmitter, kOptPassbandOffset, kOptDataMode})
    valueOptions.emplace_back(o);
  // The rotator and radio options and the sky options come from lists kept with their own parsers,
  // so this list need not repeat their names.
  for (std::string_view o : station::kStationOptions) valueOptions.emplace_back(o);
  for (std::string_view o : common::kSkyValueOptions) valueOptions.emplace_back(o);
  // After the options with a value come the flags, which take none, and then --magnitudes, which
  // may be given several times.
  const auto line = commandline::splitCommandLine(
      args, valueOptions,
      {std::string(common::kOptNoMagnitudes), std::string(common::kOptAllTransmitters),
       std::string(common::kOptRefraction)},
      {std::string(common::kOptMagnitudes)});
  if (!line.ok()) return failure<Options>(line.error);
  Options o;
  if (const std::string e = common::takeCatalogueArgument(line.value, o); !e.empty())
    return failure<Options>(e);
  // Returns before any required option is checked, so --help or --version works without a
  // satellite. The other fields may still be at their defaults then.
  if (o.help || o.version) return {o, {}};
  if (const std::string e = common::takeMagnitudeOptions(line.value, o); !e.empty())
    return failure<Options>(e);
  const auto& values = line.value.values;
  // Null means the option was not given, which differs from one given with empty text. The pointer
  // leads into the split command line and is valid as long as that is.
  auto find = [&](std::string_view name) -> const std::string* {
    const auto it = values.find(std::string(name));
    return it == values.end() ? nullptr : &it->second;
  };

  const std::string* satellite = find(kOptSatellite);
  const std::string* name = find(kOptName);
  // The two sides are equal when both options are given and also when neither is, so one test
  // refuses both cases.
  if ((satellite != nullptr) == (name != nullptr))
    return failure<Options>("expected one of --satellite NUM and --name TEXT");
  if (satellite) {
    // The number is parsed only to check its form. The text is kept as typed, so A0056 stays A0056
    // here.
    if (!catalogue::parseCatalogueNumber(*satellite))
      return failure<Options>("--satellite: expected a catalogue number (digits, or Alpha-5 such as A0056)");
    o.satellite = *satellite;
  }
  if (name) {
    // Every name contains the empty text, so it would select nothing in particular.
    if (name->empty()) return failure<Options>("--name: empty text");
    // Held in lower case for matching in any letter case, which works only if the names compared
    // with it are lowered too.
    o.name = lowerCase(*name);
  }
  if (const std::string e = common::takeLocationOption(line.value, o); !e.empty()) return failure<Options>(e);
  // Has to come before the clock options, whose parser is told whether a zone was given. An empty
  // zone counts as none.
  if (const std::string* v = find(kOptTimeZone)) o.timeZone = *v;
  const Result<common::ClockOptions> clock = common::parseClockOptions(line.value, !o.timeZone.empty());
  if (!clock.ok()) return failure<Options>(clock.error);
  o.start = clock.value.start;
  // The start is also kept as text, because civil time cannot be turned into UTC until its zone
  // has been looked up.
  o.startText = clock.value.startText;
  o.speed = clock.value.speed;
  // One numeric option with its limits and the place its value goes, so that the loop below parses
  // and stores them all alike.
  struct Number {
    std::string_view option;
    double low, high;
    std::optional<double>* target;
  };
  // A separate optional, so that an absent option can be told from 0 degrees and leaves the
  // default in Options alone. The duration needs no such step, as its field is itself optional and
  // empty means no limit.
  std::optional<double> minElevation;
  for (const Number& n : {Number{kOptDuration, 0, kMaxDuration, &o.duration},
                          Number{kOptMinElevation, -90, 90, &minElevation}}) {
    const Result<std::optional<double>> d = common::parseNumberOption(values, n.option, n.low, n.high);
    if (!d.ok()) return failure<Options>(d.error);
    *n.target = d.value;
  }
  if (minElevation) o.minElevation = *minElevation;
  // Takes the flags besides the values, since --refraction has no value while its pressure and
  // temperature do.
  const Result<common::SkyOptions> sky = common::parseSkyOptions(values, line.value.flags);
  if (!sky.ok()) return failure<Options>(sky.error);
  o.sky = sky.value;
  const Result<station::StationOptions> station = station::parseStationOptions(values);
  if (!station.ok()) return failure<Options>(station.error);
  o.station = station.value;
  const Result<common::Format> format = common::parseFormatOption(line.value);
  if (!format.ok()) return failure<Options>(format.error);
  o.format = format.value;
  // The default is the search library's own, the same constant that skypasses starts from.
  const Result<double> maxAge = common::parseMaxAgeOption(line.value, search::kDefaultMaxAgeDays);
  if (!maxAge.ok()) return failure<Options>(maxAge.error);
  o.maxAge = maxAge.value;

  const Result<common::TransmitterOptions> transmitters = common::transmitterOptions(line.value);
  for (std::string_view option : {kOptTransmitter, kOptPassbandOffset, kOptDataMode})
    if (find(option) && transmitters.value.file.empty())
      return failure<Options>(std::string(option) + ": needs --transmitters FILE");
  if (!transmitters.ok()) return failure<Options>(transmitters.error);
  o.transmittersFile = transmitters.value.file;
  o.allTransmitters = transmitters.value.all;
  if (const std::string* v = find(kOptTransmitter)) {
    // An empty text would be found in every description and mode, and so would not choose between
    // transmitters.
    if (v->empty()) return failure<Options>("--transmitter: empty text");
    o.transmitter = *v;
  }
  // The range is the same on both sides of the passband's centre: -3.5 listens 3.5 kHz below it.
  // Without the option the offset in Options stays as it is.
  const Result<std::optional<double>> offset =
      common::parseNumberOption(values, kOptPassbandOffset, -kMaxPassbandOffsetKHz, kMaxPassbandOffsetKHz);
  if (!offset.ok()) return failure<Options>(offset.error);
  if (offset.value) o.passbandOffsetKHz = *offset.value;
  if (const std::string* v = find(kOptDataMode)) {
    // The lookup yields nothing for a name it does not know, so a mistyped mode is refused at the
    // start and not during a pass.
    const std::optional<std::string> mode = radio::hamlibModeNamed(*v);
    if (!mode)
      return failure<Options>(
          "--data-mode: expected one of Hamlib's modes (FM, PKTFM, PKTUSB, USB, ...), not \"" +
          catalogue::cleanName(*v) + "\"");
    // Stores the name the lookup returned, not the text typed.
    o.dataMode = *mode;
  }
  return {o, {}};
}

}  // namespace skytrack
