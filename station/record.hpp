// The station's record of one second, and its text in the three formats (CSV, JSON, table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/passes.hpp"
#include "common/timezone.hpp"
#include "station/rotator.hpp"
#include "station/sky.hpp"

namespace station {

// One record: the state and what the station did with it.
struct Record {
  SkyState state;
  std::optional<std::int64_t> downlinkHz;
  std::optional<std::int64_t> uplinkHz;
  std::optional<RotatorAngles> rotator;  // as read back from the rotator
  std::optional<passes::PassPoint> nextAcquisition;
  std::optional<double> nextMaxElevation;
  std::string note;
  // With a transmitter of the satellite tuned to: its uuid, and the radio's mode (Hamlib's name)
  // set for it, empty where the radio's mode is left as it is.
  std::optional<std::string> transmitter;
  std::string mode;
};

// A record's values as text, in the order of the CSV columns: the time, angles with three
// decimals (0.000 for -0.000), the range and the sub-point's altitude with three, the range rate
// with six, frequencies in whole Hz; empty where a value does not apply.
struct RecordText {
  std::string time;
  std::string azimuth;
  std::string elevation;
  std::string range;
  std::string rangeRate;
  std::string latitude;
  std::string longitude;
  std::string altitude;
  std::string light;
  std::string downlink;
  std::string uplink;
  std::string rotatorAzimuth;
  std::string rotatorElevation;
  std::string nextAcquisition;
  std::string nextMaxElevation;
  std::string note;
  std::string magnitude;  // one decimal
  std::string transmitter;
  std::string mode;
};
// The times (time, next_aos) as `stamps` writes them: plain UTC by default.
RecordText recordText(const Record& record, const common::TimeStamps& stamps = {});

// An angle in degrees with three decimals, -0.000 written 0.000 (the rotator's commands too).
std::string angleText(double degrees);

// The formats below with `withTransmitter` (the records of a station tuned to a transmitter of
// the satellite) carry two more columns after the others: `transmitter` and `mode` (in the table
// before the note, which runs on to the line's end).

// The CSV header line (no line end), and a record as one CSV line.
std::string csvHeader(bool withTransmitter = false);
std::string formatCsv(const Record& record, const common::TimeStamps& stamps = {},
                      bool withTransmitter = false);
// A record as one JSON object on a line: the CSV header's keys; numbers as the text the other
// formats show; null where a value does not apply.
std::string formatJson(const Record& record, const common::TimeStamps& stamps = {},
                       bool withTransmitter = false);
// The table's header line and a record as one line of it (trailing blanks trimmed); with a zone,
// the time columns are headed with its name and are wide enough for the offset.
std::string tableHeader(const common::TimeStamps& stamps = {}, bool withTransmitter = false);
std::string formatTableLine(const Record& record, const common::TimeStamps& stamps = {},
                            bool withTransmitter = false);
// The line before the table's header: the element set's epoch and its age at `start`.
std::string epochLine(const satellite::Satellite& sat, Seconds start, const common::TimeStamps& stamps = {});

}  // namespace station
