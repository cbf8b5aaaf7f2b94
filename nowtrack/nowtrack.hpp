// nowtrack: the current-time tracker. Reads one element set from "tle.txt" and an observer's
// latitude and longitude from "location.txt", and writes the satellite's azimuth and elevation for
// every whole second of the next 48 hours (both ends included) to "look_angles_go.txt".
//
// Every step of a run is a function a test can call; `run` is the whole program with the working
// directory, the clock and the console handed in. Errors are values until `run` prints them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "common/lines.hpp"
#include "common/replacing_file.hpp"
#include "common/timestamp.hpp"
#include "common/whitespace.hpp"
#include "satellite/satellite.hpp"

namespace nowtrack {

// ---------------------------------------------------------------------------------------------
// Fixed names, texts and spans

inline constexpr std::string_view kTLEFile = "tle.txt";
inline constexpr std::string_view kLocationFile = "location.txt";
inline constexpr std::string_view kOutputFile = "look_angles_go.txt";
inline constexpr std::string_view kGravityModel = "wgs84";

// Console messages: a fixed text, then (for errors) a blank and the error's text.
inline constexpr std::string_view kTLEReadError = "Error reading TLE file:";
inline constexpr std::string_view kLocationReadError = "Error reading location file:";
inline constexpr std::string_view kOutputCreateError = "Error creating output file:";
inline constexpr std::string_view kOutputWriteError = "Error writing output file:";
inline constexpr std::string_view kStartMessage = "Look angles will be generated for 2 days. Wait...";
inline constexpr std::string_view kDoneMessage = "Completed. Check look_angles_go.txt";

// Error texts of the readers.
inline constexpr std::string_view kInsufficientTLE = "insufficient TLE data";
using common::kInsufficientLocation;
using common::kLineTooLong;
using common::kMaxLineBytes;
// Output goes to the file in blocks of this size.
inline constexpr std::size_t kOutputBufferBytes = 4096;
// The tracked span: 48 hours, both ends included, so 172801 one-second steps.
inline constexpr std::chrono::seconds kTrackSpan{48 * 3600};

// Exit statuses of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// ---------------------------------------------------------------------------------------------
// Results

using satellite::Result;

// The two element lines of "tle.txt", exactly as read.
struct TLELines {
  std::string line1;
  std::string line2;
};

// The observer of "location.txt", degrees, north and east positive.
using common::Location;

// ---------------------------------------------------------------------------------------------
// Inputs (input.cpp)

// The lines of a file, at most kMaxLineBytes each with the LF (common/lines.hpp).
using common::readLines;

// Lines 2 and 3 of the file (line 1 is the satellite's name, lines after 3 are ignored).
// Errors: those of readLines, or kInsufficientTLE for fewer than three lines.
Result<TLELines> readTLE(const std::string& filename);

// Latitude (line 1) and longitude (line 2) in degrees of "location.txt", as the tools read it too
// (common/lines.hpp): errors those of readLines, kInsufficientLocation, or the number reader's.
using common::readLocation;

using common::trimWhiteSpace;

// The observer as the library takes it: radians, each (degrees * pi) / 180 with pi the double
// 3.141592653589793, the product first.
satellite::LatLong toRadians(const Location& degrees);

// ---------------------------------------------------------------------------------------------
// Output lines (output.cpp)

// Room for one formatted angle: sign, 309 integer digits of the largest double, point, 3 decimals.
inline constexpr std::size_t kAngleChars = 1 + 309 + 1 + 3;

// Writes `degrees` as fixed-point text with three decimals, correctly rounded; a leading minus for
// negative values (negative zero and negatives that round to zero too), "NaN", "+Inf", "-Inf".
// `out` must have room for kAngleChars. Returns the end of the text.
char* formatAngle(char* out, double degrees);

// Room for one output line: the time stamp, two tabs, two angles and the LF.
inline constexpr std::size_t kLineChars = 32 + 2 * kAngleChars + 3;

// Writes the output line "<stamp>\t<azimuth>\t<elevation>\n" (angles in degrees, formatAngle) into
// `out`, which must have room for kLineChars. Returns the end of the line.
char* formatLine(char* out, std::string_view stamp, double azimuthDeg, double elevationDeg);

// A UTC calendar time in whole seconds: the six integers Propagate and JDay take.
struct CivilTime {
  int year = 0;
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59
};

// The whole second of a step and its time stamp "YYYY-MM-DD HH:MM:SS" (UTC, no leap seconds),
// stepped one second at a time without converting from scratch at every step.
class StepClock {
 public:
  explicit StepClock(std::chrono::sys_seconds start);

