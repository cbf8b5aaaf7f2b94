/*
 * Chooses the standard-magnitude files a program uses and reads them into one table.
 * magnitudeFiles settles the command line's choice without touching the disk, given a default path
 * such as defaultMagnitudeFile finds. The files are then read by loadMagnitudes, which reports on
 * a stream and gives an exit status, or directly by readMagnitudeFiles, which hands back the error
 * text.
 */
#include "common/magnitudes.hpp"

#include <unistd.h>

#include <filesystem>
#include <ostream>

namespace common {

namespace {

constexpr std::string_view kSharedFile = "../share/satellite_tracking/qs.mag";
constexpr std::string_view kBothGiven = "--magnitudes and --no-magnitudes exclude each other";
#ifndef SATELLITE_SOURCE_MAGNITUDES
#define SATELLITE_SOURCE_MAGNITUDES ""
#endif
constexpr std::string_view kSourceFile = SATELLITE_SOURCE_MAGNITUDES;

}  // namespace

std::string defaultMagnitudeFile() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // parent_path drops the program's own name: /opt/x/bin/tool leads to
    // /opt/x/bin/../share/satellite_tracking/qs.mag, returned as
    // /opt/x/share/satellite_tracking/qs.mag.
    const std::filesystem::path installed = program.parent_path() / kSharedFile;
    if (std::filesystem::is_regular_file(installed, error)) return installed.lexically_normal().string();
  }
  if (!kSourceFile.empty() && std::filesystem::is_regular_file(std::string(kSourceFile), error))
    return std::string(kSourceFile);
  return {};
}

std::string readMagnitudeFiles(const std::vector<std::string>& files, magnitude::Table& table,
                               const std::function<void(const std::string&)>& skipped) {
  for (const std::string& file : files) {
    const std::string error = magnitude::readMagnitudeFile(file, table, [&](const std::string& line) {
      // Calling an empty std::function throws, so a caller without a handler needs this test.
      if (skipped) skipped(line);
    });
    if (!error.empty()) return error;
  }
  return {};
}

std::optional<int> loadMagnitudes(const std::vector<std::string>& files, magnitude::Table& table,
                                  std::string_view program, std::ostream& err) {
  const std::string error =
      readMagnitudeFiles(files, table, [&](const std::string& line) { err << program << ": " << line << "\n"; });
  if (error.empty()) return std::nullopt;
  err << program << ": " << error << "\n";
  return 2;
}

MagnitudeFiles magnitudeFiles(const std::vector<std::string>& given, bool none, const std::string& defaultFile) {
  MagnitudeFiles m;
  // This case sets only the error and leaves the list empty, so test the error before taking an
  // empty list as "no magnitudes".
  if (none && !given.empty())
    m.error = kBothGiven;
  else if (!given.empty())
    m.files = given;
  else if (!none && !defaultFile.empty())
    m.files = {defaultFile};
  return m;
}

}  // namespace common
