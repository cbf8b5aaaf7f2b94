// Where the records go.
#include "station/sink.hpp"

#include <ostream>
#include <utility>

namespace station {

namespace {

// Writes records to an output stream, either as successive lines of one format or as a block
// redrawn in place. Both sinks keep a reference to the stream, which must therefore outlive them,
// and their own copy of the time stamp settings. The line sink needs begin before the first write,
// or a CSV or table comes out without its header. The terminal sink has no header and remembers
// whether its block is already on the screen.
constexpr char kEmptyValue = '-';  // a value that does not apply, on the terminal
constexpr std::string_view kClearLine = "\033[K";  // erase to the end of the line
// This must equal the number of line ends that panel writes without a transmitter, since the
// cursor goes up by this count. If the two differ, each redraw starts on the wrong line; a title
// with a line break in it would have the same effect.
constexpr int kPanelLines = 10;                    // the title and nine lines of values

class StreamSink : public RecordSink {
 public:
  StreamSink(Format format, std::ostream& out, std::string tableHeading, const common::TimeStamps& stamps,
             bool withTransmitter)
      : format_(format),
        out_(out),
        tableHeading_(std::move(tableHeading)),
        stamps_(stamps),
        withTransmitter_(withTransmitter) {}
  void begin() override {
    if (format_ == Format::Csv) out_ << csvHeader(withTransmitter_) << "\n";
    // The heading is written as it comes, so it must bring its own line ends. JSON gets nothing
    // here, because each of its lines stands alone.
    if (format_ == Format::Table) out_ << tableHeading_ << tableHeader(stamps_, withTransmitter_);
  }
  void write(const Record& record) override {
    switch (format_) {
      case Format::Csv:
        out_ << formatCsv(record, stamps_, withTransmitter_);
        break;
      case Format::Json:
        out_ << formatJson(record, stamps_, withTransmitter_);
        break;
      case Format::Table:
        out_ << formatTableLine(record, stamps_, withTransmitter_);
        break;
    }
    // Flushing each record lets a program reading the output see it at once, and lets good() tell
    // straight after the write whether the stream took it.
    out_ << std::flush;
  }
  // A stream converts to false once its fail or bad bit is set, and these bits stay set until
  // something clears them.
  bool good() const override { return static_cast<bool>(out_); }

 private:
  Format format_;
  std::ostream& out_;
  std::string tableHeading_;
  common::TimeStamps stamps_;
  bool withTransmitter_;
};

// The record block shown on a terminal.
std::string panel(const Record& r, const std::string& title, const common::TimeStamps& stamps,
                  bool withTransmitter) {
  // This is a private copy, so the dash put into its empty fields never reaches the CSV, JSON or
  // table text.
  RecordText v = recordText(r, stamps);
  // The list names each string of RecordText. A field added there must be added here too, or it
  // shows as a blank when it has no value.
  for (std::string* f :
       {&v.time, &v.azimuth, &v.elevation, &v.range, &v.rangeRate, &v.latitude, &v.longitude, &v.altitude,
        &v.light, &v.downlink, &v.uplink, &v.rotatorAzimuth, &v.rotatorElevation, &v.nextAcquisition,
        &v.nextMaxElevation, &v.note, &v.magnitude, &v.transmitter, &v.mode})
    if (f->empty()) f->push_back(kEmptyValue);
  std::string out = title + "\n";
  // Both labels are 15 characters long, so the time starts in the same place with and without a
  // zone.
  out += (stamps.zoned() ? "  Time         " : "  Time (UTC)   ") + v.time + "\n";
  out += "  Azimuth      " + v.azimuth + " deg    Elevation " + v.elevation + " deg\n";
  out += "  Range        " + v.range + " km    Range rate " + v.rangeRate + " km/s\n";
  out += "  Sub-point    " + v.latitude + " deg, " + v.longitude + " deg, " + v.altitude + " km    Light " +
         v.light + "\n";
  out += "  Downlink     " + v.downlink + " Hz    Uplink " + v.uplink + " Hz\n";
  // This optional line makes the block 11 lines long, which is why write moves the cursor up by
  // one more when withTransmitter is set.
  if (withTransmitter) out += "  Transmitter  " + v.transmitter + "    Mode " + v.mode + "\n";
  out += "  Rotator      " + v.rotatorAzimuth + " deg, " + v.rotatorElevation + " deg\n";
  out += "  Next pass    " + v.nextAcquisition + "    highest " + v.nextMaxElevation + " deg\n";
  out += "  Note         " + v.note + "\n";
  out += "  Magnitude    " + v.magnitude + "\n";
  return out;
}

class TerminalSink : public RecordSink {
 public:
  TerminalSink(std::string title, std::ostream& out, const common::TimeStamps& stamps, bool withTransmitter)
      : title_(std::move(title)), out_(out), stamps_(stamps), withTransmitter_(withTransmitter) {}
  void write(const Record& record) override {
    // Back to the start of the block's first line.
    if (shown_) out_ << "\033[" << kPanelLines + (withTransmitter_ ? 1 : 0) << "F";
    std::string cleared;
    for (char c : panel(record, title_, stamps_, withTransmitter_)) {
      // The erase code goes before each line end, so it removes what a longer earlier text left
      // behind, for example when a long note gives way to a single dash.
      if (c == '\n') cleared += kClearLine;
      cleared += c;
    }
    out_ << cleared << std::flush;
    // Until this is set no cursor movement is sent, so the first block appears at the cursor and
    // leaves the lines above it alone.
    shown_ = true;
  }
  bool good() const override { return static_cast<bool>(out_); }

 private:
  std::string title_;
  std::ostream& out_;
  common::TimeStamps stamps_;
  bool withTransmitter_;
  bool shown_ = false;
};

}  // namespace

std::unique_ptr<RecordSink> streamSink(Format format, std::ostream& out, std::string tableHeading,
                                       const common::TimeStamps& stamps, bool withTransmitter) {
  return std::make_unique<StreamSink>(format, out, std::move(tableHeading), stamps, withTransmitter);
}

std::unique_ptr<RecordSink> terminalSink(const std::string& title, std::ostream& out,
                                         const common::TimeStamps& stamps, bool withTransmitter) {
  return std::make_unique<TerminalSink>(title, out, stamps, withTransmitter);
}

}  // namespace station
