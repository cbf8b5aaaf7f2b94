/*
 * Draws the passes as an SVG text and, separately, puts a finished text in place as a file.
 * renderSkyPlot builds the document back to front, because later SVG elements cover earlier ones:
 * background, rings and axes, tracks with their labels, legend. Projection maps azimuth and
 * elevation to picture coordinates, trackPoints runs each pass through it, and spreadLabels moves
 * crowded start times apart. The passes index into the samples, so the two arguments have to
 * belong together. writeFileReplacing reports failure by a non-empty text.
 */
#include "lookpasses/skyplot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lookpasses {

namespace {

constexpr double kPi = 3.141592653589793;

// Picture geometry, in picture units (pixels at 100 % zoom).
constexpr double kWidth = 1000;
constexpr double kWidthWithNotes = 1220;  // room for "under way at first and last line" in the legend
constexpr double kMinHeight = 760;
constexpr double kCentreX = 370;
constexpr double kCentreY = 410;
constexpr double kOuterRadius = 270;  // the lowest elevation shown: the horizon, or the threshold below it
constexpr double kLabelGap = 6;       // between the outer ring and the start-time labels around it
constexpr double kLegendX = 700;
constexpr double kLegendY = 90;
constexpr double kLegendRow = 20;
constexpr double kMinPointSpacing = 0.5;  // thinning of track points
constexpr double kLabelSpacing = 12;      // least distance between start-time labels along the outer ring

constexpr double kRingElevations[] = {0.0, 30.0, 60.0};

// Colours of the tracks, in turn (the "tableau 10" palette).
constexpr const char* kPalette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

constexpr std::string_view kTempSuffix = ".tmp.";
constexpr std::string_view kCannotCreate = "cannot create temporary file: ";
constexpr std::string_view kCannotWrite = "cannot write: ";
constexpr std::string_view kCannotReplace = "cannot replace: ";

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

struct Point {
  double x;
  double y;
};

// Polar chart position: distance from the centre grows with the zenith distance; azimuth is
// measured clockwise from north (up).
class Projection {
 public:
  // The lowest elevation is never above the horizon: a threshold of 10 leaves the horizon on the
  // outer ring, while -10 moves it inward to make room. The divisor in radius() is therefore at
  // least 90.
  explicit Projection(double minElevation) : lowest_(std::min(0.0, minElevation)) {}
  // With a threshold of 0, elevation 30 gives 270 * 60 / 90 = 180. With -10, elevation 0 gives 270
  // * 90 / 100 = 243 and -10 itself 270.
  double radius(double elevation) const { return kOuterRadius * (90.0 - elevation) / (90.0 - lowest_); }
  Point at(double azimuth, double elevation) const {
    const double r = radius(elevation);
    const double a = azimuth * kPi / 180.0;
    // SVG y grows downward, hence the minus: azimuth 0 lands above the centre and azimuth 90 to
    // its right.
    return {kCentreX + r * std::sin(a), kCentreY - r * std::cos(a)};
  }

