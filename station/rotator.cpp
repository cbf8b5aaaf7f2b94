// The rotator's plan of a pass.
#include "station/rotator.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace station {

namespace {

// Chooses the rotator angles for each second of a pass. unwrap turns compass azimuths into a
// continuous track, and fitTrack looks for a shift by whole turns that puts all of it within the
// limits. planPass tries this with the track as it is, then turned by 180 degrees, and as a last
// resort brings each azimuth into the range separately. The finished plan is read second by second
// through PassPlan::at. The functions share no state.
constexpr double kFullTurn = 360;
constexpr double kAngleSlack = 1e-9;  // degrees: rounding allowance when fitting a track to the range

// Angle difference b - a in degrees, -180 (excluded) to 180.
double turn(double a, double b) {
  // fmod keeps the sign of its first operand and leaves less than a full turn, so one correction
  // is enough. From 350 to 10 the difference is -340, which becomes 20; from 10 to 350 it is 340,
  // which becomes -20.
  double d = std::fmod(b - a, kFullTurn);
  if (d <= -180) d += kFullTurn;
  if (d > 180) d -= kFullTurn;
  return d;
}

// The multiple of 360 degrees that brings the whole continuous track `unwrapped` into the azimuth
// range nearest its middle, if any does.
std::optional<double> fitTrack(const std::vector<double>& unwrapped, const RotatorLimits& limits) {
  // The track must hold at least one azimuth. planPass returns before this point for an empty
  // pass, and rotatorAzimuth passes exactly one.
  double low = unwrapped.front();
  double high = unwrapped.front();
  for (double a : unwrapped) {
    low = std::min(low, a);
    high = std::max(high, a);
  }
  // kLow is the smallest number of turns that keeps the low end at or above azMin, kHigh the
  // largest that keeps the high end at or below azMax. A track from 350 to 370 in 0 to 360 gives 0
  // and -1, so nothing fits. In -180 to 540 it gives -1 and 0; both lie 180 degrees from the
  // middle, and the tie goes to the lower, -10 to 10.
  const double kLow = std::ceil((limits.azMin - low - kAngleSlack) / kFullTurn);
  const double kHigh = std::floor((limits.azMax - high + kAngleSlack) / kFullTurn);
  if (kLow > kHigh) return std::nullopt;
  const double middle = (limits.azMin + limits.azMax) / 2;
  double best = kLow;
  for (double k = kLow; k <= kHigh; ++k)
    if (std::fabs((low + high) / 2 + k * kFullTurn - middle) <
        std::fabs((low + high) / 2 + best * kFullTurn - middle))
      best = k;
  return best * kFullTurn;
}

std::vector<double> unwrap(const std::vector<double>& azimuths, double shift) {
  std::vector<double> out;
  out.reserve(azimuths.size());
  // Each azimuth is placed by the shortest turn from the one before, so 350, 355, 2 becomes 350,
  // 355, 362. Only the first is taken directly, and it fixes which turn the whole track starts on.
  for (double a : azimuths) out.push_back(out.empty() ? a + shift : out.back() + turn(out.back(), a + shift));
  return out;
}

}  // namespace

double rotatorAzimuth(double azimuth, const RotatorLimits& limits) {
  const std::optional<double> shift = fitTrack({azimuth}, limits);
  return shift ? azimuth + *shift : azimuth;
}

RotatorAngles PassPlan::at(Seconds time) const {
  if (angles.empty()) return {};
  if (time <= start) return angles.front();
  // The early return above guarantees a positive difference, so the cast to an unsigned index
  // cannot wrap.
  const std::size_t k = static_cast<std::size_t>(time - start);
  return k < angles.size() ? angles[k] : angles.back();
}

PassPlan planPass(Seconds start, const std::vector<double>& azimuths, const std::vector<double>& elevations,
                  const RotatorLimits& limits, const common::TimeStamps& stamps) {
  PassPlan plan;
  plan.start = start;
  // For an empty pass the end is one second before the start, and the plan is returned without
  // angles.
  plan.end = start + static_cast<Seconds>(azimuths.size()) - 1;
  // The straight plans stop at the zenith even if elMax is larger; angles beyond 90 degrees are
  // used only by the flip.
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
  // The lowest elevation needs the largest flipped angle, so testing it covers every second. A
  // pass that goes down to 5 degrees needs elMax of at least 175.
  for (std::size_t k = 0; k < elevations.size(); ++k)
    lowest = std::min(lowest, std::clamp(elevations[k], 0.0, 90.0));
  if (180 - lowest <= limits.elMax) {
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
  // The pass's last second doubles as the mark for "no jump found yet", so only the first jump is
  // recorded. In a range of 0 to 360, a step from 359 to 1 is a jump of 358 degrees.
  Seconds lost = plan.end;
  for (std::size_t k = 0; k < azimuths.size(); ++k) {
    plan.angles.push_back({rotatorAzimuth(azimuths[k], limits), elevation(k)});
    if (k > 0 && lost == plan.end && std::fabs(plan.angles[k].azimuth - plan.angles[k - 1].azimuth) > 180)
      lost = start + static_cast<Seconds>(k);
  }
  plan.note = "pass crosses the rotator's azimuth stop: track lost at " + stamps.format(lost) +
              " while it turns back";
  return plan;
}

}  // namespace station
