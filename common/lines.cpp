/*
 * Reads a file into lines with plain descriptor calls, and takes an observer's position from the
 * first two. readLines fetches blocks and cuts them at each LF, carrying an unfinished line over
 * to the next block; readLocation passes its result to locationFromLines. Each step hands its
 * error text up in a Result.
 */
#include "common/lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/whitespace.hpp"

namespace common {

namespace {

// Takes the error number by value, so the allocations made here cannot alter it.
std::string systemError(std::string_view op, const std::string& filename, int err) {
  std::string text(op);
  text += ' ';
  text += filename;
  text += ": ";
  text += std::strerror(err);
  return text;
}

// Closes a descriptor on every way out.
struct FdCloser {
  // Must hold an open descriptor, hence made only after open succeeds. An error text in a return
  // statement is built before this closes the file, so errno is still that of the failed read.
  int fd;
  ~FdCloser() { ::close(fd); }
};

void dropFinalCR(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

Result<std::vector<std::string>> readLines(const std::string& filename) {
  int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, systemError("open", filename, errno)};
  FdCloser closer{fd};

  std::vector<std::string> lines;
  std::string line;  // bytes of the line being read, a CR before its LF included
  const std::unique_ptr<char[]> chunk(new char[kMaxLineBytes]);
  for (;;) {
    ssize_t got = ::read(fd, chunk.get(), kMaxLineBytes);
    if (got < 0) {
      // A signal interrupted the read before any byte arrived; trying again loses nothing.
      if (errno == EINTR) continue;
      return {{}, systemError("read", filename, errno)};
    }
    if (got == 0) break;
    const char* p = chunk.get();
    const char* end = p + got;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = lf != nullptr ? lf : end;
      // The limit counts the part carried in line as well: 65535 bytes in all pass, 65536 fail
      // because the LF would no longer fit. The test precedes the append, so line never outgrows
      // the bound.
      std::size_t size = static_cast<std::size_t>(stop - p);
      // The line and its LF must fit in kMaxLineBytes.
      if (line.size() + size >= kMaxLineBytes)
        return {{}, "read " + filename + ": " + std::string(kLineTooLong)};
      line.append(p, size);
      if (lf == nullptr) break;
      // Done only once the line is complete, so a CR ending one block and an LF starting the next
      // still count as one line end.
      dropFinalCR(line);
      lines.push_back(std::move(line));
      // A moved-from string has unspecified content; clear makes it empty for the next line.
      line.clear();
      p = lf + 1;
    }
  }
  // A file ending in LF leaves nothing here and gains no extra empty line.
  if (!line.empty()) {
    dropFinalCR(line);
    lines.push_back(std::move(line));
  }
  return {std::move(lines), {}};
}

Result<Location> locationFromLines(const std::vector<std::string>& lines) {
  if (lines.size() < 2) return {{}, std::string(kInsufficientLocation)};
  // Latitude is parsed first, so its error is the one reported when both lines are bad. Lines
  // after the second are ignored.
  satellite::Result<double> latitude = satellite::tryParseFloat(trimWhiteSpace(lines[0]));
  if (!latitude.ok()) return {{}, std::move(latitude.error)};
  satellite::Result<double> longitude = satellite::tryParseFloat(trimWhiteSpace(lines[1]));
  if (!longitude.ok()) return {{}, std::move(longitude.error)};
  return {{latitude.value, longitude.value}, {}};
}

Result<Location> readLocation(const std::string& filename) {
  Result<std::vector<std::string>> read = readLines(filename);
  if (!read.ok()) return {{}, std::move(read.error)};
  return locationFromLines(read.value);
}

}  // namespace common
