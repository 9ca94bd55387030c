// The headless test shell.
#include "shell/headless/headless_shell.h"

#include <iostream>

namespace tovik::shell {
namespace {

// Gives the log detail of a flag, so set_ignore_cursor_events(true) on "bimo" logs
// "bimo.set_ignore_cursor_events true".
std::string describe(bool value) { return value ? "true" : "false"; }

// A responder that hands the first resolve or reject to a std::future. The page's promise settles
// once, and a std::promise throws if it is set twice.
class PromiseResponder : public Responder {
 public:
  void resolve(std::string json_text) override { settle({true, std::move(json_text)}); }
  void resolve(std::string json_text, std::shared_ptr<const void> until_freed) override {
    settle({true, std::move(json_text), std::move(until_freed)});
  }
  void reject(std::string text) override { settle({false, std::move(text)}); }
  // Called once, by invoke right after the responder is made; a second get_future on the same
  // promise throws.
  std::future<Answer> future() { return promise_.get_future(); }

 private:
  void settle(Answer answer) {
    std::lock_guard lock(mutex_);
    // Later answers are dropped, so a handler that answers twice leaves the test with the first
    // one.
    if (settled_) return;
    settled_ = true;
    promise_.set_value(std::move(answer));
  }
  std::mutex mutex_;
  bool settled_ = false;
  std::promise<Answer> promise_;
};

}  // namespace

// --- windows ---

template <class T, class Read>
Result<T> HeadlessWindow::query(const char* operation, Read read) {
  // Records first and returns before the model is read when fail_operation set this query. record
  // takes mutex_ and releases it before the lock below, because std::mutex is not recursive. at()
  // finds the label because add_window makes the model and the handle together.
  if (auto status = app_.record(label_ + "." + operation); !status) return status.failure();
  std::lock_guard lock(app_.mutex_);
  return read(app_.windows_.at(label_));
}

Result<std::optional<Monitor>> HeadlessWindow::current_monitor() {
  return query<std::optional<Monitor>>("current_monitor", [](const WindowModel& m) { return m.current_monitor; });
}
Result<std::optional<Monitor>> HeadlessWindow::primary_monitor() {
  // Reads the app-wide primary_, not the window's model, under the same lock.
  return query<std::optional<Monitor>>("primary_monitor", [this](const WindowModel&) { return app_.primary_; });
}
Result<PhysicalSize> HeadlessWindow::outer_size() {
  return query<PhysicalSize>("outer_size", [](const WindowModel& m) { return m.outer_size; });
}
Result<PhysicalPosition> HeadlessWindow::inner_position() {
  // The outer corner plus the inner offset: position (100,50) with offset (8,30) gives (108,80).
  return query<PhysicalPosition>("inner_position", [](const WindowModel& m) {
    return PhysicalPosition{m.position.x + m.inner_offset.x, m.position.y + m.inner_offset.y};
  });
}
Result<PhysicalSize> HeadlessWindow::inner_size() {
  return query<PhysicalSize>("inner_size", [](const WindowModel& m) { return m.inner_size; });
}
Result<double> HeadlessWindow::scale_factor() {
  return query<double>("scale_factor", [](const WindowModel& m) { return m.scale_factor; });
}
Result<bool> HeadlessWindow::is_visible() {
  return query<bool>("is_visible", [](const WindowModel& m) { return m.visible; });
}

Status HeadlessWindow::set_position(PhysicalPosition position) {
  // The logged detail is "x,y", for example "bimo.set_position 100,50".
  if (auto status = app_.record(label_ + ".set_position",
                                std::to_string(position.x) + "," + std::to_string(position.y));
      !status)
    return status;
  // edit_window takes the lock itself, so record has to finish before it.
  app_.edit_window(label_, [&](WindowModel& m) { m.position = position; });
  return {};
}

Status HeadlessWindow::show() {
  if (auto status = app_.record(label_ + ".show"); !status) return status;
  app_.edit_window(label_, [](WindowModel& m) { m.visible = true; });
  return {};
}

Status HeadlessWindow::hide() {
  if (auto status = app_.record(label_ + ".hide"); !status) return status;
  app_.edit_window(label_, [](WindowModel& m) { m.visible = false; });
  return {};
}

Status HeadlessWindow::set_focus() {
  if (auto status = app_.record(label_ + ".set_focus"); !status) return status;
  app_.edit_window(label_, [](WindowModel& m) { m.focused = true; });
  return {};
}

Status HeadlessWindow::set_ignore_cursor_events(bool ignore) {
  if (auto status = app_.record(label_ + ".set_ignore_cursor_events", describe(ignore)); !status) return status;
  app_.edit_window(label_, [&](WindowModel& m) { m.ignores_cursor = ignore; });
  return {};
}

// No page sleeps here: the call is only recorded.
Status HeadlessWindow::wake_page() { return app_.record(label_ + ".wake_page"); }

// --- application ---

Status HeadlessApp::record(const std::string& operation, const std::string& detail) {
  // Logs before the failure check, so a failed operation still shows in operations().
  std::lock_guard lock(mutex_);
  log_.push_back(detail.empty() ? operation : operation + " " + detail);
  // Failures are looked up by operation name only. A failure set for "emit_to" fails every
  // emit_to, whatever its label or payload.
  if (auto it = failures_.find(operation); it != failures_.end()) return fail(it->second);
  return {};
}

std::shared_ptr<Window> HeadlessApp::get_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(std::string(label));
  // An unknown label gives nullptr, not a failure.
  if (it == handles_.end()) return nullptr;
  return it->second;
}