  const CivilTime& civil() const { return civil_; }
  std::string_view stamp() const { return {stamp_, stampSize_}; }

  // One second later.
  void advance();

 private:
  void setDay(std::chrono::sys_days day);
  void writeStamp();

  std::chrono::sys_days day_;
  CivilTime civil_;
  char stamp_[common::kTimeStampBufferSize] = {};
  std::size_t stampSize_ = 0;
};

// Buffered output to a file that replaces `filename` whole once complete: blocks of
// kOutputBufferBytes written with write(2) to a temporary file beside it, renamed over it by a
// successful close(). The first failure stops all further writing and is kept as
// "<op> <file>: <reason>"; the earlier file then stays exactly as it was.
class OutputFile {
 public:
  // Opens the temporary file beside `filename` (a new file gets the permission bits 0666 before
  // the process's file-creation mask, a replaced one keeps its own). Refused where `filename`
  // could not be written in place (a folder, a file without write permission).
  // Error: "open <file>: <reason>".
  static Result<OutputFile> create(const std::string& filename);

  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // without a close(), the temporary file is removed and `filename` left as it was

  // Appends `size` bytes; false once any write has failed.
  bool write(const char* data, std::size_t size);

  // Writes what is buffered, closes the file and renames it over `filename`. Returns the first
  // error of any write, the flush, the close or the rename (empty when all succeeded).
  std::string close();

  // The temporary file being written (for removal when the process is ended by a signal).
  const common::ReplacingFile& replacingFile() const { return file_; }

  const std::string& error() const { return error_; }

 private:
  bool flushBuffer();
  void fail(std::string_view op, std::string_view reason);

  common::ReplacingFile file_;
  int fd_ = -1;
  std::string name_;
  std::string error_;
  std::size_t used_ = 0;
  char buffer_[kOutputBufferBytes];
};

// ---------------------------------------------------------------------------------------------
// Tracking and the program (track.cpp)

using TimePoint = std::chrono::system_clock::time_point;

// How trackLookAngles ended, with the error's text for the two failures.
struct TrackResult {
  enum class Outcome { kDone, kCreateFailed, kWriteFailed };
  Outcome outcome = Outcome::kDone;
  std::string error;
};

// Writes one line "<stamp>\t<azimuth>\t<elevation>\n" (degrees) for every second from startTime
// while not after endTime, each step at its whole UTC second: Propagate and JDay of the same six
// integers, then ECIToLookAngles. kDone once every line is written, flushed and the file closed.
//   altitude  observer altitude, km
TrackResult trackLookAngles(const satellite::Satellite& sat, satellite::LatLong location, double altitude,
                            TimePoint startTime, TimePoint endTime, const std::string& outputFile);

// The whole program in `directory` (empty: the working directory): reads the inputs, builds the
// satellite record, prints kStartMessage, reads `clock` once and tracks kTrackSpan from then.
// Messages go to `console`. Returns the exit status: kExitSuccess after a complete output file,
// kExitFailure after any error. A malformed element field ends the process (status 1) before
// anything is printed or created.
int run(const std::filesystem::path& directory, const std::function<TimePoint()>& clock,
        std::ostream& console);

}  // namespace nowtrack
