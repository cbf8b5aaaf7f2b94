/*
 * Writes the rows of found passes as a table, CSV or JSON while a search is still delivering them.
 * Column widths must therefore be known before the first row: tableLayout takes them from the
 * targets and the span, while formatAll, which has all its rows at hand, measures those. A
 * RowWriter is used in the order begin, write for each batch, end, and its count of rows written
 * carries over from batch to batch to place the JSON separators and give the table's total. The
 * cells of a row are built in the same order as the headings, in separate functions, so a new
 * column has to be added to both.
 */
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/pass_record.hpp"
#include "common/passes.hpp"
#include "common/text.hpp"
#include "common/transmitter_file.hpp"
#include "magnitude/magnitude.hpp"
#include "search/search.hpp"
#include "skypasses/skypasses.hpp"

namespace skypasses {

namespace {

// Put in front of either form of the CSV header when rows carry a station, so it brings its own
// comma.
constexpr std::string_view kCsvStationField = "station,";
// The order is that of the calls in appendCsvRecord. The line end must stay the last character,
// because begin() cuts exactly one character off to add the radio fields.
constexpr std::string_view kCsvHeader =
    "satnum,name,aos,aos_az,tca,tca_az,tca_el,los,los_az,duration_s,note,sun_el,light,sunlit_s,visible,mag,mag_time,"
    "age_days\n";
// The longest note of a pass that no propagation failure stopped.
constexpr std::string_view kLongestNote = "up at start and end";
// Sets the width of the Light column, so a longer light name would need this changed.
constexpr std::string_view kLongestLight = "penumbra";
constexpr std::size_t kJsonIndent = 2;
constexpr std::size_t kMagnitudeWidth = 4;  // "14.3"
constexpr std::size_t kTimeWidth = 19;      // "YYYY-MM-DD HH:MM:SS"
constexpr std::size_t kZonedTimeWidth = 25;  // "YYYY-MM-DD HH:MM:SS+HH:MM"
constexpr std::size_t kAgeWidth = 5;        // "365.0"

constexpr std::string_view kStationColumn = "Station";
// 1 << 24 bytes is 16 MiB.
constexpr std::size_t kKeptTextBytes = std::size_t{1} << 24;  // a window's text storage kept for the next

// Begins with a comma because it continues a header whose own line end has been removed.
constexpr std::string_view kCsvRadioFields = ",downlink_mhz,mode";

// The radio columns of a row: its satellite's, which every row of a run with them has.
std::string lightText(Light light) {
  return std::string(search::lightName(light));
}

// The map must hold the row's catalogue number: at() throws std::out_of_range for one it lacks.
const RadioColumn& radioOf(const RadioColumns& radio, const PassRow& r) {
  return radio.at(r.satnum);
}

// Empty without a downlink, so the table cell and the CSV field stay blank.
std::string downlinkText(const RadioColumn& c) {
  return c.downlinkHz ? common::formatMHz(*c.downlinkHz) : std::string();
}

// The columns must match tableCells one for one, in number and order, including the optional
// station column in front and the radio columns at the end.
std::vector<passes::TableColumn> tableColumns(const TableLayout& layout, const RadioColumns* radio) {
  std::vector<passes::TableColumn> columns;
  if (layout.stationWidth > 0) columns.push_back({std::string(kStationColumn), false, layout.stationWidth});
  columns.push_back({"Satnum", true, layout.satnumWidth});
  columns.push_back({"Name", false, layout.nameWidth});
  for (passes::TableColumn c : passes::passColumns(layout.stamps)) {
    // Time columns are recognised by their width of 19 alone, and grow by the six characters of an
    // offset such as +02:00. Another pass column given the width 19 would be widened too.
    if (layout.stamps.zoned() && c.minWidth == kTimeWidth) c.minWidth = kZonedTimeWidth;
    columns.push_back(std::move(c));
  }
  // The last of the pass columns is the duration, so this has to run before the note and the
  // others are appended.
  columns.back().minWidth = std::max(columns.back().minWidth, layout.durationWidth);
  for (const passes::TableColumn& c : std::vector<passes::TableColumn>{{"Note", false, kLongestNote.size()},
                                                                       {"Sun El", true, passes::formatAngle(-90).size()},
                                                                       {"Light", false, kLongestLight.size()},
                                                                       {"Sunlit s", true, layout.sunlitWidth},
                                                                       {"Visible", false, 0},
                                                                       {"Mag", true, kMagnitudeWidth},
                                                                       {"Mag time (" + layout.stamps.zoneName() + ")", false,
                                                                        layout.stamps.zoned() ? kZonedTimeWidth : kTimeWidth},
                                                                       {"Age d", true, kAgeWidth}})
    columns.push_back(c);
  if (radio) {
    passes::TableColumn downlink{"Downlink MHz", true, 0};
    passes::TableColumn mode{"Mode", false, 0};
    // Measured over the whole map, not over rows, as no row is known yet. Satellites that turn out
    // to have no pass may widen the columns.
    for (const auto& [satnum, c] : *radio) {
      downlink.minWidth = std::max(downlink.minWidth, downlinkText(c).size());
      mode.minWidth = std::max(mode.minWidth, c.mode.size());
    }
    columns.push_back(downlink);
    columns.push_back(mode);
  }
  return columns;
}

// The three columns after `visible`: the brightest magnitude, its second, the element set's age.
std::string magnitudeText(const PassRow& r) {
  return r.pass.magnitude ? magnitude::formatMagnitude(*r.pass.magnitude) : std::string();
}

std::string magnitudeTimeText(const PassRow& r, const common::TimeStamps& stamps) {
  return r.pass.magnitude ? stamps.format(r.pass.magnitudeTime) : std::string();
}

std::string ageText(const PassRow& r) {
  return magnitude::formatMagnitude(r.ageDays);  // one decimal, as the magnitude
}

// Builds the cells under the headings of tableColumns. With stations given, the row's station
// index must be valid for that list.
std::vector<std::string> tableCells(const PassRow& r, const std::vector<search::Station>* stations,
                                    const common::TimeStamps& stamps, const RadioColumns* radio) {
  std::vector<std::string> row;
  if (stations) row.push_back((*stations)[r.station].name);
  row.push_back(std::to_string(r.satnum));
  row.push_back(r.name);
  for (std::string& c : passes::passCells(r.pass.events, stamps)) row.push_back(std::move(c));
  row.push_back(r.note);
  row.push_back(passes::formatAngle(r.pass.sunElevation));
  row.push_back(lightText(r.pass.light));
  row.push_back(std::to_string(r.pass.sunlitSeconds));
  row.push_back(r.pass.visible ? "yes" : "no");
  row.push_back(magnitudeText(r));
  row.push_back(magnitudeTimeText(r, stamps));
  row.push_back(ageText(r));
  if (radio) {
    const RadioColumn& c = radioOf(*radio, r);
    row.push_back(downlinkText(c));
    row.push_back(c.mode);
  }
  return row;
}

// One row's CSV record appended to `out`, each field written in place (a network's output runs to
// millions of rows).
void appendCsvRecord(std::string& out, const PassRow& r, const std::vector<search::Station>* stations,
                     const common::TimeStamps& stamps, const RadioColumns* radio) {
  const PassEvents& e = r.pass.events;
  // Each writes its field and the comma after it.
  auto field = [&](const std::string& text) {
    out += csvField(text);
    out += ',';
  };
  // The longest 64-bit value, with its sign, takes 20 characters, so 24 are enough. to_chars
  // writes no terminator, and the pointer it returns marks the end of the digits.
  auto integer = [&](std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    out += ',';
  };
  auto time = [&](Seconds t) {
    char text[common::kZonedStampBufferSize];
    out.append(text, stamps.write(t, text));
    out += ',';
  };
  // Adds the text without CSV quoting, so it suits only text that cannot hold a comma, a quote or
  // a line end. Names and notes go through field() instead.
  auto word = [&](std::string_view text) {
    out += text;
    out += ',';
  };
  if (stations) field((*stations)[r.station].name);
  integer(r.satnum);
  field(r.name);
  time(e.acquisition.time);
  word(passes::formatAngle(e.acquisition.azimuth));
  time(e.culmination.time);
  word(passes::formatAngle(e.culmination.azimuth));
  word(passes::formatAngle(e.culmination.elevation));
  time(e.loss.time);
  word(passes::formatAngle(e.loss.azimuth));
  integer(e.loss.time - e.acquisition.time);
  field(r.note);
  word(passes::formatAngle(r.pass.sunElevation));
  word(search::lightName(r.pass.light));
  integer(r.pass.sunlitSeconds);
  word(r.pass.visible ? "yes" : "no");
  if (r.pass.magnitude) {
    word(magnitude::formatMagnitude(*r.pass.magnitude));
    time(r.pass.magnitudeTime);
  } else {
    // Two empty fields with their commas, for mag and mag_time, which keep age_days in its column.
    out += ",,";
  }
  // The age ends the record unless radio fields follow, so from here on each comma is written
  // before its field instead of after it.
  out += ageText(r);
  if (radio) {
    const RadioColumn& c = radioOf(*radio, r);
    out += ',';
    out += downlinkText(c);
    out += ',';
    out += csvField(c.mode);
  }
  out += '\n';
}

// One row as an element of the array that nlohmann's dump(2) writes: the object's own dump(2)
// with every line indented by one more level.
std::string jsonElement(const PassRow& r, const std::vector<search::Station>* stations,
                        const common::TimeStamps& stamps, const RadioColumns* radio) {
  // An ordered object keeps its keys in the order they were added, which puts the station first
  // and the radio keys last.
  nlohmann::ordered_json o;
  if (stations) o["station"] = (*stations)[r.station].name;
  nlohmann::ordered_json record = passes::passRecord(r, stamps);
  for (auto& [key, value] : record.items()) o[key] = std::move(value);
  if (radio) {
    const RadioColumn& c = radioOf(*radio, r);
    // Hertz to megahertz as a number: 145800000 becomes 145.8. Without a downlink the key is still
    // written, with null, so every element of a run has the same keys.
    o["downlink_mhz"] = c.downlinkHz ? nlohmann::ordered_json(*c.downlinkHz / 1e6) : nlohmann::ordered_json();
    o["mode"] = c.mode;
  }
  // With the replace handler, a name holding invalid UTF-8 gets replacement characters. The
  // default handler would throw in the middle of the output.
  const std::string text =
      o.dump(static_cast<int>(kJsonIndent), ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  const std::string indent(kJsonIndent, ' ');
  // The first line is indented here and the later ones in the loop. No line end follows the
  // closing brace, since write() or end() adds what comes next.
  std::string out = indent;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;  // the dump escapes line ends inside strings
  }
  return out;
}

// Counts a minus sign as well, as the width of a column must.
std::size_t digits(std::int64_t value) {
  return std::to_string(value).size();
}

}  // namespace

std::size_t stationColumnWidth(const std::vector<search::Station>& stations) {
  std::size_t width = kStationColumn.size();
  for (const search::Station& s : stations) width = std::max(width, s.name.size());
  return width;
}

// Gives upper bounds, not the widths of rows actually found. The station width and the time stamps
// keep their defaults here, so a caller that needs others sets them in the result.
TableLayout tableLayout(const std::vector<search::Target>& targets, const Span& span, double maxAgeDays) {
  TableLayout layout;
  for (const search::Target& t : targets) {
    // An element set too far from its epoch yields no rows, and its long name would only widen the
    // table.
    if (!search::epochNearSpan(t.sat, span, maxAgeDays)) continue;  // not searched
    layout.satnumWidth = std::max(layout.satnumWidth, digits(t.satnum));
    layout.nameWidth = std::max(layout.nameWidth, t.name.size());
  }
  // With 3601 seconds in the span, first and last are 3600 s apart, which is the longest duration.
  // The maximum with 0 covers an empty span.
  const std::int64_t longest = std::max<std::int64_t>(0, span.count - 1);
  layout.durationWidth = passes::formatDuration(longest).size();
  // Sunlit seconds are counted one by one, both ends included, so their bound is the full count:
  // 3601 in that example.
  layout.sunlitWidth = digits(span.count);
  return layout;
}

// Keeps a reference to the stream and pointers to the stations and radio columns, so all of them
// must outlive the writer. The layout is used only here, and the widths are fixed from then on.
RowWriter::RowWriter(Format format, std::ostream& out, const TableLayout& layout, std::string heading,
                     const std::vector<search::Station>* stations, const RadioColumns* radio)
    : format_(format),
      out_(out),
      heading_(std::move(heading)),
      stations_(stations),
      radio_(radio),
      columns_(tableColumns(layout, radio)),
      stamps_(layout.stamps) {}

void RowWriter::begin() {
  switch (format_) {
    case Format::Table:
      // Formatting no rows gives just the header lines, with the same columns that write() uses
      // later.
      out_ << heading_ << passes::formatTable(columns_, {});
      break;
    case Format::Csv:
      if (stations_) out_ << kCsvStationField;
      if (radio_)
        out_ << kCsvHeader.substr(0, kCsvHeader.size() - 1) << kCsvRadioFields << '\n';
      else
        out_ << kCsvHeader;
      break;
    // The opening bracket waits for the first row, because an array without rows is written as []
    // on one line.
    case Format::Json:
      break;
  }
}

// May be called any number of times, also with no rows. The batch is collected in one string and
// goes to the stream in a single insertion.
void RowWriter::write(const std::vector<PassRow>& rows) {
  std::string& text = text_;
  // Empties the text but keeps its storage, which is why a very large one is released explicitly
  // at the end.
  text.clear();
  for (const PassRow& r : rows) {
    switch (format_) {
      case Format::Table: {
        // The table of this one row without its header line: the widths are the columns' own
        // (a longer cell, a note naming a propagation failure, widens only its row).
        const std::string one = passes::formatTable(columns_, {tableCells(r, stations_, stamps_, radio_)});
        // Everything up to and including the first line end is the header, which begin() has
        // already written.
        text.append(one, one.find('\n') + 1);
        break;
      }
      case Format::Csv:
        appendCsvRecord(text, r, stations_, stamps_, radio_);
        break;
      case Format::Json:
        // The separator goes before each element, as it is not known here whether another row will
        // follow. The count spans all batches, so only the very first row of the run opens the
        // array.
        text += written_ == 0 ? "[\n" : ",\n";
        text += jsonElement(r, stations_, stamps_, radio_);
        break;
    }
    ++written_;
  }
  out_ << text;
  if (text.capacity() > kKeptTextBytes) std::string().swap(text);  // a rare great window's: given back
}

void RowWriter::end() {
  switch (format_) {
    case Format::Table:
      out_ << "Passes: " << written_ << "\n";
      break;
    case Format::Csv:
      break;
    case Format::Json:
      // After at least one row the last element still lacks its line end, so that comes before the
      // bracket.
      out_ << (written_ == 0 ? "[]\n" : "\n]\n");
      break;
  }
}

namespace {

// The output of `rows` in one format, written as the program streams it.
std::string formatAll(Format format, const std::vector<PassRow>& rows, const std::string& heading) {
  TableLayout layout;
  for (const PassRow& r : rows) {
    layout.satnumWidth = std::max(layout.satnumWidth, digits(r.satnum));
    layout.nameWidth = std::max(layout.nameWidth, r.name.size());
    // Measured as formatted text, because the column holds the duration in hours, minutes and
    // seconds and not as a number.
    layout.durationWidth =
        std::max(layout.durationWidth,
                 passes::formatDuration(r.pass.events.loss.time - r.pass.events.acquisition.time).size());
    layout.sunlitWidth = std::max(layout.sunlitWidth, digits(r.pass.sunlitSeconds));
  }
  std::ostringstream out;
  RowWriter writer(format, out, layout, heading);
  writer.begin();
  writer.write(rows);
  writer.end();
  return out.str();
}

}  // namespace

std::string formatTable(const std::vector<PassRow>& rows, const std::string& heading) {
  return formatAll(Format::Table, rows, heading);
}

// The heading is left empty because begin() uses it only for the table.
std::string formatCsv(const std::vector<PassRow>& rows) {
  return formatAll(Format::Csv, rows, {});
}

std::string formatJson(const std::vector<PassRow>& rows) {
  return formatAll(Format::Json, rows, {});
}

}  // namespace skypasses
