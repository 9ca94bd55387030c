// The overlay window: placement, click-through and the mascot's hit area.
#include "lib/overlay.h"

#include <cmath>
#include <cstdint>

#include "lib/async_runtime.h"
#include "lib/delivery.h"
#include "tovik/bimo_hit_area.h"

namespace tovik {
namespace {

constexpr std::uint32_t kCornerGapX = 8;
constexpr std::uint32_t kCornerGapY = 12;

// Unsigned arithmetic gives the wrap-around of 32-bit integers; the result
// is read back as signed (well defined since C++20).
std::int32_t corner_coordinate(std::int32_t origin, std::uint32_t monitor_extent, std::uint32_t window_extent,
                               std::uint32_t gap) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(origin) + monitor_extent - window_extent - gap);
}

// The text arrives as well-formed UTF-8 from the command's JSON, so every
// byte that does not continue a sequence starts one scalar value.
std::size_t count_code_points(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0u) != 0x80u;
  return count;
}

}  // namespace

Status reveal_bimo(shell::App& app, NativeState& state, const Incoming& line) {
  auto window = app.get_window(kBimoWindow);
  if (!window) return fail(kNoBimoWindowText);
  state.bimo_interactive.store(false);

  auto current = window->current_monitor();
  if (!current) return current.failure();
  std::optional<shell::Monitor> monitor = *current;
  if (!monitor) {
    auto primary = window->primary_monitor();
    if (primary) monitor = *primary;
  }
  if (monitor) {
    auto outer = window->outer_size();
    if (!outer) return outer.failure();
    shell::PhysicalPosition corner{
        corner_coordinate(monitor->position.x, monitor->size.width, outer->width, kCornerGapX),
        corner_coordinate(monitor->position.y, monitor->size.height, outer->height, kCornerGapY)};
    if (auto moved = window->set_position(corner); !moved) return moved;
  }
  (void)window->set_ignore_cursor_events(true);
  if (auto shown = window->show(); !shown) return shown;
  state.visits.announce();
  return app.emit_to(kBimoWindow, kBimoArrivalEvent, line.body());
}

bool point_on_bimo(double x, double y) {
  using namespace hit_area;
  if (!(x >= 0 && x <= kBoxWidth && y >= 0 && y <= kBoxHeight)) return false;
  const Band* band = &kBands.back();
  for (const Band& candidate : kBands) {
    if (y < candidate.rows_below) {
      band = &candidate;
      break;
    }
  }
  return x >= band->left && x <= band->right;
}

bool cursor_hits_bimo(shell::App& app, shell::Window& window) {
  auto cursor = app.cursor_position();
  if (!cursor) return false;
  auto inner = window.inner_position();
  if (!inner) return false;
  auto size = window.inner_size();
  if (!size) return false;
  auto scale = window.scale_factor();
  if (!scale) return false;
  const double s = *scale;
  if (!(s > 0)) return false;  // also refuses NaN
  using namespace hit_area;
  const double box_left = (size->width / s - kBoxRightInset) - kBoxWidth;
  const double box_top = (size->height / s + kBoxBottomOverhang) - kBoxHeight;
  const double x = (static_cast<double>(cursor->x) - inner->x) / s - box_left;
  const double y = (static_cast<double>(cursor->y) - inner->y) / s - box_top;
  return point_on_bimo(x, y);
}

bool bimo_pointer_pass(shell::App& app, bool& last_hit) {
  auto state = app.state().get<NativeState>();
  // The delivery lock is touched only while the page asks for catches.
  const bool tracking = state && state->bimo_interactive.load() && state->delivery_present();
  auto window = app.get_window(kBimoWindow);
  if (!window) return tracking;
  bool hit = false;
  if (tracking) {
    auto visible = window->is_visible();
    hit = visible && *visible && cursor_hits_bimo(app, *window);
  }
  // Failures are dropped: the remembered state stays, so the next pass retries.
  if (hit != last_hit && window->set_ignore_cursor_events(!hit)) last_hit = hit;
  return tracking;
}

void poll_bimo_pointer(std::shared_ptr<shell::App> app, PointerTiming timing, std::stop_token stop) {
  bool last_hit = false;  // start-up leaves the window click-through
  while (!stop.stop_requested()) {
    auto state = app->state().get<NativeState>();
    // Read before the pass: a reveal during the pass then ends the wait.
    const std::uint64_t seen = state ? state->visits.started() : 0;
    const bool tracking = bimo_pointer_pass(*app, last_hit);
    if (tracking) {
      timing.sleep(timing.tracking_period);
    } else if (!state || last_hit || state->delivery_present()) {
      // A visit that may yet ask for catches, or a switch back to
      // click-through still to be retried.
      timing.sleep(timing.idle_period);
    } else {
      state->visits.wait_past(seen, stop);
    }
  }
}

void start_pointer_loop(std::shared_ptr<shell::App> app) {
  spawn_task([app = std::move(app)] { poll_bimo_pointer(app); });
}

Status preview_bimo(shell::App& app, NativeState& state, std::string body, bool anonymous) {
  if (count_code_points(body) > kPreviewMaxCodePoints) return fail(kPreviewTooLongText);
  if (!state.bimo_ready.load()) return fail(kBimoNotReadyText);
  if (!state.claim(ActiveDelivery{kDemoDeliveryId, std::nullopt, false})) return fail(kBimoBusyText);
  Status revealed = reveal_bimo(app, state, Incoming{kDemoDeliveryId, std::move(body), anonymous, kDemoSenderName});
  if (!revealed) state.free_delivery();
  return revealed;
}

Status set_bimo_interactive(NativeState& state, bool interactive) {
  state.bimo_interactive.store(interactive);
  return {};
}

Status bimo_window_ready(shell::App& app, bool page_resumed, StateWait wait) {
  auto state = initialized_state(app, wait.attempts, wait.gap);
  if (!state) return state.failure();
  // The page says so once per load. A resumed page was woken for the visit
  // held now; otherwise that visit belongs to a page that is gone.
  if (!page_resumed) release_visit(app, **state);
  (*state)->bimo_ready.store(true);
  return {};
}

CommandTable overlay_commands(OverlayBodies b) {
  return {
      {"preview_bimo", false,
       [b](shell::App& app, const shell::CommandCall& call) {
         auto state = managed<NativeState>(app, "state", call.name);
         if (!state) return call.answer->reject(state.error());
         ArgReader args(call);
         auto body = args.string("body");
         if (!body) return call.answer->reject(body.error());
         auto anonymous = args.boolean("anonymous");
         if (!anonymous) return call.answer->reject(anonymous.error());
         if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
         answer_null(*call.answer, b.preview_bimo(app, **state, std::move(body.value()), *anonymous));
       }},
      {"bimo_window_ready", true,
       [b](shell::App& app, const shell::CommandCall& call) {
         if (!from(call, kBimoWindow)) return call.answer->reject(kWrongWindowText);
         answer_null(*call.answer, b.bimo_window_ready(app, call.page_resumed));
       }},
      {"set_bimo_interactive", false,
       [b](shell::App& app, const shell::CommandCall& call) {
         auto state = managed<NativeState>(app, "state", call.name);
         if (!state) return call.answer->reject(state.error());
         auto interactive = ArgReader(call).boolean("interactive");
         if (!interactive) return call.answer->reject(interactive.error());
         if (!from(call, kBimoWindow)) return call.answer->reject(kWrongWindowText);
         answer_null(*call.answer, b.set_bimo_interactive(**state, *interactive));
       }},
  };
}

}  // namespace tovik
