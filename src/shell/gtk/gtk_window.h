// One configured window: a GtkWindow holding its web view, made with every
// setting of its configuration, and the window operations of the shell in
// physical pixels. Every operation runs on the main loop (see main_loop.h).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/built_in_config.h"
#include "shell/shell.h"

namespace tovik::shell::gtk {

class GtkShellWindow : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  using EventHandler = std::function<void(Window&, WindowEvent&)>;

  // Main thread only. The window shows itself at once when configured
  // visible. A quiet window takes no focus when it is first shown (a start
  // that the user did not ask for); later it takes it as configured.
  static std::shared_ptr<GtkShellWindow> create(const WindowConfig& config, WebKitWebView* view,
                                                EventHandler on_event, bool quiet = false);
  ~GtkShellWindow() override;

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

  // Main thread only; null once the window is gone.
  WebKitWebView* view() const { return view_; }
  // Whether the window is shown (minimised counts as shown); any thread,
  // without waiting for the main loop.
  bool shown() const { return shown_; }

 private:
  GtkShellWindow(std::string label, EventHandler on_event) : label_(std::move(label)), on_event_(std::move(on_event)) {}
  template <class T>
  Result<T> query(std::function<Result<T>(GtkShellWindow&)> ask);
  Status operate(std::function<Status(GtkShellWindow&)> act);
  void apply_input_shape();
  void apply_window_states();
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_shown(GtkWidget*, gpointer self);
  static void on_hidden(GtkWidget*, gpointer self);

  std::string label_;
  EventHandler on_event_;
  GtkWidget* window_ = nullptr;  // main thread only, like everything below
  WebKitWebView* view_ = nullptr;
  bool ignores_cursor_ = false;
  bool keep_above_ = false;
  bool skip_taskbar_ = false;
  // The configured focus on map, to restore after a quiet first map.
  std::optional<bool> focus_after_quiet_map_;
  std::atomic<bool> shown_{false};
};

}  // namespace tovik::shell::gtk
