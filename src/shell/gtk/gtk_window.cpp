// The configured windows and their operations.
#include "shell/gtk/gtk_window.h"

#include <cmath>

#include "shell/gtk/main_loop.h"
#include "shell/gtk/page_sleep.h"

namespace tovik::shell::gtk {
namespace {

// Error text of query and operate once on_destroy has cleared window_; any call that reaches the
// main loop after the window is destroyed fails with it and touches no widget.
constexpr const char* kWindowGone = "the window no longer exists";

// GDK gives monitor geometry in logical pixels; origin and size are multiplied by the monitor's
// integer scale, so a 1920x1080 area at scale 2 becomes 3840x2160 with scale 2.0.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{{area.x * scale, area.y * scale},
                 {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)},
                 static_cast<double>(scale)};
}

// Negative sizes are clamped to 0 before scaling so that the unsigned cast cannot wrap; for
// example (-5, 600) at scale 2 gives (0, 1200).
PhysicalSize physical(int width, int height, int scale) {
  return {static_cast<std::uint32_t>(std::max(0, width) * scale),
          static_cast<std::uint32_t>(std::max(0, height) * scale)};
}

}  // namespace

// The signal handlers receive the plain pointer self.get(), so whoever holds the returned pointer
// must keep the object alive while the widget can still emit signals.
std::shared_ptr<GtkShellWindow> GtkShellWindow::create(const WindowConfig& config, WebKitWebView* view,
                                                       EventHandler on_event, bool quiet) {
  // The constructor is private, so make_shared cannot reach it and the object is created with new.
  std::shared_ptr<GtkShellWindow> self(new GtkShellWindow(std::string(config.label), std::move(on_event)));
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  self->window_ = widget;
  self->view_ = view;

  // Without a configured title, GTK's default title stays in place.
  if (config.title) gtk_window_set_title(window, std::string(*config.title).c_str());
  const int width = static_cast<int>(config.size.width);
  const int height = static_cast<int>(config.size.height);
  gtk_window_set_default_size(window, width, height);
  // The hints are zero-initialised, and GTK reads only the fields whose flag ends up in hint_mask.
  GdkGeometry hints{};
  int hint_mask = 0;
  if (config.min_size) {
    hints.min_width = static_cast<int>(config.min_size->width);
    hints.min_height = static_cast<int>(config.min_size->height);
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_size) {
    hints.max_width = static_cast<int>(config.max_size->width);
    hints.max_height = static_cast<int>(config.max_size->height);
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  // Hints are applied only when a minimum or a maximum size was configured; a mask of 0 leaves
  // GTK's own limits.
  if (hint_mask) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(hint_mask));
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, config.resizable);
  // A window that cannot be resized takes its content's size: the view asks
  // for exactly the configured size.
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  // Maximising and minimising stay with the window manager, as configured
  // for both windows; GTK 3 offers no switch for them.
  gtk_window_set_deletable(window, config.closable);
  // A quiet window maps without taking focus, and the configured value is kept so that on_map can
  // restore it after the first map.
  gtk_window_set_focus_on_map(window, config.focus && !quiet);
  if (quiet) self->focus_after_quiet_map_ = config.focus;
  // This decides whether the window can ever take focus, while focus on map only governs the
  // moment it is shown.
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_decorated(window, config.decorations);
  // Shadows come from the window manager's frame; an undecorated window
  // has none, which is what `shadow: false` asks for.
  gtk_window_set_keep_above(window, config.always_on_top);
  // The one skip_taskbar setting drives both the taskbar hint and the pager hint.
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  // Both states are kept so that apply_window_states can assert them again on every map.
  self->keep_above_ = config.always_on_top;
  self->skip_taskbar_ = config.skip_taskbar;
  // Without an RGBA visual on the screen the window keeps its default visual, but it is made
  // app-paintable either way.
  if (config.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, rgba);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  // The view becomes the window's only child and is shown now, so it appears whenever the window
  // does.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), self.get());
  g_signal_connect(widget, "map-event", G_CALLBACK(on_map), self.get());
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(widget, "show", G_CALLBACK(on_shown), self.get());
  g_signal_connect(widget, "hide", G_CALLBACK(on_hidden), self.get());
  // Realised now, so that geometry and monitor queries answer before the
  // window is first shown.
  gtk_widget_realize(widget);
  // Showing emits "show", so on_shown sets shown_ before create returns.
  if (config.visible) gtk_widget_show(widget);
  return self;
}

