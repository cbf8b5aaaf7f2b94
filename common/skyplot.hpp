// Sky plot of satellite tracks as a standalone SVG picture: a polar chart of the observer's sky
// with the zenith at the centre and the horizon on the outer ring, north up and azimuth growing
// clockwise (east to the right, as on a map), rings at elevations 0, 30 and 60 degrees, one track
// per pass with a dot at its first point and its label written outside the outer ring at that
// azimuth, and a legend with one line per track.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/passes.hpp"
#include "common/timezone.hpp"

namespace passes {

// One track of the plot.
struct SkyTrack {
  std::vector<PassPoint> points;  // the track in time order, degrees
  std::string label;              // written outside the outer ring at the first point
  std::string legend;             // this track's line in the legend; a tab starts the next column
};

// One column of the legend: the fields of the tracks' legend lines between tabs.
struct SkyLegendColumn {
  std::string header;  // written in bold above the column; may be empty
  bool rightAligned = false;
  double width = 0;    // picture units; 0: as wide as its widest text is estimated to be
  std::string colour;  // text colour such as "#777"; empty: black
};

// What the plot's fixed texts say about the tracks, and the legend's columns.
struct SkyPlotStyle {
  // Ends the explanation under the title, "... each track starts at its dot, labelled with ".
  std::string labelMeaning = "its start time (UTC)";
  // The legend's columns from the left; fields beyond them are left-aligned, with no header and a
  // width estimated from their text.
  std::vector<SkyLegendColumn> legendColumns;
  // The time stamps of the tracks' titles: plain UTC, or a zone's civil time with its offset.
  common::TimeStamps stamps;
};

// Text made safe for XML character data and attribute values: the five markup characters become
// entity references, and bytes outside printable ASCII become '?' (a file name need not be UTF-8).
std::string xmlText(std::string_view text);

// As xmlText, but well-formed UTF-8 sequences are kept, as character references ("°" becomes
// "&#176;"); other bytes outside printable ASCII become '?'.
std::string xmlUnicodeText(std::string_view text);

// The SVG document. `title` names the data (for example the input file name); every track is
// drawn through all its points with finite angles, thinned to points at least half a picture unit
// apart; a track without such a point appears in the legend only. The picture grows to hold the
// longest label around the ring and the whole legend, and labels are spread along the ring so that
// they never overlap while the ring has room for them all.
std::string renderSkyPlot(const std::vector<SkyTrack>& tracks, std::string_view title, double minElevation);
std::string renderSkyPlot(const std::vector<SkyTrack>& tracks, std::string_view title, double minElevation,
                          const SkyPlotStyle& style);

}  // namespace passes
