// Civil time in a time zone of the system's time-zone database (IANA names such as "Europe/Paris",
// and "UTC"), for the time stamps a person reads: "YYYY-MM-DD HH:MM:SS+01:00" (ISO 8601 with the
// zone's offset from UTC at that instant). Zone rules come from the database through Hinnant's date
// library (Debian: libhowardhinnant-date-dev, reading /usr/share/zoneinfo), never from a table here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/timestamp.hpp"

namespace date {
class time_zone;
}

namespace common {

class TimeZone {
 public:
  // UTC itself (offset zero at every instant).
  TimeZone() = default;

  // The zone of that name, or a one-line reason it is unknown.
  static Result<TimeZone> find(const std::string& name);

  const std::string& name() const { return name_; }

  // The zone's offset from UTC at `utc`, in seconds (east positive).
  Seconds offsetAt(Seconds utc) const;

  // "YYYY-MM-DD HH:MM:SS+HH:MM" of `utc` in this zone (the offset's seconds too, "+HH:MM:SS",
  // where a historical offset has them), and a NUL, into `out` (at least kZonedStampBufferSize
  // bytes); returns its length.
  std::size_t write(Seconds utc, char* out) const;
  std::string format(Seconds utc) const;

  // A civil time "YYYY-MM-DD HH:MM:SS" read in this zone, as UTC seconds. A time the zone's clocks
  // skip (spring forward) or show twice (fall back) is refused, with a reason that says which.
  Result<Seconds> parseLocal(std::string_view text) const;

 private:
  TimeZone(std::string name, const date::time_zone* zone) : name_(std::move(name)), zone_(zone) {}
  std::string name_ = "UTC";
  const date::time_zone* zone_ = nullptr;  // none: UTC
};

// Room for a zoned time stamp and its terminating NUL.
inline constexpr std::size_t kZonedStampBufferSize = kTimeStampBufferSize + 10;

// Time stamps as a program writes them: plain UTC "YYYY-MM-DD HH:MM:SS" (the default, every
// output's historical form) or, with a zone, that zone's civil time with its offset.
class TimeStamps {
 public:
  TimeStamps() = default;
  explicit TimeStamps(TimeZone zone);

  bool zoned() const { return zone_.has_value(); }
  // The zone's name, or "UTC" without one: for headings such as "Acquisition (UTC)".
  const std::string& zoneName() const;

  std::size_t write(Seconds utc, char* out) const;  // out: kZonedStampBufferSize bytes
  std::string format(Seconds utc) const;
  // A "YYYY-MM-DD HH:MM:SS" read as UTC, or in the zone.
  Result<Seconds> parse(std::string_view text) const;

 private:
  std::optional<TimeZone> zone_;
};

// A program's --time-zone ZONE and --start TEXT (empty: not given), as one step after the command
// line is read: `stamps` takes the zone and `start` the civil time read in it. The error of an
// unknown zone or of a start the zone's clocks skip or repeat, as "--time-zone: ..." or
// "--start: ...", one line; empty when all is well.
std::string resolveTimeZone(const std::string& zone, const std::string& startText, TimeStamps& stamps,
                            Seconds& start);

}  // namespace common
