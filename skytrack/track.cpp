// The satellite at one second, the Doppler shift, the rotator's plan of a pass and the records.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/fixed3.hpp"
#include "skytrack/skytrack.hpp"

namespace skytrack {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRad2Deg = 180 / kPi;
constexpr double kFullTurn = 360;
constexpr double kAngleSlack = 1e-9;  // degrees: rounding allowance when fitting a track to the range

// `format` must take exactly one double. A result longer than 63 characters is cut to fit the
// buffer.
std::string printf1(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

using common::fixed3;

std::string angle3(double degrees) {
  return passes::formatAngle(degrees);
}
std::string lightText(search::Light light) {
  switch (light) {
    case search::Light::Umbra:
      return "umbra";
    case search::Light::Penumbra:
      return "penumbra";
    default:
      return "sunlit";
  }
}

// Longitude in degrees, -180 (excluded) to 180.
double longitudeDegrees(double radians) {
  // One correction is enough for angles within 540 degrees of zero: 200.5 becomes -159.5, and
  // exactly -180 becomes 180.
  double d = radians * kRad2Deg;
  if (d <= -180) d += kFullTurn;
  if (d > 180) d -= kFullTurn;
  return d;
}

// Angle difference b - a in degrees, -180 (excluded) to 180.
double turn(double a, double b) {
  // fmod keeps the sign of b - a and leaves less than one full turn, so a single correction
  // reaches the shortest way round. From 350 to 10 the difference is -340, which becomes 20; from
  // 10 to 350 it is 340, which becomes -20.
  double d = std::fmod(b - a, kFullTurn);
  if (d <= -180) d += kFullTurn;
  if (d > 180) d -= kFullTurn;
  return d;
}

// The multiple of 360 degrees that brings the whole continuous track `unwrapped` into the azimuth
// range nearest its middle, if any does.
std::optional<double> fitTrack(const std::vector<double>& unwrapped, const RotatorLimits& limits) {
  // The track must hold at least one azimuth: planPass returns before this for an empty pass, and
  // rotatorAzimuth passes a single value.
  double low = unwrapped.front();
  double high = unwrapped.front();
  for (double a : unwrapped) {
    low = std::min(low, a);
    high = std::max(high, a);
  }
  // kLow is the fewest turns that lift the lowest azimuth to azMin, kHigh the most that keep the
  // highest under azMax. A track from 350 to 380 in a range of -180 to 180 gives -1 for both, so
  // it is shifted to -10 to 20. In a range of 0 to 360 it gives 0 and -1, and nothing fits.
  const double kLow = std::ceil((limits.azMin - low - kAngleSlack) / kFullTurn);
  const double kHigh = std::floor((limits.azMax - high + kAngleSlack) / kFullTurn);
  if (kLow > kHigh) return std::nullopt;
  const double middle = (limits.azMin + limits.azMax) / 2;
  // The strict comparison below keeps the smaller k on a tie: azimuth 0 in a range of -180 to 540
  // is as far from the middle at 0 as at 360, and stays at 0.
  double best = kLow;
  for (double k = kLow; k <= kHigh; ++k)
    if (std::fabs((low + high) / 2 + k * kFullTurn - middle) <
        std::fabs((low + high) / 2 + best * kFullTurn - middle))
      best = k;
  return best * kFullTurn;
}

// Each azimuth is placed at the shortest turn from the one before, so passing north makes no jump:
// 358, 1, 4 becomes 358, 361, 364. The result may lie outside the rotator's range until fitTrack's
// shift is added.
std::vector<double> unwrap(const std::vector<double>& azimuths, double shift) {
  std::vector<double> out;
  out.reserve(azimuths.size());
  for (double a : azimuths) out.push_back(out.empty() ? a + shift : out.back() + turn(out.back(), a + shift));
  return out;
}

}  // namespace

// A positive range rate means the satellite recedes and is heard lower: at 3 km/s, 145.8 MHz
// arrives about 1459 Hz below nominal.
double downlinkHz(double nominalHz, double rangeRateKmS) {
  return nominalHz * (1 - rangeRateKmS / kSpeedOfLightKmS);
}

// Divides by the factor that downlinkHz multiplies by, so the shift on the way up cancels and the
// satellite receives the nominal frequency. For a receding satellite the ground therefore
// transmits higher.
double uplinkHz(double nominalHz, double rangeRateKmS) {
  return nominalHz / (1 - rangeRateKmS / kSpeedOfLightKmS);
}

// Works in the Earth-fixed frame, where the observer stands still, so the satellite's velocity
// along the line of sight is the whole range rate. Turning the velocity vector by gmst is not
// enough: the frame's own rotation must be subtracted too, about 0.5 km/s at 7000 km from the
// axis.
double rangeRate(const satellite::Observer& observer, const satellite::PosVel& state, double gmst) {
  const satellite::Vector3 r = satellite::InertialToEarthFixed(state.position, gmst);
  const satellite::Vector3 v = satellite::InertialToEarthFixed(state.velocity, gmst);
  const double w = satellite::kEarthRotationRadPerSec;
  // v - omega x r, omega = (0, 0, w): omega x r = (-w y, w x, 0).
  const satellite::Vector3 vFixed{v.X + w * r.Y, v.Y - w * r.X, v.Z};
  const satellite::Vector3 los{r.X - observer.position.X, r.Y - observer.position.Y,
                               r.Z - observer.position.Z};
  const double range = std::sqrt(los.X * los.X + los.Y * los.Y + los.Z * los.Z);
  return (los.X * vFixed.X + los.Y * vFixed.Y + los.Z * vFixed.Z) / range;
}

// The evaluator is built from the members, not the parameters, so sat_ and observer_ must be
// declared before it in the class. Its span starts at 0 and has no practical end.
Sky::Sky(const satellite::Satellite& sat, const satellite::Observer& observer)
    : sat_(sat),
      observer_(observer),
      evaluator_(sat_, observer_, search::Span{0, std::numeric_limits<std::int64_t>::max()}) {}

SkyState Sky::at(Seconds time) {
  SkyState s;
  s.time = time;
  const search::SecondEvaluator::Evaluation e = evaluator_.at(time);
  s.ok = e.ok;
  // After a failed propagation only the time, `ok` and the failure text are set; the angles, range
  // rate and light keep their defaults and must not be used.
  if (!s.ok) {
    s.failure = sat_.ErrorStr;
    return s;
  }
  const double jd = search::julianDate(time);
  // The range rate and the sub-point share this sidereal time, which keeps both in the same
  // Earth-fixed frame. The shadow test below takes the position unrotated, with the Sun at the
  // same instant.
  const double gmst = satellite::gstime(jd);
  s.look = e.look;
  s.azimuth = e.look.Az * kRad2Deg;
  s.elevation = e.look.El * kRad2Deg;
  s.rangeRate = rangeRate(observer_, e.state, gmst);
  s.subPoint = satellite::EarthFixedToGeodetic(satellite::InertialToEarthFixed(e.state.position, gmst));
  switch (satellite::ShadowAt(e.state.position, satellite::SunAt(jd).position)) {
    case satellite::Illumination::Umbra:
      s.light = search::Light::Umbra;
      break;
    case satellite::Illumination::Penumbra:
      s.light = search::Light::Penumbra;
      break;
    default:
      s.light = search::Light::Sunlit;
  }
  return s;
}

// Treats the azimuth as a track of one point: 350 in a range of -180 to 180 gives -10. When no
// multiple of a turn fits, the azimuth comes back unchanged, outside the range.
double rotatorAzimuth(double azimuth, const RotatorLimits& limits) {
  const std::optional<double> shift = fitTrack({azimuth}, limits);
  return shift ? azimuth + *shift : azimuth;
}

RotatorAngles PassPlan::at(Seconds time) const {
  if (angles.empty()) return {};
  // This must come before the cast: an earlier second would turn into a huge index and yield the
  // last angles instead of the first.
  if (time <= start) return angles.front();
  const std::size_t k = static_cast<std::size_t>(time - start);
  return k < angles.size() ? angles[k] : angles.back();
}

// Tries three plans in order of preference and returns the first that fits: direct, over the back,
// then a crossing of the stop. There is one angle pair per second from `start`, and `elevations`
// must be as long as `azimuths`.
PassPlan planPass(Seconds start, const std::vector<double>& azimuths, const std::vector<double>& elevations,
                  const RotatorLimits& limits) {
  PassPlan plan;
  plan.start = start;
  plan.end = start + static_cast<Seconds>(azimuths.size()) - 1;
  const double elTop = std::min(90.0, limits.elMax);
  auto elevation = [&](std::size_t k) { return std::clamp(elevations[k], 0.0, elTop); };
  if (azimuths.empty()) return plan;
  // Direct: the track followed continuously.
  const std::vector<double> direct = unwrap(azimuths, 0);
  if (const std::optional<double> shift = fitTrack(direct, limits)) {
    for (std::size_t k = 0; k < direct.size(); ++k) plan.angles.push_back({direct[k] + *shift, elevation(k)});
    return plan;
  }
  // Flip: over the back, when the elevation range holds 180 - el at every second.
  double lowest = 90;
  // The lowest elevation becomes the highest once flipped: a pass between 5 and 60 degrees needs
  // 175 to 120, so elMax must be at least 175.
  for (std::size_t k = 0; k < elevations.size(); ++k)
    lowest = std::min(lowest, std::clamp(elevations[k], 0.0, 90.0));
  if (180 - lowest <= limits.elMax) {
    // Pointing the opposite way with the elevation past 90 aims at the same spot. A pass from 350
    // through north to 10 does not fit a range of 0 to 360 directly, but turned it runs from 170
    // to 190.
    const std::vector<double> turned = unwrap(azimuths, 180);
    if (const std::optional<double> shift = fitTrack(turned, limits)) {
      plan.kind = PlanKind::Flip;
      for (std::size_t k = 0; k < turned.size(); ++k)
        plan.angles.push_back({turned[k] + *shift, 180 - std::clamp(elevations[k], 0.0, 90.0)});
      plan.note = "pass followed over the back (flip)";
      return plan;
    }
  }
  plan.kind = PlanKind::CrossStop;
  // The pass's end doubles as the mark that no jump has been found yet, so only the first one is
  // kept. Azimuths are placed one by one here, and a step from 359.8 to 0.1 counts as a jump.
  Seconds lost = plan.end;
  for (std::size_t k = 0; k < azimuths.size(); ++k) {
    plan.angles.push_back({rotatorAzimuth(azimuths[k], limits), elevation(k)});
    if (k > 0 && lost == plan.end && std::fabs(plan.angles[k].azimuth - plan.angles[k - 1].azimuth) > 180)
      lost = start + static_cast<Seconds>(k);
  }
  plan.note = "pass crosses the rotator's azimuth stop: track lost at " + passes::formatTimeStamp(lost) +
              " while it turns back";
  return plan;
}

// The one source of text for CSV, JSON and table. The order must match kCsvHeader, the field
// indexes used by formatJson and the sixteen table columns; an empty string stands for a value
// that does not apply.
std::vector<std::string> recordFields(const Record& r) {
  const SkyState& s = r.state;
  return {passes::formatTimeStamp(s.time),
          angle3(s.azimuth),
          angle3(s.elevation),
          fixed3(s.look.Rg),
          printf1("%.6f", s.rangeRate),
          angle3(s.subPoint.latitude * kRad2Deg),
          angle3(longitudeDegrees(s.subPoint.longitude)),
          fixed3(s.subPoint.altitude),
          lightText(s.light),
          r.downlinkHz ? std::to_string(*r.downlinkHz) : std::string(),
          r.uplinkHz ? std::to_string(*r.uplinkHz) : std::string(),
          r.rotator ? angle3(r.rotator->azimuth) : std::string(),
          r.rotator ? angle3(r.rotator->elevation) : std::string(),
          r.nextAcquisition ? passes::formatTimeStamp(r.nextAcquisition->time) : std::string(),
          r.nextMaxElevation ? angle3(*r.nextMaxElevation) : std::string(),
          r.note};
}

std::string formatCsv(const Record& r) {
  const std::vector<std::string> fields = recordFields(r);
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += passes::csvField(fields[i]);
  }
  return line + '\n';
}

