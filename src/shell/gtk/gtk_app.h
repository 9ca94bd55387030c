// The running application on GTK: the windows by label, events to pages,
// the tray, the global cursor, the configuration directory and the end of
// the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/built_in_config.h"
#include "lib/engine_restart.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/page_assets.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/web_session.h"
#include "shell/shell.h"

namespace tovik::shell::gtk {

class GtkApp : public App {
 public:
  // Main thread, after GTK has been initialised. Later starts of the
  // program reach it through the instance; an update's restart starts
  // `program` once `finish_work` is over. `restarted` is what the program
  // before this one handed over when the engine made it start again.
  GtkApp(const BuiltInConfig& config, PageAssets assets, Handlers handlers, std::unique_ptr<SingleInstance> instance,
         std::filesystem::path program, std::function<void()> finish_work, std::optional<RestartState> restarted);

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
  // Starts a new program in place of this one through `start`, which
  // hands it kTakeOverVariable, and waits until it owns the name; this one
  // must end at once when that succeeds. A quit asked for meanwhile is
  // passed on to the new program. Fails when it could not be started or
  // ended before it owned the name, which then stays this one's.
  Status hand_over(const std::function<Result<pid_t>()>& start);
  // The labels of the windows shown now; any thread. Does not wait for the
  // main loop, only for the windows' lock, which no holder keeps across a
  // call into GTK or the engine.
  std::vector<std::string> shown_windows();
  // A desktop notification under the program's name; any thread.
  void notify(const std::string& id, const std::string& title, const std::string& body);
  // The status asked for by exit(), if it has been.
  std::optional<int> exit_requested();
  // Waits until exit() is asked for or `limit` has passed; any thread but
  // the main one. The status asked for, if it has been.
  std::optional<int> wait_for_exit(std::chrono::microseconds limit);

  // Creates the configured windows in order, then runs the set-up step; a
  // failure is reported and ends the process with the start-up status.
  void start();
  int exit_status();
  // Main thread, once the loop has ended: sends what still waits on the
  // session bus, so that the process can end at once.
  void flush_bus();

 private:
  void take_command(CommandCall call);
  void take_window_event(Window& window, WindowEvent& event);
  Status emit(std::optional<std::string> label, std::string_view event, std::string payload_json);

  const BuiltInConfig& config_;
  Handlers handlers_;
  std::unique_ptr<SingleInstance> instance_;
  const std::filesystem::path program_;
  std::function<void()> finish_work_;
  const std::optional<RestartState> restarted_;
  WebSession session_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows_;
  std::optional<int> exit_status_;
  std::condition_variable exit_asked_;
  bool told_no_tray_ = false;  // main thread only
};

}  // namespace tovik::shell::gtk
