// Sky plot of passes as a standalone SVG picture: a polar chart of the observer's sky with the
// zenith at the centre and the horizon on the outer ring, north up and azimuth growing clockwise
// (east to the right, as on a map), rings at elevations 0, 30 and 60 degrees, one track per pass
// with a dot at its acquisition and its start time written outside the outer ring at that azimuth,
// and a legend of the passes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lookpasses/passes.hpp"

namespace lookpasses {

// Text made safe for XML character data and attribute values: the five markup characters become
// entity references, and bytes outside printable ASCII become '?' (a file name need not be UTF-8).
std::string xmlText(std::string_view text);

// The SVG document. `title` names the data (for example the input file name); tracks include
// every line of each pass, thinned to points at least half a picture unit apart.
std::string renderSkyPlot(const std::vector<LookSample>& samples, const std::vector<Pass>& passes,
                          std::string_view title, double minElevation);

// Writes `content` to `path` through a temporary file in the same folder, renamed over `path`
// once complete, so that a failure never leaves a partly written file. Returns an empty text on
// success, otherwise the error ("PATH: reason").
std::string writeFileReplacing(const std::string& path, std::string_view content);

}  // namespace lookpasses
