// Cost of the Sun's position and of the shadow test, made at every second of a pass.
#include <benchmark/benchmark.h>

#include "satellite/satellite.hpp"

namespace {

void BM_SunAt(benchmark::State& state) {
  double jd = 2460310.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(satellite::SunAt(jd));
    jd += 1.0 / 86400.0;
  }
}
BENCHMARK(BM_SunAt);

void BM_ShadowAt(benchmark::State& state) {
  const satellite::Vector3 sun = satellite::SunAt(2460310.5).position;
  satellite::Vector3 sat{-4000.5, 3000.25, 4500.125};
  for (auto _ : state) {
    benchmark::DoNotOptimize(satellite::ShadowAt(sat, sun));
    sat.X += 0.5;
  }
}
BENCHMARK(BM_ShadowAt);

}  // namespace
