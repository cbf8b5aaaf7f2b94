// The station's record of one second as text.
#include "common/text.hpp"
#include "station/record.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "common/fixed3.hpp"
#include "common/passes.hpp"
#include "magnitude/magnitude.hpp"

namespace station {

namespace {

// Record values become text in two steps: recordText formats each into a string of RecordText,
// then the CSV, JSON and table writers walk one shared list of columns whose member pointers pick
// the strings out. Order, keys, widths and JSON types live in the column arrays, so the formats
// differ only in how they join the strings. An empty string stands for a value that does not apply
// until a writer turns it into an empty field, a null or blanks. Nothing is kept between calls.
constexpr double kRad2Deg = 180 / 3.141592653589793;
constexpr double kFullTurn = 360;

using common::fixed3;

// The format must take exactly one double. snprintf cuts the text at 63 characters rather than
// running past the buffer.
std::string printf1(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Longitude in degrees, -180 (excluded) to 180.
double longitudeDegrees(double radians) {
  // One correction by a full turn is enough for inputs within one and a half turns of zero. 3.5
  // radians is 200.535 degrees and comes out as -159.465; exactly -180 becomes 180.
  double d = radians * kRad2Deg;
  if (d <= -180) d += kFullTurn;
  if (d > 180) d -= kFullTurn;
  return d;
}

// How a column's text stands in JSON.
enum class JsonKind {
  Text,         // a string; null when empty
  AlwaysText,   // a string, empty or not
  WholeNumber,  // an integer; null when empty
  Number        // a number; null when empty
};

// One column of the records: its CSV and JSON key, its table heading and width (negative: left
// aligned), the blanks before it in the table, and its field.
struct Column {
  std::string_view key;
  std::string_view heading;
  int width;
  std::string_view gap;
  JsonKind json;
  // A member pointer serves both ways: the writers read a record's string through it, and
  // tableHeader stores the heading through it.
  std::string RecordText::*field;
};

constexpr std::string_view kGap = " ";
constexpr std::string_view kNoteGap = "  ";

// The order here is the order of the CSV fields and JSON keys. Both the header and the lines are
// built from these entries, so a column added here reaches all three formats, provided recordText
// fills its field.
const Column kColumns[] = {
    {"time", "Time (UTC)", -19, "", JsonKind::Text, &RecordText::time},
    {"az", "Az", 8, kGap, JsonKind::Number, &RecordText::azimuth},
    {"el", "El", 7, kGap, JsonKind::Number, &RecordText::elevation},
    {"range_km", "Range km", 10, kGap, JsonKind::Number, &RecordText::range},
    {"range_rate_km_s", "Rate km/s", 10, kGap, JsonKind::Number, &RecordText::rangeRate},
    {"lat", "Lat", 8, kGap, JsonKind::Number, &RecordText::latitude},
    {"lon", "Lon", 9, kGap, JsonKind::Number, &RecordText::longitude},
    {"alt_km", "Alt km", 9, kGap, JsonKind::Number, &RecordText::altitude},
    {"light", "Light", -8, kGap, JsonKind::Text, &RecordText::light},
    {"downlink_hz", "Downlink Hz", 11, kGap, JsonKind::WholeNumber, &RecordText::downlink},
    {"uplink_hz", "Uplink Hz", 11, kGap, JsonKind::WholeNumber, &RecordText::uplink},
    {"rotator_az", "Rot Az", 8, kGap, JsonKind::Number, &RecordText::rotatorAzimuth},
    {"rotator_el", "Rot El", 7, kGap, JsonKind::Number, &RecordText::rotatorElevation},
    {"next_aos", "Next AOS (UTC)", -19, kGap, JsonKind::Text, &RecordText::nextAcquisition},
    {"next_max_el", "Max El", 7, kGap, JsonKind::Number, &RecordText::nextMaxElevation},
    {"note", "Note", 0, kNoteGap, JsonKind::AlwaysText, &RecordText::note},
    {"mag", "Mag", 5, kGap, JsonKind::Number, &RecordText::magnitude},
};

// After those, in the records of a station tuned to a transmitter of the satellite.
const Column kTransmitterColumns[] = {
    {"transmitter", "Transmitter", -22, kGap, JsonKind::Text, &RecordText::transmitter},
    {"mode", "Mode", -5, kGap, JsonKind::Text, &RecordText::mode},
};

// The pointers go into static arrays, so they stay valid after the vector is gone. The first one
// is always the start of kColumns, which formatCsv relies on to place its commas.
std::vector<const Column*> columnsOf(bool withTransmitter) {
  std::vector<const Column*> columns;
  for (const Column& c : kColumns) columns.push_back(&c);
  if (withTransmitter)
    for (const Column& c : kTransmitterColumns) columns.push_back(&c);
  return columns;
}

// `text` padded with blanks to |width| characters, on the right for a negative width.
void appendPadded(std::string& line, const std::string& text, int width) {
  // Text longer than the width is not cut; it pushes the rest of the line to the right. "45.000"
  // at width 8 gets two blanks in front, "FM" at width -5 three behind, and width 0 adds none.
  const std::size_t target = static_cast<std::size_t>(width < 0 ? -width : width);
  // The comparison comes first because the sizes are unsigned: a plain subtraction would wrap to a
  // huge count for text wider than its column.
  const std::size_t fill = text.size() < target ? target - text.size() : 0;
  if (width > 0) line.append(fill, ' ');
  line += text;
  if (width < 0) line.append(fill, ' ');
}

constexpr int kZonedTimeWidth = -25;  // "YYYY-MM-DD HH:MM:SS+HH:MM", left aligned

// Columns are told apart by the field they point to, so a changed key or heading does not affect
// the test.
bool isTimeColumn(const Column& c) {
  return c.field == &RecordText::time || c.field == &RecordText::nextAcquisition;
}

// The columns in CSV order, but the note last: it runs on to the line's end. `zoned`: the time
// columns hold stamps with an offset.
std::string tableLine(const RecordText& text, bool zoned, bool withTransmitter) {
  const std::vector<const Column*> columns = columnsOf(withTransmitter);
  std::string line;
  for (const Column* c : columns) {
    // The note is passed over here and appended by the second loop, which puts the transmitter and
    // mode columns before it although they follow it in the list.
    if (c->field == &RecordText::note) continue;
    line += c->gap;
    appendPadded(line, text.*c->field, zoned && isTimeColumn(*c) ? kZonedTimeWidth : c->width);
  }
  for (const Column* c : columns) {
    if (c->field != &RecordText::note) continue;
    line += c->gap;
    appendPadded(line, text.*c->field, c->width);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The line end is added after the trimming, which has removed the padding and gaps left by empty
  // columns at the end, such as an empty note.
  return line + "\n";
}

}  // namespace

std::string angleText(double degrees) { return passes::formatAngle(degrees); }

// The state is formatted without a look at its ok flag, so the caller must pass one that was
// computed; Station::tick returns before it builds a record from a failed state. Fields not
// assigned below keep the empty string that marks a value that does not apply.
RecordText recordText(const Record& r, const common::TimeStamps& stamps) {
  const SkyState& s = r.state;
  RecordText t;
  t.time = stamps.format(s.time);
  t.azimuth = angleText(s.azimuth);
  t.elevation = angleText(s.elevation);
  t.range = fixed3(s.look.Rg);
  t.rangeRate = printf1("%.6f", s.rangeRate);
  t.latitude = angleText(s.subPoint.latitude * kRad2Deg);
  t.longitude = angleText(longitudeDegrees(s.subPoint.longitude));
  t.altitude = fixed3(s.subPoint.altitude);
  t.light = search::lightName(s.light);
  // The optional is tested, not the number, so a frequency of 0 Hz would still be written as "0"
  // and only an unset one stays empty.
  if (r.downlinkHz) t.downlink = std::to_string(*r.downlinkHz);
  if (r.uplinkHz) t.uplink = std::to_string(*r.uplinkHz);
  if (r.rotator) {
    t.rotatorAzimuth = angleText(r.rotator->azimuth);
    t.rotatorElevation = angleText(r.rotator->elevation);
  }
  if (r.nextAcquisition) t.nextAcquisition = stamps.format(r.nextAcquisition->time);
  if (r.nextMaxElevation) t.nextMaxElevation = angleText(*r.nextMaxElevation);
  t.note = r.note;
  if (s.magnitude) t.magnitude = magnitude::formatMagnitude(*s.magnitude);
  if (r.transmitter) t.transmitter = *r.transmitter;
  t.mode = r.mode;
  return t;
}

std::string csvHeader(bool withTransmitter) {
  std::string line;
  for (const Column* c : columnsOf(withTransmitter)) {
    // An empty line marks the first column. That works because the first key, "time", is not
    // empty.
    if (!line.empty()) line += ',';
    line += c->key;
  }
  return line;
}

std::string formatCsv(const Record& r, const common::TimeStamps& stamps, bool withTransmitter) {
  const RecordText text = recordText(r, stamps);
  std::string line;
  for (const Column* c : columnsOf(withTransmitter)) {
    // The first column is recognised by its address, not by an empty line as in csvHeader, because
    // a field's value may itself be empty and its comma is still needed.
    if (c != kColumns) line += ',';
    line += common::csvField(text.*c->field);
  }
  return line + '\n';
}

std::string formatJson(const Record& r, const common::TimeStamps& stamps, bool withTransmitter) {
  const RecordText text = recordText(r, stamps);
  // The ordered variant keeps keys in the order of insertion, so the object follows the column
  // order; the plain json type would sort them by name.
  nlohmann::ordered_json o;
  for (const Column* c : columnsOf(withTransmitter)) {
    const std::string key(c->key);
    const std::string& f = text.*c->field;
    // An empty note is written as "", while other empty fields, text or number, fall through to
    // null. Numbers are parsed back from the formatted text, so a value of 12.3456 shown as
    // "12.346" is 12.346 in JSON too.
    if (c->json == JsonKind::AlwaysText || (c->json == JsonKind::Text && !f.empty()))
      o[key] = f;
    else if (f.empty())
      o[key] = nullptr;
    else if (c->json == JsonKind::WholeNumber)
      o[key] = std::stoll(f);
    else
      o[key] = std::strtod(f.c_str(), nullptr);
  }
  // An indent of -1 keeps the object on one line. With the replace handler, bytes that are not
  // valid UTF-8 in a text become the replacement character; the default handler would throw.
  return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string tableHeader(const common::TimeStamps& stamps, bool withTransmitter) {
  // The headings travel in a RecordText through the same tableLine as the records, so widths, gaps
  // and the late note agree between the header and the lines below it.
  RecordText headings;
  for (const Column* c : columnsOf(withTransmitter)) headings.*c->field = c->heading;
  if (stamps.zoned()) {
    headings.time = "Time (" + stamps.zoneName() + ")";
    headings.nextAcquisition = "Next AOS (" + stamps.zoneName() + ")";
  }
  return tableLine(headings, stamps.zoned(), withTransmitter);
}

std::string epochLine(const satellite::Satellite& sat, Seconds start, const common::TimeStamps& stamps) {
  const double age = search::daysSinceEpoch(sat, start);
  // 2440587.5 is the Julian date of 1970-01-01 00:00 UTC, so a date of 2440588.0 gives half a day,
  // 43200 seconds. The floor also rounds dates before 1970 to the earlier second, where the cast
  // alone would cut toward zero.
  const auto epoch = static_cast<Seconds>(std::floor((sat.jdsatepoch - 2440587.5) * 86400.0));  // its second
  // Only the plain form needs " UTC" added; a zoned stamp carries its own offset.
  const std::string epochText = stamps.zoned() ? stamps.format(epoch) : passes::formatTimeStamp(epoch) + " UTC";
  return "Element set epoch " + epochText + ", age " + magnitude::formatMagnitude(age) +
         " days at the start\n";
}

std::string formatTableLine(const Record& r, const common::TimeStamps& stamps, bool withTransmitter) {
  return tableLine(recordText(r, stamps), stamps.zoned(), withTransmitter);
}

}  // namespace station
