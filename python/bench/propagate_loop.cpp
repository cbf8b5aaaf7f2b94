// The C++ loop the Python package's propagate is measured against: one element set propagated to
// `count` times `step` minutes apart (minute i * step), the integrator state kept between steps,
// positions, velocities and codes stored in arrays as satellite.Satellite.propagate stores them.
// Prints the best wall time of `repeats` runs in seconds, then a sum of the positions (so the
// work cannot be left out, and the Python side can check it computed the same).
//
//   propagate_loop LINE1 LINE2 COUNT STEP_MIN REPEATS
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "satellite/satellite.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: propagate_loop LINE1 LINE2 COUNT STEP_MIN REPEATS\n");
    return 2;
  }
  const auto built = satellite::tryTLEToSatExactEpoch(argv[1], argv[2], "wgs72");
  if (!built.ok()) {
    std::fprintf(stderr, "propagate_loop: %s\n", built.error.c_str());
    return 2;
  }
  const std::int64_t count = std::atoll(argv[3]);
  const double step = std::atof(argv[4]);
  const int repeats = std::atoi(argv[5]);
  double best = 1e300;
  double sum = 0;
  for (int run = 0; run < repeats; ++run) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<double> r(static_cast<std::size_t>(3 * count)), v(static_cast<std::size_t>(3 * count));
    std::vector<std::int64_t> error(static_cast<std::size_t>(count));
    satellite::Satellite sat = built.value;
    satellite::IntegratorState state;
    for (std::int64_t i = 0; i < count; ++i) {
      const satellite::PosVel pv = satellite::sgp4(sat, static_cast<double>(i) * step, state);
      const std::size_t k = static_cast<std::size_t>(3 * i);
      r[k] = pv.position.X;
      r[k + 1] = pv.position.Y;
      r[k + 2] = pv.position.Z;
      v[k] = pv.velocity.X;
      v[k + 1] = pv.velocity.Y;
      v[k + 2] = pv.velocity.Z;
      error[static_cast<std::size_t>(i)] = sat.Error;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (seconds < best) best = seconds;
    sum = 0;
    for (double x : r) sum += x;
  }
  std::printf("%.9f %.17g\n", best, sum);
  return 0;
}
