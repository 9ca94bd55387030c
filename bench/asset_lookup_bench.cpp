// Looking up and decompressing each embedded file, as serving it does.
#include <benchmark/benchmark.h>

#include <string>

#include "lib/embedded_assets.h"

namespace {

void BM_AssetLookupAndDecompress(benchmark::State& state) {
  const std::string_view key = tovik::all_asset_keys()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(key));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto file = tovik::asset_bytes(key);
    bytes = file->size();
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_AssetLookupAndDecompress)->DenseRange(0, 29);

void BM_AssetLookupOnly(benchmark::State& state) {
  const auto keys = tovik::all_asset_keys();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tovik::has_asset(keys[i]));
    i = (i + 1) % keys.size();
  }
}
BENCHMARK(BM_AssetLookupOnly);

}  // namespace
