#include "common/skyplot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace passes {

namespace {

using satellite::kPi;

// Picture geometry, in picture units (pixels at 100 % zoom). The chart and the legend move right
// and down, and the picture grows, by as much as the longest ring label needs beyond kLabelRoom.
constexpr double kWidth = 1000;  // the least width
constexpr double kMinHeight = 760;
constexpr double kCentreX = 370;
constexpr double kCentreY = 410;
constexpr double kOuterRadius = 270;  // the lowest elevation shown: the horizon, or the threshold below it
constexpr double kLabelGap = 6;       // between the outer ring and the labels around it
constexpr double kLabelRoom = 64;     // room for the labels outside the ring before the picture grows
constexpr double kLabelFontSize = 11;
constexpr double kLegendX = 700;
constexpr double kLegendY = 90;
constexpr double kLegendRow = 20;
constexpr double kLegendTextX = 20;  // from the colour swatch to the first column
constexpr double kLegendColumnGap = 8;
constexpr double kLegendFontSize = 13;
constexpr double kRightMargin = 25;       // right of the legend's last column
constexpr double kMinPointSpacing = 0.5;  // thinning of track points
constexpr double kLabelSpacing = 12;      // least distance between labels along the ring they start on
// Width of a character as a fraction of the font size, enough for the digits and most letters of
// the common sans-serif faces: text widths are estimated, the picture never measures its text.
constexpr double kCharacterWidth = 0.65;

constexpr double kRingElevations[] = {0.0, 30.0, 60.0};

// Colours of the tracks, in turn (the "tableau 10" palette).
constexpr const char* kPalette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];

constexpr std::string_view kExplanation =
    "Polar sky plot: zenith at the centre, north up, azimuth clockwise; each track starts at its dot, "
    "labelled with ";


std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Characters of UTF-8 text (bytes that do not continue a sequence).
std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

double estimatedWidth(std::string_view text, double fontSize) {
  return static_cast<double>(characterCount(text)) * kCharacterWidth * fontSize;
}

// The fields of a legend line, split at tabs.
std::vector<std::string> legendFields(std::string_view legend) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab = legend.find('\t'); tab != std::string_view::npos; tab = legend.find('\t', start)) {
    fields.emplace_back(legend.substr(start, tab - start));
    start = tab + 1;
  }
  fields.emplace_back(legend.substr(start));
  return fields;
}

struct Point {
  double x;
  double y;
};

// Polar chart position: distance from the centre grows with the zenith distance; azimuth is
// measured clockwise from north (up).
class Projection {
 public:
  Projection(double minElevation, Point centre) : lowest_(std::min(0.0, minElevation)), centre_(centre) {}
  double radius(double elevation) const { return kOuterRadius * (90.0 - elevation) / (90.0 - lowest_); }
  Point at(double azimuth, double elevation) const {
    const double r = radius(elevation);
    const double a = azimuth * kPi / 180.0;
    return {centre_.x + r * std::sin(a), centre_.y - r * std::cos(a)};
  }

 private:
  double lowest_;
  Point centre_;
};

bool finitePoint(const PassPoint& p) {
  return std::isfinite(p.azimuth) && std::isfinite(p.elevation);
}

std::string trackPoints(const std::vector<PassPoint>& track, const Projection& projection) {
  std::string points;
  Point last{0, 0};
  for (std::size_t i = 0; i < track.size(); ++i) {
    const Point p = projection.at(track[i].azimuth, track[i].elevation);
    const bool keep =
        i == 0 || i + 1 == track.size() || std::hypot(p.x - last.x, p.y - last.y) >= kMinPointSpacing;
    if (!keep) continue;
    if (!points.empty()) points += ' ';
    points += number(p.x) + "," + number(p.y);
    last = p;
  }
  return points;
}

// Azimuths (degrees, 0 to 360) for the labels that start at `azimuths` on the ring of `radius`:
// each stays at its own azimuth or is pushed clockwise, so that neighbours stand at least
// kLabelSpacing apart (less when the ring is too short for that many). The sweep starts after the
// widest gap between labels, so that it rarely has to wrap around; when the last labels would
// still come too close to the first, they are pulled back anticlockwise.
std::vector<double> spreadLabels(const std::vector<double>& azimuths, double radius) {
  const std::size_t n = azimuths.size();
  std::vector<double> spread(n);
  if (n == 0) return spread;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return azimuths[a] < azimuths[b]; });
  std::size_t first = 0;  // position in `order` after the widest gap
  double widest = azimuths[order[0]] + 360.0 - azimuths[order[n - 1]];
  for (std::size_t k = 1; k < n; ++k) {
    const double gap = azimuths[order[k]] - azimuths[order[k - 1]];
    if (gap > widest) {
      widest = gap;
      first = k;
    }
  }
  const double step = std::min(kLabelSpacing / radius * 180.0 / kPi, 360.0 / static_cast<double>(n));
  // Unwrapped azimuths in sweep order, from the first label on.
  std::vector<double> swept(n);
  for (std::size_t k = 0; k < n; ++k) {
    swept[k] = azimuths[order[(first + k) % n]] + (first + k >= n ? 360.0 : 0.0);
    if (k > 0) swept[k] = std::max(swept[k], swept[k - 1] + step);
  }
  const double end = swept[0] + 360.0 - step;  // the last label's latest place
  if (swept[n - 1] > end) {
    swept[n - 1] = end;
    for (std::size_t k = n - 1; k-- > 1;) swept[k] = std::min(swept[k], swept[k + 1] - step);
  }
  for (std::size_t k = 0; k < n; ++k) spread[order[(first + k) % n]] = std::fmod(swept[k], 360.0);
  return spread;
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
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
  }
  return out;
}

