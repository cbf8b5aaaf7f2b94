// Where the records go: a stream in one of the three formats, or a terminal on which one block is
// rewritten in place each second.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "common/options.hpp"
#include "station/record.hpp"

namespace station {

// The three formats of --format.
using common::Format;

// The records' destination: the piece a test replaces to see the records themselves.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Before the first record (a header line, or nothing).
  virtual void begin() {}
  virtual void write(const Record& record) = 0;
  // False once a write has failed (the records are lost from there on).
  virtual bool good() const = 0;
};

// Records as lines of `format` on `out`, flushed one by one; the table with its header, and
// `tableHeading` (whole lines) above it.
// `stamps`: how the records' times are written (plain UTC by default). `withTransmitter`: the
// records' transmitter and mode columns too (record.hpp).
std::unique_ptr<RecordSink> streamSink(Format format, std::ostream& out, std::string tableHeading = {},
                                       const common::TimeStamps& stamps = {}, bool withTransmitter = false);

// The record block with `title` above it, rewritten in place on the terminal `out` each second
// (ANSI cursor movement: back up over the block, each line cleared to its end); `withTransmitter`:
// with a line of the transmitter and the radio's mode.
std::unique_ptr<RecordSink> terminalSink(const std::string& title, std::ostream& out,
                                         const common::TimeStamps& stamps = {}, bool withTransmitter = false);

}  // namespace station
