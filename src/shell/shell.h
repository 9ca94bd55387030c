// The webview window shell as the core sees it. The core talks to the
// platform only through these types; the GTK/WebKitGTK backend and the
// headless test shell implement them.
//
// Threads: window operations and emits may be called from any thread. From a
// worker thread an operation is queued to the main loop and counts as done
// once queued; a query waits for the main loop's answer. The main thread
// never waits for a worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "shell/state_registry.h"

namespace tovik::shell {

// The answer of a shell that was given no command handler.
inline constexpr const char* kNoCommandHandlerText = "no command handler";

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

// One webview window, looked up by label. Every call may fail with the
// shell's own text.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalPosition> inner_position() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<bool> is_visible() = 0;

  // Moves the window's outer top-left corner, in physical pixels.
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  // On: clicks pass through the window to whatever lies below it.
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  // Readies a hidden window's page for a show that is about to come: a
  // shell that lets hidden pages sleep starts waking it now, and lets it
  // sleep again when the window stays hidden. Shows nothing.
  virtual Status wake_page() = 0;
};

enum class WindowEventKind { CloseRequested, Other };

// An event of one window, handed to the core's window-event handler.
class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Keeps a requested close from closing the window.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

// The channel that settles one page promise. Exactly one of the two is
// called at most once; it may be called from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json_text) = 0;
  // As above; `until_freed` is kept until the shell has freed its last copy
  // of the answer, so that what its release sets off comes after that.
  virtual void resolve(std::string json_text, std::shared_ptr<const void> until_freed) = 0;
  virtual void reject(std::string text) = 0;
};

// The arguments of a command as the bridge delivered them: one JSON text of
// an object, or raw bytes (which the pages never send).
struct CommandArgs {
  std::string text;
  bool is_bytes = false;
};

// One page command: name, arguments, the calling window's label and whether
// the calling page lost nothing (both set by the native side, never by the
// page) and the answer channel.
struct CommandCall {
  std::string name;
  CommandArgs args;
  std::string window_label;
  std::shared_ptr<Responder> answer;
  // A shell may end a hidden page's process to save memory and load the
  // page again when it is needed; such a page, or one that replaced a page
  // that had been sent nothing, is resumed: it lost nothing it was sent.
  bool page_resumed = false;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayMenu {
  std::vector<TrayMenuItem> items;
};

struct TrayIcon {
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TrayMenu menu;
  std::function<void(const std::string& item_id)> on_menu;
};

// The running application: windows, events, state, tray, process control.
class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  // The window with this label, or null when there is none.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  // Sends an event whose payload is one JSON text to the windows of one
  // label, or to every window.
  virtual Status emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;
  virtual Status emit_all(std::string_view event, std::string payload_json) = 0;

  virtual Result<TrayMenuItem> make_tray_item(std::string id, std::string text, bool enabled) = 0;
  virtual Result<TrayMenu> make_tray_menu(std::vector<TrayMenuItem> items) = 0;
  // The shell keeps the icon for the life of the process.
  virtual Status make_tray_icon(TrayIcon icon) = 0;

  // Global cursor position in physical pixels.
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // The application's configuration directory (not created here).
  virtual Result<std::string> config_dir() = 0;

  virtual void run_on_main_thread(std::function<void()> task) = 0;
  // Ends the process with this status once the main loop gets to it.
  virtual void exit(int status) = 0;
  // Starts the installed program again and ends this one; fails, with this
  // one still running, when the installed program cannot be started.
  virtual Status restart() = 0;

  StateRegistry& state() { return state_; }

 private:
  StateRegistry state_;
};

// The handlers through which the shell calls the core: the three of every
// start, and `reopen` for a later start of the program while it runs
// (main thread). `command` answers every call, an unknown name too.
struct Handlers {
  std::function<Status(App&)> setup;
  std::function<void(Window&, WindowEvent&)> window_event;
  std::function<void(App&, CommandCall)> command;
  std::function<void(App&)> reopen = nullptr;
};

}  // namespace tovik::shell
