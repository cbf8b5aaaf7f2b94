// The output file: C stdio buffering, with the first failure of any write or of the close kept.
#include <cerrno>

#include "epochtrack/epochtrack.hpp"

namespace epochtrack {

OutputFile::OutputFile(const std::string& fileName) : file_(std::fopen(fileName.c_str(), "w")) {
  if (file_ == nullptr) errorNumber_ = errno != 0 ? errno : EIO;
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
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
  return !failed();
}

}  // namespace epochtrack
