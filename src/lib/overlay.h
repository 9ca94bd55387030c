// The core's side of the overlay window `bimo`: showing it in the corner of
// its monitor with a line for the page, the pointer loop that lets it take
// clicks only over the mascot while a catch is possible, and the bodies of
// preview_bimo, set_bimo_interactive and bimo_window_ready.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "lib/commands.h"
#include "lib/incoming.h"
#include "lib/loop_pause.h"
#include "lib/native_state.h"
#include "lib/result.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kNoBimoWindowText = "找不到Bimo透明窗口";
inline constexpr const char* kPreviewTooLongText = "最多60字";
inline constexpr const char* kBimoNotReadyText = "Bimo窗口还没准备好，请稍后再试";
inline constexpr const char* kBimoBusyText = "有一只Bimo正在说话，请稍后再试";
inline constexpr const char* kBimoArrivalEvent = "bimo-arrival";
inline constexpr const char* kDemoDeliveryId = "demo";
inline constexpr const char* kDemoSenderName = "本地演示";
inline constexpr std::size_t kPreviewMaxCodePoints = 60;

// Clears `bimo_interactive`, moves the window 8 px left of and 12 px above
// its monitor's bottom-right corner, shows it click-through and hands the
// line to the `bimo` page. A failure stops at once and leaves what was done.
Status reveal_bimo(shell::App& app, NativeState& state, const Incoming& line);

// The hit test on CSS coordinates relative to the mascot's box.
bool point_on_bimo(double x, double y);
// Whether the cursor lies over the mascot in `window`; any failing query,
// or a scale factor that is not above zero, is no hit.
bool cursor_hits_bimo(shell::App& app, shell::Window& window);

struct PointerTiming {
  std::chrono::milliseconds tracking_period{45};
  std::chrono::milliseconds idle_period{180};
  SleepFor sleep = real_sleep;
};

// One pass of the pointer loop. `last_hit` is the click state last applied
// to the window; it changes only when applying a new one succeeded.
// Answers whether the pass tracked the mascot.
bool bimo_pointer_pass(shell::App& app, bool& last_hit);
// The pointer loop: passes 45 ms apart while tracking and 180 ms apart
// otherwise while a visit is on screen. With no visit on screen and the
// window click-through, it sleeps on NativeState's `visits` until the next
// reveal, so a companion at rest costs no wake-ups. Only a stop request
// (tests) ends it.
void poll_bimo_pointer(std::shared_ptr<shell::App> app, PointerTiming timing = {}, std::stop_token stop = {});
// Spawns the pointer loop, detached, on the async run time.
void start_pointer_loop(std::shared_ptr<shell::App> app);

// Command bodies; the dispatcher has checked the calling window.
Status preview_bimo(shell::App& app, NativeState& state, std::string body, bool anonymous);
Status set_bimo_interactive(NativeState& state, bool interactive);

// How long bimo_window_ready waits for the shared state to appear.
struct StateWait {
  int attempts = 400;
  std::chrono::milliseconds gap{25};
};
// Marks the overlay ready for good. From a page that loaded again after
// losing what it was sent (not `page_resumed`), it first releases the visit
// that page lost (see release_visit).
Status bimo_window_ready(shell::App& app, bool page_resumed, StateWait wait = {});

// The bodies of the overlay's three commands (tests stand in for them).
struct OverlayBodies {
  std::function<Status(shell::App&, NativeState&, std::string body, bool anonymous)> preview_bimo = tovik::preview_bimo;
  std::function<Status(shell::App&, bool page_resumed)> bimo_window_ready = [](shell::App& app, bool page_resumed) {
    return tovik::bimo_window_ready(app, page_resumed);
  };
  std::function<Status(NativeState&, bool interactive)> set_bimo_interactive = tovik::set_bimo_interactive;
};
// The rows of `preview_bimo`, `bimo_window_ready` and `set_bimo_interactive`.
CommandTable overlay_commands(OverlayBodies bodies = {});

}  // namespace tovik
