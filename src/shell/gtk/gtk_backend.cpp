// Building and running the GTK application.
#include "shell/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "lib/built_in_config.h"
#include "shell/gtk/end_signals.h"
#include "shell/gtk/engine_failure.h"
#include "shell/gtk/gtk_app.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/single_instance.h"
#include "shell/linux/program_start.h"

namespace tovik::shell::gtk {
namespace {

void set_default_icon(const BuiltInConfig& config) {
  if (!config.default_window_icon) return;
  const WindowIcon& icon = *config.default_window_icon;
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
  GBytes* pixels = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(pixels);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

gboolean start_app(gpointer data) {
  static_cast<GtkApp*>(data)->start();
  return G_SOURCE_REMOVE;
}

// The background loops and asynchronous commands run on detached threads
// to the very end, so the process ends here, with its output written,
// instead of returning: exit handlers and static destructors (the TLS
// library's clean-up among them) would tear down what those threads still
// use and crash the ending process.
[[noreturn]] void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

GtkBackend::GtkBackend(std::filesystem::path program) : GtkBackend(embedded_page_assets(), std::move(program)) {}
GtkBackend::GtkBackend(PageAssets assets, std::filesystem::path program)
    : assets_(std::move(assets)), program_(std::move(program)) {
  // Out of the environment, so that nothing this program starts (a browser)
  // inherits it.
  if (auto handed = take_from_environment(kRestartStateVariable)) restarted_ = read_restart_state(*handed);
  take_over_ = take_from_environment(kTakeOverVariable).has_value();
}
GtkBackend::~GtkBackend() = default;

Status GtkBackend::build(const BuiltInConfig& config, Handlers handlers) {
  // GTK 3 on Wayland gives no global window positions, keep-above or global
  // cursor position.
  g_setenv("GDK_BACKEND", "x11", TRUE);
  const std::string identifier(config.identity.identifier);
#ifdef TOVIK_TEST_HOOKS
  // Test builds: a program started in another's place waits, before it
  // takes the name over, until the file named by TOVIK_TEST_HOLD_TAKE_OVER
  // exists, so that a test can ask for a quit in the hand-over.
  if (const char* hold = g_getenv("TOVIK_TEST_HOLD_TAKE_OVER"); hold && take_over_) {
    while (!g_file_test(hold, G_FILE_TEST_EXISTS)) g_usleep(50000);
  }
#endif
  // A later start needs no display: it only asks the running program to
  // show itself.
  auto instance = SingleInstance::claim(identifier, take_over_, handed_over_);
  if (handed_over_) return {};
  // The windows' WM_CLASS: the desktop entry's StartupWMClass names it, so
  // that docks group the windows under the program's icon.
  g_set_prgname(identifier.c_str());
  gdk_set_program_class(identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("cannot open the X display \"") + (display ? display : "") +
                "\" (set DISPLAY to a running X server)");
  }
  remember_main_thread();
  set_default_icon(config);
  app_ = std::make_shared<GtkApp>(config, assets_, std::move(handlers), std::move(instance), program_,
                                  [this] { finish_work(); }, restarted_);
  contain_engine_failures([this] { start_again_after_engine_failure(); });
  quit_on_end_signals([app = app_.get()] { app->exit(0); });
  return {};
}

void GtkBackend::before_end(std::function<void()> work) {
  std::lock_guard lock(work_mutex_);
  before_end_.push_back(std::move(work));
}

void GtkBackend::finish_work() {
  std::lock_guard lock(work_mutex_);
  for (auto& step : before_end_) step();
}

void GtkBackend::end(int status) {
  finish_work();
  app_->flush_bus();
  end_process(status);
}

std::optional<int> GtkBackend::asked_to_end() {
  // The flag holds from the signal on, before its quit has reached the app.
  if (end_signalled()) return 0;
  return app_->exit_requested();
}

void GtkBackend::start_again_after_engine_failure() {
  // Asked to end: that is what the user wants, not a new program. The main
  // loop may be held up by the fatal log; the requests reach the app on
  // threads of their own.
  if (std::optional<int> status = asked_to_end()) end(*status);
  std::optional<NextRestart> next = next_restart(restarted_.value_or(RestartState{}), g_get_monotonic_time());
  if (!next) stop_after_engine_failure(kRestartsSpentBody);
  std::chrono::microseconds pause(next->wait_microseconds);
#ifdef TOVIK_TEST_HOOKS
  // A day: longer than any test waits for the quit it asks for meanwhile.
  if (g_getenv("TOVIK_TEST_HOLD_RESTART")) pause = std::chrono::hours(24);
#endif
  if (pause.count() > 0) app_->wait_for_exit(pause);
  if (std::optional<int> status = asked_to_end()) end(*status);
  next->state.shown_windows = app_->shown_windows();
  // Before the new program reads what this one's work still changes.
  finish_work();
  if (std::optional<int> status = asked_to_end()) end(*status);
  std::fputs("Tovik: the web engine ended the program; starting it again\n", stderr);
  const std::vector<std::string> handed{std::string(kRestartStateVariable) + "=" + write_restart_state(next->state),
                                        kTakeOverEntry};
  Status started = app_->hand_over([&handed] { return start_running_program(handed); });
  if (!started) {
    // Asked to end meanwhile (the session's SIGTERM reaches both): no
    // failure to report.
    if (std::optional<int> status = asked_to_end()) end(*status);
    std::cerr << "Tovik: " << started.error() << std::endl;
    stop_after_engine_failure(kRestartFailedBody);
  }
  end(0);
}

void GtkBackend::stop_after_engine_failure(const char* body) {
  std::cerr << restart_stopped_line(body) << std::endl;
  app_->notify(kRestartStoppedNoticeId, kRestartStoppedTitle, body);
  end(kRestartStoppedStatus);
}

int GtkBackend::run() {
  if (handed_over_) return 0;
  // The windows are made once the loop runs, so that the set-up step runs
  // on a ready loop.
  g_idle_add(start_app, app_.get());
  // Asked to quit before the loop runs: it is not started.
  if (std::optional<int> status = app_->exit_requested()) end(*status);
  gtk_main();
  end(app_->exit_status());
}

}  // namespace tovik::shell::gtk
