// The running application on GTK: the windows by label, events to pages,
// the tray, the global cursor, the configuration directory and the end of
// the process.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/built_in_config.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/page_assets.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/web_session.h"
#include "shell/shell.h"

namespace tovik::shell::gtk {

class GtkApp : public App {
 public:
  // Main thread, after GTK has been initialised. Later starts of the
  // program reach it through the instance; a restart starts `program`.
  GtkApp(const BuiltInConfig& config, PageAssets assets, Handlers handlers, std::unique_ptr<SingleInstance> instance,
         std::filesystem::path program);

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
  // Starts the program anew in place of this one, which must end at once
  // when this succeeds: the new program owns the name from the start.
  Status start_program_again();
  // The status asked for by exit(), if it has been.
  std::optional<int> exit_requested();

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
  const std::string program_;
  WebSession session_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows_;
  std::optional<int> exit_status_;
  bool told_no_tray_ = false;  // main thread only
};

}  // namespace tovik::shell::gtk
