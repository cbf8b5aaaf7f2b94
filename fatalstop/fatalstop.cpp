/*
 * Each wrapper passes its arguments to the matching try function and hands the Result to
 * valueOrStop, which returns the value or ends the process through fatalStop.
 */
#include "fatalstop/fatalstop.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace satellite {

namespace {

template <typename T>
T valueOrStop(Result<T>&& result) {
  // fatalStop does not return, so the move below is reached only with a good result.
  if (!result.ok()) fatalStop(result.error);
  return std::move(result.value);
}

}  // namespace

void fatalStop(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  // A string_view need not end in NUL, so the precision bounds the read.
  std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(message.size()), message.data());
  // _Exit skips destructors and atexit handlers and may leave stdio buffers unwritten, hence the
  // explicit flush.
  std::fflush(stderr);
  std::_Exit(1);
}

GravConst getGravConst(const Gravity& name) {
  return valueOrStop(tryGetGravConst(name));
}

double parseFloat(std::string_view strIn) {
  return valueOrStop(tryParseFloat(strIn));
}

std::int64_t parseInt(std::string_view strIn) {
  return valueOrStop(tryParseInt(strIn));
}

Satellite ParseTLE(std::string_view line1, std::string_view line2, const Gravity& gravConst) {
  return valueOrStop(tryParseTLE(line1, line2, gravConst));
}

Satellite TLEToSat(std::string_view line1, std::string_view line2, const Gravity& gravConst) {
  return valueOrStop(tryTLEToSat(line1, line2, gravConst));
}

}  // namespace satellite
