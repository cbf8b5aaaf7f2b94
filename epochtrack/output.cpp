// The output file: C stdio buffering, with the first failure of any write or of the close kept.
#include <cerrno>
#include <cstdio>

#include "epochtrack/epochtrack.hpp"

namespace epochtrack {

OutputFile::OutputFile(const std::string& fileName) : file_(nullptr) {
  errorNumber_ = replacing_.open(fileName, true);
  if (errorNumber_ != 0) return;
  file_ = ::fdopen(replacing_.descriptor(), "w");
  if (file_ == nullptr) {
    errorNumber_ = errno != 0 ? errno : EIO;
    replacing_.discard();
    return;
  }
  replacing_.releaseDescriptor();  // now the stream's
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);  // not closed by close(): the temporary file is removed
}

void OutputFile::write(const char* data, std::size_t size) {
  if (file_ == nullptr || failed()) return;
  if (std::fwrite(data, 1, size, file_) != size) errorNumber_ = errno != 0 ? errno : EIO;
}

bool OutputFile::close() {
  if (file_ == nullptr) return false;
  errno = 0;
  bool flushed = std::fflush(file_) == 0;
  if (!flushed && !failed()) errorNumber_ = errno != 0 ? errno : EIO;
  bool closed = std::fclose(file_) == 0;
  if (!closed && !failed()) errorNumber_ = errno != 0 ? errno : EIO;
  file_ = nullptr;
  if (failed())
    replacing_.discard();  // the earlier file stays as it was
  else
    errorNumber_ = replacing_.commit();
  return !failed();
}

}  // namespace epochtrack
