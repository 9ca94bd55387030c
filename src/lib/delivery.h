// The inbox delivery pipeline: the inbox loop that fetches one waiting line
// at a time, the claim that records it as the delivery on screen, and the
// completion that sends the receipt, hides the overlay and frees the slot.
// At most one delivery is on screen: NativeState's `active_delivery` holds
// it from the claim (or a demonstration) until its completion; the slot is
// changed only through NativeState's operations.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "lib/app_config.h"
#include "lib/commands.h"
#include "lib/http_client.h"
#include "lib/loop_pause.h"
#include "lib/memory_give_back.h"
#include "lib/native_state.h"
#include "lib/result.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kDeliveryMismatchText = "消息已结束或与当前Bimo不符";
inline constexpr const char* kDeliveryWarningEvent = "delivery-warning";
inline constexpr const char* kDeliveryWarningText = "这次已经播放，但回执未能提交；网络恢复后可能重播";

// The most of an inbox reply that a poll reads. The reply holds the lines
// waiting for the user, each a few hundred bytes: a mebibyte is thousands of
// them, and the worst text of that length costs some 40 MiB once parsed.
inline constexpr std::size_t kInboxReplyCap = std::size_t{1} << 20;

struct DeliveryTiming {
  std::chrono::milliseconds request_limit{8000};  // every inbox poll and receipt attempt
  std::chrono::milliseconds cycle_pause{4000};    // after every inbox cycle
  std::chrono::milliseconds receipt_retry_wait{400};  // after every failed receipt attempt
  SleepFor sleep = real_sleep;
};

// How one inbox cycle ended.
enum class CycleOutcome {
  Gated,         // a gate held the request back
  PollFailed,    // no usable reply: failure, status outside 2xx, unreadable body
  NoLines,       // the reply listed nothing
  ClaimRefused,  // the settings or the slot changed while the poll was out
  Revealed,      // the first line is on screen
  RevealFailed,  // the overlay could not show it; the slot was freed again
};

// One cycle of the inbox loop with the loop's client. A claimed line starts
// waking the overlay's page before the reveal places and shows the window.
// After a large reply, memory goes back through `give_back`.
CycleOutcome inbox_cycle(shell::App& app, HttpClient& client, const GiveBackMemory& give_back = {});
// The inbox loop: one client for its whole life, a cycle at once and then
// one after every pause. It ends silently when its client cannot be made,
// and otherwise only on a stop request (tests).
void poll_inbox(std::shared_ptr<shell::App> app, DeliveryTiming timing = {}, std::stop_token stop = {},
                GiveBackMemory give_back = {});
// Spawns the inbox loop, detached, on the async run time.
void start_inbox_loop(std::shared_ptr<shell::App> app, GiveBackMemory give_back);

// Records the polled line as the delivery on screen, unless the live
// settings or the overlay's readiness no longer allow it or the slot is
// taken. Answers whether it was recorded.
bool claim_inbox_delivery(NativeState& state, const AppConfig& snapshot, const std::string& id);

// Marks the delivery with this id completed and answers the account to send
// its receipt with (none when the settings changed since the claim, or for
// the demonstration); fails when no such uncompleted delivery is present.
Result<std::optional<AppConfig>> delivery_completion_config(NativeState& state, const std::string& id);

// The body of `complete_delivery`: the receipt (at most two attempts), then
// the overlay hidden, the slot freed and, without a confirmed receipt, a
// warning to the main window. Answers whether a receipt was confirmed;
// always true for the demonstration's id.
Result<bool> complete_delivery(shell::App& app, NativeState& state, std::string id, const DeliveryTiming& timing = {});

// For an overlay page that has loaded anew (a reload, a web process that
// died and was replaced): the visit it was playing can no longer complete,
// so it is dropped without a receipt, the overlay put away and the slot
// freed; the next poll brings the line again. A delivery whose completion
// is already under way is left to that completion.
void release_visit(shell::App& app, NativeState& state);

// The row of `complete_delivery` with this body (tests stand in for it).
CommandTable delivery_commands(std::function<Result<bool>(shell::App&, NativeState&, std::string id)> complete =
                                   [](shell::App& app, NativeState& state, std::string id) {
                                     return complete_delivery(app, state, std::move(id));
                                   });

}  // namespace tovik