std::string xmlUnicodeText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += xmlText(text.substr(i, 1));
      ++i;
      continue;
    }
    // A well-formed sequence: 2 to 4 bytes, no overlong form, no surrogate, at most U+10FFFF.
    const std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    std::uint32_t code = length == 4 ? lead & 0x07u : length == 3 ? lead & 0x0Fu : lead & 0x1Fu;
    bool wellFormed = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      wellFormed = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    wellFormed = wellFormed && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (wellFormed) {
      out += "&#" + std::to_string(code) + ";";
      i += length;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

std::string renderSkyPlot(const std::vector<SkyTrack>& tracks, std::string_view title, double minElevation) {
  return renderSkyPlot(tracks, title, minElevation, SkyPlotStyle{});
}

std::string renderSkyPlot(const std::vector<SkyTrack>& tracks, std::string_view title, double minElevation,
                          const SkyPlotStyle& style) {
  // The drawable part of each track, and room for the longest label around the ring.
  std::vector<std::vector<PassPoint>> drawn(tracks.size());
  double labelExtent = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    std::copy_if(tracks[i].points.begin(), tracks[i].points.end(), std::back_inserter(drawn[i]), finitePoint);
    if (!drawn[i].empty())
      labelExtent = std::max(labelExtent, estimatedWidth(tracks[i].label, kLabelFontSize));
  }
  const double grow = std::max(0.0, labelExtent - kLabelRoom);
  const Point centre{kCentreX + grow, kCentreY + grow};
  const Projection projection(minElevation, centre);
  const double outer = projection.radius(std::min(0.0, minElevation));

  // The legend: columns from the tab-separated fields, each as wide as given or as estimated.
  std::vector<std::vector<std::string>> fields(tracks.size());
  std::vector<SkyLegendColumn> columns = style.legendColumns;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    fields[i] = legendFields(tracks[i].legend);
    if (fields[i].size() > columns.size()) columns.resize(fields[i].size());
  }
  const double legendX = kLegendX + 2 * grow;
  std::vector<double> columnX(columns.size());
  std::vector<double> columnWidth(columns.size());
  bool headers = false;
  double legendEnd = 0;  // right end of the last column with any text
  for (std::size_t c = 0; c < columns.size(); ++c) {
    bool used = !columns[c].header.empty();
    headers = headers || used;
    double widest = estimatedWidth(columns[c].header, kLegendFontSize);
    for (const auto& f : fields) {
      if (c < f.size() && !f[c].empty()) {
        used = true;
        widest = std::max(widest, estimatedWidth(f[c], kLegendFontSize));
      }
    }
    columnX[c] = c == 0 ? legendX + kLegendTextX : columnX[c - 1] + columnWidth[c - 1] + kLegendColumnGap;
    columnWidth[c] = columns[c].width > 0 ? columns[c].width : widest;
    if (used) legendEnd = columnX[c] + columnWidth[c];
  }
  const double headerRows = headers ? 1 : 0;
  const double width = std::max(kWidth + 2 * grow, legendEnd + kRightMargin);
  const double height = std::max(
      kMinHeight + 2 * grow, kLegendY + kLegendRow * (static_cast<double>(tracks.size()) + headerRows + 1));

  // The threshold without trailing zeros: 0, 10.5.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.3f", minElevation);
  std::string threshold = digits;
  while (threshold.back() == '0') threshold.pop_back();
  if (threshold.back() == '.') threshold.pop_back();
  const std::string centreAttributes = "cx=\"" + number(centre.x) + "\" cy=\"" + number(centre.y) + "\"";

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"sans-serif\">\n";
  const std::string heading = "Passes at or above " + threshold + "&#176; in " + xmlText(title);
  svg += "<title>" + heading + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"20\" y=\"32\" font-size=\"18\">" + heading + "</text>\n";
  svg += "<text x=\"20\" y=\"54\" font-size=\"12\" fill=\"#555\">" + std::string(kExplanation) +
         xmlUnicodeText(style.labelMeaning) + "</text>\n";

  // Elevation rings, the threshold (dashed) when it is not the horizon, north-south and east-west.
  svg += "<g fill=\"none\" stroke=\"#999\" stroke-width=\"1\">\n";
  for (const double el : kRingElevations) {
    svg += "<circle " + centreAttributes + " r=\"" + number(projection.radius(el)) + "\"/>\n";
  }
  if (minElevation != 0) {
    svg += "<circle " + centreAttributes + " r=\"" + number(projection.radius(minElevation)) +
           "\" stroke-dasharray=\"4 4\"/>\n";
  }
  svg += "<line x1=\"" + number(centre.x) + "\" y1=\"" + number(centre.y - outer) + "\" x2=\"" +
         number(centre.x) + "\" y2=\"" + number(centre.y + outer) + "\"/>\n";
  svg += "<line x1=\"" + number(centre.x - outer) + "\" y1=\"" + number(centre.y) + "\" x2=\"" +
         number(centre.x + outer) + "\" y2=\"" + number(centre.y) + "\"/>\n";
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
  svg += "<text x=\"" + number(centre.x) + "\" y=\"" + number(centre.y - outer + 20) + "\">N</text>\n";
  svg += "<text x=\"" + number(centre.x + outer - 14) + "\" y=\"" + number(centre.y - 6) + "\">E</text>\n";
  svg += "<text x=\"" + number(centre.x) + "\" y=\"" + number(centre.y + outer - 8) + "\">S</text>\n";
  svg += "<text x=\"" + number(centre.x - outer + 14) + "\" y=\"" + number(centre.y - 6) + "\">W</text>\n";
  svg += "</g>\n";

  // One line per track, a dot at its first point, and its label outside the outer ring at that
  // azimuth, written along the radius so that tracks starting close together stay legible.
  const double labelRadius = outer + kLabelGap;
  std::vector<double> startAzimuths;
  for (const auto& track : drawn) {
    if (!track.empty()) startAzimuths.push_back(track.front().azimuth);
  }
  const std::vector<double> labelAzimuths = spreadLabels(startAzimuths, labelRadius);
  svg += "<g font-size=\"11\">\n";
  for (std::size_t i = 0, labelled = 0; i < tracks.size(); ++i) {
    if (drawn[i].empty()) continue;
    const std::string colour = kPalette[i % kPaletteSize];
    const PassPoint& start = drawn[i].front();
    const Point p = projection.at(start.azimuth, start.elevation);
    svg += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\" points=\"" +
           trackPoints(drawn[i], projection) + "\"><title>Pass " + std::to_string(i + 1) + ", from " +
           style.stamps.format(start.time) + (style.stamps.zoned() ? "" : " UTC") + "</title></polyline>\n";
    svg +=
        "<circle cx=\"" + number(p.x) + "\" cy=\"" + number(p.y) + "\" r=\"4\" fill=\"" + colour + "\"/>\n";
    const double labelAzimuth = labelAzimuths[labelled++];
    const double a = labelAzimuth * kPi / 180.0;
    const double x = centre.x + labelRadius * std::sin(a);
    const double y = centre.y - labelRadius * std::cos(a);
    const bool eastHalf = labelAzimuth <= 180.0;  // text reads outward there, inward on the west half
    const double rotation = eastHalf ? labelAzimuth - 90.0 : labelAzimuth - 270.0;
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" dy=\"4\" fill=\"" + colour +
           "\" text-anchor=\"" + (eastHalf ? "start" : "end") + "\" transform=\"rotate(" + number(rotation) +
           " " + number(x) + " " + number(y) + ")\">" + xmlUnicodeText(tracks[i].label) + "</text>\n";
  }
  svg += "</g>\n";

  // Legend: a colour swatch and the columns of each track's line.
  const auto cell = [&](std::size_t c, double y, const std::string& text) {
    std::string element = "<text x=\"" +
                          number(columns[c].rightAligned ? columnX[c] + columnWidth[c] : columnX[c]) +
                          "\" y=\"" + number(y) + "\"";
    if (columns[c].rightAligned) element += " text-anchor=\"end\"";
    if (!columns[c].colour.empty()) element += " fill=\"" + xmlText(columns[c].colour) + "\"";
    return element + ">" + xmlUnicodeText(text) + "</text>";
  };
  svg += "<g font-size=\"13\">\n";
  if (headers) {
    svg += "<g font-weight=\"bold\">";
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (!columns[c].header.empty()) svg += cell(c, kLegendY, columns[c].header);
    }
    svg += "</g>\n";
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const double y = kLegendY + kLegendRow * (static_cast<double>(i) + headerRows);
    svg += "<rect x=\"" + number(legendX) + "\" y=\"" + number(y - 10) +
           "\" width=\"14\" height=\"10\" fill=\"" + kPalette[i % kPaletteSize] + "\"/>";
    for (std::size_t c = 0; c < fields[i].size(); ++c) {
      if (!fields[i][c].empty()) svg += cell(c, y, fields[i][c]);
    }
    svg += "\n";
  }
  svg += "</g>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace passes
