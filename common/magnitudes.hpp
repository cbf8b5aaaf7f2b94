// The standard magnitudes a tool uses: --magnitudes FILE (repeatable, later files win),
// --no-magnitudes, or by default the observers' list installed with the programs.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "magnitude/magnitude.hpp"

namespace common {

inline constexpr std::string_view kOptMagnitudes = "--magnitudes";
inline constexpr std::string_view kOptNoMagnitudes = "--no-magnitudes";

// The observers' list the programs use by default: share/satellite_tracking/qs.mag of the install
// tree that holds the running program (its folder's ../share), else the copy in the source tree
// the program was built from (a program run from its build tree); empty when neither exists.
std::string defaultMagnitudeFile();

// Reads `files` in order into `table` (later entries win), each skipped line handed to `skipped`
// (may be empty); the reason where a file cannot be read (the table then holds the files before it).
std::string readMagnitudeFiles(const std::vector<std::string>& files, magnitude::Table& table,
                               const std::function<void(const std::string&)>& skipped);

// readMagnitudeFiles with the skipped lines on `err`. An unreadable file is a data error, not a
// mistake of the command line: its one line "PROGRAM: cannot read FILE" on `err` (no usage), and the
// exit status 2.
std::optional<int> loadMagnitudes(const std::vector<std::string>& files, magnitude::Table& table,
                                  std::string_view program, std::ostream& err);

// The files a command line names: those of --magnitudes in order; none with --no-magnitudes; else
// `defaultFile` where it is not empty. The error where both options are given.
struct MagnitudeFiles {
  std::vector<std::string> files;
  std::string error;
};
MagnitudeFiles magnitudeFiles(const std::vector<std::string>& given, bool none, const std::string& defaultFile);

}  // namespace common
