// Orbits of the kit: the satellite library's SGP4/SDP4 record, initialised at the exact epoch.
#include <string>
#include <utility>

#include "epochtrack/kit/kit.hpp"

namespace epochtrack::kit {

namespace {

const satellite::Gravity kGravityModel = "wgs72";
constexpr double kMinutesPerDay = 1440.0;

PropagationFault faultOf(std::int64_t code) {
  switch (code) {
    case 1:
    case 3:
      return PropagationFault::Eccentricity;
    case 6:
      return PropagationFault::Decayed;
    default:
      return PropagationFault::Other;
  }
}

const char* describe(PropagationFault fault) {
  switch (fault) {
    case PropagationFault::Eccentricity:
      return "eccentricity out of range";
    case PropagationFault::Decayed:
      return "satellite has decayed";
    case PropagationFault::Other:
      break;
  }
  return "propagation error";
}

}  // namespace

PropagationError::PropagationError(PropagationFault fault, std::int64_t code, double minutesAfterEpoch,
                                   const std::string& what)
    : std::runtime_error(what), fault_(fault), code_(code), minutesAfterEpoch_(minutesAfterEpoch) {}

Orbit::Orbit(const ElementSet& elements) {
  // The record's jdsatepoch is the exact epoch (day of the year with its full fraction).
  satellite::Result<satellite::Satellite> initialised =
      satellite::tryTLEToSatExactEpoch(elements.line1, elements.line2, kGravityModel);
  if (!initialised.ok()) throw ElementSetError(initialised.error);
  record_ = std::move(initialised.value);
  work_ = record_;
}

Position Orbit::positionAt(double minutesAfterEpoch) {
  // Copy-assignment reuses the working copy's storage: no allocation per step. The resonance
  // integration resumes from the previous step instead of integrating from epoch again.
  work_ = record_;
  satellite::PosVel state = satellite::sgp4(work_, minutesAfterEpoch, integrator_);
  if (work_.Error != 0) {
    PropagationFault fault = faultOf(work_.Error);
    throw PropagationError(fault, work_.Error, minutesAfterEpoch,
                           std::string(describe(fault)) + " (model error " + std::to_string(work_.Error) +
                               ": " + work_.ErrorStr + ")");
  }
  return {state.position, state.velocity, record_.jdsatepoch + minutesAfterEpoch / kMinutesPerDay};
}

}  // namespace epochtrack::kit