Status HeadlessApp::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  // Label, event and payload go into one detail, e.g. "emit_to bimo bimo-arrival {...}".
  return record("emit_to", std::string(label) + " " + std::string(event) + " " + payload_json);
}

Status HeadlessApp::emit_all(std::string_view event, std::string payload_json) {
  return record("emit_all", std::string(event) + " " + payload_json);
}

Result<TrayMenuItem> HeadlessApp::make_tray_item(std::string id, std::string text, bool enabled) {
  if (auto status = record("tray_item", id + " " + text); !status) return status.failure();
  return TrayMenuItem{std::move(id), std::move(text), enabled};
}

Result<TrayMenu> HeadlessApp::make_tray_menu(std::vector<TrayMenuItem> items) {
  if (auto status = record("tray_menu"); !status) return status.failure();
  return TrayMenu{std::move(items)};
}

Status HeadlessApp::make_tray_icon(TrayIcon icon) {
  if (auto status = record("tray_icon"); !status) return status;
  std::lock_guard lock(mutex_);
  // Replaces any earlier icon; click_tray reads the on_menu of the newest one.
  tray_ = std::move(icon);
  return {};
}

Result<PhysicalPosition> HeadlessApp::cursor_position() {
  if (auto status = record("cursor_position"); !status) return status.failure();
  std::lock_guard lock(mutex_);
  return cursor_;
}

Result<std::string> HeadlessApp::config_dir() {
  if (auto status = record("config_dir"); !status) return status.failure();
  std::lock_guard lock(mutex_);
  return config_dir_;
}

// Only queues the task. loop() runs it on the thread that called run, and notifying after the lock
// is released lets that thread wake straight into taking it.
void HeadlessApp::run_on_main_thread(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

// Goes straight to the log, so fail_operation cannot make exit fail. Only the first status counts;
// later exits are logged but keep it.
void HeadlessApp::exit(int status) {
  {
    std::lock_guard lock(mutex_);
    log_.push_back("exit " + std::to_string(status));
    if (!exit_status_) exit_status_ = status;
  }
  wake_.notify_all();
}

// Ends the loop with status 0 unless an exit already set a status, which then stays.
Status HeadlessApp::restart() {
  if (auto recorded = record("restart"); !recorded) return recorded;
  {
    std::lock_guard lock(mutex_);
    restart_ = true;
    if (!exit_status_) exit_status_ = 0;
  }
  wake_.notify_all();
  return {};
}

void HeadlessApp::add_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  // try_emplace keeps the model and the handle of a label that was already added.
  windows_.try_emplace(label);
  handles_.try_emplace(label, std::make_shared<HeadlessWindow>(*this, label));
}

// The edit runs under the lock, so it must not call back into the app.
void HeadlessApp::edit_window(const std::string& label, const std::function<void(WindowModel&)>& edit) {
  std::lock_guard lock(mutex_);
  edit(windows_.at(label));
}

// Returns a copy, so later edits do not change what the test holds.
WindowModel HeadlessApp::window_model(const std::string& label) {
  std::lock_guard lock(mutex_);
  return windows_.at(label);
}

