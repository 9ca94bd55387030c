// NativeState: the core's one shared state, registered once by the set-up
// step. It has two locks, the settings lock over `config` and the delivery
// lock over `active_delivery`; the operations below are the only places that
// take both, always settings first, then delivery, so the lock order lives
// in this one file. No lock is held across a network wait or a sleep.
// A broken lock (see guarded.h) answers like a refusal: the slot counts as
// taken, the settings as changed.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/app_config.h"
#include "lib/guarded.h"
#include "lib/result.h"
#include "lib/visit_signal.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kStillInitializingText = "本地账号仍在初始化，请稍后重启重试；原凭证未更改";

// The delivery on screen. `account` is the settings that claimed it; the
// demonstration has none.
struct ActiveDelivery {
  std::string id;
  std::optional<AppConfig> account;
  bool completed = false;
};

// What completing a delivery found: its account when that is still the
// live one (the receipt goes out with it), else nothing.
struct Completion {
  std::optional<AppConfig> live_account;
};

struct NativeState {
  NativeState(std::optional<std::string> error, AppConfig settings)
      : config_error(std::move(error)), config(std::move(settings)) {}

  // A copy of the live settings; nothing when the settings lock is broken.
  std::optional<AppConfig> settings_snapshot();
  // Whether the account's server and non-empty token are the live ones.
  bool is_live(const AppConfig& account);
  // Whether a delivery holds the slot.
  bool delivery_present();

  // Puts `delivery` in the slot when it is free and, if `allowed` is given,
  // it holds for the live settings (checked under the settings lock, which
  // stays held until the slot is taken). Answers whether it was claimed.
  bool claim(ActiveDelivery delivery, const std::function<bool(const AppConfig& live)>& allowed = nullptr);
  // Marks the uncompleted delivery `id` completed; nothing when there is no
  // such delivery.
  std::optional<Completion> complete(const std::string& id);
  // Marks whatever uncompleted delivery is on screen completed; answers
  // whether there was one.
  bool complete_current();
  // Empties the slot.
  void free_delivery();

  const std::optional<std::string> config_error;
  Guarded<AppConfig> config;
  Guarded<std::optional<ActiveDelivery>> active_delivery;
  std::atomic<bool> bimo_ready{false};
  std::atomic<bool> bimo_interactive{false};
  // Rung by every reveal; the pointer loop sleeps on it between visits.
  VisitSignal visits;
};

// Waits for NativeState, which the set-up step registers: up to `attempts`
// look-ups `gap` apart.
Result<std::shared_ptr<NativeState>> initialized_state(shell::App& app, int attempts = 400,
                                                       std::chrono::milliseconds gap = std::chrono::milliseconds(25));

}  // namespace tovik