 private:
  double lowest_;
};

// Distance is measured from the last point kept, not from the previous sample, so slow movement
// adds up until a point is written. Both ends are kept whatever their distance, so the track
// reaches its loss point.
std::string trackPoints(const std::vector<LookSample>& samples, const Pass& pass,
                        const Projection& projection) {
  std::string points;
  Point last{0, 0};
  for (std::size_t i = pass.acquisition; i <= pass.loss; ++i) {
    const Point p = projection.at(samples[i].azimuth, samples[i].elevation);
    const bool keep =
        i == pass.acquisition || i == pass.loss || std::hypot(p.x - last.x, p.y - last.y) >= kMinPointSpacing;
    if (!keep) continue;
    if (!points.empty()) points += ' ';
    points += number(p.x) + "," + number(p.y);
    last = p;
  }
  return points;
}

// Azimuths (degrees) for the start-time labels: each pass's acquisition azimuth, pushed clockwise
// where needed so that labels on the ring of `radius` stand at least kLabelSpacing apart.
std::vector<double> spreadLabels(const std::vector<LookSample>& samples, const std::vector<Pass>& passes,
                                 double radius) {
  std::vector<double> azimuths(passes.size());
  std::vector<std::size_t> order(passes.size());
  for (std::size_t i = 0; i < passes.size(); ++i) {
    azimuths[i] = samples[passes[i].acquisition].azimuth;
    order[i] = i;
  }
  // Sorting indices instead of the azimuths leaves the result in pass order, which is how
  // renderSkyPlot looks the labels up. The stable sort keeps passes of equal azimuth in their own
  // order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return azimuths[a] < azimuths[b]; });
  // Arc length over radius is an angle in radians: 12 / 276 is about 0.0435, or 2.49 degrees.
  // Acquisitions at 100, 101 and 102 then get labels at 100, 102.49 and 104.98, since each is
  // compared with its already moved neighbour.
  const double step = kLabelSpacing / radius * 180.0 / kPi;
  for (std::size_t k = 1; k < order.size(); ++k) {
    azimuths[order[k]] = std::max(azimuths[order[k]], azimuths[order[k - 1]] + step);
  }
  // Values may wrap only after the loop, which relies on rising azimuths. A label pushed to 361
  // becomes 1 here; left at 361 it would be taken for one on the west half.
  for (double& a : azimuths) a = std::fmod(a, 360.0);
  return azimuths;
}

}  // namespace

std::string xmlText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // A byte above 0x7f fails one of the two tests whether char is signed or not. Tabs and
        // line breaks become '?' too.
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
  }
  return out;
}

