// The satellite skytrack follows.
#include "skytrack/select.hpp"

#include <fstream>
#include <optional>
#include <ostream>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/catalogue_input.hpp"
#include "common/commandline.hpp"
#include "common/transmitter_file.hpp"
#include "search/search.hpp"

namespace skytrack {

namespace {

using search::kSearchGravity;
constexpr std::size_t kListedMatches = 8;  // matches named in a selection error

using satellite::failure;

}  // namespace

// Reads the whole catalogue once, sorting the element sets that match into usable and skipped
// ones, then succeeds only if exactly one usable set is left and the model accepts it. Skipped
// matches matter only when no usable one exists: one good match beside two skipped ones is
// selected without a message.
Result<Selected> selectSatellite(const Options& o, std::istream& in) {
  // Declared at function level because the stream pointer below may refer to it and must stay
  // valid until the reading ends.
  std::ifstream file;
  std::string openError;
  std::istream* source = common::openCatalogue(o.catalogue, in, file, openError);
  if (!source) return failure<Selected>(openError);
  // Whether this holds a value decides how the items are matched: by number if it does, otherwise
  // by o.name.
  const std::optional<std::int64_t> number =
      o.satellite.empty() ? std::nullopt : catalogue::parseCatalogueNumber(o.satellite);
  std::vector<catalogue::CatalogueItem> matches;
  // The element sets the reader skipped that the selection names: the first, and their count.
  std::optional<catalogue::CatalogueItem> firstSkipped;
  std::size_t skippedMatches = 0;
  const common::CatalogueReading reading = common::readCatalogueItems(*source, [&](catalogue::CatalogueItem&& item) {
    // An item without a number never equals the wanted one. For names only the item's side is
    // lowered, since o.name is already in lower case.
    const bool match = number ? item.satnum == *number
                              : lowerCase(item.label()).find(o.name) != std::string::npos ||
                                    lowerCase(item.name).find(o.name) != std::string::npos;
    if (!item.error.empty()) {
      // The match is worked out before this move empties the item. The count goes up for each
      // skipped match, but only the first is kept.
      if (match && skippedMatches++ == 0) firstSkipped = std::move(item);
      return;
    }
    if (match) matches.push_back(std::move(item));
  });
  // Checked before the matches are counted, so a catalogue error takes precedence over "none" or
  // "several".
  if (const std::string error = common::catalogueError(o.catalogue, reading.failed, reading.readable); !error.empty())
    return failure<Selected>(error);
  const std::string selection =
      number ? std::string(kOptSatellite) + " " + o.satellite : std::string(kOptName) + " " + o.name;
  if (matches.empty()) {
    std::string text = "no element set of " + o.catalogue + " matches " + selection;
    // A match the reader skipped: where it is and why.
    if (firstSkipped) {
      const std::string where = firstSkipped->label() + " (line " + std::to_string(firstSkipped->line) + ")";
      text += skippedMatches == 1 ? ": the one that does, " + where + ", was skipped: "
                                  : ": the " + std::to_string(skippedMatches) + " that do were skipped, the first " +
                                        where + ": ";
      text += firstSkipped->error;
    }
    return failure<Selected>(text);
  }
  if (matches.size() > 1) {
    std::string names;
    // Ten matches give eight names and ", ...", while the message still counts 10. Reading the
    // number relies on an item without an error having one.
    for (std::size_t i = 0; i < matches.size() && i < kListedMatches; ++i)
      names += (i ? ", " : "") + matches[i].label() + " (" + std::to_string(*matches[i].satnum) + ", line " +
               std::to_string(matches[i].line) + ")";
    if (matches.size() > kListedMatches) names += ", ...";
    return failure<Selected>(std::to_string(matches.size()) + " element sets match " + selection + ": " +
                             names + "; select one");
  }
  // Exactly one match remains here, so index 0 is the selection.
  satellite::Result<search::Target> target = search::searchTarget(matches[0], kSearchGravity);
  if (!target.ok()) return failure<Selected>(matches[0].label() + ": " + target.error);
  return {{std::move(target.value.sat), matches[0].label()}, {}};
}

// An empty result means success. `chosen` is written only after the last check that can fail, so a
// fault leaves it as it was.
std::optional<TransmitterFault> chooseTransmitter(const Options& o, const Selected& selected,
                                                  std::ostream& err, ChosenTransmitter& chosen) {
  const std::int64_t satnum = selected.sat.satnum;
  radio::ListChoice choice;
  choice.all = o.allTransmitters;
  // The number is tested first, so --transmitter only narrows this satellite's own transmitters;
  // when empty it accepts them all.
  choice.wanted = [&](const radio::Transmitter& t) {
    return t.followedSatellite() == satnum &&
           (o.transmitter.empty() || radio::transmitterMatches(t, o.transmitter));
  };
  const satellite::Result<radio::TransmitterList> list =
      common::loadTransmitters(kProgram, o.transmittersFile, choice, false, err);
  if (!list.ok()) return TransmitterFault{list.error, false};
  const std::string satellite = selected.label + " (" + std::to_string(satnum) + ")";
  const std::string which = std::string(o.allTransmitters ? "" : "usable ") + "transmitter";
  const std::string matching = o.transmitter.empty()
                                   ? std::string()
                                   : " matching " + std::string(kOptTransmitter) + " " + o.transmitter;
  const std::vector<radio::Transmitter>& found = list.value.transmitters;
  if (found.empty())
    return TransmitterFault{"no " + which + " of " + satellite + " in " + o.transmittersFile + matching,
                            false};
  // Listed before the count is checked, so that when several match the user sees the candidates to
  // choose from.
  err << kProgram << ": " << which << "s of " << satellite << " in " << o.transmittersFile << matching
      << ":\n";
  for (const radio::Transmitter& t : found) err << "  " << common::describeTransmitter(t) << "\n";
  // Marked as a command line mistake, which makes runSkytrack print the usage too; an unreadable
  // list or no match does not.
  if (found.size() > 1)
    return TransmitterFault{std::to_string(found.size()) + " " + which + "s match: choose one with " +
                                std::string(kOptTransmitter) +
                                " (its uuid, or a part of its description or mode)",
                            true};
  const radio::Transmitter& t = found.front();
  // Computed into a local first, because an offset that can't be used must end the choice before
  // `chosen` is touched.
  const satellite::Result<radio::NominalTuning> tuning = radio::nominalTuning(t, o.passbandOffsetKHz);
  if (!tuning.ok()) return TransmitterFault{std::string(kOptPassbandOffset) + ": " + tuning.error, true};
  chosen.transmitter = t;
  chosen.tuning = tuning.value;
  chosen.mode = radio::radioMode(t.mode, o.dataMode);
  const std::string name = t.uuid.empty() ? std::string("the transmitter") : t.uuid;
  // A missing radio mode is only reported, not a fault: the choice succeeds with the mode empty
  // and the frequencies set.
  if (!chosen.mode)
    err << kProgram << ": "
        << (t.mode.empty() ? name + " gives no mode"
                           : "the mode \"" + t.mode + "\" of " + name + " has no radio mode")
        << ": the radio's mode is left as it is\n";
  return std::nullopt;
}

}  // namespace skytrack
