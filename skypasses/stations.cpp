/*
 * Turns the CSV text of a stations file into the observers that a search runs over. The first
 * record fixes which optional columns the later ones must have, and each later record becomes one
 * station once its name, numbers and horizon have passed their checks. The first fault ends the
 * reading, so a caller gets the whole list or an error and never part of a list. Record numbering,
 * the names seen and the horizons read are kept across the loop, since errors and duplicate checks
 * refer back to earlier lines.
 */
#include <cstddef>
#include <filesystem>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "common/site.hpp"
#include "common/text.hpp"
#include "search/horizon.hpp"
#include "skypasses/skypasses.hpp"

namespace skypasses {

namespace {

constexpr std::string_view kStationsHeader = "name,lat,lon,alt_m";
constexpr std::string_view kStationsMinElevation = "min_el";
constexpr std::string_view kStationsHorizon = "horizon";
constexpr std::size_t kMaxStationField = catalogue::kMaxCatalogueLine;  // bytes of a field kept
constexpr std::size_t kMaxStationFields = 16;                          // fields of a line kept

using satellite::failure;
using satellite::kPi;

}  // namespace

// Stations come back in file order. The column checks run before any field is used by its index,
// so the later steps may index the fields freely.
Result<std::vector<search::Station>> readStations(std::istream& in, const std::string& file, double minElevation,
                                                  std::shared_ptr<const search::Horizon> defaultHorizon) {
  std::vector<search::Station> stations;
  std::size_t lineNumber = 0;  // where the record began
  // Captures lineNumber by reference, so each call names the record being read at that moment.
  auto error = [&](const std::string& reason) {
    return failure<std::vector<search::Station>>(file + ":" + std::to_string(lineNumber) + ": " + reason);
  };
  catalogue::CsvRecord record;
  bool withMinElevation = false;
  bool withHorizon = false;
  // Keeps the line as well as the name, because the message for a duplicate points at the earlier
  // one.
  std::map<std::string, std::size_t> named;  // name -> its line
  // The horizon files named, each read once: relative paths are taken from the stations file's folder.
  std::map<std::string, std::shared_ptr<const search::Horizon>> horizons;
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  for (std::size_t next = 1; catalogue::nextCsvRecord(*in.rdbuf(), record, kMaxStationField, kMaxStationFields);
       next += 1 + record.lineEnds) {
    lineNumber = next;
    if (!record.error.empty()) return error(record.error);
    if (lineNumber == 1) {
      std::string& header = record.fields.front();
      constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
      // Some editors put a UTF-8 byte order mark first. Left in place it would be part of the
      // first field, and the header would not match.
      if (header.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) header.erase(0, kByteOrderMark.size());
      // Rejoining the parsed fields lets one string comparison check both the names and their
      // order: min_el must come before horizon when both are there.
      std::string line = header;
      for (std::size_t i = 1; i < record.fields.size(); ++i) line += "," + record.fields[i];
      const std::string withColumn = std::string(kStationsHeader) + "," + std::string(kStationsMinElevation);
      const std::string withHorizonColumn = std::string(kStationsHeader) + "," + std::string(kStationsHorizon);
      const std::string withBoth = withColumn + "," + std::string(kStationsHorizon);
      withMinElevation = line == withColumn || line == withBoth;
      withHorizon = line == withHorizonColumn || line == withBoth;
      if (line != kStationsHeader && !withMinElevation && !withHorizon)
        return error("expected the header " + std::string(kStationsHeader) + " or " + withColumn);
      continue;
    }
    const std::vector<std::string>& fields = record.fields;
    if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
    // A cut field holds only its beginning, which could pass as a valid name or number, so the
    // record is refused.
    for (bool cut : record.cut)
      if (cut) return error("a field longer than " + std::to_string(kMaxStationField) + " bytes");
    // An optional column named in the header must be there in every record, if only as an empty
    // field: with both, each record has six fields.
    const std::size_t expected = 4 + (withMinElevation ? 1 : 0) + (withHorizon ? 1 : 0);
    if (fields.size() != expected)
      return error("expected " + std::to_string(expected) + " fields, found " + std::to_string(fields.size()));
    // Checked before the station is added, so a file of exactly kMaxStations stations passes, and
    // blank lines do not count.
    if (stations.size() == kMaxStations)
      return error("more than " + std::to_string(kMaxStations) + " stations");
    const std::string& name = fields[0];
    if (name.empty()) return error("a station without a name");
    // The cast matters: where char is signed, the bytes of a UTF-8 letter are negative and would
    // count as control characters. A line end inside a quoted name is refused here.
    for (char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return error("a control character in the name");
    if (const auto earlier = named.find(name); earlier != named.end())
      return error("the station " + name + " is already named on line " + std::to_string(earlier->second));
    struct Column {
      const char* name;
      double low, high;
    };
    // In the order of the fields after the name, so column c is read from fields[c + 1] and stored
    // in values[c].
    static constexpr Column kColumns[] = {
        {"lat", -90, 90}, {"lon", -180, 360}, {"alt_m", search::kMinAltitudeM, search::kMaxAltitudeM}, {"min_el", -90, 90}};
    // The last value starts as the caller's minimum elevation and keeps it when the column is
    // absent or its field empty.
    double values[4] = {0, 0, 0, minElevation};
    for (std::size_t c = 0; c < (withMinElevation ? 4u : 3u); ++c) {
      const std::string& text = fields[c + 1];
      if (c == 3 && text.empty()) continue;  // the default minimum elevation
      const satellite::Result<double> n = common::parseDecimal(kColumns[c].name, text);
      if (!n.ok()) return error(n.error);
      const std::string range = common::rangeError(kColumns[c].name, n.value, kColumns[c].low, kColumns[c].high);
      if (!range.empty()) return error(range);
      values[c] = n.value;
    }
    std::shared_ptr<const search::Horizon> horizon = defaultHorizon;
    if (withHorizon && !fields.back().empty()) {
      const std::filesystem::path given = fields.back();
      // With the stations file net/list.csv, the horizon hills.txt is read as net/hills.txt.
      // Without a folder the path is used as written.
      const std::string path = given.is_absolute() || folder.empty() ? given.string() : (folder / given).string();
      // A reference into the map, so filling it below also stores the horizon for later stations.
      // The key is the path's text: two spellings of one file are read twice.
      std::shared_ptr<const search::Horizon>& held = horizons[path];
      if (!held) {
        satellite::Result<search::Horizon> read = search::readHorizonFile(path);
        if (!read.ok()) return failure<std::vector<search::Station>>(read.error);
        held = std::make_shared<const search::Horizon>(std::move(read.value));
      }
      horizon = held;
    }
    named.emplace(name, lineNumber);
    // MakeObserver is given radians and kilometres: 45 degrees becomes about 0.785 and 120 m
    // becomes 0.12. The station shares ownership of its horizon, which therefore outlives the map
    // here.
    stations.push_back(search::Station{
        name, satellite::MakeObserver(values[0] * kPi / 180, values[1] * kPi / 180, values[2] / 1000), values[3],
        std::move(horizon)});
  }
  if (in.bad()) return failure<std::vector<search::Station>>("cannot read " + file);
  // Still 0 only if no record was read at all. A file with just its header gets past this and
  // fails the next check.
  if (lineNumber == 0) return failure<std::vector<search::Station>>(file + ": empty: expected the header " +
                                                                    std::string(kStationsHeader));
  if (stations.empty()) return failure<std::vector<search::Station>>(file + ": holds no station");
  return {std::move(stations), {}};
}

}  // namespace skypasses