GtkShellWindow::~GtkShellWindow() = default;

// Runs ask on the main loop and, from a worker, blocks until the answer arrives; capturing
// shared_from_this keeps the object alive while the task waits in the queue.
template <class T>
Result<T> GtkShellWindow::query(std::function<Result<T>(GtkShellWindow&)> ask) {
  return ask_main<Result<T>>([self = shared_from_this(), ask = std::move(ask)]() -> Result<T> {
    if (!self->window_) return fail(kWindowGone);
    return ask(*self);
  });
}

// From a worker this reports success as soon as the task is queued, so a later failure,
// kWindowGone included, never reaches the caller.
Status GtkShellWindow::operate(std::function<Status(GtkShellWindow&)> act) {
  return act_on_main([self = shared_from_this(), act = std::move(act)]() -> Status {
    if (!self->window_) return fail(kWindowGone);
    return act(*self);
  });
}

// A window that has no surface yet, or is on no monitor, yields an empty optional rather than an
// error.
Result<std::optional<Monitor>> GtkShellWindow::current_monitor() {
  return query<std::optional<Monitor>>([](GtkShellWindow& w) -> Result<std::optional<Monitor>> {
    GdkWindow* surface = gtk_widget_get_window(w.window_);
    if (!surface) return std::optional<Monitor>{};
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(w.window_), surface);
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(monitor_of(monitor));
  });
}

// When the display names no primary monitor, the result is an empty optional.
Result<std::optional<Monitor>> GtkShellWindow::primary_monitor() {
  return query<std::optional<Monitor>>([](GtkShellWindow& w) -> Result<std::optional<Monitor>> {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(w.window_));
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(monitor_of(monitor));
  });
}

// While the window is mapped, the frame extents include the window manager's decorations, so the
// outer size can exceed inner_size.
Result<PhysicalSize> GtkShellWindow::outer_size() {
  return query<PhysicalSize>([](GtkShellWindow& w) -> Result<PhysicalSize> {
    int scale = gtk_widget_get_scale_factor(w.window_);
    GdkWindow* surface = gtk_widget_get_window(w.window_);
    // The frame exists only while the window is mapped; before that the
    // outer size is the size the window will open with.
    if (surface && gtk_widget_get_mapped(w.window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(surface, &frame);
      return physical(frame.width, frame.height, scale);
    }
    // Before the first map this is the default size set in create; for example 800x600 at scale 1
    // gives 800x600.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window_), &width, &height);
    return physical(width, height, scale);
  });
}

// Unlike the monitor queries, this fails when no surface exists, because there is no origin to
// report.
Result<PhysicalPosition> GtkShellWindow::inner_position() {
  return query<PhysicalPosition>([](GtkShellWindow& w) -> Result<PhysicalPosition> {
    GdkWindow* surface = gtk_widget_get_window(w.window_);
    if (!surface) return fail("the window has no surface yet");
    int x = 0, y = 0;
    gdk_window_get_origin(surface, &x, &y);
    int scale = gtk_widget_get_scale_factor(w.window_);
    return PhysicalPosition{x * scale, y * scale};
  });
}

// The client-area size without the frame; for example 400x300 at scale 2 gives 800x600.
Result<PhysicalSize> GtkShellWindow::inner_size() {
  return query<PhysicalSize>([](GtkShellWindow& w) -> Result<PhysicalSize> {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window_), &width, &height);
    return physical(width, height, gtk_widget_get_scale_factor(w.window_));
  });
}

Result<double> GtkShellWindow::scale_factor() {
  return query<double>(
      [](GtkShellWindow& w) -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(w.window_)); });
}

// Reads GTK's visible flag on the main loop, whereas shown() reads the atomic copy without
// waiting.
Result<bool> GtkShellWindow::is_visible() {
  return query<bool>([](GtkShellWindow& w) -> Result<bool> { return gtk_widget_get_visible(w.window_) != FALSE; });
}

