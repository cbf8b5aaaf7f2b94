// The observer's own horizon: an elevation that depends on the azimuth (trees, roofs, hills), read
// from a file. Part of the library satellite_search (installed as <satellite/horizon.hpp>); the
// search takes it through SearchSettings::horizon (<satellite/search.hpp>).
//
// A horizon file holds one point a line, `AZ EL` in degrees (white space or a comma between them);
// `#` begins a comment to the end of the line; blank lines are skipped. Azimuths (from north
// through east) run from 0 to less than 360, strictly increasing; elevations from -90 to 90; at
// least one point. Between two points the horizon's elevation is linear in azimuth; past the last
// point it runs linearly to the first point at its azimuth plus 360; one point is a flat horizon.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "satellite/satellite.hpp"

namespace search {

// One point of a horizon: azimuth and elevation, degrees.
struct HorizonPoint {
  double azimuth = 0;
  double elevation = 0;
};

// The most points a horizon holds (a survey every 0.01 degree is 36000), and the longest line of
// its file (characters, without the line's end).
inline constexpr std::size_t kMaxHorizonPoints = 100000;
inline constexpr std::size_t kMaxHorizonLine = 4096;

class Horizon {
 public:
  Horizon() = default;  // flat at -90 degrees: no obstacle

  // The horizon through `points` (azimuths 0 to less than 360, strictly increasing; elevations -90
  // to 90; at least one, at most kMaxHorizonPoints); the error names the first fault (its point
  // counted from 1).
  static satellite::Result<Horizon> fromPoints(std::vector<HorizonPoint> points);

  // The horizon's elevation (degrees) at an azimuth in degrees (any value, taken modulo 360).
  double elevationAt(double azimuthDeg) const;

  // The least and the greatest elevation of the horizon (its points'), degrees.
  double lowest() const { return lowest_; }
  double highest() const { return highest_; }

  // The least and the greatest elevation over the azimuths from `fromDeg` to `toDeg` (degrees,
  // eastward; any values, toDeg - fromDeg from 0 to 360; the whole circle beyond): the ends' and
  // the points' between them.
  double lowestOver(double fromDeg, double toDeg) const;
  double highestOver(double fromDeg, double toDeg) const;

  const std::vector<HorizonPoint>& points() const { return points_; }

 private:
  std::vector<HorizonPoint> points_{HorizonPoint{0, -90}};
  double lowest_ = -90;
  double highest_ = -90;
  // The least and greatest elevation of each block of kBlock points, so that a wide range of
  // azimuths over a dense horizon is bounded a block at a time.
  static constexpr std::size_t kBlock = 32;
  std::vector<double> blockLowest_, blockHighest_;
  // Over the points of indices [first, last) (no wrap): least (`low`) or greatest.
  double extremeOfPoints(std::size_t first, std::size_t last, bool low) const;
  double extremeOver(double fromDeg, double toDeg, bool low) const;
};

// The horizon of the text `in`, whose messages name it `name`: "NAME:LINE: <fault>" for a line
// (for example "horizon.txt:4: azimuth 120 is not above the one before (130)"), "NAME: <fault>" for
// the whole (no point).
satellite::Result<Horizon> readHorizon(std::istream& in, const std::string& name);

// The horizon of the file `path` (its messages name it as given); "cannot read PATH: <reason>"
// where it cannot be opened.
satellite::Result<Horizon> readHorizonFile(const std::string& path);

}  // namespace search
