// NativeState: the core's one shared state, registered once by the set-up
// step. Lock order: settings (`config`) first, then delivery
// (`active_delivery`); no lock is held across a network wait or a sleep.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "lib/app_config.h"
#include "lib/guarded.h"
#include "lib/visit_signal.h"

namespace tovik {

// The delivery on screen. `account` is the settings that claimed it; the
// demonstration has none.
struct ActiveDelivery {
  std::string id;
  std::optional<AppConfig> account;
  bool completed = false;
};

struct NativeState {
  NativeState(std::optional<std::string> error, AppConfig settings)
      : config_error(std::move(error)), config(std::move(settings)) {}

  const std::optional<std::string> config_error;
  Guarded<AppConfig> config;
  Guarded<std::optional<ActiveDelivery>> active_delivery;
  std::atomic<bool> bimo_ready{false};
  std::atomic<bool> bimo_interactive{false};
  // Rung by every reveal; the pointer loop sleeps on it between visits.
  VisitSignal visits;
};

}  // namespace tovik
