/*
 * Writes a file under a temporary name beside its target and renames it into place, so readers see
 * the old or the new content and not a half-written one. open fills fd_, path_ and temporary_;
 * after writing, commit renames, while discard, also run by the destructor, removes the temporary.
 * An empty temporary_ with a set path_ marks a target written in place. One process-wide buffer
 * and flag let a signal handler remove a single registered temporary.
 */
#include "common/replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace common {

namespace {

constexpr std::string_view kTempSuffix = ".tmp.";
constexpr int kMaxAttempts = 100;
constexpr std::string_view kCannotCreate = "cannot create temporary file: ";
constexpr std::string_view kCannotWrite = "cannot write: ";
constexpr std::string_view kCannotReplace = "cannot replace: ";

// The temporary path the signal handler removes: a fixed buffer, since a handler may not allocate.
char gSignalTemporary[4096] = {};
std::atomic<bool> gSignalArmed{false};

// Disarms only for a matching name, so finishing another file leaves the registered one covered.
void clearSignalTemporary(const std::string& temporary) {
  if (gSignalArmed.load() && temporary == gSignalTemporary) gSignalArmed.store(false);
}

// Restoring the default action and raising again lets the process end by the signal itself, so its
// parent sees the real cause.
extern "C" void removeAndReraise(int signal) {
  if (gSignalArmed.load()) ::unlink(gSignalTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

// temporary_ is emptied explicitly, since a moved-from string need not be empty and the old
// object's destructor would then unlink the file.
ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, {})) {}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    // Drops this object's own unfinished file first, or its descriptor and temporary would be left
    // behind.
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    temporary_ = std::exchange(other.temporary_, {});
  }
  return *this;
}

ReplacingFile::~ReplacingFile() {
  discard();
}

int ReplacingFile::open(const std::string& path, bool inPlaceRules) {
  discard();
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (inPlaceRules && exists) {
    // A rename needs no write permission on the old file, so this probe asks for it as writing in
    // place would. It does not truncate, so the content is left alone.
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return errno;
    ::close(probe);
  }
  if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    // A device or a pipe (/dev/null, /dev/stdout) cannot be replaced: it is written in place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return errno;
    fd_ = fd;
    path_ = path;
    return 0;
  }
  // A symbolic link keeps pointing where it did: the file it names is the one replaced.
  std::string target = path;
  if (exists && S_ISREG(existing.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  // A name of its own in the same folder, so that the final rename stays on one file system.
  for (int attempt = 0;; ++attempt) {
    // For target /a/out.txt in process 4321 the first name is /a/out.txt.tmp.4321.0.
    std::string temporary =
        target + std::string(kTempSuffix) + std::to_string(::getpid()) + "." + std::to_string(attempt);
    // O_EXCL refuses a name that already exists, so no other file is overwritten; the loop then
    // tries the next number.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Carries over the permission bits of the file being replaced; the mask drops the file type
      // bits.
      if (exists && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
      fd_ = fd;
      path_ = target;
      temporary_ = std::move(temporary);
      return 0;
    }
    if (errno != EEXIST || attempt >= kMaxAttempts) return errno;
  }
}

// The caller now owns the descriptor and must close it. The temporary stays registered here, so
// commit or discard is still needed.
int ReplacingFile::releaseDescriptor() {
  return std::exchange(fd_, -1);
}

int ReplacingFile::commit(bool sync) {
  int error = 0;
  if (temporary_.empty()) {  // written in place
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) error = errno;
    // An empty path_ means there is no open target to commit, for example after discard.
    return path_.empty() ? EBADF : error;
  }
  if (fd_ >= 0) {
    // Data is synced before the rename, so that after a crash the new name does not stand for
    // content that never reached the disk. The first error is kept, and the descriptor is closed
    // either way.
    if (sync && ::fsync(fd_) != 0) error = errno;
    if (::close(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
  } else if (sync) {
    // The descriptor was released and closed by the caller, so the file is opened again just to
    // sync it.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) error = errno;
    if (fd >= 0) ::close(fd);
  }
  // Runs only if all before it succeeded; on any error the temporary is removed and the old target
  // stays as it was.
  if (error == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return error;
  }
  // Must come before temporary_ is cleared, because it compares the name.
  clearSignalTemporary(temporary_);
  temporary_.clear();
  return 0;
}

// Can be called repeatedly, as each step leaves its field empty. For a target written in place it
// only closes, and bytes already written remain.
void ReplacingFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    clearSignalTemporary(temporary_);
    temporary_.clear();
  }
  path_.clear();
}

void removeTemporaryOnSignals(const ReplacingFile& file) {
  const std::string& temporary = file.temporaryPath();
  // Does nothing for a file written in place or for a path that does not fit the buffer with its
  // terminating zero.
  if (temporary.empty() || temporary.size() >= sizeof gSignalTemporary) return;
  // Disarmed during the copy, so a signal arriving then cannot unlink a half-copied path. A later
  // call replaces the path of an earlier one.
  gSignalArmed.store(false);
  std::memcpy(gSignalTemporary, temporary.c_str(), temporary.size() + 1);
  gSignalArmed.store(true);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the process was started to ignore (SIGHUP under nohup, say) stays ignored.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    std::signal(signal, removeAndReraise);
  }
}

// Returns an empty string on success. On each early return the destructor of file discards the
// temporary.
std::string writeFileReplacing(const std::string& path, std::string_view content) {
  auto failed = [&path](std::string_view what, int error) {
    return path + ": " + std::string(what) + std::strerror(error);
  };
  ReplacingFile file;
  if (const int error = file.open(path); error != 0) return failed(kCannotCreate, error);
  std::size_t written = 0;
  const int fd = file.descriptor();
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as EIO instead of looping forever.
    if (n <= 0) return failed(kCannotWrite, n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return failed(kCannotWrite, errno);
  // Closing here rather than in commit lets a late write error be reported as "cannot write" and
  // not as "cannot replace".
  if (::close(file.releaseDescriptor()) != 0) return failed(kCannotWrite, errno);
  if (const int error = file.commit(); error != 0) return failed(kCannotReplace, error);
  return {};
}

}  // namespace common
