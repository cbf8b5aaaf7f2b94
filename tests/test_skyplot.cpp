// The sky plot over tracks that do not come from a look-angle file: many tracks with long labels,
// legend columns from tab-separated fields, and text kept as characters of the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/skyplot.hpp"

namespace {

using namespace passes;

using satellite::kPi;

// The value of attribute `name` in the element that starts at `at`.
double attribute(const std::string& svg, std::size_t at, const std::string& name) {
  const std::size_t start = svg.find(" " + name + "=\"", at);
  EXPECT_LT(start, svg.find('>', at)) << name;
  return std::strtod(svg.c_str() + start + name.size() + 3, nullptr);
}

std::vector<std::size_t> elements(const std::string& svg, const std::string& opening) {
  std::vector<std::size_t> found;
  for (std::size_t at = svg.find(opening); at != std::string::npos; at = svg.find(opening, at + 1)) {
    found.push_back(at);
  }
  return found;
}

// Fifty short tracks: the even ones rise within a few degrees either side of north, the odd ones
// around the sky; labels like "ISS (ZARYA) 14:03", three legend fields.
std::vector<SkyTrack> manyTracks() {
  const char* names[] = {"ISS (ZARYA)", "NOAA 19", "COSMOS 2251 DEB", "HST", "<A&B>"};
  std::vector<SkyTrack> tracks;
  for (int i = 0; i < 50; ++i) {
    SkyTrack track;
    const double start = i % 2 == 0 ? std::fmod(355.0 + 0.4 * i, 360.0) : std::fmod(47.0 * i, 360.0);
    for (int k = 0; k <= 10; ++k) {
      track.points.push_back({1700000000 + 600 * i + 30 * k, std::fmod(start + 12.0 * k, 360.0),
                              10 + 50 * std::sin(kPi * k / 10)});
    }
    const std::string name = names[i % 5];
    track.label = name + " " + std::to_string(10 + i % 10) + ":0" + std::to_string(i % 6);
    track.legend = std::to_string(25544 + i) + "\t" + name + "\t" + formatTimeStamp(track.points[0].time);
    tracks.push_back(track);
  }
  return tracks;
}

TEST(SkyPlot, FiftyTracksFitAndTheirLabelsDoNotOverlap) {
  const std::vector<SkyTrack> tracks = manyTracks();
  const std::string svg = renderSkyPlot(tracks, "catalogue.txt", 10.0);
  const double width = attribute(svg, svg.find("<svg "), "width");
  const double height = attribute(svg, svg.find("<svg "), "height");
  EXPECT_EQ(elements(svg, "<polyline ").size(), 50u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

  // The labels: rotated texts outside the ring, on a circle around the chart's centre.
  const std::size_t ring = svg.find("<circle ");
  const double cx = attribute(svg, ring, "cx");
  const double cy = attribute(svg, ring, "cy");
  const double outer = attribute(svg, ring, "r");
  std::vector<double> azimuths;
  for (const std::size_t at : elements(svg, "<text ")) {
    if (svg.compare(svg.find('>', at) - 1, 1, ")") != 0 && svg.find("transform=", at) > svg.find('>', at))
      continue;
    const double x = attribute(svg, at, "x");
    const double y = attribute(svg, at, "y");
    const double radius = std::hypot(x - cx, y - cy);
    EXPECT_GT(radius, outer);
    azimuths.push_back(std::atan2(x - cx, cy - y));
    // Its far end, at a generous 0.7 font sizes (11) per character, still inside the picture and
    // below the heading lines.
    const std::size_t textStart = svg.find('>', at) + 1;
    const std::string text = svg.substr(textStart, svg.find("</text>", textStart) - textStart);
    const double length =
        0.7 * 11 * static_cast<double>(text.size() - (text.find("&amp;") != std::string::npos ? 10 : 0));
    const double endX = cx + (x - cx) / radius * (radius + length);
    const double endY = cy + (y - cy) / radius * (radius + length);
    EXPECT_GE(std::min(x, endX), 0) << text;
    EXPECT_LE(std::max(x, endX), width) << text;
    EXPECT_GE(std::min(y, endY), 56) << text;  // the explanation line stands at y = 54
    EXPECT_LE(std::max(y, endY), height) << text;
  }
  ASSERT_EQ(azimuths.size(), 50u);
  // Neighbours along the ring at least 12 picture units apart, where they start.
  for (std::size_t i = 0; i < azimuths.size(); ++i) {
    for (std::size_t j = i + 1; j < azimuths.size(); ++j) {
      double apart = std::fabs(azimuths[i] - azimuths[j]);
      apart = std::min(apart, 2 * kPi - apart);
      EXPECT_GE(apart * (outer + 6), 12 - 0.2) << "labels " << i + 1 << " and " << j + 1;
    }
  }

  // The legend: one swatch per track, every line inside the picture, the widest field too.
  const std::vector<std::size_t> swatches = elements(svg, "<rect x=");
  ASSERT_EQ(swatches.size(), 50u);
  for (const std::size_t at : swatches) {
    EXPECT_LE(attribute(svg, at, "y") + 10, height);
  }
  const std::size_t name = svg.find(">COSMOS 2251 DEB</text>");
  ASSERT_NE(name, std::string::npos);
  const std::size_t nameText = svg.rfind("<text ", name);
  EXPECT_LE(attribute(svg, nameText, "x") + 0.7 * 13 * 15, width);
  EXPECT_NE(svg.find(">&lt;A&amp;B&gt;</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<A&B>"), std::string::npos);
}

TEST(SkyPlot, LegendColumnsHeadersAndExplanation) {
  SkyTrack track;
  track.points = {{0, 90.0, 0.0}, {60, 180.0, 45.0}};
  track.label = "00:00";
  track.legend = "left\t12.5\xC2\xB0";
  SkyTrack hidden;  // no finite point: in the legend only
  hidden.points = {{0, NAN, 10.0}};
  hidden.label = "never drawn";
  hidden.legend = "only\there";

  // Default style: no header line, fields left-aligned in columns of their own.
  const std::string plain = renderSkyPlot({track, hidden}, "t", 0.0);
  EXPECT_EQ(plain.find("font-weight=\"bold\"><text"), std::string::npos);
  EXPECT_EQ(elements(plain, "<polyline ").size(), 1u);
  EXPECT_EQ(plain.find("never drawn"), std::string::npos);
  EXPECT_NE(plain.find(">only</text>"), std::string::npos);
  EXPECT_NE(plain.find(">12.5&#176;</text>"), std::string::npos);
  EXPECT_NE(plain.find("labelled with its start time (UTC)</text>"), std::string::npos);
  const std::size_t left = plain.find(">left</text>");
  const std::size_t number = plain.find(">12.5&#176;</text>");
  EXPECT_LT(attribute(plain, plain.rfind("<text ", left), "x"),
            attribute(plain, plain.rfind("<text ", number), "x"));

  SkyPlotStyle style;
  style.labelMeaning = "name & time";
  style.legendColumns = {{"Name", false, 0, ""}, {"Max el", true, 40, "#777"}};
  const std::string styled = renderSkyPlot({track}, "t", 0.0, style);
  EXPECT_NE(styled.find("labelled with name &amp; time</text>"), std::string::npos);
  EXPECT_NE(styled.find("<g font-weight=\"bold\"><text "), std::string::npos);
  const std::size_t header = styled.find(">Max el</text>");
  const std::size_t cell = styled.find(">12.5&#176;</text>");
  ASSERT_NE(header, std::string::npos);
  ASSERT_NE(cell, std::string::npos);
  // Right-aligned: header and cell end at the same x, in the column's colour.
  const std::size_t headerText = styled.rfind("<text ", header);
  const std::size_t cellText = styled.rfind("<text ", cell);
  EXPECT_EQ(attribute(styled, headerText, "x"), attribute(styled, cellText, "x"));
  EXPECT_NE(styled.substr(cellText, cell - cellText).find("text-anchor=\"end\" fill=\"#777\""),
            std::string::npos);
}

TEST(SkyPlot, XmlUnicodeTextKeepsCharactersAndReplacesBadBytes) {
  const struct {
    const char* text;
    const char* xml;
  } cases[] = {
      {"a&<b>\"'", "a&amp;&lt;b&gt;&quot;&apos;"},
      {"12.5\xC2\xB0", "12.5&#176;"},     // degree sign, two bytes
      {"\xE2\x82\xAC", "&#8364;"},        // euro sign, three bytes
      {"\xF0\x9F\x9B\xB0", "&#128752;"},  // satellite, four bytes
      {"\xC3", "?"},                      // cut short
      {"\xC0\xAF", "??"},                 // overlong '/'
      {"\xED\xA0\x80", "???"},            // surrogate
      {"\xF4\x90\x80\x80", "????"},       // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", "?????"},  // no such lead byte
      {"tab\there\n", "tab?here?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlUnicodeText(c.text), c.xml) << c.xml;
  }
}

}  // namespace
