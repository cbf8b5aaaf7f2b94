// Output files replaced whole, never truncated in place: the content is written to a temporary file
// beside the final path and renamed over it once complete, so a run that fails or is killed leaves
// the previous file exactly as it was.
#pragma once

#include <string>
#include <string_view>

namespace common {

// A file being written under a temporary name in the folder of its final path.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();  // removes the temporary file unless committed

  // Opens a temporary file for writing beside `path`. Returns 0 or the errno. With `inPlaceRules`
  // it is refused, with the errno that opening `path` itself for writing gives, where `path` could
  // not be written in place (a folder, an existing file without write permission), so that a
  // program keeps the failures of writing in place. An existing file's permission bits carry over
  // to its replacement; a new file gets 0666 less the process's file-creation mask. A symbolic
  // link keeps its place: the file it names is replaced. What is no file (a device such as
  // /dev/null, a pipe) cannot be replaced and is written in place, with no temporary file.
  int open(const std::string& path, bool inPlaceRules = false);

  // The temporary file's descriptor, -1 when none is open. Owned by this object until
  // releaseDescriptor() hands it over (to fdopen, say).
  int descriptor() const { return fd_; }
  int releaseDescriptor();

  // Renames the temporary file over the final path (after fsync when `sync`); the descriptor
  // must have been closed by its owner, or is closed here. Returns 0 or the errno; on failure
  // the temporary file is removed and the final path left as it was.
  int commit(bool sync = false);

  // Closes and removes the temporary file; the final path stays as it was.
  void discard();

  const std::string& temporaryPath() const { return temporary_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string temporary_;
};

// Removes the temporary file of the one ReplacingFile registered here when the process is ended by
// SIGINT, SIGTERM or SIGHUP, then ends it by the same signal; a signal the process was started to
// ignore stays ignored. For programs that write one output file; a later registration replaces the
// earlier one, commit and discard clear it.
void removeTemporaryOnSignals(const ReplacingFile& file);

// Writes `content` to `path` through a ReplacingFile (with fsync). Returns "" or
// "<path>: <what failed>: <reason>".
std::string writeFileReplacing(const std::string& path, std::string_view content);

}  // namespace common