std::string renderSkyPlot(const std::vector<LookSample>& samples, const std::vector<Pass>& passes,
                          std::string_view title, double minElevation) {
  const Projection projection(minElevation);
  const double outer = projection.radius(std::min(0.0, minElevation));
  // The last legend row stands at 90 + 20 n, so the two spare rows leave 40 units below it. 31
  // passes need 750 and still fit the least height; 32 need 770 and stretch the picture.
  const double height = std::max(kMinHeight, kLegendY + kLegendRow * static_cast<double>(passes.size() + 2));
  // The threshold without trailing zeros: 0, 10.5.
  char digits[32];
  // The fixed three decimals guarantee a decimal point, which stops the trimming of zeros: 10.500
  // becomes 10.5, and 10.000 ends as 10 rather than 1.
  std::snprintf(digits, sizeof digits, "%.3f", minElevation);
  std::string threshold = digits;
  while (threshold.back() == '0') threshold.pop_back();
  if (threshold.back() == '.') threshold.pop_back();
  const std::string centre = "cx=\"" + number(kCentreX) + "\" cy=\"" + number(kCentreY) + "\"";

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Notes start at x = 983, right of the duration column, and would run off a picture 1000 wide.
  const bool notes =
      std::any_of(passes.begin(), passes.end(), [](const Pass& p) { return !passNote(p).empty(); });
  const double width = notes ? kWidthWithNotes : kWidth;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"sans-serif\">\n";
  // Only the title is escaped; passing the whole heading through xmlText would turn the reference
  // for the degree sign into visible text.
  const std::string heading = "Passes at or above " + threshold + "&#176; in " + xmlText(title);
  svg += "<title>" + heading + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"20\" y=\"32\" font-size=\"18\">" + heading + "</text>\n";
  svg +=
      "<text x=\"20\" y=\"54\" font-size=\"12\" fill=\"#555\">Polar sky plot: zenith at the centre, north "
      "up, "
      "azimuth clockwise; each track starts at its dot, labelled with its start time (UTC)</text>\n";

  // Elevation rings, the threshold (dashed) when it is not the horizon, north-south and east-west.
  svg += "<g fill=\"none\" stroke=\"#999\" stroke-width=\"1\">\n";
  for (const double el : kRingElevations) {
    svg += "<circle " + centre + " r=\"" + number(projection.radius(el)) + "\"/>\n";
  }
  // A threshold below the horizon falls on the outer ring, with the horizon circle inside it.
  if (minElevation != 0) {
    svg += "<circle " + centre + " r=\"" + number(projection.radius(minElevation)) +
           "\" stroke-dasharray=\"4 4\"/>\n";
  }
  svg += "<line x1=\"" + number(kCentreX) + "\" y1=\"" + number(kCentreY - outer) + "\" x2=\"" +
         number(kCentreX) + "\" y2=\"" + number(kCentreY + outer) + "\"/>\n";
  svg += "<line x1=\"" + number(kCentreX - outer) + "\" y1=\"" + number(kCentreY) + "\" x2=\"" +
         number(kCentreX + outer) + "\" y2=\"" + number(kCentreY) + "\"/>\n";
  svg += "</g>\n";
  // Ring labels along the north-east diagonal, compass points just inside the outer ring.
  svg += "<g font-size=\"11\" fill=\"#777\">\n";
  for (const double el : kRingElevations) {
    const Point p = projection.at(45.0, el);
    svg += "<text x=\"" + number(p.x + 3) + "\" y=\"" + number(p.y - 3) + "\">" +
           std::to_string(static_cast<int>(el)) + "&#176;</text>\n";
  }
  svg += "</g>\n";
  svg += "<g font-size=\"16\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"#333\">\n";
  svg += "<text x=\"" + number(kCentreX) + "\" y=\"" + number(kCentreY - outer + 20) + "\">N</text>\n";
  svg += "<text x=\"" + number(kCentreX + outer - 14) + "\" y=\"" + number(kCentreY - 6) + "\">E</text>\n";
  svg += "<text x=\"" + number(kCentreX) + "\" y=\"" + number(kCentreY + outer - 8) + "\">S</text>\n";
  svg += "<text x=\"" + number(kCentreX - outer + 14) + "\" y=\"" + number(kCentreY - 6) + "\">W</text>\n";
  svg += "</g>\n";

  // One track per pass, a dot at acquisition, and the start time outside the outer ring at the
  // acquisition azimuth, written along the radius so that passes rising close together stay legible.
  const double labelRadius = outer + kLabelGap;
  const std::vector<double> labelAzimuths = spreadLabels(samples, passes, labelRadius);
  svg += "<g font-size=\"11\">\n";
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const Pass& pass = passes[i];
    // The legend picks its colour by the same index, so the two have to change together. The
    // eleventh pass starts again with the first colour.
    const std::string colour = kPalette[i % kPaletteSize];
    const LookSample& start = samples[pass.acquisition];
    const std::string startTime = lookfiles::formatTimeStamp(start.time);
    const Point p = projection.at(start.azimuth, start.elevation);
    svg += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\" points=\"" +
           trackPoints(samples, pass, projection) + "\"><title>Pass " + std::to_string(i + 1) + ", from " +
           startTime + " UTC</title></polyline>\n";
    svg +=
        "<circle cx=\"" + number(p.x) + "\" cy=\"" + number(p.y) + "\" r=\"4\" fill=\"" + colour + "\"/>\n";
    const double labelAzimuth = labelAzimuths[i];
    const double a = labelAzimuth * kPi / 180.0;
    const double x = kCentreX + labelRadius * std::sin(a);
    const double y = kCentreY - labelRadius * std::cos(a);
    const bool eastHalf = labelAzimuth <= 180.0;  // text reads outward there, inward on the west half
    // Azimuths 45 and 225 both give a rotation of -45: the first text starts at the ring, the
    // second ends there, so neither stands upside down. The rotation turns about the text's own
    // anchor point.
    const double rotation = eastHalf ? labelAzimuth - 90.0 : labelAzimuth - 270.0;
    // substr(11) drops the date and the blank of "YYYY-MM-DD HH:MM:SS"; it would throw on a stamp
    // shorter than 11 characters.
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" dy=\"4\" fill=\"" + colour +
           "\" text-anchor=\"" + (eastHalf ? "start" : "end") + "\" transform=\"rotate(" + number(rotation) +
           " " + number(x) + " " + number(y) + ")\">" + startTime.substr(11) + "</text>\n";
  }
  svg += "</g>\n";

  // Legend: start time, highest elevation and duration of each pass.
  const double timeX = kLegendX + 20;
  const double maxElX = kLegendX + 215;
  const double durationX = kLegendX + 275;
  svg += "<g font-size=\"13\">\n";
  svg += "<g font-weight=\"bold\"><text x=\"" + number(timeX) + "\" y=\"" + number(kLegendY) +
         "\">Start (UTC)</text><text x=\"" + number(maxElX) + "\" y=\"" + number(kLegendY) +
         "\" text-anchor=\"end\">Max el</text><text x=\"" + number(durationX) + "\" y=\"" + number(kLegendY) +
         "\" text-anchor=\"end\">Length</text></g>\n";
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const Pass& pass = passes[i];
    const std::string y = number(kLegendY + kLegendRow * static_cast<double>(i + 1));
    char maxEl[32];
    std::snprintf(maxEl, sizeof maxEl, "%.1f", samples[pass.culmination].elevation);
    // A text's y is its baseline but a rect's y is its top edge, so the swatch starts 10 higher to
    // rest on the baseline. Row 0 is the heading, which puts the first pass at 110.
    svg += "<rect x=\"" + number(kLegendX) + "\" y=\"" +
           number(kLegendY + kLegendRow * static_cast<double>(i + 1) - 10) +
           "\" width=\"14\" height=\"10\" fill=\"" + kPalette[i % kPaletteSize] + "\"/>";
    svg += "<text x=\"" + number(timeX) + "\" y=\"" + y + "\">" +
           lookfiles::formatTimeStamp(samples[pass.acquisition].time) + "</text>";
    svg +=
        "<text x=\"" + number(maxElX) + "\" y=\"" + y + "\" text-anchor=\"end\">" + maxEl + "&#176;</text>";
    svg += "<text x=\"" + number(durationX) + "\" y=\"" + y + "\" text-anchor=\"end\">" +
           formatDuration(passDuration(samples, pass)) + "</text>";
    if (const std::string_view note = passNote(pass); !note.empty()) {
      svg += "<text x=\"" + number(durationX + 8) + "\" y=\"" + y + "\" fill=\"#777\">" + std::string(note) +
             "</text>";
    }
    svg += "\n";
  }
  svg += "</g>\n";
  svg += "</svg>\n";
  return svg;
}

