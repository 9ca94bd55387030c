// The overlay window: placement, the reveal's failures, the hit test, the
// pointer loop's passes and periods, and the three command bodies.
#include "lib/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "lib/commands.h"
#include "lib/startup.h"
#include "shell/headless/headless_shell.h"

namespace tovik {
namespace {

using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::WindowModel;
using Ops = std::vector<std::string>;

// The emit this line produces is recorded as kArrival: event bimo-arrival to window bimo, with the
// four fields under the JSON keys id, message, anonymous and senderName.
const Incoming kLine{"m1", "你好，世界", true, "小明"};
const std::string kArrival =
    R"(emit_to bimo bimo-arrival {"id":"m1","message":"你好，世界","anonymous":true,"senderName":"小明"})";

// The NativeState is managed in the app state because the pointer pass and ready command receive
// only the app and must find the state there.
class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app->add_window("main");
    app->add_window("bimo");
    app->state().manage(state);
  }

  void place_bimo(PhysicalPosition inner, PhysicalSize size, double scale) {
    app->edit_window("bimo", [&](WindowModel& m) {
      m.position = inner;
      m.inner_size = size;
      m.scale_factor = scale;
    });
  }

  // A window showing a delivery whose page asks for catches, with the
  // cursor over the mascot (box corner at physical (2644, 1258)).
  void arrange_catchable() {
    // Trace at scale 2: the cursor (2742, 1298) minus the inner position, halved, is (383, 53);
    // minus the box corner (334, 33) gives (49, 20), inside the top band of the hit test.
    place_bimo({1976, 1192}, {1040, 760}, 2.0);
    app->edit_window("bimo", [](WindowModel& m) { m.visible = true; });
    app->set_cursor({2702 + 40, 1258 + 40});
    **state->active_delivery.lock() = ActiveDelivery{"m1", AppConfig::defaults(), false};
    state->bimo_interactive = true;
  }

  shell::HeadlessBackend backend;
  std::shared_ptr<shell::HeadlessApp> app = backend.app();
  std::shared_ptr<NativeState> state = std::make_shared<NativeState>(std::nullopt, AppConfig::defaults());
};

// --- reveal_bimo ---

