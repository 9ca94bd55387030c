// Start-up order, the exit statuses and their reports, the close-hides rule,
// the tray, and the bounded wait for the shared state.
#include "lib/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "lib/built_in_config.h"
#include "lib/pending_update.h"
#include "lib/placeholder_build.h"
#include "shell/headless/headless_shell.h"

namespace tovik {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The program with stand-in parts that note what ran, in order.
struct Harness {
  // The parts run on the program's thread, so steps is written under mutex.
  shell::HeadlessBackend backend;
  std::shared_ptr<shell::HeadlessApp> app = backend.app();
  std::mutex mutex;
  std::vector<std::string> steps;
  // The identity's 4096 icon bytes are what the tray must carry, as checked by the order test.
  CoreIdentity identity{"com.tovik.desk.beta", "0.6.2-beta.5", std::vector<std::uint8_t>(4096, 7)};
  std::optional<std::string> updater_failure;
  bool config_throws = false;
  // By default the account loads the defaults with no error text.
  AccountLoad account{AppConfig::defaults(), std::nullopt};

  void note(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }

  // Each part notes its name when it runs. config_throws makes the configuration lookup throw
  // before any part is built.
  Program program() {
    Program p;
    p.built_in_config = [this]() -> const BuiltInConfig& {
      if (config_throws) throw std::runtime_error("bad table");
      return build_context();
    };
    p.setup_parts = [this](const BuiltInConfig&) {
      SetupParts parts;
      parts.identity = identity;
      // The updater notes its step before failing, so a failure still appears in steps.
      parts.register_updater = [this](shell::App&) -> Status {
        note("updater");
        if (updater_failure) return fail(*updater_failure);
        return {};
      };
      parts.load_account = [this](shell::App&) {
        note("load");
        return account;
      };
      parts.start_inbox_loop = [this](std::shared_ptr<shell::App>) { note("inbox loop"); };
      parts.start_pointer_loop = [this](std::shared_ptr<shell::App>) { note("pointer loop"); };
      return parts;
    };
    return p;
  }

  // Runs the program on its own "main" thread; `during` acts while it runs.
  int run_with(const std::function<void()>& during) {
    Program p = program();
    std::packaged_task<int()> task([&] { return run(backend, p); });
    auto status = task.get_future();
    std::thread main_thread(std::move(task));
    during();
    main_thread.join();
    return status.get();
  }

  // Runs a program that is expected to stop by itself; answers status and
  // standard error.
  std::pair<int, std::string> run_to_failure() {
    CaptureStderr();
    Program p = program();
    int status = run(backend, p);
    return {status, GetCapturedStderr()};
  }

  // The loop polls every 2 ms for up to 15000 tries, about 30 seconds, and stops as soon as a tray
  // exists.
  bool wait_for_tray() {
    // A generous deadline that ends as soon as the icon is there.
    for (int i = 0; i < 15000 && !app->tray(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return app->tray().has_value();
  }
};

// The operations must be: overlay window set to ignore the cursor, two tray items, the menu, the
// icon, then exit 0.
TEST(Startup, SetupRunsInOrderAndQuitEndsWithZero) {
  Harness h;
  int status = h.run_with([&] {
    ASSERT_TRUE(h.wait_for_tray());
    h.app->click_tray("quit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(h.steps, (std::vector<std::string>{"updater", "load", "inbox loop", "pointer loop"}));
  auto ops = h.app->operations();
  std::vector<std::string> expected{"bimo.set_ignore_cursor_events true", "tray_item open 打开Tovik",
                                    "tray_item quit 退出Tovik", "tray_menu", "tray_icon", "exit 0"};
  EXPECT_EQ(ops, expected);
  auto tray = h.app->tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->rgba.size(), 4096u);
  ASSERT_EQ(tray->menu.items.size(), 2u);
  EXPECT_TRUE(tray->menu.items[0].enabled && tray->menu.items[1].enabled);
  EXPECT_TRUE(h.app->state().get<NativeState>());
  EXPECT_TRUE(h.app->state().get<PendingUpdate>());
}

// An account error does not stop start-up. Its text is kept in NativeState's config_error, and
// both loops still start.
TEST(Startup, BlockedAccountStillStartsWithDefaults) {
  Harness h;
  AppConfig loaded = AppConfig::defaults();
  h.account = {loaded, "本地账号配置不可读取；原文件已保留，请勿创建新账号"};
  int status = h.run_with([&] {
    ASSERT_TRUE(h.wait_for_tray());
    h.app->click_tray("quit");
  });
  EXPECT_EQ(status, 0);
  auto state = h.app->state().get<NativeState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->config_error, "本地账号配置不可读取；原文件已保留，请勿创建新账号");
  EXPECT_EQ(h.steps.back(), "pointer loop");
}

// The steps show where each check happens: identifier checks fail after the updater is registered,
// icon and tray failures fail after the account load, and window, build and configuration failures
// fail before any part runs.
TEST(Startup, FailuresEndWith101AndTheirReport) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
    std::string report;
    std::vector<std::string> steps;
  };
  const std::string hook = "Failed to setup app: error encountered during setup hook: ";
  const Case cases[] = {
      {"channel upper case", [](Harness& h) { h.identity.identifier = "com.tovik.desk.Beta"; },
       hook + "安装包渠道配置与应用标识不一致，已阻止启动以保护现有账号", {"updater"}},
      {"channel with a tail", [](Harness& h) { h.identity.identifier = "com.tovik.desk.beta2"; },
       hook + "安装包渠道配置与应用标识不一致，已阻止启动以保护现有账号", {"updater"}},
      {"short identifier", [](Harness& h) { h.identity.identifier = "beta"; },
       hook + "安装包渠道配置与应用标识不一致，已阻止启动以保护现有账号", {"updater"}},
      {"updater", [](Harness& h) { h.updater_failure = "invalid updater endpoint"; },
       hook + "invalid updater endpoint", {"updater"}},
      {"no icon", [](Harness& h) { h.identity.default_icon_rgba.reset(); }, hook + "缺少应用图标",
       {"updater", "load"}},
      {"tray item", [](Harness& h) { h.app->fail_operation("tray_item", "menu item failed"); },
       hook + "menu item failed", {"updater", "load"}},
      {"tray icon", [](Harness& h) { h.app->fail_operation("tray_icon", "no status notifier"); },
       hook + "no status notifier", {"updater", "load"}},
      {"window", [](Harness& h) { h.backend.window_failure = "cannot create window"; },
       "Failed to setup app: cannot create window", {}},
      {"build", [](Harness& h) { h.backend.build_failure = "no display"; }, "Tovik启动失败: no display", {}},
      {"configuration", [](Harness& h) { h.config_throws = true; },
       "the construction of the built-in configuration failed", {}},
  };
  for (const Case& c : cases) {
    Harness h;
    c.arrange(h);
    auto [status, err] = h.run_to_failure();
    EXPECT_EQ(status, 101) << c.name;
    // A build without a real backend says so first (placeholder_build_test).
    const std::optional<std::string> notice = placeholder_build_notice();
    // When the build has a placeholder notice, it comes first on standard error, followed by its
    // own newline.
    EXPECT_EQ(err, (notice ? *notice + "\n" : "") + c.report + "\n") << c.name;
    EXPECT_EQ(h.steps, c.steps) << c.name;
  }
}

// The state is registered before the missing icon stops start-up.
TEST(Startup, NoIconFailsAfterStateIsRegistered) {
  Harness h;
  h.identity.default_icon_rgba.reset();
  h.run_to_failure();
  EXPECT_TRUE(h.app->state().get<NativeState>());
}

// With no overlay window, its cursor setting is skipped rather than failing start-up.
TEST(Startup, MissingOverlayWindowIsSkipped) {
  Harness h;
  h.backend.window_labels = {"main"};
  int status = h.run_with([&] {
    ASSERT_TRUE(h.wait_for_tray());
    h.app->click_tray("quit");
  });
  EXPECT_EQ(status, 0);
  auto ops = h.app->operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "bimo.set_ignore_cursor_events true"), 0);
}

