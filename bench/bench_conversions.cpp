// Cost of the look-angle conversion that every output line makes.
#include <benchmark/benchmark.h>

#include "satellite/satellite.hpp"

namespace {

void BM_ECIToLookAngles(benchmark::State& state) {
  satellite::Vector3 sat{-4000.5, 3000.25, 4500.125};
  satellite::LatLong obs{0.9, -0.002};
  double jd = 2460310.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(satellite::ECIToLookAngles(sat, obs, 0.0, jd));
    jd += 1.0 / 86400.0;
  }
}
BENCHMARK(BM_ECIToLookAngles);

}  // namespace
