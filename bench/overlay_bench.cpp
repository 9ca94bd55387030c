// The overlay pointer loop's two kinds of pass and its hit test, against the
// headless shell. An idle pass must send nothing to the window; the
// benchmark stops with an error if it does.
#include <benchmark/benchmark.h>

#include "lib/overlay.h"
#include "shell/headless/headless_shell.h"

namespace tovik {
namespace {

struct Scene {
  shell::HeadlessBackend backend;
  std::shared_ptr<shell::HeadlessApp> app = backend.app();
  std::shared_ptr<NativeState> state = std::make_shared<NativeState>(std::nullopt, AppConfig::defaults());

  explicit Scene(bool tracking) {
    app->add_window("bimo");
    app->state().manage(state);
    app->edit_window("bimo", [](shell::WindowModel& m) {
      m.position = {1976, 1192};
      m.inner_size = {1040, 760};
      m.scale_factor = 2.0;
      m.visible = true;
    });
    app->set_cursor({2760, 1400});
    if (tracking) {
      **state->active_delivery.lock() = ActiveDelivery{"m1", std::nullopt, false};
      state->bimo_interactive = true;
    }
  }
};

void BM_PointerIdlePass(benchmark::State& bench) {
  Scene scene(false);
  bool last_hit = false;
  for (auto _ : bench) benchmark::DoNotOptimize(bimo_pointer_pass(*scene.app, last_hit));
  if (!scene.app->operations().empty()) bench.SkipWithError("an idle pass touched the window");
}
BENCHMARK(BM_PointerIdlePass);

void BM_PointerTrackingPass(benchmark::State& bench) {
  Scene scene(true);
  bool last_hit = true;
  std::size_t passes = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(bimo_pointer_pass(*scene.app, last_hit));
    // The headless shell logs every query; keep the log from growing.
    if (++passes % 4096 == 0) scene.app->clear_operations();
  }
}
BENCHMARK(BM_PointerTrackingPass);

void BM_CursorHitsBimo(benchmark::State& bench) {
  Scene scene(true);
  auto window = scene.app->get_window("bimo");
  std::size_t tests = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(cursor_hits_bimo(*scene.app, *window));
    if (++tests % 4096 == 0) scene.app->clear_operations();
  }
}
BENCHMARK(BM_CursorHitsBimo);

void BM_PointOnBimo(benchmark::State& bench) {
  double y = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(point_on_bimo(80.5, y));
    y = y >= 365 ? 0 : y + 7.25;
  }
}
BENCHMARK(BM_PointOnBimo);

}  // namespace
}  // namespace tovik
