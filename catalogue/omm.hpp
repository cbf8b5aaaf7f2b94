// Inside the catalogue reader: the OMM keys, the values of one message as they are collected, the
// input every encoding's reader takes its bytes from, and the readers of the four OMM encodings.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "catalogue/catalogue.hpp"

namespace catalogue::detail {

// The OMM keys the reader uses; every other key is ignored.
enum class Key {
  ObjectName,
  ObjectId,
  Epoch,
  MeanMotion,
  Eccentricity,
  Inclination,
  RaOfAscNode,
  ArgOfPericenter,
  MeanAnomaly,
  EphemerisType,
  ClassificationType,
  NoradCatId,
  ElementSetNo,
  RevAtEpoch,
  Bstar,
  MeanMotionDot,
  MeanMotionDdot,
  CenterName,
  RefFrame,
  TimeSystem,
  MeanElementTheory,
  Count
};

inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::Count);

std::optional<Key> keyNamed(std::string_view name);
std::string_view keyName(Key key);
// Keys whose values are text (names, the epoch, metadata), not numbers.
bool textKey(Key key);

// The values of one message as the reader meets them. The first problem is kept as the reason.
struct OmmValues {
  std::size_t line = 0;  // where the message starts, from 1
  std::array<std::optional<std::string>, kKeyCount> values;
  std::string error;

  // Stores a key's text; a key given twice, or a value longer than kMaxOmmValue (`tooLong`), is
  // the message's error.
  void set(Key key, std::string_view text, bool tooLong = false);
  void fail(std::string reason);
};

// The item of a collected message: values read, checked and converted, or the reason they cannot
// be used. Format, line and position are the caller's.
CatalogueItem itemOf(const OmmValues& values, Format format);

// The bytes of a catalogue: first `prefix` (bytes the format detection has already taken from
// `source`), then the rest of `source`. Counts the line ends it hands out, and ends early (as at
// the end of the input) when `stop` is called. A std::streambuf so that nlohmann-json's stream
// input reads through it; it keeps no get area, so every byte passes uflow and is counted when
// it is taken. Exceptions of `source` pass through.
class Input : public std::streambuf {
 public:
  Input(std::streambuf* source, std::string prefix, std::size_t linesBefore)
      : source_(source), prefix_(std::move(prefix)), lines_(linesBefore) {}
  // Line of the next byte, from 1.
  std::size_t line() const { return lines_ + 1; }
  // Line ends handed out so far.
  std::size_t linesBefore() const { return lines_; }
  void stop() { stopped_ = true; }

 protected:
  int_type underflow() override;
  int_type uflow() override;

 private:
  std::streambuf* source_;
  std::string prefix_;
  std::size_t next_ = 0;  // into prefix_
  std::size_t lines_ = 0;
  bool stopped_ = false;
};

using Take = std::function<void(CatalogueItem&&)>;

void readCsv(Input& in, const Take& take);
void readKvn(Input& in, const Take& take);
void readJson(Input& in, const Take& take);
void readXml(Input& in, const Take& take);

}  // namespace catalogue::detail
