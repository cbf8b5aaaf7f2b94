/*
 * Compares two look-angle files and turns the result into a report and an exit status. runLookdiff
 * parses the arguments, reads both files and hands their samples to compareLookFiles. The
 * Comparison it returns goes to formatComparison and to exceedsTolerance, so the printed verdict
 * and the exit status rest on the same test. Errors travel upwards as text in a Result, and
 * runLookdiff alone writes them to `err`. The comparison needs both sample lists in ascending time
 * order.
 */
#include "lookdiff/lookdiff.hpp"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "common/commandline.hpp"
#include "common/version.hpp"

namespace lookdiff {

namespace {

constexpr std::string_view kProgram = "lookdiff";
constexpr std::string_view kUsage =
    "usage: lookdiff A B [--tolerance DEG] [--min-elevation DEG]\n"
    "       lookdiff --help | --version";
constexpr std::string_view kHelp =
    "Compares two look-angle files (\"YYYY-MM-DD HH:MM:SS<TAB>azimuth<TAB>elevation\", degrees)\n"
    "on their common time stamps: largest and RMS difference of elevation and of azimuth.\n"
    "  --tolerance DEG      exit with status 1 when a largest difference exceeds DEG\n"
    "  --min-elevation DEG  compare azimuths only where both elevations are at or above DEG\n"
    "                       (default 0) and below 89 degrees\n"
    "  --help, -h           print this help and exit\n"
    "  --version            print the program and its version and exit\n"
    "Exit status: 0 done, 1 tolerance exceeded, 2 usage or input error.\n";
constexpr std::string_view kOptionTolerance = "--tolerance";
constexpr std::string_view kOptionMinElevation = "--min-elevation";
constexpr std::string_view kWrongFileCount = "expected two files, A and B";
constexpr std::string_view kNegativeTolerance = "the tolerance must not be negative";
constexpr std::string_view kElevationOutOfRange = "the minimum elevation must lie from -90 to 90 degrees";
constexpr std::string_view kCannotWriteOutput = "cannot write standard output";

// snprintf cuts the text at 63 characters, so a huge value, which can need some 300 digits, loses
// its tail instead of overrunning the buffer.
std::string formatFixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Differences are printed with six decimals: the trackers write three, and a difference of a
// few thousandths should show its size, not only that it is not zero.
std::string degrees(double value) {
  return formatFixed(value, 6) + " deg";
}

// Pads the label so that values line up: "Lines in A:" has 11 characters and gets 17 spaces. A
// label of 28 or more gets one space; testing the width first keeps the unsigned subtraction from
// wrapping around.
std::string row(std::string_view label, const std::string& value) {
  constexpr std::size_t kLabelWidth = 28;
  std::string line(label);
  line.append(kLabelWidth > line.size() ? kLabelWidth - line.size() : 1, ' ');
  return line + value + "\n";
}

// With nothing compared, the text says so, because a printed 0 would read as perfect agreement.
void appendStats(std::string& report, std::string_view name, const DiffStats& stats) {
  if (stats.count == 0) {
    report += row(std::string(name) + ", largest diff:", "none (no time stamps compared)");
    return;
  }
  report += row(std::string(name) + ", largest diff:",
                degrees(stats.largest) + " at " + lookfiles::formatTimeStamp(stats.largestTime));
  report += row(std::string(name) + ", RMS diff:",
                degrees(stats.rms()) + " over " + std::to_string(stats.count) + " time stamps");
}

}  // namespace

// Expects an absolute difference. The first one is taken even if it is 0, otherwise two identical
// files would report a largest difference at time 0, a stamp not taken from the files. The strict
// > keeps the earliest of equal maxima.
void DiffStats::add(double difference, Seconds time) {
  if (count == 0 || difference > largest) {
    largest = difference;
    largestTime = time;
  }
  ++count;
  sumOfSquares += difference * difference;
}

// Differences of 3 and 4 give sqrt(25 / 2), about 3.54. The test for an empty set avoids 0 / 0,
// which would be NaN.
double DiffStats::rms() const {
  return count == 0 ? 0.0 : std::sqrt(sumOfSquares / static_cast<double>(count));
}

// For 359.5 and 0.5 the plain difference is 359, which is over 180, so the result is 1. fmod first
// drops whole turns, for inputs more than 360 apart.
double azimuthDifference(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Merge join in one pass: whichever side has the earlier time moves on, and equal times are
// compared and both sides move. With times 10, 20, 30 against 20, 30, 40, the pairs are 20 and 30.
// A file out of time order would lose matches without any error.
Comparison compareLookFiles(const LookFile& a, const LookFile& b, double minElevation) {
  Comparison c;
  c.linesA = a.samples.size();
  c.linesB = b.samples.size();
  auto ia = a.samples.begin();
  auto ib = b.samples.begin();
  while (ia != a.samples.end() && ib != b.samples.end()) {
    if (ia->time < ib->time) {
      ++ia;
    } else if (ib->time < ia->time) {
      ++ib;
    } else {
      ++c.common;
      // Such a pair still counts in `common`. It must not reach add(), where one NaN would turn
      // the whole sum of squares into NaN.
      if (!lookfiles::hasFiniteAngles(*ia) || !lookfiles::hasFiniteAngles(*ib)) {
        ++c.nonFinite;
      } else {
        c.elevation.add(std::fabs(ia->elevation - ib->elevation), ia->time);
        // The elevation difference above is recorded whatever the minimum; only azimuth is
        // filtered. Both lines must pass, so 88.9 against 89.0 gives no azimuth difference.
        auto inRange = [minElevation](double el) { return el >= minElevation && el < kZenithCutoff; };
        if (inRange(ia->elevation) && inRange(ib->elevation)) {
          c.azimuth.add(azimuthDifference(ia->azimuth, ib->azimuth), ia->time);
        }
      }
      ++ia;
      ++ib;
    }
  }
  return c;
}

// Azimuth is added only after elevation for the same stamp, so an elevation count of 0 means that
// nothing at all was compared. An azimuth count of 0 alone is no failure: both tracks may lie
// below the minimum elevation.
bool exceedsTolerance(const Comparison& comparison, double tolerance) {
  if (comparison.elevation.count == 0) return true;
  const double limit = tolerance + kToleranceSlack;
  return comparison.elevation.largest > limit ||
         (comparison.azimuth.count > 0 && comparison.azimuth.largest > limit);
}

satellite::Result<Arguments> parseArguments(const std::vector<std::string>& args) {
  satellite::Result<Arguments> result;
  const auto line =
      commandline::splitCommandLine(args, {std::string(kOptionTolerance), std::string(kOptionMinElevation)});
  if (!line.ok()) {
    result.error = line.error;
    return result;
  }
  Arguments& a = result.value;
  a.help = line.value.help;
  a.version = line.value.version;
  // Must precede the file count test, so that --help works without file names.
  if (a.help || a.version) return result;
  if (line.value.positional.size() != 2) {
    result.error = std::string(kWrongFileCount);
    return result;
  }
  a.fileA = line.value.positional[0];
  a.fileB = line.value.positional[1];
  // The map yields names in sorted order, so when both values are bad the error is about
  // --min-elevation. The final else stands for that option; a further option handed to
  // splitCommandLine needs its own branch here.
  for (const auto& [name, text] : line.value.values) {
    const auto value = lookfiles::parseDegreesArgument(text);
    if (!value.ok()) {
      result.error = name + ": " + value.error;
      return result;
    }
    if (name == kOptionTolerance) {
      if (value.value < 0) {
        result.error = std::string(kNegativeTolerance);
        return result;
      }
      a.tolerance = value.value;
    } else {
      if (value.value < -90.0 || value.value > 90.0) {
        result.error = std::string(kElevationOutOfRange);
        return result;
      }
      a.minElevation = value.value;
    }
  }
  return result;
}

std::string formatComparison(const Comparison& c, const Arguments& arguments) {
  std::string report;
  report += row("Lines in A:", std::to_string(c.linesA) + "  (" + arguments.fileA + ")");
  report += row("Lines in B:", std::to_string(c.linesB) + "  (" + arguments.fileB + ")");
  report += row("Time stamps in common:", std::to_string(c.common));
  report += row("Left out, non-finite angle:", std::to_string(c.nonFinite));
  appendStats(report, "Elevation", c.elevation);
  report += row("Azimuth compared:",
                std::to_string(c.azimuth.count) +
                    " time stamps with both elevations >= " + formatFixed(arguments.minElevation, 3) +
                    " and < " + formatFixed(kZenithCutoff, 0) + " deg");
  appendStats(report, "Azimuth", c.azimuth);
  if (arguments.tolerance) {
    const bool exceeded = exceedsTolerance(c, *arguments.tolerance);
    // exceedsTolerance is also true when nothing was compared, so the elevation count is needed to
    // tell that case from a real excess.
    report += row("Tolerance " + formatFixed(*arguments.tolerance, 6) + " deg:",
                  !exceeded                ? "within"
                  : c.elevation.count == 0 ? "failed, nothing to compare"
                                           : "exceeded");
  }
  return report;
}

int runLookdiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto arguments = parseArguments(args);
  if (!arguments.ok()) {
    err << kProgram << ": " << arguments.error << "\n" << kUsage << "\n";
    return 2;
  }
  const Arguments& a = arguments.value;
  if (a.help || a.version) return commandline::answerHelpOrVersion(a.help, kProgram, kUsage, kHelp, out, err);
  const auto fileA = lookfiles::readLookFile(a.fileA);
  if (!fileA.ok()) {
    err << kProgram << ": " << fileA.error << "\n";
    return 2;
  }
  const auto fileB = lookfiles::readLookFile(a.fileB);
  if (!fileB.ok()) {
    err << kProgram << ": " << fileB.error << "\n";
    return 2;
  }
  const Comparison comparison = compareLookFiles(fileA.value, fileB.value, a.minElevation);
  // The flush pushes the text out before the stream is tested; without it a full disk could go
  // unnoticed and the status would still claim success.
  out << formatComparison(comparison, a) << std::flush;
  if (!out) {
    err << kProgram << ": " << kCannotWriteOutput << "\n";
    return 2;
  }
  // Status 1 needs a tolerance: without one, even two files with no common stamp end with 0.
  return a.tolerance && exceedsTolerance(comparison, *a.tolerance) ? 1 : 0;
}

}  // namespace lookdiff
