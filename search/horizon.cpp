// The horizon by azimuth, its file, and the atmosphere's refraction.
#include "search/horizon.hpp"

#include "search/search.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>

namespace search {

namespace {

// Turns a list of azimuth and elevation points into a closed, piecewise linear skyline that can be
// asked for its elevation at one azimuth or its extremes over a range. Text is parsed line by line
// into points, which then pass through Horizon::fromPoints, where the ordering is checked and the
// block extremes are built. The lookups rely on that strict ordering for their binary searches and
// divisions. The closing functions combine the skyline with the search settings and add
// atmospheric refraction to elevations.
constexpr double kFullTurn = 360;
constexpr double kMinHorizonElevation = -90;
constexpr double kMaxHorizonElevation = 90;
constexpr char kComment = '#';
using satellite::kPi;
// Saemundsson (1986): R = 1.02 / tan(h + 10.3 / (h + 5.11)) arcminutes at 1010 hPa and 10 C.
constexpr double kSaemundssonScale = 1.02;  // arcminutes
constexpr double kSaemundssonLift = 10.3;   // degrees squared
constexpr double kSaemundssonShift = 5.11;  // degrees
// The formula's reference conditions: at 1010 hPa and 10 C (273 + 10 = 283) the scale in
// refraction() is exactly 1.
constexpr double kStandardPressureHpa = 1010;
constexpr double kStandardTemperatureK = 283;
constexpr double kCelsiusZeroK = 273;
constexpr double kArcminutesPerDegree = 60;

// An azimuth in degrees taken into [0, 360).
double normalised(double azimuthDeg) {
  // (The search asks within a turn of [0, 360) nearly always: no division there.)
  if (azimuthDeg >= 0 && azimuthDeg < kFullTurn) return azimuthDeg;
  if (azimuthDeg >= -kFullTurn && azimuthDeg < 0) {
    const double a = azimuthDeg + kFullTurn;
    // A tiny negative azimuth such as -1e-20 rounds to exactly 360 once the turn is added, which
    // is outside the half-open range, so it becomes 0.
    return a >= kFullTurn ? 0 : a;
  }
  if (azimuthDeg >= kFullTurn && azimuthDeg < 2 * kFullTurn) return azimuthDeg - kFullTurn;
  // fmod keeps the sign of its first argument: -725 gives -5, and the next line makes that 355.
  double a = std::fmod(azimuthDeg, kFullTurn);
  if (a < 0) a += kFullTurn;
  return a >= kFullTurn ? 0 : a;
}

std::string numberText(double v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// The carriage return counts as blank, so lines ending in CR LF parse like those ending in LF
// alone.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The next field of `rest` (up to white space or a comma), taken off it.
std::string_view field(std::string_view& rest) {
  // Leading blanks are not skipped here, so the caller trims first; a rest that starts with a
  // comma yields an empty field.
  std::size_t end = 0;
  while (end < rest.size() && !isBlank(rest[end]) && rest[end] != ',') ++end;
  const std::string_view f = rest.substr(0, end);
  rest.remove_prefix(end);
  return f;
}

// The number of a whole field; nothing where the field is not one (NaN is a number here: the
// range checks refuse it).
bool parseNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  if (*first == '+') ++first;  // from_chars takes no leading plus
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  // The whole text must be consumed, so "12abc" is refused although its first two characters form
  // a number.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

satellite::Result<Horizon> Horizon::fromPoints(std::vector<HorizonPoint> points) {
  satellite::Result<Horizon> out;
  if (points.empty()) {
    out.error = "no horizon point";
    return out;
  }
  if (points.size() > kMaxHorizonPoints) {
    out.error = "more than " + std::to_string(kMaxHorizonPoints) + " horizon points";
    return out;
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const HorizonPoint& p = points[i];
    const std::string at = "point " + std::to_string(i + 1) + ": ";
    // The range tests are written as negated conditions so that a NaN, for which every comparison
    // is false, is refused too.
    if (!(p.azimuth >= 0 && p.azimuth < kFullTurn)) {
      out.error = at + "azimuth " + numberText(p.azimuth) + " is not from 0 to less than 360";
      return out;
    }
    if (!(p.elevation >= kMinHorizonElevation && p.elevation <= kMaxHorizonElevation)) {
      out.error = at + "elevation " + numberText(p.elevation) + " is not from -90 to 90";
      return out;
    }
    // Strict increase keeps the azimuth difference that elevationAt divides by above zero, and
    // lets the lookups use binary search. Duplicates are therefore refused as well.
    if (i > 0 && !(p.azimuth > points[i - 1].azimuth)) {
      out.error = at + "azimuth " + numberText(p.azimuth) + " is not above the one before (" +
                  numberText(points[i - 1].azimuth) + ")";
      return out;
    }
  }
  Horizon& h = out.value;
  h.points_ = std::move(points);
  // A default Horizon starts at -90 for both extremes, which would stick as the lowest value, so
  // both are reset before the points are folded in.
  h.lowest_ = std::numeric_limits<double>::infinity();
  h.highest_ = -std::numeric_limits<double>::infinity();
  h.blockLowest_.clear();
  h.blockHighest_.clear();
  for (std::size_t i = 0; i < h.points_.size(); ++i) {
    const double e = h.points_[i].elevation;
    // A new block opens at every kBlock-th point, so block b covers the points from b * kBlock on,
    // and the last block may be short.
    if (i % kBlock == 0) {
      h.blockLowest_.push_back(e);
      h.blockHighest_.push_back(e);
    }
    h.blockLowest_.back() = std::min(h.blockLowest_.back(), e);
    h.blockHighest_.back() = std::max(h.blockHighest_.back(), e);
    h.lowest_ = std::min(h.lowest_, e);
    h.highest_ = std::max(h.highest_, e);
  }
  return out;
}

double Horizon::elevationAt(double azimuthDeg) const {
  const std::size_t n = points_.size();
  if (n == 1) return points_.front().elevation;
  const double a = normalised(azimuthDeg);
  // The first point strictly above a; an azimuth equal to a point's therefore starts the segment
  // at that point and returns its elevation.
  const auto after = std::upper_bound(points_.begin(), points_.end(), a,
                                      [](double x, const HorizonPoint& p) { return x < p.azimuth; });
  // The segment from p to q holding a (past the last point: to the first, one turn on).
  HorizonPoint p, q;
  double at = a;
  // Before the first point, the segment runs from the last point across north. With points (10, 5)
  // and (350, 15) and a = 0: p is (350, 15), q becomes (370, 5), at is 360, and the result is 15 -
  // 10 * 10 / 20 = 10.
  if (after == points_.begin()) {
    p = points_.back();
    q = points_.front();
    at += kFullTurn;
    q.azimuth += kFullTurn;
  } else if (after == points_.end()) {
    p = points_.back();
    q = points_.front();
    q.azimuth += kFullTurn;
  } else {
    p = *(after - 1);
    q = *after;
  }
  if (at < p.azimuth) at = p.azimuth;  // (a before the first point, taken a turn on, p the last one)
  const double e = p.elevation + (q.elevation - p.elevation) * (at - p.azimuth) / (q.azimuth - p.azimuth);
  // Kept between the two points' elevations, which the rounding could pass by a unit in the last
  // place: the horizon never stands outside [lowest(), highest()], nor a range's extremes.
  return std::clamp(e, std::min(p.elevation, q.elevation), std::max(p.elevation, q.elevation));
}

double Horizon::extremeOfPoints(std::size_t first, std::size_t last, bool low) const {
  // Starts from the infinity that any elevation replaces, so an empty range (first at or past
  // last) leaves the caller's min or max unchanged.
  double e = low ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  auto take = [&](double v) { e = low ? std::min(e, v) : std::max(e, v); };
  // Single points up to a block boundary, then whole blocks, then the remaining points. For
  // indices 30 to 100: points 30 and 31, the blocks starting at 32 and 64, then points 96 to 99.
  std::size_t i = first;
  while (i < last && i % kBlock != 0) take(points_[i++].elevation);
  while (i + kBlock <= last) {
    take(low ? blockLowest_[i / kBlock] : blockHighest_[i / kBlock]);
    i += kBlock;
  }
  while (i < last) take(points_[i++].elevation);
  return e;
}

double Horizon::extremeOver(double fromDeg, double toDeg, bool low) const {
  // Negated so that a NaN width, like one of a full turn or more, gets the extremes of the whole
  // circle.
  if (!(toDeg - fromDeg < kFullTurn)) return low ? lowest_ : highest_;
  // The horizon is linear between points, so its extremes over a range lie at the range's ends or
  // at points inside it; the rest of the method only has to look at those points.
  const double ends = low ? std::min(elevationAt(fromDeg), elevationAt(toDeg))
                          : std::max(elevationAt(fromDeg), elevationAt(toDeg));
  if (points_.size() == 1) return ends;
  const double f = normalised(fromDeg);
  // Measured on from f, so t may pass 360: both 350 to 370 and -10 to 10 give f = 350 and t = 370.
  const double t = f + std::max(0.0, toDeg - fromDeg);
  auto indexAbove = [&](double a) {  // the first point of azimuth above a
    return static_cast<std::size_t>(std::upper_bound(points_.begin(), points_.end(), a,
                                                     [](double x, const HorizonPoint& p) { return x < p.azimuth; }) -
                                    points_.begin());
  };
  auto indexFrom = [&](double a) {  // the first point of azimuth a or above
    return static_cast<std::size_t>(std::lower_bound(points_.begin(), points_.end(), a,
                                                     [](const HorizonPoint& p, double x) { return p.azimuth < x; }) -
                                    points_.begin());
  };
  double inner;
  if (t < kFullTurn) {
    inner = extremeOfPoints(indexAbove(f), indexFrom(t), low);
  } else {
    // The range crosses north, so it splits in two: the points above f to the end of the list,
    // then those from the start to below t - 360. For f = 350 and t = 370 the second part covers
    // azimuths from 0 to below 10.
    const double a = extremeOfPoints(indexAbove(f), points_.size(), low);
    const double b = extremeOfPoints(0, indexFrom(t - kFullTurn), low);
    inner = low ? std::min(a, b) : std::max(a, b);
  }
  return low ? std::min(ends, inner) : std::max(ends, inner);
}

double Horizon::lowestOver(double fromDeg, double toDeg) const { return extremeOver(fromDeg, toDeg, true); }

double Horizon::highestOver(double fromDeg, double toDeg) const { return extremeOver(fromDeg, toDeg, false); }

satellite::Result<Horizon> readHorizon(std::istream& in, const std::string& name) {
  satellite::Result<Horizon> out;
  std::vector<HorizonPoint> points;
  std::vector<std::string> azimuthTexts;  // as written, for the messages
  std::string line;
  std::size_t lineNumber = 0;
  // Reads lineNumber by reference, so the counter must already stand at the current line when this
  // is called.
  auto fault = [&](const std::string& what) {
    out.error = name + ":" + std::to_string(lineNumber) + ": " + what;
    return out;
  };
  while (true) {
    // One line, read a character at a time up to kMaxHorizonLine, so that a file of one huge line
    // is refused without being held.
    line.clear();
    // Tells an empty line, where a newline was read, from the end of the input, where nothing was.
    // A last line without a newline is still parsed.
    bool any = false;
    int c;
    while ((c = in.get()) != std::char_traits<char>::eof()) {
      any = true;
      if (c == '\n') break;
      // Tested before the character is stored: a line of exactly kMaxHorizonLine characters
      // passes, and one more is refused. The count is raised here because the usual increment
      // comes after this loop.
      if (line.size() == kMaxHorizonLine) {
        ++lineNumber;
        return fault("line longer than " + std::to_string(kMaxHorizonLine) + " characters");
      }
      line.push_back(static_cast<char>(c));
    }
    if (!any) break;
    ++lineNumber;
    std::string_view rest(line);
    if (const std::size_t hash = rest.find(kComment); hash != std::string_view::npos) rest = rest.substr(0, hash);
    rest = trimmed(rest);
    if (rest.empty()) continue;
    // These fields are views into `line`, valid only until it is cleared for the next line; text
    // that must outlive it is copied.
    const std::string_view azText = field(rest);
    rest = trimmed(rest);
    // Takes at most one comma. "120 , 5" is accepted, while "120,,5" leaves an empty elevation
    // field and is refused below.
    if (!rest.empty() && rest.front() == ',') rest = trimmed(rest.substr(1));
    const std::string_view elText = field(rest);
    rest = trimmed(rest);
    if (azText.empty() || elText.empty()) return fault("expected AZ EL (degrees)");
    if (!rest.empty()) return fault("unexpected text after the elevation: \"" + std::string(rest) + "\"");
    HorizonPoint p;
    // from_chars accepts the text "nan", so it is caught here to get the message for a non-number;
    // "inf" goes on to the range check.
    if (!parseNumber(azText, p.azimuth) || std::isnan(p.azimuth))
      return fault("azimuth \"" + std::string(azText) + "\" is not a number");
    if (!parseNumber(elText, p.elevation) || std::isnan(p.elevation))
      return fault("elevation \"" + std::string(elText) + "\" is not a number");
    // These checks mirror those of Horizon::fromPoints, but here the message can give the file's
    // line and the number as it was written.
    if (!(p.azimuth >= 0 && p.azimuth < kFullTurn))
      return fault("azimuth " + std::string(azText) + " is not from 0 to less than 360");
    if (!(p.elevation >= kMinHorizonElevation && p.elevation <= kMaxHorizonElevation))
      return fault("elevation " + std::string(elText) + " is not from -90 to 90");
    if (!points.empty() && !(p.azimuth > points.back().azimuth))
      return fault("azimuth " + std::string(azText) + " is not above the one before (" + azimuthTexts.back() + ")");
    if (points.size() == kMaxHorizonPoints)
      return fault("more than " + std::to_string(kMaxHorizonPoints) + " points");
    points.push_back(p);
    // Keeps just the latest azimuth's text, the one the ordering message quotes.
    azimuthTexts.assign(1, std::string(azText));
  }
  // get() returns end of file for a read error as well, so without this test a partly read file
  // would pass as a shorter horizon.
  if (in.bad()) {
    out.error = name + ": read failed";
    return out;
  }
  if (points.empty()) {
    out.error = name + ": no horizon point (AZ EL)";
    return out;
  }
  satellite::Result<Horizon> made = Horizon::fromPoints(std::move(points));
  if (!made.ok()) made.error = name + ": " + made.error;  // (the checks above leave none)
  return made;
}

satellite::Result<Horizon> readHorizonFile(const std::string& path) {
  std::error_code code;
  // Tested first because some systems let a directory be opened as a file and fail only on
  // reading. The error_code overload does not throw; a missing path gives false and is reported by
  // the open below.
  const bool directory = std::filesystem::is_directory(path, code);
  std::ifstream file;
  if (!directory) file.open(path, std::ios::binary);
  if (directory || !file) {
    satellite::Result<Horizon> out;
    out.error = "cannot read " + path + ": " + std::strerror(directory ? EISDIR : errno);
    return out;
  }
  return readHorizon(file, path);
}

double refraction(double elevationDeg, const Atmosphere& air) {
  const double h = elevationDeg;
  // Negated so that NaN, too, gives no refraction.
  if (!(h >= kLowestRefracted)) return 0;
  // At h = 0 the argument is 10.3 / 5.11 = 2.016 degrees, giving about 29 arcminutes, or 0.48
  // degree, at the reference conditions.
  const double argumentDeg = h + kSaemundssonLift / (h + kSaemundssonShift);
  const double arcminutes = kSaemundssonScale / std::tan(argumentDeg * kPi / 180);
  // Refraction grows in proportion to pressure and falls with absolute temperature.
  const double scale = (air.pressureHpa / kStandardPressureHpa) *
                       (kStandardTemperatureK / (kCelsiusZeroK + air.temperatureC));
  return arcminutes * scale / kArcminutesPerDegree;
}

// Expects the geometric elevation; passing one already refracted would add the bending twice.
double apparentElevation(double elevationDeg, const Atmosphere& air) {
  return elevationDeg + refraction(elevationDeg, air);
}

// The horizon can raise the threshold but never lower it: with a minimum of 10, a horizon of 5
// gives 10 and one of 25 gives 25.
double thresholdAt(const SearchSettings& settings, double azimuthDeg) {
  return settings.horizon ? std::max(settings.minElevation, settings.horizon->elevationAt(azimuthDeg))
                          : settings.minElevation;
}

double reportedElevation(const SearchSettings& settings, double elevationDeg) {
  return settings.refraction ? apparentElevation(elevationDeg, *settings.refraction) : elevationDeg;
}

}  // namespace search