std::string writeFileReplacing(const std::string& path, std::string_view content) {
  // Reads errno at the moment of the call, so the message has to be formed before close or unlink
  // can overwrite it.
  auto failed = [&path](std::string_view what) {
    return path + ": " + std::string(what) + std::strerror(errno);
  };
  // A name of its own in the same folder, so that the final rename stays on one file system.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = path + std::string(kTempSuffix) + std::to_string(::getpid()) + "." + std::to_string(attempt);
    // O_EXCL refuses a name that already exists, so no other file is overwritten; the next attempt
    // number is tried instead, up to 100. Any other error ends the search at once.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) return failed(kCannotCreate);
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string error = failed(kCannotWrite);
      ::close(fd);
      ::unlink(temporary.c_str());
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is forced to disk before the rename, so that after a crash `path` does not name a
  // file whose content was still waiting to be written.
  const bool synced = ::fsync(fd) == 0;
  const std::string syncError = synced ? std::string() : failed(kCannotWrite);
  // close stands first in the condition so that the descriptor is released even when the sync
  // failed; the earlier sync error is then the one reported.
  if (::close(fd) != 0 || !synced) {
    const std::string error = synced ? failed(kCannotWrite) : syncError;
    ::unlink(temporary.c_str());
    return error;
  }
  // On POSIX, rename swaps the name in one step. Up to here an old file at `path` is untouched,
  // and a failure removes only the temporary one.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = failed(kCannotReplace);
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}

}  // namespace lookpasses
