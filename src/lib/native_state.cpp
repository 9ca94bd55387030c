// The shared state's operations, each taking its locks in the one order,
// and the wait for the state at start-up.
#include "lib/native_state.h"

#include <thread>

namespace tovik {
namespace {

// An empty token never matches, not even an empty live token, so settings without a token are
// never a live account.
bool same_account(const AppConfig& account, const AppConfig& live) {
  return !account.token.empty() && account.token == live.token && account.server_url == live.server_url;
}

}  // namespace

std::optional<AppConfig> NativeState::settings_snapshot() {
  auto live = config.lock();
  // A broken settings lock gives nothing rather than possibly stale settings.
  if (!live) return std::nullopt;
  return **live;
}

bool NativeState::is_live(const AppConfig& account) {
  auto live = config.lock();
  return live && same_account(account, **live);
}

bool NativeState::delivery_present() {
  auto slot = active_delivery.lock();
  // A broken delivery lock counts as a held slot, so a claim is refused.
  return !slot || (*slot)->has_value();
}

bool NativeState::claim(ActiveDelivery delivery, const std::function<bool(const AppConfig& live)>& allowed) {
  auto take_slot = [&] {
    auto slot = active_delivery.lock();
    if (!slot || (*slot)->has_value()) return false;
    **slot = std::move(delivery);
    return true;
  };
  // Without a check, only the delivery lock is taken.
  if (!allowed) return take_slot();
  // The settings lock is held through take_slot, so the settings cannot change between the check
  // and the claim, keeping the settings-then-delivery order.
  auto live = config.lock();
  return live && allowed(**live) && take_slot();
}

std::optional<Completion> NativeState::complete(const std::string& id) {
  auto live = config.lock();
  if (!live) return std::nullopt;
  auto slot = active_delivery.lock();
  // An already completed delivery answers nothing, so completing one id twice yields no second
  // receipt.
  if (!slot || !(*slot)->has_value() || (**slot)->id != id || (**slot)->completed) return std::nullopt;
  ActiveDelivery& delivery = ***slot;
  delivery.completed = true;
  // The delivery is marked completed even when its account is absent or no longer live; the
  // Completion then carries no account.
  if (delivery.account && same_account(*delivery.account, **live)) return Completion{delivery.account};
  return Completion{};
}

bool NativeState::complete_current() {
  auto slot = active_delivery.lock();
  if (!slot || !(*slot)->has_value() || (**slot)->completed) return false;
  (**slot)->completed = true;
  return true;
}

void NativeState::free_delivery() {
  if (auto slot = active_delivery.lock()) (*slot)->reset();
}

Result<std::shared_ptr<NativeState>> initialized_state(shell::App& app, int attempts,
                                                       std::chrono::milliseconds gap) {
  // The defaults of 400 attempts 25 ms apart wait about ten seconds; zero or fewer attempts fail
  // at once.
  for (int i = 0; i < attempts; ++i) {
    if (auto state = app.state().get<NativeState>()) return state;
    std::this_thread::sleep_for(gap);
  }
  return fail(kStillInitializingText);
}

}  // namespace tovik
