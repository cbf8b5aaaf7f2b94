// The epoch tracker: reads a two-line element set from "tle.txt" and the observer's latitude and
// longitude from "location.txt", and writes the satellite's azimuth and elevation once a second for
// 45000 seconds from the element set's epoch into "look_angles_cpp.txt". Silent on success; every
// failure is one line on standard error and exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/replacing_file.hpp"
#include "common/timestamp.hpp"
#include "epochtrack/kit/kit.hpp"

namespace epochtrack {

// Files, in the working directory.
inline constexpr char kElementFileName[] = "tle.txt";
inline constexpr char kLocationFileName[] = "location.txt";
inline constexpr char kOutputFileName[] = "look_angles_cpp.txt";

// Messages on standard error. Each is one line; the texts ending in ": " or a blank are followed by
// a detail (a file name, a reason, or a time stamp and a reason).
inline constexpr std::string_view kUnableToOpenMessage = "Error: Unable to open file ";
inline constexpr std::string_view kInvalidFormatMessage = "Error: Invalid file format";
inline constexpr std::string_view kLocationFailedMessage = "Failed to read latitude and longitude.";
inline constexpr std::string_view kTooFewLinesMessage =
    "Error: tle.txt must hold a name line and two element lines";
inline constexpr std::string_view kElementSetFailedMessage = "Error: invalid element set in tle.txt: ";
inline constexpr std::string_view kEpochFailedMessage = "Error: invalid epoch in element line 1: ";
inline constexpr std::string_view kOutputOpenFailedMessage = "Error opening file for writing.";
inline constexpr std::string_view kPropagationFailedMessage = "Error: propagation failed at ";
inline constexpr std::string_view kWriteFailedMessage = "Error writing look_angles_cpp.txt: ";
inline constexpr std::string_view kUnexpectedFailureMessage = "Error: ";

// Lines of "tle.txt" used: the name line, element line 1 and element line 2.
inline constexpr std::size_t kElementLineCount = 3;

// One line a second from the epoch: steps 0 to 44999 (12 h 30 min).
inline constexpr double kStepCount = 45000.0;

// ---------------------------------------------------------------------------------------------
// Inputs

// At most the first three lines of the file (name line, element line 1, element line 2), without
// their line ends; a CR before the LF is dropped too. An empty line counts; so does a last line
// without a line end. When the file cannot be opened or read (a directory, say): "Error: Unable to
// open file <name>" on `err` and an empty list.
std::vector<std::string> readElementLines(const std::string& fileName, std::ostream& err);

// Two numbers, latitude then longitude (degrees), separated by any white space; what follows them
// is ignored. On failure false, with "Error: Unable to open file <name>" (the file cannot be opened
// or read) or "Error: Invalid file format" on `err`; the out-parameters are left alone.
bool readObserverLocation(const std::string& fileName, double& latitudeDeg, double& longitudeDeg,
                          std::ostream& err);

// The epoch of element line 1 (year in columns 19-20, day of the year with fraction in columns
// 21-32) as whole seconds since 1970-01-01 00:00:00 UTC, the fraction of a second dropped (toward
// zero). Two-digit years 57-99 are 1957-1999, 00-56 are 2000-2056; earlier than 1970 is negative.
// Raises std::invalid_argument when the line is shorter than 32 characters or a field holds no
// number, std::out_of_range when a field is out of range or the day is not finite or beyond some
// 30 million years.
std::int64_t parseEpochSeconds(std::string_view line1);

// ---------------------------------------------------------------------------------------------
// Time stamps and output lines

// The UTC calendar and time stamps of the tools (common/timestamp.hpp).
using catalogue::daysFromCivil;
using common::kTimeStampBufferSize;
using common::utcFromUnixSeconds;
using common::UtcTime;

// Writes the UTC time stamp "YYYY-MM-DD HH:MM:SS" of `unixSeconds` and a NUL into `out` (at least
// kTimeStampBufferSize bytes); returns its length. Years outside 0-9999 keep all their digits and a
// leading '-' when negative.
inline std::size_t formatTimeStamp(std::int64_t unixSeconds, char* out) {
  return common::writeTimeStamp(unixSeconds, out);
}

// Room for any output line (the longest fixed-notation double has 309 integer digits).
inline constexpr std::size_t kLineBufferSize = 704;

// Writes "<time stamp>\t<azimuth>\t<elevation>\n" into `out` (at least kLineBufferSize bytes),
// the angles in degrees with exactly three decimals, correctly rounded, '-' for negatives (-0.000
// included); returns the length.
std::size_t formatLine(std::string_view timeStamp, double azimuthDeg, double elevationDeg, char* out);

// A buffered output file that remembers its first failure. It is written under a temporary name
// beside `fileName` and renamed over it by a successful close(), so a run that fails to write or is
// killed leaves an earlier file exactly as it was.
class OutputFile {
 public:
  // Opens the temporary file; isOpen() tells whether that worked (it fails where `fileName` could
  // not be written in place: a folder, a file without write permission, a folder without room).
  explicit OutputFile(const std::string& fileName);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  const common::ReplacingFile& replacingFile() const { return replacing_; }
  void write(const char* data, std::size_t size);
  bool failed() const { return errorNumber_ != 0; }

  // Flushes what is buffered, closes the file and renames it over `fileName`. False when a write,
  // the close or the rename failed.
  bool close();
  int errorNumber() const { return errorNumber_; }  // errno of the first failure, or 0

 private:
  common::ReplacingFile replacing_;
  std::FILE* file_;
  int errorNumber_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The run

// A step whose propagation failed: its time stamp and what failed.
struct StepFailure {
  std::string timeStamp;
  std::string reason;
};

// Writes one line for each step 0 to 44999: the time stamp of `epochSeconds` + step, and the look
// angles from `site` at step / 60 minutes after the orbit's exact epoch. Stops at the first step
// whose propagation fails (returned; the lines before it are written) or at the first write failure
// (left in `out`).
std::optional<StepFailure> trackLookAngles(kit::Orbit& orbit, const kit::Site& site,
                                           std::int64_t epochSeconds, OutputFile& out);

// A whole run in the working directory, messages to `err`. Returns the exit status: 0 after a
// completed run, 1 after any failure. The output file is created only after the inputs were read,
// the element set, orbit and site built and the epoch parsed, so an input failure leaves an earlier
// output file untouched.
int run(std::ostream& err);

}  // namespace epochtrack
