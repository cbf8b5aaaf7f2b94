// lookdiff: compares two look-angle files on their common time stamps.
//
//   lookdiff A B [--tolerance DEG] [--min-elevation DEG]
//   lookdiff --help | --version
//
// Reports the lines of each file, the time stamps they share, and over those the largest and the
// root-mean-square difference of elevation and of azimuth, each largest with its time stamp.
// Azimuth is compared the shorter way round the circle, and only where both elevations are at or
// above the minimum elevation and below 89 degrees: near the zenith azimuth swings wildly for a
// tiny change of position, and below the horizon it is of no use. Time stamps where either line
// holds a non-finite angle are counted and left out of both statistics.
//
// Exit status: 0 done, 1 a difference exceeds the tolerance, 2 usage or input error.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "common/lookfile.hpp"

namespace lookdiff {

using lookfiles::LookFile;
using search::Seconds;

// Azimuths above this elevation (degrees) are not compared.
constexpr double kZenithCutoff = 89.0;

// A difference counts as exceeding the tolerance only when it is larger by more than this
// (degrees): the angles are decimal texts, so a difference of 0.002 may come out as
// 0.0020000000000095 and must not fail a tolerance of 0.002.
constexpr double kToleranceSlack = 1e-9;

// Largest and root-mean-square of a set of absolute differences (degrees).
struct DiffStats {
  std::size_t count = 0;
  double largest = 0;
  Seconds largestTime = 0;  // the first time stamp with the largest difference
  double sumOfSquares = 0;
  void add(double difference, Seconds time);
  double rms() const;
};

struct Comparison {
  std::size_t linesA = 0;
  std::size_t linesB = 0;
  std::size_t common = 0;     // time stamps found in both files
  std::size_t nonFinite = 0;  // common time stamps left out for a non-finite angle
  DiffStats elevation;        // every other common time stamp
  DiffStats azimuth;          // those with both elevations in [minElevation, kZenithCutoff)
};

// Difference of two azimuths the shorter way round the circle, degrees from 0 to 180.
double azimuthDifference(double a, double b);

// Joins the two files on their time stamps (both are in time order) and gathers the statistics.
Comparison compareLookFiles(const LookFile& a, const LookFile& b, double minElevation);

// True when the largest elevation or azimuth difference exceeds the tolerance, or when no time
// stamp could be compared at all (two files without common data never pass a check).
bool exceedsTolerance(const Comparison& comparison, double tolerance);

struct Arguments {
  std::string fileA;
  std::string fileB;
  double minElevation = 0;
  std::optional<double> tolerance;
  bool help = false;
  bool version = false;
};

// The command-line arguments after the program name.
satellite::Result<Arguments> parseArguments(const std::vector<std::string>& args);

// The report printed on standard output.
std::string formatComparison(const Comparison& comparison, const Arguments& arguments);

// The whole program: results on `out`, errors on `err`; returns the exit status.
int runLookdiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lookdiff
