// The parts of an output line and the buffered output file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/fixed3.hpp"
#include "common/timestamp.hpp"
#include "nowtrack/nowtrack.hpp"

namespace nowtrack {

namespace {

// Writes no terminator and returns the position just past the text, so calls can be chained; the
// caller must have room for the whole text.
char* copyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Holds for values 0 to 99: 7 gives "07" and 42 gives "42". A larger value would put a character
// past '9' in the first place.
char* twoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

}  // namespace

char* formatAngle(char* out, double degrees) {
  // NaN and the infinities are spelled out first, since std::to_chars would write them as "nan"
  // and "inf".
  if (std::isnan(degrees)) return copyText(out, "NaN");
  if (std::isinf(degrees)) return copyText(out, degrees > 0 ? "+Inf" : "-Inf");
  if (std::fabs(degrees) < common::kThousandthsLimit) return common::writeThousandths(out, degrees);
  // Correct rounding to three decimals; the sign of negative zero is kept.
  return std::to_chars(out, out + kAngleChars, degrees, std::chars_format::fixed, 3).ptr;
}

// Each helper returns the new end, so the pointer returned here minus `out` is the line's length,
// newline included.
char* formatLine(char* out, std::string_view stamp, double azimuthDeg, double elevationDeg) {
  char* p = copyText(out, stamp);
  *p++ = '\t';
  p = formatAngle(p, azimuthDeg);
  *p++ = '\t';
  p = formatAngle(p, elevationDeg);
  *p++ = '\n';
  return p;
}

StepClock::StepClock(std::chrono::sys_seconds start) {
  using namespace std::chrono;
  // floor goes toward the past, so secondOfDay stays within 0 to 86399 before 1970 too: one second
  // before 1970 gives the day before and 86399, which is 23:59:59.
  sys_days day = floor<days>(start);
  setDay(day);
  auto secondOfDay = static_cast<int>((start - day).count());
  civil_.hour = secondOfDay / 3600;
  civil_.minute = secondOfDay / 60 % 60;
  civil_.second = secondOfDay % 60;
  writeStamp();
}

// Within a minute just the last two characters of the stamp change, so they are overwritten in
// place. This relies on the stamp ending with its seconds; a carry rewrites the whole stamp.
void StepClock::advance() {
  if (++civil_.second < 60) {
    twoDigits(stamp_ + stampSize_ - 2, civil_.second);
    return;
  }
  civil_.second = 0;
  if (++civil_.minute == 60) {
    civil_.minute = 0;
    if (++civil_.hour == 24) {
      civil_.hour = 0;
      // Going through the day count lets the calendar type settle month ends and leap years.
      setDay(day_ + std::chrono::days{1});
    }
  }
  writeStamp();
}

void StepClock::setDay(std::chrono::sys_days day) {
  day_ = day;
  std::chrono::year_month_day date{day};
  civil_.year = static_cast<int>(date.year());
  civil_.month = static_cast<int>(static_cast<unsigned>(date.month()));
  civil_.day = static_cast<int>(static_cast<unsigned>(date.day()));
}

void StepClock::writeStamp() {
  const search::Seconds now = static_cast<search::Seconds>(day_.time_since_epoch().count()) * 86400 +
                              civil_.hour * 3600 + civil_.minute * 60 + civil_.second;
  stampSize_ = common::writeTimeStamp(now, stamp_);
}

Result<OutputFile> OutputFile::create(const std::string& filename) {
  Result<OutputFile> result;
  if (const int error = result.value.file_.open(filename, true); error != 0) {
    result.error = "open " + filename + ": " + std::strerror(error);
    return result;
  }
  // fd_ is a plain copy of the number; file_ keeps the descriptor until close() releases it.
  result.value.fd_ = result.value.file_.descriptor();
  result.value.name_ = filename;
  return result;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::move(other.file_)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      error_(std::move(other.error_)),
      used_(std::exchange(other.used_, 0)) {
  // used_ already holds the count taken from `other`, so just the filled part is copied.
  std::memcpy(buffer_, other.buffer_, used_);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  // The test also keeps memcpy from being given the same buffer as source and destination.
  if (this != &other) {
    file_ = std::move(other.file_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    error_ = std::move(other.error_);
    used_ = std::exchange(other.used_, 0);
    std::memcpy(buffer_, other.buffer_, used_);
  }
  return *this;
}

OutputFile::~OutputFile() = default;

bool OutputFile::write(const char* data, std::size_t size) {
  while (size > 0 && error_.empty()) {
    std::size_t room = kOutputBufferBytes - used_;
    std::size_t take = size < room ? size : room;
    std::memcpy(buffer_ + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
    // Flushing as soon as the buffer is full leaves room for at least one byte on the next turn. A
    // failed flush sets error_, which ends the loop.
    if (used_ == kOutputBufferBytes) flushBuffer();
  }
  return error_.empty();
}

std::string OutputFile::close() {
  // A second call finds no descriptor and returns the stored outcome of the first.
  if (fd_ < 0) return error_;
  if (error_.empty()) flushBuffer();
  fd_ = -1;
  // An earlier write error is kept in preference to one from closing, as it is nearer the cause.
  if (::close(file_.releaseDescriptor()) != 0 && error_.empty()) fail("close", std::strerror(errno));
  if (!error_.empty()) {
    file_.discard();  // the earlier file stays as it was
  } else if (const int error = file_.commit(); error != 0) {
    fail("rename", std::strerror(error));
  }
  return error_;
}

bool OutputFile::flushBuffer() {
  const char* p = buffer_;
  std::size_t left = used_;
  // The kernel may accept part of the data, so the loop goes on from where it stopped; a call
  // interrupted by a signal is repeated.
  while (left > 0) {
    ssize_t put = ::write(fd_, p, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail("write", std::strerror(errno));
      return false;
    }
    if (put == 0) {
      fail("write", "short write");
      return false;
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  used_ = 0;
  return true;
}

void OutputFile::fail(std::string_view op, std::string_view reason) {
  error_ = std::string(op) + " " + name_ + ": " + std::string(reason);
}

}  // namespace nowtrack
