#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for a bounded time from the seed corpora in fuzz/corpus. Fails on the first finding: a
# crash, a sanitizer report, a broken promise of a reader, a leak, a time-out or running out of
# memory. The input that caused it is kept under <build>/artifacts.
#
#   FUZZ_SECONDS    run time of each target (default 60)
#   FUZZ_BUILD_DIR  build directory (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

# target:seed folder
targets=(
  fuzz_elements:fuzz/corpus/elements
  fuzz_nowtrack_readers:fuzz/corpus/files
  fuzz_epochtrack_readers:fuzz/corpus/files
  fuzz_catalogue:fuzz/corpus/catalogue
  fuzz_omm_csv:fuzz/corpus/omm_csv
  fuzz_omm_json:fuzz/corpus/omm_json
  fuzz_omm_xml:fuzz/corpus/omm_xml
  fuzz_omm_kvn:fuzz/corpus/omm_kvn
  fuzz_transmitters:fuzz/corpus/transmitters
)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSATELLITE_FUZZ=ON \
  -DSATELLITE_BENCH=OFF
cmake --build "$build" -j "$jobs" --target "${targets[@]%%:*}"

mkdir -p "$build/artifacts"
for entry in "${targets[@]}"; do
  target=${entry%%:*}
  seeds=${entry#*:}
  # New inputs go to a working corpus in the build tree; the seeds in the repository stay as they are.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzzing $target for ${seconds}s"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$build/fuzz/$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-"
done
echo "== no findings"
