// Support shared by the fuzz targets that feed readers taking a file name: a broken-promise stop
// and one scratch file per fuzzing process, rewritten for every input.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzsupport {

// Ends the run as a finding when a promise of the code under test does not hold.
inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

// The scratch file's path, created on first use in $TMPDIR (or /tmp) and removed at exit.
inline const std::string& scratchFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fuzz-reader-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    check(fd >= 0, "cannot create the scratch file");
    ::close(fd);
    std::atexit([] { ::unlink(scratchFile().c_str()); });
    return pattern;
  }();
  return path;
}

// Replaces the scratch file's content.
inline void writeScratch(std::string_view content) {
  int fd = ::open(scratchFile().c_str(), O_WRONLY | O_TRUNC);
  check(fd >= 0, "cannot open the scratch file");
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    check(n > 0, "cannot write the scratch file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace fuzzsupport
