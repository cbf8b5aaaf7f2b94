// Fuzz target: nowtrack's file readers (readLines, readTLE, readLocation) on any file content.
//
// The input becomes the content of a scratch file that the readers open by name. An input whose
// first byte is 0xFF is stretched to a length near the 64 KiB line limit (the rest of the input,
// repeated, to 65536 - 128 + the second byte), so that the limit and the reader's chunk boundary
// are reached too. readLines is checked against a plain restatement of its line rules; readTLE and
// readLocation against their promises (one-line errors, values only on success).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_file.hpp"
#include "nowtrack/nowtrack.hpp"

namespace {

constexpr std::size_t kLineLimit = 65536;  // bytes of a line with its LF

using fuzzsupport::check;
using fuzzsupport::scratchFile;
using fuzzsupport::writeScratch;

std::string contentOf(std::string_view input) {
  if (input.size() < 3 || static_cast<unsigned char>(input[0]) != 0xFF) return std::string(input);
  const std::size_t length = kLineLimit - 128 + static_cast<unsigned char>(input[1]);
  const std::string_view unit = input.substr(2);
  std::string content;
  content.reserve(length + unit.size());
  while (content.size() < length) content.append(unit);
  content.resize(length);
  return content;
}

// The line rules, stated plainly: split at LF; one CR before an LF is dropped; the text after the
// last LF is a line when it is not empty, with one CR at its end dropped. A line whose bytes and
// LF (counted for the last line too) exceed the limit fails the read.
bool referenceLines(const std::string& content, std::vector<std::string>& lines) {
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = content.find('\n', start);
    std::size_t end = lf == std::string::npos ? content.size() : lf;
    if (end - start + 1 > kLineLimit) return false;
    std::string line = content.substr(start, end - start);
    if (lf == std::string::npos && line.empty()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return true;
}

bool oneLine(const std::string& text) {
  return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content = contentOf({reinterpret_cast<const char*>(data), size});
  writeScratch(content);
  const std::string& file = scratchFile();

  nowtrack::Result<std::vector<std::string>> lines = nowtrack::readLines(file);
  std::vector<std::string> expected;
  const bool readable = referenceLines(content, expected);
  check(lines.ok() == readable, "readLines succeeds or fails where the line rules say otherwise");
  if (lines.ok()) {
    check(lines.value == expected, "readLines splits differently from the line rules");
  } else {
    check(oneLine(lines.error), "readLines error is not one line");
  }

  nowtrack::Result<nowtrack::TLELines> tle = nowtrack::readTLE(file);
  if (!readable) {
    check(tle.error == lines.error, "readTLE changes the read error");
  } else if (expected.size() < 3) {
    check(tle.error == nowtrack::kInsufficientTLE, "readTLE accepts fewer than three lines");
  } else {
    check(tle.ok() && tle.value.line1 == expected[1] && tle.value.line2 == expected[2],
          "readTLE does not give lines 2 and 3");
  }

  nowtrack::Result<nowtrack::Location> location = nowtrack::readLocation(file);
  if (location.ok()) {
    check(readable && expected.size() >= 2, "readLocation accepts a file without two lines");
    check(std::isfinite(location.value.latitude) && std::isfinite(location.value.longitude),
          "readLocation returns a value that is not finite");
  } else {
    check(oneLine(location.error), "readLocation error is not one line");
    check(location.value.latitude == 0 && location.value.longitude == 0, "readLocation fails with values");
  }
  return 0;
}
