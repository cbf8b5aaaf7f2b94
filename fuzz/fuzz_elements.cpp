// Fuzz target: the element-set reader's non-fatal core and the number readers under it, then the
// record builders on whatever the reader accepts.
//
// Input: element line 1, LF, element line 2 (a missing LF leaves line 2 empty). The whole input is
// also handed to the number readers. Besides the sanitizers, a broken promise of the interface
// (an accepted text that the C library reads differently, an error text that is not one line, a
// success with a short line) ends the run.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "satellite/satellite.hpp"

namespace {

void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "broken promise: %s\ninput: %.*s\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

void check(bool ok, const char* what, std::string_view input) {
  if (!ok) fail(what, input);
}

bool oneLine(const std::string& text) {
  return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

void checkNumberReaders(std::string_view text) {
  const std::string nulTerminated(text);
  const bool hasNul = nulTerminated.size() != std::string(nulTerminated.c_str()).size();

  satellite::Result<double> f = satellite::tryParseFloat(text);
  if (f.ok()) {
    check(!hasNul, "tryParseFloat accepted a NUL byte", text);
    check(std::isfinite(f.value), "tryParseFloat returned a value that is not finite", text);
    // Accepted text is plain decimal notation, which strtod reads to the same correctly rounded
    // double (an underflow to zero included).
    char* end = nullptr;
    double reference = std::strtod(nulTerminated.c_str(), &end);
    check(end == nulTerminated.c_str() + nulTerminated.size(), "strtod stops early in accepted text", text);
    check(reference == f.value && std::signbit(reference) == std::signbit(f.value),
          "tryParseFloat and strtod disagree", text);
  } else {
    check(oneLine(f.error) && f.error.rfind("parseFloat: parsing \"", 0) == 0,
          "tryParseFloat error is not one line", text);
    check(f.value == 0, "tryParseFloat failed with a value", text);
  }

  satellite::Result<std::int64_t> i = satellite::tryParseInt(text);
  if (i.ok()) {
    check(!hasNul, "tryParseInt accepted a NUL byte", text);
    errno = 0;
    char* end = nullptr;
    long long reference = std::strtoll(nulTerminated.c_str(), &end, 10);
    check(errno == 0 && end == nulTerminated.c_str() + nulTerminated.size() && reference == i.value,
          "tryParseInt and strtoll disagree", text);
  } else {
    check(oneLine(i.error) && i.error.rfind("parseInt: parsing \"", 0) == 0,
          "tryParseInt error is not one line", text);
  }
}

bool finiteFields(const satellite::ElementFields& f) {
  for (double v : {f.epochdays, f.ndot, f.nddot, f.bstar, f.inclo, f.nodeo, f.ecco, f.argpo, f.mo, f.no}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkNumberReaders(input);

  const std::size_t lf = input.find('\n');
  const std::string_view line1 = input.substr(0, lf);
  const std::string_view line2 = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
  satellite::Result<satellite::ElementFields> fields = satellite::tryParseElements(line1, line2);
  if (!fields.ok()) {
    check(oneLine(fields.error), "tryParseElements error is not one line", input);
    return 0;
  }
  check(line1.size() >= 61 && line2.size() >= 63, "tryParseElements accepted a short line", input);
  check(finiteFields(fields.value), "tryParseElements returned a field that is not finite", input);

  // The builders on an accepted element set: they must not stop, and propagating it a day either
  // side of its epoch may record an error code but must stay defined.
  satellite::Result<satellite::Satellite> built = satellite::tryTLEToSat(line1, line2, "wgs84");
  check(built.ok(), "tryTLEToSat refused fields tryParseElements accepted", input);
  satellite::Satellite sat = built.value;
  for (double minutes : {0.0, 1440.0, -1440.0}) {
    satellite::Satellite step = sat;
    satellite::sgp4(step, minutes);
  }
  satellite::Result<satellite::Satellite> exact =
      satellite::tryTLEToSatExactEpoch(line1, line2, "wgs72");
  check(exact.ok(), "tryTLEToSatExactEpoch failed where tryParseElements succeeded", input);
  satellite::Satellite step = exact.value;
  satellite::sgp4(step, 749.0);
  return 0;
}
