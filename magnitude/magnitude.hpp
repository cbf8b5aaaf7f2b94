// Standard magnitudes of satellites and the apparent magnitude of a satellite in an observer's sky:
// the library satellite_magnitude.
//
// Standard magnitude: the magnitude of the satellite at a range of 1000 km and full phase (the Sun
// behind the observer), the convention of the visual observers' list (qs.mag). The apparent
// magnitude at range rho (km) and phase angle b (at the satellite, between the directions to the Sun
// and to the observer; 0 at full phase) follows the illuminated-fraction law the list's values were
// reduced with:
//   m = m_std + 5 log10(rho / 1000) - 2.5 log10((1 + cos b) / 2).
// A diffusely lit sphere-like body is what this law describes; tumbling bodies, flares and flat
// panels depart from it by a magnitude or more. No atmospheric extinction is applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "satellite/satellite.hpp"

namespace magnitude {

// Catalogue number -> standard magnitude. Only objects with a known magnitude are held.
class Table {
 public:
  std::optional<double> find(std::int64_t satnum) const;
  void set(std::int64_t satnum, double standard) { entries_[satnum] = standard; }
  // Every entry of `later`, replacing this table's entry of the same number.
  void merge(const Table& later);
  std::size_t size() const { return entries_.size(); }
  const std::unordered_map<std::int64_t, double>& entries() const { return entries_; }
  // The largest of the object's three dimensions (metres) where the list gives one above 0.
  std::optional<double> dimension(std::int64_t satnum) const;
  void setDimension(std::int64_t satnum, double metres) { dimensions_[satnum] = metres; }
  const std::unordered_map<std::int64_t, double>& dimensions() const { return dimensions_; }

 private:
  std::unordered_map<std::int64_t, double> entries_;
  std::unordered_map<std::int64_t, double> dimensions_;
};

// Longest line read (bytes, line end excluded); a longer line is skipped.
inline constexpr std::size_t kMaxMagnitudeLine = 1024;
// Standard magnitudes outside this range are skipped as implausible.
inline constexpr double kBrightestStandard = -30;
inline constexpr double kFaintestStandard = 30;

// Reads standard magnitudes from `in`, named `name` in messages, in either form:
// - qs.mag (the observers' list): fixed columns, catalogue number in columns 1-5 (digits or
//   Alpha-5), standard magnitude in columns 33-37; a line whose columns 33-37 read "Mag." is its
//   header (the list repeats it at its end); a blank magnitude means none is known (not an error);
//   the three dimensions in metres (columns 38-42, 43-46, 47-50, "Sz1 Sz2 Sz3"; blank where not
//   known) give the object's largest dimension (Table::dimension) where one of them is above 0 (a
//   dimension that is no number is ignored: it never skips the line's magnitude);
//   where the name (columns 19-32) runs on into column 33, the letters up to the next blank are
//   the name's.
// - CSV: a header line `satnum,std_mag`, then `NUMBER,MAGNITUDE` lines; numbers of up to nine digits
//   or Alpha-5; an empty magnitude means none is known.
// The form is the CSV one where the first line starts with "satnum,". Blank lines are ignored; a
// later line of the same number replaces an earlier one. Each bad line is skipped and `skipped`
// receives one line "NAME:LINE: skipped: REASON". Memory is bounded by the entries read. Returns
// false when the stream fails (a read error).
bool readMagnitudes(std::istream& in, const std::string& name, Table& table,
                    const std::function<void(const std::string&)>& skipped);

// readMagnitudes of the file at `path`; the error (non-empty) when it cannot be opened or read.
std::string readMagnitudeFile(const std::string& path, Table& table,
                              const std::function<void(const std::string&)>& skipped);

// The apparent magnitude for a standard magnitude, a range (km) and the cosine of the phase angle.
double apparentMagnitude(double standard, double rangeKm, double cosPhase);

// Range (km) and cosine of the phase angle for the satellite, the observer and the Sun (km, all in
// one frame).
struct PhaseGeometry {
  double rangeKm = 0;
  double cosPhase = 1;
};
PhaseGeometry phaseGeometry(const satellite::Vector3& satellite, const satellite::Vector3& observer,
                            const satellite::Vector3& sun);

// The apparent magnitude with the geometry it was formed from.
struct Apparent {
  double magnitude = 0;
  PhaseGeometry geometry;
};

// The apparent magnitude of a satellite of standard magnitude `standard` at the inertial position
// `position` (km, as sgp4 returns it) for `observer` at the Julian date `jd` (UT): the Sun from
// satellite::SunAt(jd), the frames through gstime(jd), the shadow from satellite::ShadowAt, as the
// pass search and the trackers use them. Nothing in the umbra (the penumbra counts as lit). The
// observer's horizon and sky are the caller's to judge.
std::optional<double> magnitudeAt(double standard, const satellite::Observer& observer,
                                  const satellite::Vector3& position, double jd);
// The same, with its range and phase angle.
std::optional<Apparent> apparentAt(double standard, const satellite::Observer& observer,
                                   const satellite::Vector3& position, double jd);

// A magnitude as shown: one decimal, correctly rounded, never "-0.0".
std::string formatMagnitude(double magnitude);

}  // namespace magnitude
