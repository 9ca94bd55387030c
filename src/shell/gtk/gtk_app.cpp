// The GTK application.
#include "shell/gtk/gtk_app.h"

#include "lib/settings_store.h"

#include <iostream>

#include "shell/backend.h"
#include "shell/gtk/end_signals.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/page_reports.h"
#include "shell/gtk/page_sleep.h"
#include "shell/gtk/tray_host.h"
#include "shell/gtk/tray_icon.h"
#include "shell/linux/program_start.h"

namespace tovik::shell::gtk {
namespace {

// Queued as an idle source by exit(), it runs only once gtk_main is looping, so a quit asked
// between run()'s own check and gtk_main still ends the loop, and a source that somehow runs
// outside any loop does nothing.
gboolean quit_main_loop(gpointer) {
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkApp::GtkApp(const BuiltInConfig& config, PageAssets assets, Handlers handlers,
               std::unique_ptr<SingleInstance> instance, std::filesystem::path program,
               std::function<void()> finish_work, std::optional<RestartState> restarted)
    : config_(config),
      handlers_(std::move(handlers)),
      instance_(std::move(instance)),
      program_(std::move(program)),
      finish_work_(std::move(finish_work)),
      restarted_(std::move(restarted)),
      session_(std::string(config.identity.identifier), std::move(assets)) {
  // A later start of the program arrives here through the instance; with no reopen handler it is
  // dropped, and a quit from the instance goes through exit(0) like any other.
  instance_->on_activate([this] {
    if (handlers_.reopen) handlers_.reopen(*this);
  });
  instance_->on_quit([this] { exit(0); });
}

// Runs from an idle source on the main thread, so exit() may already have been asked by a signal
// or the instance before the loop turned.
void GtkApp::start() {
  // Asked to quit before the windows exist: none is made.
  if (exit_requested()) return;
  for (WindowConfig window : config_.windows) {
    std::string label(window.label);
    // Started again without the user asking: windows come back as they
    // were, and none takes the focus from what the user is doing.
    if (restarted_) window.visible = window.visible && restarted_->shows(label);
    WebKitWebView* view = session_.new_view(label, std::string(window.url), window.transparent,
                                            [this](CommandCall call) { take_command(std::move(call)); });
    auto created = GtkShellWindow::create(window, view,
                                          [this](Window& w, WindowEvent& event) { take_window_event(w, event); },
                                          restarted_.has_value());
    if (window.transparent) let_page_sleep(gtk_widget_get_toplevel(GTK_WIDGET(view)), view);
    // The lock covers only the map insert; the view and window were made above without it, so no
    // holder keeps it across a call into GTK or the engine.
    std::lock_guard lock(mutex_);
    windows_.emplace(label, std::move(created));
  }
  if (handlers_.setup) {
    // A failed set-up queues the quit through exit(), so the loop ends once this idle callback has
    // returned.
    if (auto status = handlers_.setup(*this); !status) {
      std::cerr << setup_failure_report(status.error()) << std::endl;
      exit(kStartupFailureStatus);
    }
  }
}

void GtkApp::take_command(CommandCall call) {
  // Without a handler the call is rejected, so the page's call gets an answer.
  if (handlers_.command) handlers_.command(*this, std::move(call));
  else call.answer->reject(kNoCommandHandlerText);
}

void GtkApp::take_window_event(Window& window, WindowEvent& event) {
  if (handlers_.window_event) handlers_.window_event(window, event);
  // Goes on only the first time a close request was prevented by a handler; every other event ends
  // here.
  if (told_no_tray_ || event.kind() != WindowEventKind::CloseRequested || !event.close_prevented()) return;
  // A close that only hid the window leaves the program running out of
  // sight; without a tray nothing on screen says so or leads back.
  Result<bool> visible = window.is_visible();
  // A failed visibility query or a window still shown needs no notice.
  if (!visible || *visible) return;
  // Set before the tray check, so the tray is asked at most once per process even when one is
  // present.
  told_no_tray_ = true;
  if (!tray_host_present()) instance_->notify(kNoTrayNoticeId, kNoTrayNoticeTitle, kNoTrayNoticeBody);
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  return it->second;
}

// The targets are copied under the lock and sent to on the main thread without it; no label means
// every window, and an unknown label finds none and still succeeds.
Status GtkApp::emit(std::optional<std::string> label, std::string_view event, std::string payload_json) {
  std::vector<std::shared_ptr<GtkShellWindow>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, window] : windows_) {
      if (!label || name == *label) targets.push_back(window);
    }
  }
  return act_on_main([this, targets = std::move(targets), event = std::string(event),
                      payload = std::move(payload_json)]() -> Status {
    for (const auto& window : targets) {
      WebKitWebView* view = window->view();
      if (!view) continue;
      report_event_sent(view, event);
      // Each window's page gets the event only once it is awake, so sent and delivered are
      // reported apart; the payload is copied into each window's callback.
      when_page_awake(view, [this, view, event, payload] {
        emit_to_view(view, session_.token(), event, payload);
        report_event_delivered(view, event);
      });
    }
    return {};
  });
}