TEST_F(OverlayTest, RevealPlacesTheWindowInTheMonitorCorner) {
  struct Case {
    const char* name;
    std::optional<Monitor> current;
    std::optional<Monitor> primary;
    PhysicalSize outer;
    std::optional<PhysicalPosition> expected;
  };
  // Position is monitor origin plus monitor size minus outer size minus (8, 12): 3024-1040-8 =
  // 1976 and 1964-760-12 = 1192 at scale 2; -1920+1920-520-8 = -528 on the left monitor; the
  // primary is used only without a current monitor.
  const Case cases[] = {
      {"scale 2", Monitor{{0, 0}, {3024, 1964}, 2.0}, std::nullopt, {1040, 760}, PhysicalPosition{1976, 1192}},
      {"monitor left of the primary", Monitor{{-1920, 0}, {1920, 1080}, 1.0}, Monitor{{0, 0}, {2560, 1440}, 1.0},
       {520, 380}, PhysicalPosition{-528, 688}},
      {"monitor above", Monitor{{100, -1080}, {1920, 1080}, 1.0}, std::nullopt, {520, 380},
       PhysicalPosition{1492, -392}},
      {"no current monitor: the primary", std::nullopt, Monitor{{0, 0}, {1920, 1080}, 1.0}, {520, 380},
       PhysicalPosition{1392, 688}},
      {"no monitor at all: not moved", std::nullopt, std::nullopt, {520, 380}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->clear_operations();
    app->set_primary_monitor(c.primary);
    app->edit_window("bimo", [&](WindowModel& m) {
      // Each case resets the window model, so the untouched position (77, 88) shows when no
      // placement happened.
      m = WindowModel{};
      m.position = {77, 88};
      m.current_monitor = c.current;
      m.outer_size = c.outer;
    });
    state->bimo_interactive = true;

    ASSERT_TRUE(reveal_bimo(*app, *state, kLine));

    Ops expected{"bimo.current_monitor"};
    if (!c.current) expected.push_back("bimo.primary_monitor");
    if (c.expected) {
      expected.push_back("bimo.outer_size");
      expected.push_back("bimo.set_position " + std::to_string(c.expected->x) + "," + std::to_string(c.expected->y));
    }
    // Whether or not it was moved, the window is made click-through, shown without focus and sent
    // the arrival, and the interactive flag is cleared.
    expected.insert(expected.end(), {"bimo.set_ignore_cursor_events true", "bimo.show", kArrival});
    EXPECT_EQ(app->operations(), expected);
    WindowModel model = app->window_model("bimo");
    EXPECT_EQ(model.position, c.expected.value_or(PhysicalPosition{77, 88}));
    EXPECT_TRUE(model.visible);
    EXPECT_TRUE(model.ignores_cursor);
    EXPECT_FALSE(model.focused);
    EXPECT_FALSE(state->bimo_interactive);
  }
}

TEST_F(OverlayTest, RevealStopsAtTheFirstFailureAndKeepsWhatWasDone) {
  struct Case {
    const char* failing;
    bool no_current_monitor;
    const char* error;  // null: the reveal succeeds
    Ops operations;
  };
  // Default placement on a 1920x1080 current monitor; each case's failing operation cuts this
  // sequence off.
  const Ops placed{"bimo.current_monitor", "bimo.outer_size", "bimo.set_position 1392,688"};
  const auto then = [](Ops ops, std::initializer_list<std::string> more) {
    ops.insert(ops.end(), more);
    return ops;
  };
  const Case cases[] = {
      {"bimo.current_monitor", false, "no monitor answer", {"bimo.current_monitor"}},
      {"bimo.primary_monitor", true, nullptr,
       {"bimo.current_monitor", "bimo.primary_monitor", "bimo.set_ignore_cursor_events true", "bimo.show", kArrival}},
      {"bimo.outer_size", false, "no size", {"bimo.current_monitor", "bimo.outer_size"}},
      {"bimo.set_position", false, "cannot move", placed},
      {"bimo.set_ignore_cursor_events", false, nullptr,
       then(placed, {"bimo.set_ignore_cursor_events true", "bimo.show", kArrival})},
      {"bimo.show", false, "cannot show", then(placed, {"bimo.set_ignore_cursor_events true", "bimo.show"})},
      {"emit_to", false, "cannot emit", then(placed, {"bimo.set_ignore_cursor_events true", "bimo.show", kArrival})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // A fresh backend per case keeps one injected failure from leaking into the next.
    shell::HeadlessBackend fresh;
    auto a = fresh.app();
    a->add_window("bimo");
    a->set_primary_monitor(Monitor{{0, 0}, {1920, 1080}, 1.0});
    a->edit_window("bimo", [&](WindowModel& m) {
      if (!c.no_current_monitor) m.current_monitor = Monitor{{0, 0}, {1920, 1080}, 1.0};
    });
    // Failures with no expected error are still injected; their text is never compared because the
    // reveal carries on past them.
    a->fail_operation(c.failing, c.error ? c.error : "ignored failure");
    state->bimo_interactive = true;

    Status revealed = reveal_bimo(*a, *state, kLine);

    EXPECT_EQ(revealed.ok(), c.error == nullptr);
    if (c.error) {
      EXPECT_EQ(revealed.error(), c.error);
    }
    EXPECT_EQ(a->operations(), c.operations);
    // The flag ends false in every case, including a failure at the very first query.
    EXPECT_FALSE(state->bimo_interactive);
  }
}

TEST_F(OverlayTest, RevealWithoutTheWindowChangesNothing) {
  shell::HeadlessBackend empty;
  state->bimo_interactive = true;
  Status revealed = reveal_bimo(*empty.app(), *state, kLine);
  ASSERT_FALSE(revealed);
  // The missing window is found before anything else is done: no operation is recorded and the
  // interactive flag keeps its value.
  EXPECT_EQ(revealed.error(), "找不到Bimo透明窗口");
  EXPECT_TRUE(state->bimo_interactive);
  EXPECT_TRUE(empty.app()->operations().empty());
}

// --- the hit test ---

TEST(BimoHitArea, BandsAndBoxEdges) {
  // Coordinates are logical pixels relative to the mascot's box corner.
  struct Case {
    double x, y;
    bool hit;
  };
  // Four bands, x inclusive at both ends: y 0 to below 90 takes x 29 to 128, then 12 to 150 below
  // 165, 3 to 165 below 273, and 10 to 151 up to y 365 inclusive; negatives and NaN miss.
  const Case cases[] = {
      {29, 0, true},      {28, 0, false},      {128, 89.9, true},  {128.1, 50, false},  {29, -0.1, false},
      {12, 90, true},     {11.9, 90, false},   {150, 164.9, true}, {150.1, 120, false}, {3, 165, true},
      {2.9, 200, false},  {165, 272.9, true},  {165.1, 200, false}, {10, 273, true},    {9.9, 300, false},
      {151, 365, true},   {151.1, 365, false}, {10, 365, true},    {100, 365.5, false}, {168.5, 200, false},
      {-0.5, 200, false}, {std::nan(""), 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(point_on_bimo(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST_F(OverlayTest, CursorHitsBimoConvertsWithInnerPositionAndScale) {
  struct Case {
    const char* name;
    PhysicalPosition inner;
    PhysicalSize size;
    double scale;
    PhysicalPosition cursor;
    bool hit;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Hit point = (cursor - inner position) / scale - (334, 33): (2702-1976)/2 - 334 = 29 and
  // (1258-1192)/2 - 33 = 0, a hit; 2700 gives 28 and 1256 gives y -1, both misses; a scale of
  // zero, below zero or NaN never hits.
  const Case cases[] = {
      {"x = 29 at scale 2", {1976, 1192}, {1040, 760}, 2.0, {2702, 1258}, true},
      {"x = 28 at scale 2", {1976, 1192}, {1040, 760}, 2.0, {2700, 1258}, false},
      {"above the box", {1976, 1192}, {1040, 760}, 2.0, {2702, 1256}, false},
      {"scale 1, box at (334, 33)", {0, 0}, {520, 380}, 1.0, {334 + 29, 33}, true},
      {"scale 1, lowest visible row, legs", {0, 0}, {520, 380}, 1.0, {334 + 10, 379}, true},
      {"negative window position", {-528, 688}, {520, 380}, 1.0, {-528 + 334 + 100, 688 + 33 + 100}, true},
      {"scale 0", {0, 0}, {520, 380}, 0.0, {334 + 29, 33}, false},
      {"negative scale", {0, 0}, {520, 380}, -1.0, {334 + 29, 33}, false},
      {"scale NaN", {0, 0}, {520, 380}, nan, {334 + 29, 33}, false},
  };
  auto window = app->get_window("bimo");
  for (const Case& c : cases) {
    place_bimo(c.inner, c.size, c.scale);
    app->set_cursor(c.cursor);
    app->clear_operations();
    EXPECT_EQ(cursor_hits_bimo(*app, *window), c.hit) << c.name;
    // The order of the four queries is checked once, on the first hit case.
    if (c.name == std::string("x = 29 at scale 2")) {
      EXPECT_EQ(app->operations(),
                (Ops{"cursor_position", "bimo.inner_position", "bimo.inner_size", "bimo.scale_factor"}));
    }
  }
}

TEST_F(OverlayTest, AFailingHitTestQueryIsNoHit) {
  // Any one failing query makes the answer no hit, though the cursor sits on the x = 29 point at
  // scale 1.
  for (const char* failing : {"cursor_position", "bimo.inner_position", "bimo.inner_size", "bimo.scale_factor"}) {
    shell::HeadlessBackend fresh;
    auto a = fresh.app();
    a->add_window("bimo");
    a->set_cursor({334 + 29, 33});
    a->fail_operation(failing, "query failed");
    EXPECT_FALSE(cursor_hits_bimo(*a, *a->get_window("bimo"))) << failing;
  }
}

// --- the pointer loop ---

TEST_F(OverlayTest, IdlePassesSendNothingToTheWindow) {
  arrange_catchable();
  struct Case {
    const char* name;
    bool interactive;
    bool delivery;
  };
  const Case cases[] = {{"page asks for no catch", false, true},
                        {"catch asked but no delivery", true, false},
                        {"nothing at all", false, false}};
  for (const Case& c : cases) {
    state->bimo_interactive = c.interactive;
    // Clearing the slot here also leaves it empty for the later cases.
    if (!c.delivery) (*state->active_delivery.lock())->reset();
    app->clear_operations();
    bool last_hit = false;
    // Without a delivery and a catch request the pass answers false and sends nothing, not even a
    // visibility query.
    EXPECT_FALSE(bimo_pointer_pass(*app, last_hit)) << c.name;
    EXPECT_FALSE(last_hit);
    EXPECT_TRUE(app->operations().empty()) << c.name;
  }
}

TEST_F(OverlayTest, TrackingSwitchesClicksOnlyWhenTheHitChanges) {
  arrange_catchable();
  bool last_hit = false;
  // Each tracking pass queries visibility and then the four hit-test values, in this order.
  const Ops queries{"bimo.is_visible", "cursor_position", "bimo.inner_position", "bimo.inner_size",
                    "bimo.scale_factor"};
  auto pass = [&] {
    app->clear_operations();
    EXPECT_TRUE(bimo_pointer_pass(*app, last_hit));
    return app->operations();
  };
  Ops with_switch = queries;
  with_switch.push_back("bimo.set_ignore_cursor_events false");
  EXPECT_EQ(pass(), with_switch);
  EXPECT_TRUE(last_hit);
  EXPECT_FALSE(app->window_model("bimo").ignores_cursor);
  // last_hit remembers the window's state, so a pass sends the switch only when the hit result
  // differs from it.
  EXPECT_EQ(pass(), queries);  // still over the mascot: nothing sent

  app->set_cursor({0, 0});
  with_switch.back() = "bimo.set_ignore_cursor_events true";
  EXPECT_EQ(pass(), with_switch);
  EXPECT_FALSE(last_hit);
  EXPECT_TRUE(app->window_model("bimo").ignores_cursor);
}

TEST_F(OverlayTest, HiddenWindowOrPageWithoutCatchesLetsClicksThrough) {
  arrange_catchable();
  // Starting from true makes the passes below owe a switch back to click-through.
  bool last_hit = true;  // the window currently takes clicks
  app->edit_window("bimo", [](WindowModel& m) { m.visible = false; });
  app->clear_operations();
  EXPECT_TRUE(bimo_pointer_pass(*app, last_hit));
  // A hidden window skips the hit test and counts as no hit; the pass still answers true because
  // the visit is catchable.
  EXPECT_EQ(app->operations(), (Ops{"bimo.is_visible", "bimo.set_ignore_cursor_events true"}));
  EXPECT_FALSE(last_hit);

  app->edit_window("bimo", [](WindowModel& m) { m.visible = true; });
  last_hit = true;
  state->bimo_interactive = false;
  app->clear_operations();
  EXPECT_FALSE(bimo_pointer_pass(*app, last_hit));
  // Without a catch request nothing is queried, yet the owed switch is still sent before the pass
  // answers false.
  EXPECT_EQ(app->operations(), (Ops{"bimo.set_ignore_cursor_events true"}));
}

TEST_F(OverlayTest, FailingVisibilityQueryCountsAsHidden) {
  arrange_catchable();
  app->fail_operation("bimo.is_visible", "no answer");
  bool last_hit = false;
  app->clear_operations();
  EXPECT_TRUE(bimo_pointer_pass(*app, last_hit));
  // A failing visibility query is treated as hidden; with last_hit already false no switch is
  // owed, so nothing else follows.
  EXPECT_EQ(app->operations(), (Ops{"bimo.is_visible"}));
}

TEST_F(OverlayTest, FailedSwitchIsRetriedInTheNextPass) {
  arrange_catchable();
  app->fail_operation("bimo.set_ignore_cursor_events", "busy");
  bool last_hit = false;
  for (int i = 0; i < 2; ++i) {
    app->clear_operations();
    // last_hit changes only when the switch succeeds, so a failed switch stays owed and is sent
    // again by the next pass.
    bimo_pointer_pass(*app, last_hit);
    EXPECT_EQ(app->operations().back(), "bimo.set_ignore_cursor_events false");
    EXPECT_FALSE(last_hit);
  }
}

TEST_F(OverlayTest, MissingWindowPassDoesNothing) {
  shell::HeadlessBackend empty;
  empty.app()->state().manage(state);
  state->bimo_interactive = true;
  **state->active_delivery.lock() = ActiveDelivery{"m1", std::nullopt, false};
  bool last_hit = false;
  // A catchable visit with no window answers true and sends nothing.
  EXPECT_TRUE(bimo_pointer_pass(*empty.app(), last_hit));
  EXPECT_TRUE(empty.app()->operations().empty());
}

// Runs the pointer loop on its own thread with injected sleeps; the
// condition it waits on between visits is the real one.
class PointerLoopTest : public OverlayTest {
 protected:
  void TearDown() override {
    // The loop may be waiting on the visit signal; the stop request ends that wait, as the
    // VisitSignal case shows, so the join returns.
    loop.request_stop();
    if (loop.joinable()) loop.join();
  }

  void start(std::function<void(std::size_t sleeps)> between_passes) {
    // Each sleep records its period under the mutex, then runs the hook on the loop thread with
    // the number of sleeps so far, so each hook step lands at a fixed point between passes.
    timing.sleep = [this, between_passes](std::chrono::milliseconds period) {
      std::size_t count;
      {
        std::lock_guard lock(mutex);
        periods.push_back(period.count());
        count = periods.size();
      }
      between_passes(count);
    };
    // std::jthread passes its own stop token first, which is the one TearDown and the hooks stop.
    loop = std::jthread([this](std::stop_token stop) { poll_bimo_pointer(app, timing, stop); });
  }

  // True once the loop sleeps on the visit signal; false if it never does
  // (a guard against a hanging test, not a timing rule).
  bool loop_waits_for_a_visit() {
    // 12000 tries of 5 ms bounds the wait at about a minute.
    for (int i = 0; i < 12000; ++i) {
      // One waiter on the signal is the loop itself.
      if (state->visits.waiting() == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Waits until the loop has asked for `count` sleeps (same guard).
  bool loop_slept(std::size_t count) {
    for (int i = 0; i < 12000 && sleeps().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return sleeps().size() >= count;
  }

  std::vector<long> sleeps() {
    std::lock_guard lock(mutex);
    return periods;
  }

  void start_visit() {
    **state->active_delivery.lock() = ActiveDelivery{"m1", AppConfig::defaults(), false};
    ASSERT_TRUE(reveal_bimo(*app, *state, kLine));
  }

  void end_visit() {
    state->bimo_interactive = false;
    (*state->active_delivery.lock())->reset();
  }

  PointerTiming timing;
  std::mutex mutex;
  std::vector<long> periods;
  std::jthread loop;
};

TEST_F(PointerLoopTest, SleepsOnTheSignalBetweenVisitsAndPassesAt180And45MsDuringOne) {
  start([this](std::size_t sleeps) {
    if (sleeps == 1) arrange_catchable();  // the page asks for catches
    if (sleeps == 3) end_visit();
  });
  // At rest: one pass, then no sleep and no pass until a visit starts.
  ASSERT_TRUE(loop_waits_for_a_visit());
  // Four hundred real milliseconds with no sleep recorded shows the loop waits on the signal
  // rather than polling at rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(sleeps().empty());
  EXPECT_EQ(state->visits.waiting(), 1u);

  app->clear_operations();
  start_visit();
  // 180 ms while the visit is not catchable, 45 ms while tracking; the pass
  // after the visit switches the window back to click-through, then waits.
  ASSERT_TRUE(loop_slept(3));
  ASSERT_TRUE(loop_waits_for_a_visit());
  // Sleep 1 follows the pass just after the reveal cleared the flag, so 180; the hook then asks
  // for catches, giving two tracking passes at 45; after the visit ends at sleep 3, the
  // switch-back pass answers false and the loop waits without sleeping.
  EXPECT_EQ(sleeps(), (std::vector<long>{180, 45, 45}));
  auto ops = app->operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "bimo.set_ignore_cursor_events false"), 1);  // the catch
  // The reveal's own emit may land after the loop's passes: only the
  // switches count here.
  std::erase_if(ops, [](const std::string& op) { return !op.starts_with("bimo.set_ignore_cursor_events"); });
  // The reveal's switch, the catch while tracking, and the switch back after the visit.
  EXPECT_EQ(ops, (Ops{"bimo.set_ignore_cursor_events true", "bimo.set_ignore_cursor_events false",
                      "bimo.set_ignore_cursor_events true"}));
  EXPECT_TRUE(app->window_model("bimo").ignores_cursor);

  // The next visit wakes it again.
  start_visit();
  EXPECT_TRUE(loop_slept(4));
}

TEST_F(PointerLoopTest, KeepsPassingWhileTheSwitchBackToClickThroughFails) {
  start([this](std::size_t sleeps) {
    if (sleeps == 1) arrange_catchable();
    if (sleeps == 2) {
      app->fail_operation("bimo.set_ignore_cursor_events", "busy");
      end_visit();
    }
    // Stopping from inside the hook ends the loop after its fourth sleep, so the join below
    // returns.
    if (sleeps == 4) loop.request_stop();
  });
  ASSERT_TRUE(loop_waits_for_a_visit());
  start_visit();
  ASSERT_TRUE(loop_slept(4));
  loop.join();
  // Still taking clicks after the visit: retried every 180 ms, never asleep.
  EXPECT_EQ(sleeps(), (std::vector<long>{180, 45, 180, 180}));
  EXPECT_FALSE(app->window_model("bimo").ignores_cursor);
}

TEST(VisitSignal, AVisitAnnouncedBeforeTheWaitIsNotMissedAndAStopEndsTheWait) {
  VisitSignal visits;
  // The mark is taken before the announce, so the wait below sees the announce as past it and
  // returns true at once, with a token that can never stop.
  const auto seen = visits.started();
  visits.announce();
  EXPECT_TRUE(visits.wait_past(seen, {}));
  std::stop_source stop;
  std::jthread stopper([&] {
    while (visits.waiting() == 0) std::this_thread::yield();
    stop.request_stop();
  });
  EXPECT_FALSE(visits.wait_past(visits.started(), stop.get_token()));
}

// --- the command bodies ---

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(OverlayTest, PreviewCountsCodePointsNotBytes) {
  struct Case {
    std::string body;
    bool accepted;
  };
  // The limit is 60 code points: 60 four-byte emoji (240 bytes) pass, 59 CJK characters plus one
  // emoji make 60, and 2 + 58 + 2 = 62 with the untrimmed spaces fail.
  const Case cases[] = {
      {"", true},
      {repeat("😀", 60), true},
      {repeat("😀", 61), false},
      {repeat("字", 59) + "😀", true},
      {repeat("a", 61), false},
      {"  " + repeat("字", 58) + "  ", false},  // not trimmed
  };
  state->bimo_ready = true;
  for (const Case& c : cases) {
    Status previewed = preview_bimo(*app, *state, c.body, false);
    EXPECT_EQ(previewed.ok(), c.accepted) << c.body;
    if (!c.accepted) {
      EXPECT_EQ(previewed.error(), "最多60字");
    }
    // The slot holds a delivery exactly when the preview was accepted, and the reset keeps the
    // next case from finding it busy.
    EXPECT_EQ(state->active_delivery.lock().value()->has_value(), c.accepted);
    (*state->active_delivery.lock())->reset();
  }
}

TEST_F(OverlayTest, PreviewRecordsTheDemonstrationAndRevealsIt) {
  // No gate of the inbox applies: paused, signed out, odd address, blocked.
  NativeState blocked(std::string("blocked"), AppConfig{"http://elsewhere", "", true, "00:00", "23:59"});
  blocked.bimo_ready = true;
  // Giving the window a current monitor lets the reveal run its full placement.
  app->edit_window("bimo", [](WindowModel& m) { m.current_monitor = Monitor{{0, 0}, {1920, 1080}, 1.0}; });

  ASSERT_TRUE(preview_bimo(*app, blocked, "早上好", true));

  auto slot = blocked.active_delivery.lock();
  ASSERT_TRUE((*slot)->has_value());
  EXPECT_EQ((**slot)->id, "demo");
  EXPECT_FALSE((**slot)->account.has_value());
  EXPECT_FALSE((**slot)->completed);
  // The anonymous flag is passed through, but the sender name is a fixed one, not taken from any
  // account.
  EXPECT_EQ(app->operations().back(),
            R"(emit_to bimo bimo-arrival {"id":"demo","message":"早上好","anonymous":true,"senderName":"本地演示"})");
  EXPECT_TRUE(app->window_model("bimo").visible);
}

TEST_F(OverlayTest, PreviewRefusesWhenNotReadyOrBusy) {
  // bimo_ready is still false here, so the preview is refused before the slot is touched.
  Status early = preview_bimo(*app, *state, "hi", false);
  EXPECT_EQ(early.error(), "Bimo窗口还没准备好，请稍后再试");
  EXPECT_FALSE((*state->active_delivery.lock())->has_value());

  state->bimo_ready = true;
  // A completed delivery still occupies the slot, so both cases refuse, keep m1 and send nothing
  // to the window.
  for (bool completed : {false, true}) {
    **state->active_delivery.lock() = ActiveDelivery{"m1", AppConfig::defaults(), completed};
    app->clear_operations();
    Status busy = preview_bimo(*app, *state, "hi", false);
    EXPECT_EQ(busy.error(), "有一只Bimo正在说话，请稍后再试");
    EXPECT_EQ((**state->active_delivery.lock())->id, "m1");
    EXPECT_TRUE(app->operations().empty());
  }
}

TEST_F(OverlayTest, PreviewWhoseRevealFailsFreesTheSlot) {
  state->bimo_ready = true;
  app->fail_operation("bimo.show", "show refused");
  Status previewed = preview_bimo(*app, *state, "hi", false);
  // The reveal's own error is passed through, and the slot is freed, so the next preview reaches
  // the reveal again instead of being refused as busy.
  EXPECT_EQ(previewed.error(), "show refused");
  EXPECT_FALSE((*state->active_delivery.lock())->has_value());
  EXPECT_EQ(preview_bimo(*app, *state, "hi", false).error(), "show refused");  // not busy
}

TEST_F(OverlayTest, SetBimoInteractiveOnlyStoresTheFlag) {
  for (bool value : {true, false, true}) {
    EXPECT_TRUE(set_bimo_interactive(*state, value));
    EXPECT_EQ(state->bimo_interactive, value);
  }
  EXPECT_TRUE(app->operations().empty());
}

TEST_F(OverlayTest, BimoWindowReadySetsTheFlagForGood) {
  EXPECT_TRUE(bimo_window_ready(*app, false));
  // A second ready call also succeeds and the flag stays set.
  EXPECT_TRUE(bimo_window_ready(*app, false));
  EXPECT_TRUE(state->bimo_ready);
}

// A page that signals ready again has loaded anew: the visit it played is
// released without a receipt, so the inbox loop may fetch the line again;
// a completion already under way keeps its delivery, and so does a page the
// shell woke for that visit.
TEST_F(OverlayTest, ReadyAgainReleasesTheVisitOfTheLostPage) {
  struct Case {
    const char* name;
    bool completed;
    bool resumed;
    bool released;
  };
  const Case cases[] = {{"visit on screen", false, false, true},
                        {"completion under way", true, false, false},
                        {"page woken for the visit", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Re-arranging per case puts a delivery in the slot, makes the window visible and sets the
    // interactive flag, undoing any earlier release.
    arrange_catchable();
    (*state->active_delivery.lock())->value().completed = c.completed;
    app->clear_operations();
    EXPECT_TRUE(bimo_window_ready(*app, c.resumed));
    EXPECT_TRUE(state->bimo_ready);
    EXPECT_EQ(!(*state->active_delivery.lock())->has_value(), c.released);
    EXPECT_EQ(!state->bimo_interactive, c.released);
    const Ops put_away{"bimo.set_ignore_cursor_events true", "bimo.hide"};
    // A released visit makes the window click-through and then hides it; the other cases touch the
    // window not at all.
    EXPECT_EQ(app->operations(), c.released ? put_away : Ops{});
    // Released, the slot takes the next line at once.
    EXPECT_EQ(static_cast<bool>(preview_bimo(*app, *state, "hi", false)), c.released);
  }
}

TEST(BimoWindowReady, FailsWithTheWaitTextWhenStateNeverAppears) {
  shell::HeadlessBackend backend;
  // This backend never manages a NativeState, so the ready call's state wait gives up after the
  // short StateWait and fails.
  Status ready = bimo_window_ready(*backend.app(), false, StateWait{3, std::chrono::milliseconds(1)});
  EXPECT_EQ(ready.error(), "本地账号仍在初始化，请稍后重启重试；原凭证未更改");
}

// The bodies as the dispatcher runs them, from the page's side.
TEST_F(OverlayTest, CommandsThroughTheDispatcher) {
  const CommandTable commands = overlay_commands();
  // Only the command handler is supplied; it runs each call through dispatch_command with the
  // overlay table.
  backend.install({nullptr, nullptr, [&](shell::App& a, shell::CommandCall c) {
                     dispatch_command(a, std::move(c), commands);
                   }});
  auto call = [&](const char* window, const char* name, const char* args) {
    auto future = app->invoke(window, name, args);
    // The five-second bound turns a missing answer into a failure rather than a hang.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
  };
  EXPECT_EQ(call("main", "preview_bimo", R"({"body":"hi","anonymous":false})").text, "Bimo窗口还没准备好，请稍后再试");
  // A body returning no value answers with the text null; a refused one answers with its error
  // text.
  EXPECT_EQ(call("bimo", "bimo_window_ready", "{}").text, "null");
  EXPECT_EQ(call("bimo", "set_bimo_interactive", R"({"interactive":true})").text, "null");
  EXPECT_TRUE(state->bimo_interactive);
  shell::Answer shown = call("main", "preview_bimo", R"({"body":"hi","anonymous":false})");
  EXPECT_TRUE(shown.resolved);
  EXPECT_EQ(shown.text, "null");
  EXPECT_FALSE(state->bimo_interactive);  // the reveal cleared it
  EXPECT_EQ(call("main", "preview_bimo", R"({"body":"hi","anonymous":false})").text, "有一只Bimo正在说话，请稍后再试");
}

}  // namespace
}  // namespace tovik
