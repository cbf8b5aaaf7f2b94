// Reading "tle.txt" and the lines of the input files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "nowtrack/nowtrack.hpp"

namespace nowtrack {

namespace {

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
      if (errno == EINTR) continue;
      return {{}, systemError("read", filename, errno)};
    }
    if (got == 0) break;
    const char* p = chunk.get();
    const char* end = p + got;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = lf != nullptr ? lf : end;
      std::size_t size = static_cast<std::size_t>(stop - p);
      // The line and its LF must fit in kMaxLineBytes.
      if (line.size() + size >= kMaxLineBytes)
        return {{}, "read " + filename + ": " + std::string(kLineTooLong)};
      line.append(p, size);
      if (lf == nullptr) break;
      dropFinalCR(line);
      lines.push_back(std::move(line));
      line.clear();
      p = lf + 1;
    }
  }
  if (!line.empty()) {
    dropFinalCR(line);
    lines.push_back(std::move(line));
  }
  return {std::move(lines), {}};
}

Result<TLELines> readTLE(const std::string& filename) {
  Result<std::vector<std::string>> read = readLines(filename);
  if (!read.ok()) return {{}, std::move(read.error)};
  if (read.value.size() < 3) return {{}, std::string(kInsufficientTLE)};
  return {{std::move(read.value[1]), std::move(read.value[2])}, {}};
}

std::string_view trimWhiteSpace(std::string_view text) {
  // Length of the white-space character that `s` starts with (0 if none).
  auto leading = [](std::string_view s) -> std::size_t {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    switch (b(0)) {
      case ' ':
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
        return 1;
      case 0xC2:  // U+0085, U+00A0
        return s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
      case 0xE1:  // U+1680
        return s.size() >= 3 && b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
      case 0xE2:
        if (s.size() < 3) return 0;
        if (b(1) == 0x80) {  // U+2000 to U+200A, U+2028, U+2029, U+202F
          unsigned c = b(2);
          return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
        }
        return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;  // U+205F
      case 0xE3:                                      // U+3000
        return s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
      default:
        return 0;
    }
  };
  // Length of the white-space character that `s` ends with (0 if none). Each encoding above
  // begins with a lead byte that cannot be part of a longer sequence, so a match of the last one,
  // two or three bytes is always a whole character.
  auto trailing = [&](std::string_view s) -> std::size_t {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (leading(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
  };
  while (std::size_t n = leading(text)) text.remove_prefix(n);
  while (std::size_t n = trailing(text)) text.remove_suffix(n);
  return text;
}

satellite::LatLong toRadians(const Location& degrees) {
  return {(degrees.latitude * 3.141592653589793) / 180, (degrees.longitude * 3.141592653589793) / 180};
}

}  // namespace nowtrack