std::string formatJson(const Record& r) {
  // The keys of the CSV header; numbers as their text in the other formats reads, so that every
  // format shows the same; null where a value does not apply.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    std::string_view header = kCsvHeader;
    for (std::size_t at; (at = header.find(',')) != std::string_view::npos; header.remove_prefix(at + 1))
      k.emplace_back(header.substr(0, at));
    // The loop stops at the last comma, so the final name is added here.
    k.emplace_back(header);
    return k;
  }();
  const std::vector<std::string> fields = recordFields(r);
  nlohmann::ordered_json o;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    // The other fields become numbers, the two frequencies whole ones. An empty note stays an
    // empty string, while an empty next acquisition becomes null.
    const bool text = i == kTimeField || i == kLightField || i == kNextAosField || i == kNoteField;
    if (text && (!f.empty() || i == kNoteField))
      o[keys[i]] = f;
    else if (f.empty())
      o[keys[i]] = nullptr;
    else if (i == kDownlinkField || i == kUplinkField)
      o[keys[i]] = std::stoll(f);
    else
      o[keys[i]] = std::strtod(f.c_str(), nullptr);
  }
  // Writes one object per line. Bytes that are not valid UTF-8, in a note for example, are
  // replaced; the default handler would throw.
  return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {
constexpr const char* kTableFormat =
    "%-19s %8s %7s %10s %10s %8s %9s %9s %-8s %11s %11s %8s %7s %-19s %7s  %s";

// Needs all sixteen fields. Both the header and the records pass through here, which keeps their
// columns aligned.
std::string tableLine(const std::vector<std::string>& f) {
  char text[1024];
  std::snprintf(text, sizeof text, kTableFormat, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(),
                f[4].c_str(), f[5].c_str(), f[6].c_str(), f[7].c_str(), f[8].c_str(), f[9].c_str(),
                f[10].c_str(), f[11].c_str(), f[12].c_str(), f[13].c_str(), f[14].c_str(), f[15].c_str());
  // Empty last columns leave padding behind, which is trimmed.
  std::string line = text;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}
}  // namespace

std::string tableHeader() {
  return tableLine({"Time (UTC)", "Az", "El", "Range km", "Rate km/s", "Lat", "Lon", "Alt km", "Light",
                    "Downlink Hz", "Uplink Hz", "Rot Az", "Rot El", "Next AOS (UTC)", "Max El", "Note"});
}

std::string formatTableLine(const Record& r) {
  return tableLine(recordFields(r));
}

}  // namespace skytrack