Status GtkApp::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  return emit(std::string(label), event, std::move(payload_json));
}

Status GtkApp::emit_all(std::string_view event, std::string payload_json) {
  return emit(std::nullopt, event, std::move(payload_json));
}

Result<TrayMenuItem> GtkApp::make_tray_item(std::string id, std::string text, bool enabled) {
  return TrayMenuItem{std::move(id), std::move(text), enabled};
}

Result<TrayMenu> GtkApp::make_tray_menu(std::vector<TrayMenuItem> items) { return TrayMenu{std::move(items)}; }

Status GtkApp::make_tray_icon(TrayIcon icon) {
  // Runs on the main thread and waits for its status.
  return ask_main<Status>([this, icon = std::move(icon)] {
    // A program started again in this one's place has said it already.
    return show_tray_icon(std::string(config_.identity.identifier), icon, !restarted_);
  });
}

Result<PhysicalPosition> GtkApp::cursor_position() {
  return ask_main<Result<PhysicalPosition>>([]() -> Result<PhysicalPosition> {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // No display, seat or pointer gives a failure rather than a made-up position.
    if (!pointer) return fail("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    // The position is scaled by the monitor under it: a pointer at (100, 50) on a scale-2 monitor
    // gives (200, 100); with no monitor found the scale is 1.
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<std::string> GtkApp::config_dir() { return default_config_dir(config_.identity.identifier); }

void GtkApp::run_on_main_thread(std::function<void()> task) { post_to_main(std::move(task)); }

// The first status wins: exit(3) then exit(0) keeps 3, and the second call queues nothing more.
void GtkApp::exit(int status) {
  {
    std::lock_guard lock(mutex_);
    if (exit_status_) return;
    exit_status_ = status;
  }
  exit_asked_.notify_all();
  // Always queued, never run on the asking thread: the loop may not run
  // yet (run() then does not start it) or be held up.
  g_idle_add_full(G_PRIORITY_DEFAULT, quit_main_loop, nullptr, nullptr);
}

// finish_work runs before the path is checked, so it has run even when the restart fails for want
// of a path; on any failure this program keeps running.
Status GtkApp::restart() {
  // Before the new program reads what this one's work still changes.
  if (finish_work_) finish_work_();
  if (program_.empty()) return fail("the program's path is unknown");
  Status started = hand_over([this] { return start_program(program_, {kTakeOverEntry}); });
  if (started) exit(0);
  return started;
}

Status GtkApp::hand_over(const std::function<Result<pid_t>()>& start) {
  Result<pid_t> started = start();
  if (!started) return started.failure();
  // The new program ended before owning the name, so the name stays this one's and no exit is
  // asked.
  if (!instance_->wait_until_taken_over(*started)) return fail("the new program ended before it started");
  // Heard by this one until the new program owned the name: it is the one
  // to end now.
  if (exit_requested() || end_signalled()) (void)quit_running_instance(std::string(config_.identity.identifier));
  return {};
}

std::vector<std::string> GtkApp::shown_windows() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> shown;
  for (const auto& [label, window] : windows_) {
    if (window->shown()) shown.push_back(label);
  }
  return shown;
}

void GtkApp::notify(const std::string& id, const std::string& title, const std::string& body) {
  if (instance_) instance_->notify(id, title, body);
}

std::optional<int> GtkApp::exit_requested() {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

// Returns at once when exit() was already asked; on timeout it gives nothing, and the predicate
// makes a spurious wake-up wait on.
std::optional<int> GtkApp::wait_for_exit(std::chrono::microseconds limit) {
  std::unique_lock lock(mutex_);
  exit_asked_.wait_for(lock, limit, [this] { return exit_status_.has_value(); });
  return exit_status_;
}

void GtkApp::flush_bus() {
  if (instance_) instance_->flush();
}

// A loop that ended without exit() being asked gives status 0.
int GtkApp::exit_status() {
  std::lock_guard lock(mutex_);
  return exit_status_.value_or(0);
}

}  // namespace tovik::shell::gtk
