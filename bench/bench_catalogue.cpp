// The catalogue reader: the bundled catalogue (8854 element sets) read from memory in each
// encoding, every set handed over with its values (the TLE's fields read, the OMM's values checked
// and converted). Counter "sets_per_s": element sets read a second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "catalogue/catalogue.hpp"

namespace {

constexpr std::int64_t kCatalogueSets = 8854;

std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void BM_catalogue_Read(benchmark::State& state, const char* extension) {
  const std::string text =
      fileText(std::string(SATELLITE_SOURCE_DIR "/examples/catalogue/active-2023-11.") + extension);
  if (text.empty()) {
    state.SkipWithError("the bundled catalogue cannot be read");
    return;
  }
  std::int64_t sets = 0;
  for (auto _ : state) {
    std::istringstream in(text);
    std::int64_t usable = 0;
    catalogue::readCatalogue(in, [&](catalogue::CatalogueItem&& item) { usable += item.error.empty(); });
    if (usable != kCatalogueSets) {
      state.SkipWithError("not every element set was read");
      return;
    }
    sets += usable;
  }
  state.counters["sets_per_s"] = benchmark::Counter(static_cast<double>(sets), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_catalogue_Read, tle, "txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_catalogue_Read, csv, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_catalogue_Read, json, "json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_catalogue_Read, xml, "xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_catalogue_Read, kvn, "kvn")->Unit(benchmark::kMillisecond);

}  // namespace
