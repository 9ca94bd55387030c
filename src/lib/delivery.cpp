// The inbox loop, the claim and the completion with its receipt.
#include "lib/delivery.h"

#include <iostream>

#include "lib/async_runtime.h"
#include "lib/backend_pin.h"
#include "lib/incoming.h"
#include "lib/json.h"
#include "lib/memory_give_back.h"
#include "lib/overlay.h"
#include "lib/percent_encoding.h"
#include "lib/quiet_hours.h"

namespace tovik {
namespace {

// Requests go to the built-in origin itself once is_valid_backend has
// accepted the stored address: for every normal address this is the same
// request, and odd spellings that the pin accepts never reach the client.
std::string backend_request_url(std::string_view path) { return std::string(builtin_backend_origin()).append(path); }

std::string bearer(const std::string& token) { return "Bearer " + token; }

// The receipt address of a line: its id as exactly one path segment, so
// that no id can reach another route with the user's token. "", "." and
// ".." cannot be one segment and have no address.
std::optional<std::string> receipt_url(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return std::nullopt;
  std::string path = "/api/messages/";
  percent_encode(id, EncodeSet::kSegment, path);
  return backend_request_url(path + "/ack");
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Up to two attempts; any 2xx confirms without reading the body.
bool send_receipt(NativeState& state, const AppConfig& account, const std::string& id, const DeliveryTiming& timing) {
  std::optional<std::string> url = receipt_url(id);
  if (!url) return false;
  auto client = account_http_client(timing.request_limit);
  if (!client) return false;
  const HttpRequest request{"POST",
                            *url,
                            {{"Authorization", bearer(account.token)}, {"Content-Type", "application/json"}},
                            std::string("{}")};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!state.is_live(account)) return false;
    auto reply = client->send_head(request);
    if (reply && is_success(reply->status)) return true;
    timing.sleep(timing.receipt_retry_wait);
  }
  return false;
}

// The overlay's page may sleep while the window is hidden, and waking it
// is most of the time a line takes to reach the screen: it starts at once,
// while the reveal still places the window. A reveal that fails leaves the
// page to fall asleep again.
void wake_overlay_page(shell::App& app) {
  if (auto window = app.get_window(kBimoWindow)) (void)window->wake_page();
}

void put_away_overlay(shell::App& app) {
  if (auto window = app.get_window(kBimoWindow)) {
    (void)window->set_ignore_cursor_events(true);
    (void)window->hide();
  }
}

}  // namespace

CycleOutcome inbox_cycle(shell::App& app, HttpClient& client, const GiveBackMemory& give_back_memory) {
  auto state = app.state().get<NativeState>();
  if (!state) return CycleOutcome::Gated;
  std::optional<AppConfig> live = state->settings_snapshot();
  if (!live) return CycleOutcome::Gated;
  const AppConfig& snapshot = *live;
  const bool ready = state->bimo_ready.load();
  if (!ready || state->delivery_present() || snapshot.paused || snapshot.token.empty() || quiet_now(snapshot) ||
      !is_valid_backend(snapshot.server_url)) {
    return CycleOutcome::Gated;
  }

  GiveBackAfterLargeReply give_back(give_back_memory);
  auto reply = client.send(
      {"GET", backend_request_url("/api/inbox"), {{"Authorization", bearer(snapshot.token)}}, {}, kInboxReplyCap});
  if (!reply || !is_success(reply->status)) return CycleOutcome::PollFailed;
  give_back.note(reply->body.size());
  auto inbox = InboxResponse::deserialize(reply->body);
  if (!inbox) return CycleOutcome::PollFailed;
  if (inbox->messages.empty()) return CycleOutcome::NoLines;

  const Incoming& line = inbox->messages.front();
  if (!claim_inbox_delivery(*state, snapshot, line.id)) return CycleOutcome::ClaimRefused;
  wake_overlay_page(app);
  if (Status revealed = reveal_bimo(app, *state, line); !revealed) {
    std::cerr << "unable to display Bimo: " << revealed.error() << '\n';
    state->free_delivery();
    return CycleOutcome::RevealFailed;
  }
  return CycleOutcome::Revealed;
}

void poll_inbox(std::shared_ptr<shell::App> app, DeliveryTiming timing, std::stop_token stop,
                GiveBackMemory give_back) {
  auto client = account_http_client(timing.request_limit);
  if (!client) return;
  while (!stop.stop_requested()) {
    inbox_cycle(*app, *client, give_back);
    timing.sleep(timing.cycle_pause);
  }
}

void start_inbox_loop(std::shared_ptr<shell::App> app, GiveBackMemory give_back) {
  spawn_task([app = std::move(app), give_back = std::move(give_back)] { poll_inbox(app, {}, {}, give_back); });
}

bool claim_inbox_delivery(NativeState& state, const AppConfig& snapshot, const std::string& id) {
  return state.claim(ActiveDelivery{id, snapshot, false}, [&](const AppConfig& config) {
    return !config.paused && !quiet_now(config) && !config.token.empty() && config.server_url == snapshot.server_url &&
           config.token == snapshot.token && state.bimo_ready.load();
  });
}

Result<std::optional<AppConfig>> delivery_completion_config(NativeState& state, const std::string& id) {
  std::optional<Completion> completion = state.complete(id);
  if (!completion) return fail(kDeliveryMismatchText);
  return std::move(completion->live_account);
}

Result<bool> complete_delivery(shell::App& app, NativeState& state, std::string id, const DeliveryTiming& timing) {
  auto account = delivery_completion_config(state, id);
  if (!account) return account.failure();
  state.bimo_interactive.store(false);

  bool confirmed = id == kDemoDeliveryId;
  const std::optional<AppConfig>& receipt_account = *account;
  if (receipt_account && !receipt_account->token.empty() && is_valid_backend(receipt_account->server_url) &&
      send_receipt(state, *receipt_account, id, timing)) {
    confirmed = true;
  }

  put_away_overlay(app);
  state.free_delivery();
  if (!confirmed) (void)app.emit_to(kMainWindow, kDeliveryWarningEvent, Json(kDeliveryWarningText).dump());
  return confirmed;
}

void release_visit(shell::App& app, NativeState& state) {
  // Marked like a completion, so that nothing else completes it meanwhile.
  if (!state.complete_current()) return;
  state.bimo_interactive.store(false);
  put_away_overlay(app);
  state.free_delivery();
}

CommandTable delivery_commands(std::function<Result<bool>(shell::App&, NativeState&, std::string id)> complete) {
  return {
      {"complete_delivery", true,
       [complete](shell::App& app, const shell::CommandCall& call) {
         auto state = managed<NativeState>(app, "state", call.name);
         if (!state) return call.answer->reject(state.error());
         auto id = ArgReader(call).string("id");
         if (!id) return call.answer->reject(id.error());
         if (!from(call, kBimoWindow)) return call.answer->reject(kWrongWindowText);
         auto confirmed = complete(app, **state, std::move(id.value()));
         if (confirmed) call.answer->resolve(*confirmed ? "true" : "false");
         else call.answer->reject(confirmed.error());
       }},
  };
}

}  // namespace tovik
