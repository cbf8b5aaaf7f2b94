/*
 * Looks up and merges per-satellite values and turns a standard magnitude into the one an observer
 * sees. apparentAt() does the main work: it places the Sun, gives up in the umbra, rotates
 * satellite and Sun into the observer's frame, then passes phaseGeometry()'s result to
 * apparentMagnitude(). magnitudeAt() keeps only the magnitude from that. The functions share no
 * state; the lookups read only their own Table.
 */
#include "magnitude/magnitude.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace magnitude {

namespace {

constexpr double kReferenceRangeKm = 1000;

double dot(const satellite::Vector3& a, const satellite::Vector3& b) {
  return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

}  // namespace

std::optional<double> Table::find(std::int64_t satnum) const {
  const auto it = entries_.find(satnum);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::optional<double> Table::dimension(std::int64_t satnum) const {
  const auto it = dimensions_.find(satnum);
  if (it == dimensions_.end()) return std::nullopt;
  return it->second;
}

// The two maps merge separately, so a number with only a magnitude in `later` keeps the dimension
// already held here.
void Table::merge(const Table& later) {
  for (const auto& [satnum, standard] : later.entries_) entries_[satnum] = standard;
  for (const auto& [satnum, metres] : later.dimensions_) dimensions_[satnum] = metres;
}

// At 2000 km and cosPhase 0, the range adds about 1.51 and the half-lit disc about 0.75, so
// standard 4.0 gives about 6.26. A cosPhase of -1 gives infinity.
double apparentMagnitude(double standard, double rangeKm, double cosPhase) {
  return standard + 5 * std::log10(rangeKm / kReferenceRangeKm) - 2.5 * std::log10((1 + cosPhase) / 2);
}

PhaseGeometry phaseGeometry(const satellite::Vector3& sat, const satellite::Vector3& observer,
                            const satellite::Vector3& sun) {
  const satellite::Vector3 toObserver{observer.X - sat.X, observer.Y - sat.Y, observer.Z - sat.Z};
  const satellite::Vector3 toSun{sun.X - sat.X, sun.Y - sat.Y, sun.Z - sat.Z};
  PhaseGeometry g;
  g.rangeKm = std::sqrt(dot(toObserver, toObserver));
  const double product = g.rangeKm * std::sqrt(dot(toSun, toSun));
  // Rounding can push the quotient just past 1 or -1; below -1 the logarithm in
  // apparentMagnitude() would be NaN. A zero distance counts as full phase, avoiding 0/0.
  g.cosPhase = product > 0 ? std::clamp(dot(toObserver, toSun) / product, -1.0, 1.0) : 1.0;
  return g;
}

std::optional<double> magnitudeAt(double standard, const satellite::Observer& observer,
                                  const satellite::Vector3& position, double jd) {
  const std::optional<Apparent> a = apparentAt(standard, observer, position, jd);
  if (!a) return std::nullopt;
  return a->magnitude;
}

std::optional<Apparent> apparentAt(double standard, const satellite::Observer& observer,
                                   const satellite::Vector3& position, double jd) {
  const satellite::Vector3 sun = satellite::SunAt(jd).position;
  // Tested while both vectors are still inertial, before the rotation below.
  if (satellite::ShadowAt(position, sun) == satellite::Illumination::Umbra) return std::nullopt;
  // Earth-fixed axes, where the observer stands still.
  const double gmst = satellite::gstime(jd);
  Apparent a;
  a.geometry = phaseGeometry(satellite::InertialToEarthFixed(position, gmst), observer.position,
                             satellite::InertialToEarthFixed(sun, gmst));
  a.magnitude = apparentMagnitude(standard, a.geometry.rangeKm, a.geometry.cosPhase);
  return a;
}

std::string formatMagnitude(double magnitude) {
  // printf's "%.1f", correctly rounded; std::to_chars writes the same digits for finite values, at
  // a fraction of the cost (two of each of a network's millions of rows).
  char text[352];  // the longest "%.1f" of a double: 309 digits, sign, point and one decimal
  std::string out;
  const std::to_chars_result written =
      std::isfinite(magnitude)
          ? std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, 1)
          : std::to_chars_result{text, std::errc::value_too_large};
  // Non-finite values carry an error set by hand above, so they reach snprintf, which writes them
  // as text such as "inf".
  if (written.ec == std::errc()) {
    out.assign(text, written.ptr);
  } else {
    std::snprintf(text, sizeof text, "%.1f", magnitude);
    out = text;
  }
  // Small negatives round to this too: -0.04 becomes "-0.0", then "0.0".
  if (out == "-0.0") out = "0.0";
  return out;
}

}  // namespace magnitude
