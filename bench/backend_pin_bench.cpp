// Cost of the backend check, paid before every request to the backend.
#include <benchmark/benchmark.h>

#include <string>

#include "lib/backend_pin.h"

namespace {

void BM_IsValidBackendAccepts(benchmark::State& state) {
  const std::string address = std::string(tovik::builtin_backend_origin()) + "/";
  for (auto _ : state) benchmark::DoNotOptimize(tovik::is_valid_backend(address));
}
BENCHMARK(BM_IsValidBackendAccepts);

void BM_IsValidBackendRefuses(benchmark::State& state) {
  const std::string address = "https://user:secret@evil.example:8443/api/v1?x=1#y";
  for (auto _ : state) benchmark::DoNotOptimize(tovik::is_valid_backend(address));
}
BENCHMARK(BM_IsValidBackendRefuses);

}  // namespace
