/*
 * Converts between UTC seconds and a zone's civil time by adding or subtracting the zone's offset
 * and reusing the plain UTC formatter and parser. TimeStamps picks between a TimeZone and plain
 * UTC on every call, and resolveTimeZone sets it up from option texts. Errors travel as text in
 * the results, so the database's exception for an unknown name stops in find.
 */
#include "common/timezone.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <date/tz.h>

namespace common {

namespace {

// The offset as "+HH:MM", or "+HH:MM:SS" where it has seconds (local mean times before the
// zones' standard times); returns the end.
char* writeOffset(char* out, Seconds offset) {
  *out++ = offset < 0 ? '-' : '+';
  // The sign is already written, so the digits come from the magnitude: -5400 gives "-01:30", and
  // 561 gives "+00:09:21".
  const Seconds magnitude = offset < 0 ? -offset : offset;
  const auto two = [&out](Seconds v) {
    *out++ = static_cast<char>('0' + v / 10 % 10);
    *out++ = static_cast<char>('0' + v % 10);
  };
  two(magnitude / 3600);
  *out++ = ':';
  two(magnitude / 60 % 60);
  if (magnitude % 60 != 0) {
    *out++ = ':';
    two(magnitude % 60);
  }
  *out = '\0';
  return out;
}

}  // namespace

Result<TimeZone> TimeZone::find(const std::string& name) {
  try {
    // locate_zone throws for an unknown name; the pointer it returns belongs to the library's
    // database, so TimeZone never frees it.
    return {TimeZone(name, date::locate_zone(name)), {}};
  } catch (const std::exception&) {
    return {{}, "unknown time zone \"" + name + "\" (not in the system's time-zone database)"};
  }
}

Seconds TimeZone::offsetAt(Seconds utc) const {
  if (zone_ == nullptr) return 0;
  const date::sys_seconds instant{std::chrono::seconds(utc)};
  return zone_->get_info(instant).offset.count();
}

std::size_t TimeZone::write(Seconds utc, char* out) const {
  const Seconds offset = offsetAt(utc);
  // Shifting the instant by the offset makes the UTC writer print the zone's wall clock.
  const std::size_t length = writeTimeStamp(utc + offset, out);
  return static_cast<std::size_t>(writeOffset(out + length, offset) - out);
}

std::string TimeZone::format(Seconds utc) const {
  char text[kZonedStampBufferSize];
  return std::string(text, write(utc, text));
}

Result<Seconds> TimeZone::parseLocal(std::string_view text) const {
  // The civil time's fields are those of a UTC stamp: read it as one, then ask the zone.
  const Result<Seconds> civil = catalogue::parseTimeStamp(text);
  if (!civil.ok() || zone_ == nullptr) return civil;
  const date::local_seconds local{std::chrono::seconds(civil.value)};
  const date::local_info info = zone_->get_info(local);
  // An unambiguous time has one offset: 12:00 at +01:00 is 11:00 UTC.
  if (info.result == date::local_info::unique) return {civil.value - info.first.offset.count(), {}};
  // The clock change lies at the end of the first period: its wall clock before and after it.
  const Seconds change = info.first.end.time_since_epoch().count();
  // Drops the eleven characters of "YYYY-MM-DD " to leave the time of day.
  const auto wallClock = [](Seconds civilSeconds) { return formatTimeStamp(civilSeconds).substr(11); };
  // For a change at 01:00 UTC from +01:00 to +02:00, `from` is 02:00:00 and `to` is 03:00:00.
  const std::string from = wallClock(change + info.first.offset.count());
  const std::string to = wallClock(change + info.second.offset.count());
  if (info.result == date::local_info::nonexistent) {
    return {0, std::string(text) + " does not exist in " + name_ + ": the clocks go forward from " + from + " to " + to};
  }
  return {0, std::string(text) + " happens twice in " + name_ + ": the clocks go back from " + from + " to " + to};
}

// Holding a zone, even a default TimeZone, selects the form with an offset ("+00:00" for UTC).
TimeStamps::TimeStamps(TimeZone zone) : zone_(std::move(zone)) {}

const std::string& TimeStamps::zoneName() const {
  static const std::string kUtc = "UTC";
  return zone_ ? zone_->name() : kUtc;
}

std::size_t TimeStamps::write(Seconds utc, char* out) const {
  return zone_ ? zone_->write(utc, out) : writeTimeStamp(utc, out);
}

std::string TimeStamps::format(Seconds utc) const {
  return zone_ ? zone_->format(utc) : formatTimeStamp(utc);
}

Result<Seconds> TimeStamps::parse(std::string_view text) const {
  return zone_ ? zone_->parseLocal(text) : catalogue::parseTimeStamp(text);
}

std::string resolveTimeZone(const std::string& zone, const std::string& startText, TimeStamps& stamps,
                            Seconds& start) {
  const Result<TimeZone> found = TimeZone::find(zone);
  if (!found.ok()) return "--time-zone: " + found.error;
  // Set before the start is read, because the start is parsed in this zone; a bad start therefore
  // leaves `stamps` changed and `start` untouched.
  stamps = TimeStamps(found.value);
  if (startText.empty()) return {};
  const Result<Seconds> t = stamps.parse(startText);
  if (!t.ok()) return "--start: " + t.error;
  start = t.value;
  return {};
}

}  // namespace common
