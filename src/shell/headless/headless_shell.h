// A scriptable shell without a display, for the core's tests. It records
// every operation in order ("bimo.show", "emit_to bimo bimo-arrival {...}"),
// can be told to fail any operation with a given text, and simulates
// monitors, scale factors, window geometry and the cursor. Its "main
// thread" is whichever thread calls HeadlessBackend::run.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/shell.h"

namespace tovik::shell {

class HeadlessApp;

// Geometry and visibility of one simulated window.
struct WindowModel {
  PhysicalPosition position;      // outer top-left
  PhysicalSize outer_size{520, 380};
  PhysicalPosition inner_offset;  // inner area relative to the outer corner
  PhysicalSize inner_size{520, 380};
  double scale_factor = 1.0;
  std::optional<Monitor> current_monitor;
  bool visible = false;
  bool ignores_cursor = false;
  bool focused = false;
};

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(HeadlessApp& app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Result<std::optional<Monitor>> current_monitor() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalPosition> inner_position() override;
  Result<PhysicalSize> inner_size() override;
  Result<double> scale_factor() override;
  Result<bool> is_visible() override;
  Status set_position(PhysicalPosition position) override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status wake_page() override;

 private:
  // Records the query, then reads the model under the shell's lock.
  template <class T, class Read>
  Result<T> query(const char* operation, Read read);

  HeadlessApp& app_;
  std::string label_;
};

// A page promise's outcome as a test sees it.
struct Answer {
  bool resolved = false;
  std::string text;  // the JSON answer, or the failure text
  // What the core asked to keep until the answer is freed: the test's
  // answer stands for the page's copy.
  std::shared_ptr<const void> until_freed{};
};

class HeadlessApp : public App {
 public:
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Status emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  Status emit_all(std::string_view event, std::string payload_json) override;
  Result<TrayMenuItem> make_tray_item(std::string id, std::string text, bool enabled) override;
  Result<TrayMenu> make_tray_menu(std::vector<TrayMenuItem> items) override;
  Status make_tray_icon(TrayIcon icon) override;
  Result<PhysicalPosition> cursor_position() override;
  Result<std::string> config_dir() override;
  void run_on_main_thread(std::function<void()> task) override;
  void exit(int status) override;
  Status restart() override;

  // --- Test controls; all thread-safe. ---
  void add_window(const std::string& label);
  // Changes the model of a window under the lock.
  void edit_window(const std::string& label, const std::function<void(WindowModel&)>& edit);
  WindowModel window_model(const std::string& label);
  void set_primary_monitor(std::optional<Monitor> monitor);
  void set_cursor(PhysicalPosition position);
  void set_config_dir(std::string dir);
  // Every later call of the operation (e.g. "bimo.show", "emit_to",
  // "tray_item", "cursor_position") fails with this text.
  void fail_operation(const std::string& operation, std::string text);
  std::vector<std::string> operations();
  void clear_operations();
  // Sends a page command as the window `label` would, and answers its future.
  std::future<Answer> invoke(const std::string& label, const std::string& name, std::string args_json,
                             bool bytes_payload = false);
  // Clicks a tray menu item (on the main thread).
  void click_tray(const std::string& item_id);
  std::optional<TrayIcon> tray();
  bool restart_requested();

 private:
  friend class HeadlessWindow;
  friend class HeadlessBackend;

  // Records the operation; answers its failure when one was set.
  Status record(const std::string& operation, const std::string& detail = "");
  // Runs queued main-thread tasks until exit is asked; answers the status.
  int loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, WindowModel> windows_;
  std::map<std::string, std::shared_ptr<HeadlessWindow>> handles_;
  std::optional<Monitor> primary_;
  PhysicalPosition cursor_;
  std::string config_dir_;
  std::map<std::string, std::string> failures_;
  std::vector<std::string> log_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_status_;
  std::optional<TrayIcon> tray_;
  bool restart_ = false;
  bool looping_ = false;
  Handlers handlers_;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  Status build(const BuiltInConfig& config, Handlers handlers) override;
  int run() override;
  // Installs the handlers without a configuration, for tests of one handler.
  void install(Handlers handlers);

  std::shared_ptr<HeadlessApp> app() { return app_; }
  // Windows created when the loop is ready, in order.
  std::vector<std::string> window_labels{"main", "bimo"};
  std::optional<std::string> build_failure;
  std::optional<std::string> window_failure;  // creating a window fails with it

 private:
  std::shared_ptr<HeadlessApp> app_;
};

}  // namespace tovik::shell