Status GtkShellWindow::set_position(PhysicalPosition position) {
  return operate([position](GtkShellWindow& w) -> Status {
    // For example, physical (1001, -3) at scale 2 moves the window to logical (500, -2), since the
    // floor also rounds negative values downward.
    int scale = gtk_widget_get_scale_factor(w.window_);
    // Rounded down, so that a physical position between two logical ones
    // never lands past the monitor's edge.
    gtk_window_move(GTK_WINDOW(w.window_), static_cast<int>(std::floor(double(position.x) / scale)),
                    static_cast<int>(std::floor(double(position.y) / scale)));
    return {};
  });
}

// Emits "show", which sets shown_ through on_shown.
Status GtkShellWindow::show() {
  return operate([](GtkShellWindow& w) -> Status {
    gtk_widget_show(w.window_);
    return {};
  });
}

// Emits "hide", which clears shown_ through on_hidden.
Status GtkShellWindow::hide() {
  return operate([](GtkShellWindow& w) -> Status {
    gtk_widget_hide(w.window_);
    return {};
  });
}

// gtk_window_present also shows a hidden window before it raises and focuses it.
Status GtkShellWindow::set_focus() {
  return operate([](GtkShellWindow& w) -> Status {
    gtk_window_present(GTK_WINDOW(w.window_));
    return {};
  });
}

// The flag is stored first, so a window without a surface still gets the shape when on_map applies
// it.
Status GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  return operate([ignore](GtkShellWindow& w) -> Status {
    w.ignores_cursor_ = ignore;
    w.apply_input_shape();
    return {};
  });
}

// Does nothing once on_destroy has cleared the view.
Status GtkShellWindow::wake_page() {
  return operate([](GtkShellWindow& w) -> Status {
    if (w.view_) start_waking(w.view_);
    return {};
  });
}

// An empty input region lets every pointer event pass through the window; a null region restores
// the default shape, which covers the whole window.
void GtkShellWindow::apply_input_shape() {
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (!surface) return;
  if (ignores_cursor_) {
    cairo_region_t* nothing = cairo_region_create();
    gdk_window_input_shape_combine_region(surface, nothing, 0, 0);
    cairo_region_destroy(nothing);
  } else {
    gdk_window_input_shape_combine_region(surface, nullptr, 0, 0);
  }
}

// A true return value stops GTK's default handler, so the window is not destroyed when the event
// handler prevented the close.
gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  WindowEvent event(WindowEventKind::CloseRequested);
  if (self->on_event_) self->on_event_(*self, event);
  return event.close_prevented();
}

// Asked of the window manager directly: GTK skips a hint it believes is
// already in place.
void GtkShellWindow::apply_window_states() {
  // Does nothing before the window is realised; on_map calls it again once a surface exists.
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (!surface) return;
  gdk_window_set_keep_above(surface, keep_above_);
  gdk_window_set_skip_taskbar_hint(surface, skip_taskbar_);
  gdk_window_set_skip_pager_hint(surface, skip_taskbar_);
}

gboolean GtkShellWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  // Applied again on map: window managers drop an input shape set before
  // the window is shown, and a window hidden and at once shown again can
  // be managed anew after the manager has cleared its states.
  auto* self = static_cast<GtkShellWindow*>(data);
  self->apply_input_shape();
  self->apply_window_states();
  // Only quiet windows set this value, and it is cleared here, so the restore happens on the first
  // map alone.
  if (self->focus_after_quiet_map_) {
    gtk_window_set_focus_on_map(GTK_WINDOW(self->window_), *self->focus_after_quiet_map_);
    self->focus_after_quiet_map_.reset();
  }
  // FALSE lets the other map-event handlers run as well.
  return FALSE;
}

// Once the pointers are cleared, later queries and operations fail with kWindowGone, and view()
// returns null.
void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->shown_ = false;
}

// shown_ is written here on the main thread and may be read from any thread without locking.
void GtkShellWindow::on_shown(GtkWidget*, gpointer data) { static_cast<GtkShellWindow*>(data)->shown_ = true; }
void GtkShellWindow::on_hidden(GtkWidget*, gpointer data) { static_cast<GtkShellWindow*>(data)->shown_ = false; }

}  // namespace tovik::shell::gtk