// A close request on main is prevented and hides the window. The overlay's close is not prevented,
// and other events are left alone. An unknown menu id does nothing, while "open" shows and focuses
// main.
TEST(WindowEvents, ClosingMainHidesItAndOpenBringsItBack) {
  shell::HeadlessBackend backend;
  auto app = backend.app();
  app->add_window("main");
  app->add_window("bimo");
  app->edit_window("main", [](shell::WindowModel& m) { m.visible = true; });

  shell::WindowEvent close(shell::WindowEventKind::CloseRequested);
  handle_window_event(*app->get_window("main"), close);
  EXPECT_TRUE(close.close_prevented());
  EXPECT_FALSE(app->window_model("main").visible);

  shell::WindowEvent bimo_close(shell::WindowEventKind::CloseRequested);
  handle_window_event(*app->get_window("bimo"), bimo_close);
  EXPECT_FALSE(bimo_close.close_prevented());

  shell::WindowEvent other(shell::WindowEventKind::Other);
  handle_window_event(*app->get_window("main"), other);
  EXPECT_FALSE(other.close_prevented());

  handle_tray_menu(*app, "nothing");
  handle_tray_menu(*app, "open");
  auto model = app->window_model("main");
  EXPECT_TRUE(model.visible);
  EXPECT_TRUE(model.focused);
  auto ops = app->operations();
  EXPECT_EQ(ops, (std::vector<std::string>{"main.hide", "main.show", "main.set_focus"}));
}

// A failed hide still prevents the close, and a failed show still goes on to focus.
TEST(WindowEvents, FailedHideIsIgnoredAndCloseStillPrevented) {
  shell::HeadlessBackend backend;
  auto app = backend.app();
  app->add_window("main");
  app->fail_operation("main.hide", "gone");
  app->fail_operation("main.show", "gone");
  shell::WindowEvent close(shell::WindowEventKind::CloseRequested);
  handle_window_event(*app->get_window("main"), close);
  EXPECT_TRUE(close.close_prevented());
  show_main(*app);  // a failed show still tries to focus
  EXPECT_EQ(app->operations(), (std::vector<std::string>{"main.hide", "main.show", "main.set_focus"}));
}

// initialized_state keeps polling until the state appears, and must return the same object
// registered 100 ms later. With 4 tries of 20 ms each, it waits at least 80 ms before giving up
// with its text.
TEST(InitializedState, WaitsForRegistrationAndGivesUpWithItsText) {
  shell::HeadlessBackend backend;
  auto app = backend.app();
  auto waiting = std::async(std::launch::async, [&] { return initialized_state(*app); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  app->state().manage(std::make_shared<NativeState>(std::nullopt, AppConfig::defaults()));
  auto state = waiting.get();
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->get(), app->state().get<NativeState>().get());

  shell::HeadlessBackend empty;
  auto started = std::chrono::steady_clock::now();
  auto gave_up = initialized_state(*empty.app(), 4, std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(80));
  ASSERT_FALSE(gave_up.ok());
  EXPECT_EQ(gave_up.error(), "本地账号仍在初始化，请稍后重启重试；原凭证未更改");
}

}  // namespace
}  // namespace tovik
