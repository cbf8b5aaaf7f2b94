// The parts of an output line and the buffered output file.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "nowtrack/nowtrack.hpp"

namespace nowtrack {

namespace {

char* copyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* twoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// Magnitudes below this are written through an integer count of thousandths (formatThousandths).
constexpr double kThousandthsLimit = 2147483648.0;  // 2^31

// The digits of 0 to 99 in pairs.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051"
    "525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

char* digitPair(char* out, unsigned value) {
  std::memcpy(out, kDigitPairs + 2 * value, 2);
  return out + 2;
}

// |degrees| (below kThousandthsLimit) in thousandths, rounded half to even, exactly: the double is
// m * 2^-s with a 53-bit integer m and, in this range, s >= 22; m * 1000 fits in 64 bits, and its
// shift right by s bits with the remainder rounded half to even is the count.
std::uint64_t exactThousandths(double degrees) {
  const auto bits = std::bit_cast<std::uint64_t>(degrees);
  const auto biasedExponent = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 1074;  // subnormal
  if (biasedExponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
    shift = 1075 - biasedExponent;
  }
  const std::uint64_t scaled = mantissa * 1000;  // below 2^63
  if (shift >= 64) return 0;                     // scaled * 2^-shift < 2^63 * 2^-64: rounds to 0
  const std::uint64_t thousandths = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return thousandths + ((rest > half || (rest == half && (thousandths & 1) != 0)) ? 1 : 0);
}

// Fixed-point text with three decimals of a finite `degrees` whose magnitude is below
// kThousandthsLimit, correctly rounded: the text printf and std::to_chars write, at a fraction of
// the cost. The product with 1000 is within 2^-52 of itself from its exact value, so unless its
// fraction lies that close to one half, rounding it gives the exact value's rounding; otherwise
// the count is taken exactly.
char* formatThousandths(char* out, double degrees) {
  const double scaled = std::fabs(degrees) * 1000.0;                // below 2^41
  const auto truncated = static_cast<std::uint64_t>(scaled);        // whole thousandths
  const double fraction = scaled - static_cast<double>(truncated);  // exact
  std::uint64_t thousandths = truncated + (fraction > 0.5 ? 1 : 0);
  if (std::fabs(fraction - 0.5) <= scaled * 0x1p-50) thousandths = exactThousandths(degrees);

  if (std::signbit(degrees)) *out++ = '-';  // negative zero and negatives that round to zero too
  const std::uint64_t whole = thousandths / 1000;
  const auto decimals = static_cast<unsigned>(thousandths - whole * 1000);
  if (whole < 10) {
    *out++ = static_cast<char>('0' + whole);
  } else if (whole < 100) {
    out = digitPair(out, static_cast<unsigned>(whole));
  } else if (whole < 1000) {
    *out++ = static_cast<char>('0' + whole / 100);
    out = digitPair(out, static_cast<unsigned>(whole % 100));
  } else {
    out = std::to_chars(out, out + kAngleChars, whole).ptr;
  }
  *out++ = '.';
  *out++ = static_cast<char>('0' + decimals / 100);
  return digitPair(out, decimals % 100);
}

}  // namespace

char* formatAngle(char* out, double degrees) {
  if (std::isnan(degrees)) return copyText(out, "NaN");
  if (std::isinf(degrees)) return copyText(out, degrees > 0 ? "+Inf" : "-Inf");
  if (std::fabs(degrees) < kThousandthsLimit) return formatThousandths(out, degrees);
  // Correct rounding to three decimals; the sign of negative zero is kept.
  return std::to_chars(out, out + kAngleChars, degrees, std::chars_format::fixed, 3).ptr;
}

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
  sys_days day = floor<days>(start);
  setDay(day);
  auto secondOfDay = static_cast<int>((start - day).count());
  civil_.hour = secondOfDay / 3600;
  civil_.minute = secondOfDay / 60 % 60;
  civil_.second = secondOfDay % 60;
  writeStamp();
}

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
  char* p = stamp_;
  int year = civil_.year;
  if (year < 0) {
    *p++ = '-';
    year = -year;
  }
  for (int width = 1000; width > 1 && year < width; width /= 10) *p++ = '0';  // at least four digits
  p = std::to_chars(p, stamp_ + sizeof stamp_, year).ptr;
  *p++ = '-';
  p = twoDigits(p, civil_.month);
  *p++ = '-';
  p = twoDigits(p, civil_.day);
  *p++ = ' ';
  p = twoDigits(p, civil_.hour);
  *p++ = ':';
  p = twoDigits(p, civil_.minute);
  *p++ = ':';
  p = twoDigits(p, civil_.second);
  stampSize_ = static_cast<std::size_t>(p - stamp_);
}

Result<OutputFile> OutputFile::create(const std::string& filename) {
  Result<OutputFile> result;
  int fd = ::open(filename.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    result.error = "open " + filename + ": " + std::strerror(errno);
    return result;
  }
  result.value.fd_ = fd;
  result.value.name_ = filename;
  return result;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      error_(std::move(other.error_)),
      used_(std::exchange(other.used_, 0)) {
  std::memcpy(buffer_, other.buffer_, used_);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    error_ = std::move(other.error_);
    used_ = std::exchange(other.used_, 0);
    std::memcpy(buffer_, other.buffer_, used_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  close();
}

bool OutputFile::write(const char* data, std::size_t size) {
  while (size > 0 && error_.empty()) {
    std::size_t room = kOutputBufferBytes - used_;
    std::size_t take = size < room ? size : room;
    std::memcpy(buffer_ + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
    if (used_ == kOutputBufferBytes) flushBuffer();
  }
  return error_.empty();
}

std::string OutputFile::close() {
  if (fd_ < 0) return error_;
  if (error_.empty()) flushBuffer();
  if (::close(fd_) != 0 && error_.empty()) fail("close", std::strerror(errno));
  fd_ = -1;
  return error_;
}

bool OutputFile::flushBuffer() {
  const char* p = buffer_;
  std::size_t left = used_;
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