void HeadlessApp::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  primary_ = monitor;
}

void HeadlessApp::set_cursor(PhysicalPosition position) {
  std::lock_guard lock(mutex_);
  cursor_ = position;
}

void HeadlessApp::set_config_dir(std::string dir) {
  std::lock_guard lock(mutex_);
  config_dir_ = std::move(dir);
}

void HeadlessApp::fail_operation(const std::string& operation, std::string text) {
  std::lock_guard lock(mutex_);
  // A second failure for the same operation replaces the first text.
  failures_[operation] = std::move(text);
}

std::vector<std::string> HeadlessApp::operations() {
  std::lock_guard lock(mutex_);
  return log_;
}

void HeadlessApp::clear_operations() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Before the loop runs, the command is delivered at once on the caller's thread. While the loop
// runs, it is queued so the handler runs on the main thread. Without a command handler, the future
// holds a rejection with kNoCommandHandlerText.
std::future<Answer> HeadlessApp::invoke(const std::string& label, const std::string& name, std::string args_json,
                                        bool bytes_payload) {
  auto responder = std::make_shared<PromiseResponder>();
  auto future = responder->future();
  CommandCall call{name, {std::move(args_json), bytes_payload}, label, responder};
  // shared_from_this requires the app to be owned by a shared_ptr, as HeadlessBackend's is; self
  // keeps it alive until the queued task has run.
  auto deliver = [self = std::static_pointer_cast<HeadlessApp>(shared_from_this()), call]() mutable {
    if (self->handlers_.command) self->handlers_.command(*self, std::move(call));
    else call.answer->reject(kNoCommandHandlerText);
  };
  // looping_ is read under the lock, and the lock is released before delivery because the handler
  // calls back into the app.
  bool looping;
  {
    std::lock_guard lock(mutex_);
    looping = looping_;
  }
  if (looping) run_on_main_thread(std::move(deliver));
  else deliver();
  return future;
}

void HeadlessApp::click_tray(const std::string& item_id) {
  // The handler is copied under the lock and called outside it, so it can use the app. An item
  // clicked before make_tray_icon does nothing.
  run_on_main_thread([this, item_id] {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(mutex_);
      if (tray_) handler = tray_->on_menu;
    }
    if (handler) handler(item_id);
  });
}

std::optional<TrayIcon> HeadlessApp::tray() {
  std::lock_guard lock(mutex_);
  return tray_;
}

bool HeadlessApp::restart_requested() {
  std::lock_guard lock(mutex_);
  return restart_;
}

int HeadlessApp::loop() {
  std::unique_lock lock(mutex_);
  looping_ = true;
  while (true) {
    // An exit ends the loop even with tasks still queued; those tasks never run.
    wake_.wait(lock, [&] { return exit_status_ || !tasks_.empty(); });
    if (exit_status_) break;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Tasks run without the lock, since most call back into the app.
    lock.unlock();
    task();
    lock.lock();
  }
  // After the loop ends, invoke again delivers at once on the caller's thread.
  looping_ = false;
  return *exit_status_;
}

// --- backend ---

HeadlessBackend::HeadlessBackend() : app_(std::make_shared<HeadlessApp>()) {}

// The configuration is not read. A set build_failure fails before the handlers are installed.
Status HeadlessBackend::build(const BuiltInConfig&, Handlers handlers) {
  if (build_failure) return fail(*build_failure);
  install(std::move(handlers));
  return {};
}

void HeadlessBackend::install(Handlers handlers) { app_->handlers_ = std::move(handlers); }

int HeadlessBackend::run() {
  for (const auto& label : window_labels) {
    // The failure is checked before each window is added, so with it set no window is added at
    // all, and the loop never runs.
    if (window_failure) {
      std::cerr << window_failure_report(*window_failure) << std::endl;
      return kStartupFailureStatus;
    }
    app_->add_window(label);
  }
  // Setup runs on this thread before the loop, so tasks it queues with run_on_main_thread run once
  // loop() starts. A failing setup returns without looping.
  if (app_->handlers_.setup) {
    if (auto status = app_->handlers_.setup(*app_); !status) {
      std::cerr << setup_failure_report(status.error()) << std::endl;
      return kStartupFailureStatus;
    }
  }
  return app_->loop();
}

}  // namespace tovik::shell
