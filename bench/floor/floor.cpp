// The engine's floor for scripts/bench: a minimal GTK 3 + WebKitGTK program
// that opens the program's two windows with the same settings and pages and
// does nothing else (no core, no command bridge, no tray). Its views share
// one web process, the opaque one not composited and the transparent one
// composited; with --lean neither is composited. SIGUSR2 plays a visit in
// the overlay page the way the main page's demonstration does (a window
// message), and the window hides again after the animation, so the visit's
// first frame is timed like the program's. Not SIGUSR1: the engine's
// JavaScript heap suspends its threads with it, and a handler of ours there
// would hang a collection.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <string_view>

#include "lib/built_in_config.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/page_assets.h"
#include "shell/gtk/page_reports.h"

namespace {

using namespace tovik;
using namespace tovik::shell::gtk;

constexpr guint kVisitMs = 12000;  // longer than the animation of the line below
constexpr const char* kVisitScript =
    "window.postMessage({type: 'bimo-arrival', message: {id: 'floor', message: '今天别摸鱼了，真的。', "
    "anonymous: false, senderName: '你的一位朋友'}}, '*');";

struct Overlay {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

GtkWidget* make_window(const WindowConfig& config, WebKitWebView* view) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_default_size(window, static_cast<int>(config.size.width), static_cast<int>(config.size.height));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  if (config.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(widget);
  if (config.visible) gtk_widget_show(widget);
  return widget;
}

gboolean end_visit(gpointer data) {
  gtk_widget_hide(static_cast<Overlay*>(data)->window);
  return G_SOURCE_REMOVE;
}

gboolean play_visit(gpointer data) {
  auto* overlay = static_cast<Overlay*>(data);
  GdkRectangle screen;
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(overlay->window), &width, &height);
  gtk_window_move(GTK_WINDOW(overlay->window), screen.x + screen.width - width - 8,
                  screen.y + screen.height - height - 12);
  gtk_widget_show(overlay->window);
  report_event_sent(overlay->view, "bimo-arrival");
  webkit_web_view_evaluate_javascript(overlay->view, kVisitScript, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  report_event_delivered(overlay->view, "bimo-arrival");
  g_timeout_add(kVisitMs, end_visit, overlay);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool lean = argc > 1 && std::string_view(argv[1]) == "--lean";
  g_setenv("GDK_BACKEND", "x11", TRUE);
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  register_asset_scheme(context, embedded_page_assets());

  static Overlay overlay;
  WebKitWebView* first = nullptr;
  for (const WindowConfig& config : build_context().windows) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, config.transparent && !lean
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GObject* object = first ? static_cast<GObject*>(
                                  g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings", settings, nullptr))
                            : static_cast<GObject*>(
                                  g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    auto* view = WEBKIT_WEB_VIEW(object);
    if (!first) first = view;
    GtkWidget* window = make_window(config, view);
    if (config.transparent) overlay = {window, view};
    report_page_loads(view);
    webkit_web_view_load_uri(view, own_origin_address(config.url).c_str());
  }
  if (overlay.view) g_unix_signal_add(SIGUSR2, play_visit, &overlay);
  gtk_main();
  return 0;
}
