/*
 * Turns the rows of a transit search into records and writes them as a table, CSV, JSON or an SVG
 * map. transitRecords filters the rows and adds angular sizes; the three text formats then share
 * transitCells, so they show the same rounded values in the same column order. The map works from
 * the records' numbers instead, projecting each centreline onto the observer's horizon plane and
 * scaling kilometres to picture units. Rows are taken in the order given throughout.
 */
#include "common/transit_record.hpp"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/passes.hpp"
#include "common/text.hpp"
#include "common/timestamp.hpp"

namespace common {

namespace {

using satellite::kPi;

// Formats with a set number of decimals; -0.0004 with three decimals first becomes "-0.000" and
// leaves as "0.000".
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // A value that rounds to zero has one text, without a sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace

std::vector<TransitRecord> transitRecords(std::vector<search::TransitRow>&& rows, const magnitude::Table* dimensions,
                                          double maxAgeDays, std::size_t& tooOld) {
  constexpr double kArcsecPerRad = 180 / kPi * 3600;
  std::vector<TransitRecord> records;
  tooOld = 0;
  for (search::TransitRow& r : rows) {
    // The age is compared without its sign, so element sets from after the event are limited as
    // well as those from before it.
    if (std::fabs(r.ageDays) > maxAgeDays) {
      ++tooOld;
      continue;
    }
    // The row is moved from here on, so later reads must go through record.row and not `r`.
    TransitRecord record{std::move(r), std::nullopt};
    // The size in metres becomes kilometres, and its ratio to the range is taken as the angle in
    // radians, which holds for small angles: 100 m at 500 km is 0.0002 rad, about 41 arcseconds.
    // Without a table or a known dimension the size stays empty.
    if (dimensions)
      if (const std::optional<double> metres = dimensions->dimension(record.row.satnum))
        record.sizeArcsec = *metres / 1000 / record.row.transit.rangeKm * kArcsecPerRad;
    records.push_back(std::move(record));
  }
  return records;
}

// The order is shared with transitCells, whose cells are matched by position, and with the column
// indices in formatTransitTable. formatTransitJson also picks value types by these names, so a
// change here must be carried to all three.
const std::vector<std::string> kTransitColumns = {
    "satnum",      "name",     "body",        "central_time",      "lat",             "lon",      "distance_km",
    "bearing_deg", "band_km",  "separation_arcmin", "separation_time", "transit", "duration_s", "body_el",
    "body_az",     "range_km", "size_arcsec", "illumination",      "sun_el"};

std::string formatCentiseconds(double unixSeconds) {
  // Rounding happens before the split into seconds and hundredths so that it can carry: 59.996
  // becomes 6000 hundredths, hence 00:01:00.00 and not a second of 59 with 100 hundredths.
  const auto centis = static_cast<std::int64_t>(std::llround(unixSeconds * 100));
  std::int64_t whole = centis / 100;
  std::int64_t rest = centis % 100;
  // Division truncates toward zero, so times before 1970 can leave a negative rest: -0.25 gives
  // whole 0 and rest -25, corrected to -1 and 75, which reads 23:59:59.75 on the day before.
  if (rest < 0) {
    rest += 100;
    whole -= 1;
  }
  char text[8];
  std::snprintf(text, sizeof text, ".%02d", static_cast<int>(rest));
  return common::formatTimeStamp(whole) + text;
}

std::vector<std::string> transitCells(const TransitRecord& r) {
  const search::Transit& t = r.row.transit;
  return {std::to_string(r.row.satnum),
          r.row.name,
          satellite::BodyName(t.body),
          formatCentiseconds(t.centralTime),
          fixed(t.latitude, 6),
          fixed(t.longitude, 6),
          fixed(t.distanceKm, 3),
          fixed(t.bearingDeg, 1),
          fixed(t.bandKm, 3),
          fixed(t.separationArcmin, 2),
          formatCentiseconds(t.separationTime),
          t.transit ? "yes" : "no",
          t.transit ? fixed(t.durationS, 2) : "",
          fixed(t.bodyElevation, 3),
          fixed(t.bodyAzimuth, 3),
          fixed(t.rangeKm, 1),
          r.sizeArcsec ? fixed(*r.sizeArcsec, 1) : "",
          t.body == satellite::Body::Moon ? fixed(t.illumination, 3) : "",
          fixed(t.sunElevation, 3)};
}

std::string formatTransitTable(const std::vector<TransitRecord>& rows, const std::string& heading) {
  std::vector<passes::TableColumn> columns;
  for (std::size_t i = 0; i < kTransitColumns.size(); ++i) {
    // These are name, body, central_time, separation_time and transit; the remaining columns hold
    // numbers and get the opposite flag.
    const bool text = i == 1 || i == 2 || i == 3 || i == 10 || i == 11;
    columns.push_back({kTransitColumns[i], !text, 0});
  }
  std::vector<std::vector<std::string>> table;
  for (const TransitRecord& r : rows) table.push_back(transitCells(r));
  char count[64];
  std::snprintf(count, sizeof count, "%zu event%s\n", rows.size(), rows.size() == 1 ? "" : "s");
  return heading + passes::formatTable(columns, table) + count;
}

std::string formatTransitCsv(const std::vector<TransitRecord>& rows) {
  std::string out;
  // The header and the rows pass through the same writer, so both are quoted by the same rule.
  auto record = [&out](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out += ',';
      out += common::csvField(fields[i]);
    }
    out += '\n';
  };
  record(kTransitColumns);
  for (const TransitRecord& r : rows) record(transitCells(r));
  return out;
}

std::string formatTransitJson(const std::vector<TransitRecord>& rows) {
  // The ordered variant keeps keys in insertion order, so each object follows the column order.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const TransitRecord& r : rows) {
    const std::vector<std::string> c = transitCells(r);
    nlohmann::ordered_json o;
    for (std::size_t i = 0; i < kTransitColumns.size(); ++i) {
      const std::string& key = kTransitColumns[i];
      // The order of these tests matters: the text columns are taken before the test for an empty
      // cell, so an empty name stays an empty string, while an unknown size or an inapplicable
      // duration becomes null. The satellite number and the transit flag come from the row to keep
      // their integer and boolean types.
      if (key == "satnum") {
        o[key] = r.row.satnum;
      } else if (key == "name" || key == "body" || key == "central_time" || key == "separation_time") {
        o[key] = c[i];
      } else if (key == "transit") {
        o[key] = r.row.transit.transit;
      } else if (c[i].empty()) {
        o[key] = nullptr;
      } else {
        o[key] = std::stod(c[i]);  // the value as the other formats round it
      }
    }
    array.push_back(std::move(o));
  }
  // With the replace handler, invalid UTF-8 in a name becomes a replacement character; the default
  // handler would throw.
  return array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// East and north (km) of a geodetic point from the observer, in the observer's horizon plane.
std::pair<double, double> planeOf(const satellite::Observer& observer, double latDeg, double lonDeg) {
  // The point takes the observer's own altitude, and the vertical component of the result is
  // dropped.
  const satellite::Observer point = satellite::MakeObserver(latDeg * kPi / 180, lonDeg * kPi / 180, observer.altitude);
  const satellite::Topocentric t = satellite::EarthFixedToTopocentric(observer, point.position);
  return {t.east, t.north};
}

// Escapes the characters that would break element text or a double-quoted attribute. Single quotes
// stay as they are, so the result must not go into a single-quoted attribute.
std::string svgText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Draws in layers, later ones on top: background, title, clipped events, rings, axes, then the
// observer's dot and the caption. The radius must be positive, since the scale divides by it; a
// radius of 100 km fills 340 units, or 3.4 per km.
std::string renderTransitMap(const std::vector<TransitRecord>& rows, const satellite::Observer& observer, double radiusKm,
                      const std::string& title) {
  constexpr double kSize = 800, kMargin = 60;
  const double centre = kSize / 2;
  const double scale = (kSize / 2 - kMargin) / radiusKm;  // px per km
  auto px = [&](double east, double north) {
    char text[64];
    // SVG's y axis grows downward, so north is subtracted.
    std::snprintf(text, sizeof text, "%.1f,%.1f", centre + east * scale, centre - north * scale);
    return std::string(text);
  };
  // Rings every 10 km, or every multiple of 10 km that gives at most 20.
  double ring = 10;
  while (radiusKm / ring > 20) ring *= radiusKm / ring > 100 ? 10 : 2;
  std::string s;
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                "font-family=\"sans-serif\">\n",
                kSize, kSize + 40, kSize, kSize + 40);
  s += buf;
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // The clip cuts centrelines and bands that run past the radius; event labels lie in the same
  // group and are cut too.
  std::snprintf(buf, sizeof buf, "<clipPath id=\"disc\"><circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\"/></clipPath>\n",
                centre, centre, radiusKm * scale);
  s += buf;
  s += "<text x=\"10\" y=\"20\" font-size=\"14\">" + svgText(title) + "</text>\n";
  s += "<g clip-path=\"url(#disc)\">\n";
  std::size_t index = 0;
  for (const TransitRecord& r : rows) {
    const search::Transit& t = r.row.transit;
    // One point alone gives no direction for the band, so such an event is left out of the map.
    if (t.centreline.size() < 2) continue;
    const char* colour = t.body == satellite::Body::Sun ? "#e08000" : "#3050c0";
    // The band: the centreline's points offset across the track by the half-width on either side.
    std::vector<std::pair<double, double>> line, left, right;
    for (const search::CentrelinePoint& p : t.centreline) line.push_back(planeOf(observer, p.latitude, p.longitude));
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The direction at a point runs from its previous to its next neighbour; at either end the
      // point itself stands in for the missing one.
      const auto& a = line[i > 0 ? i - 1 : i];
      const auto& b = line[i + 1 < line.size() ? i + 1 : i];
      double de = b.first - a.first, dn = b.second - a.second;
      const double length = std::hypot(de, dn);
      // Coinciding neighbours have no direction to normalise, and the negated test catches NaN as
      // well. The point is skipped on both sides of the band but remains in the centreline.
      if (!(length > 0)) continue;
      de /= length;
      dn /= length;
      const double h = t.centreline[i].halfWidthKm;
      // (-dn, de) is the unit direction turned a quarter turn to the left: for a track heading
      // north, (0, 1), the left edge lies h km to the west.
      left.push_back({line[i].first - dn * h, line[i].second + de * h});
      right.push_back({line[i].first + dn * h, line[i].second - de * h});
    }
    std::string band, centreLine;
    // The left edge runs forward and the right edge backward, so the polygon goes round the band
    // without crossing itself.
    for (const auto& p : left) band += px(p.first, p.second) + " ";
    for (auto it = right.rbegin(); it != right.rend(); ++it) band += px(it->first, it->second) + " ";
    for (const auto& p : line) centreLine += px(p.first, p.second) + " ";
    s += "<g class=\"event\" data-index=\"" + std::to_string(index) + "\">\n";
    s += std::string("<polygon points=\"") + band + "\" fill=\"" + colour + "\" fill-opacity=\"0.25\" stroke=\"none\"/>\n";
    s += std::string("<polyline points=\"") + centreLine + "\" fill=\"none\" stroke=\"" + colour +
         "\" stroke-width=\"2\"/>\n";
    const auto nearest = planeOf(observer, t.latitude, t.longitude);
    // Dropping the first eleven characters, the date and its space, leaves "HH:MM:SS.ss".
    const std::string label = formatCentiseconds(t.centralTime).substr(11) + " " + r.row.name + " (" +
                              satellite::BodyName(t.body) + ")";
    // Only numbers and the colour go through the fixed buffer; the label is appended as a string,
    // so a long name is not cut off.
    std::snprintf(buf, sizeof buf,
                  "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">",
                  centre + nearest.first * scale, centre - nearest.second * scale, colour,
                  centre + nearest.first * scale + 6, centre - nearest.second * scale - 6, colour);
    s += buf;
    s += svgText(label) + "</text>\n</g>\n";
    ++index;
  }
  s += "</g>\n";
  // The step starts at 10 km and grows tenfold while over 100 rings would fit, else twofold, until
  // at most 20 do: 300 km gives 20 km steps, 1500 km gives 100 km. The small tolerance keeps a
  // ring that falls on the radius itself.
  for (double r = ring; r <= radiusKm + 1e-9; r += ring) {
    std::snprintf(buf, sizeof buf,
                  "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"none\" stroke=\"#bbb\" stroke-width=\"1\"/>\n"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" fill=\"#888\">%g km</text>\n",
                  centre, centre, r * scale, centre + 3, centre - r * scale - 2, r);
    s += buf;
  }
  std::snprintf(buf, sizeof buf,
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n"
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n"
                "<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\" text-anchor=\"middle\">N</text>\n",
                centre, kMargin / 2, centre, kSize - kMargin / 2, kMargin / 2, centre, kSize - kMargin / 2, centre,
                centre, kMargin / 2 - 6);
  s += buf;
  // The caption sits in the 40 units added below the square map, and the observer's angles are
  // converted from radians to degrees.
  std::snprintf(buf, sizeof buf,
                "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"black\"/>\n"
                "<text x=\"10\" y=\"%.0f\" font-size=\"12\">observer %.5f, %.5f; rings every %g km; centrelines with "
                "their bands (Sun orange, Moon blue), labelled with the central time (UTC)</text>\n</svg>\n",
                centre, centre, kSize + 25, observer.latitude * 180 / kPi, observer.longitude * 180 / kPi, ring);
  s += buf;
  return s;
}

}  // namespace common
