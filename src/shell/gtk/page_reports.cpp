// The timing and progress lines of pages for the bench and the tests.
#include "shell/gtk/page_reports.h"

#include <string>

namespace tovik::shell::gtk {
namespace {

#ifdef TOVIK_TEST_HOOKS
// The environment variable is read on every call rather than once.
bool reporting() { return g_getenv("TOVIK_REPORT_PAGE_LOADS") != nullptr; }

// Prints what, the page address ('-' when the view has none), the detail and the wall-clock time
// in microseconds; the detail is printed with an explicit length because a string_view need not
// end in NUL.
void report(const char* what, WebKitWebView* view, std::string_view detail) {
  const char* address = webkit_web_view_get_uri(view);
  g_printerr("%s %s %.*s %" G_GINT64_FORMAT "\n", what, address ? address : "-", static_cast<int>(detail.size()),
             detail.data(), g_get_real_time());
}

// Only finished loads are reported; the other load stages are ignored.
void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) report("page-loaded", view, "");
}

struct FrameWait {
  WebKitWebView* view;
  gulong handler = 0;
};

// Reports the first paint after a delivered event, then disconnects; the disconnect frees the
// FrameWait through the destroy notify given in report_event_delivered.
void on_after_paint(GdkFrameClock* clock, gpointer data) {
  auto* wait = static_cast<FrameWait*>(data);
  report("page-frame", wait->view, "");
  g_signal_handler_disconnect(clock, wait->handler);
}
#endif

}  // namespace

#ifdef TOVIK_TEST_HOOKS
void report_page_loads(WebKitWebView* view) {
  if (reporting()) g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
}

void report_event_sent(WebKitWebView* view, std::string_view event) {
  if (reporting()) report("event-sent", view, event);
}

void report_event_delivered(WebKitWebView* view, std::string_view event) {
  if (!reporting()) return;
  report("event-delivered", view, event);
  // A view whose toplevel has no frame clock gets only the event-delivered line and no page-frame
  // line.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  if (!clock) return;
  auto* wait = new FrameWait{view};
  wait->handler = g_signal_connect_data(clock, "after-paint", G_CALLBACK(on_after_paint), wait,
                                        [](gpointer data, GClosure*) { delete static_cast<FrameWait*>(data); },
                                        GConnectFlags(0));
}

void report_command_received(WebKitWebView* view, std::string_view name) {
  if (reporting()) report("command-received", view, name);
}
#else
// Without TOVIK_TEST_HOOKS, every report does nothing.
void report_page_loads(WebKitWebView*) {}
void report_event_sent(WebKitWebView*, std::string_view) {}
void report_event_delivered(WebKitWebView*, std::string_view) {}
void report_command_received(WebKitWebView*, std::string_view) {}
#endif

}  // namespace tovik::shell::gtk
