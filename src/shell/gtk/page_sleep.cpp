// Ending and waking the overlay page's web process.
#include "shell/gtk/page_sleep.h"

#include <string>
#include <vector>

namespace tovik::shell::gtk {
namespace {

constexpr const char* kSleeperKey = "tovik-page-sleep";
// How long a hidden page stays awake: long enough for its start-up commands
// and its last answers to arrive.
constexpr guint kSleepDelayMs = 1000;

enum class Phase { Loading, Awake, Asleep };

struct Sleeper {
  ~Sleeper() {
    if (timer) g_source_remove(timer);
  }
  GtkWidget* window = nullptr;  // the view's toplevel: it outlives the view
  WebKitWebView* view = nullptr;
  std::string address;  // of the last page loaded
  Phase phase = Phase::Loading;
  guint timer = 0;
  // Whether the page in the view was handed an event since it loaded (an
  // event counts until the page is put to sleep: it sleeps only hidden, once
  // its visit is over).
  bool handed_events = false;
  // Whether the page in the view took over from one that lost nothing.
  bool resumed = false;
  std::vector<std::function<void()>> held;
};

Sleeper* sleeper_of(WebKitWebView* view) { return static_cast<Sleeper*>(g_object_get_data(G_OBJECT(view), kSleeperKey)); }

bool shown(const Sleeper& s) { return gtk_widget_get_visible(s.window); }

void wake(Sleeper& s) {
  if (s.phase != Phase::Asleep || s.address.empty()) return;
  s.phase = Phase::Loading;
  webkit_web_view_load_uri(s.view, s.address.c_str());
}

gboolean fall_asleep(gpointer data) {
  auto& s = *static_cast<Sleeper*>(data);
  s.timer = 0;
  if (s.phase == Phase::Awake && !shown(s) && s.held.empty()) {
    s.phase = Phase::Asleep;
    s.handed_events = false;
    webkit_web_view_terminate_web_process(s.view);
  }
  return G_SOURCE_REMOVE;
}

void sleep_soon(Sleeper& s) {
  if (s.timer) g_source_remove(s.timer);
  s.timer = g_timeout_add(kSleepDelayMs, fall_asleep, &s);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& s = *static_cast<Sleeper*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    s.phase = Phase::Loading;
    s.resumed = !s.handed_events;
    s.handed_events = false;
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (const char* address = webkit_web_view_get_uri(view)) s.address = address;
  s.phase = Phase::Awake;
  auto held = std::move(s.held);
  s.held.clear();
  s.handed_events = s.handed_events || !held.empty();
  for (auto& dispatch : held) dispatch();
  if (!shown(s)) sleep_soon(s);
}

// A crashed page is loaded again by the view's guard (view_guards.h), at a
// pace that keeps a page that always crashes from spinning; events wait for
// that load.
void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // our own sleep
  static_cast<Sleeper*>(data)->phase = Phase::Loading;
}

// Connected with the view as their data, see let_page_sleep.
void on_show(GtkWidget*, gpointer view) {
  auto& s = *sleeper_of(WEBKIT_WEB_VIEW(view));
  if (s.timer) {
    g_source_remove(s.timer);
    s.timer = 0;
  }
  wake(s);
}

void on_hide(GtkWidget*, gpointer view) {
  auto& s = *sleeper_of(WEBKIT_WEB_VIEW(view));
  if (s.phase == Phase::Awake) sleep_soon(s);
}

void free_sleeper(gpointer data) { delete static_cast<Sleeper*>(data); }

}  // namespace

void let_page_sleep(GtkWidget* window, WebKitWebView* view) {
  auto* s = new Sleeper;
  s->window = window;
  s->view = view;
  g_object_set_data_full(G_OBJECT(view), kSleeperKey, s, free_sleeper);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), s);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), s);
  // Disconnected when the view goes, so the window never calls a freed
  // sleeper.
  g_signal_connect_object(window, "show", G_CALLBACK(on_show), view, GConnectFlags(0));
  g_signal_connect_object(window, "hide", G_CALLBACK(on_hide), view, GConnectFlags(0));
}

void start_waking(WebKitWebView* view) {
  Sleeper* s = sleeper_of(view);
  if (!s) return;
  if (s->timer) sleep_soon(*s);  // awake and hidden: it stays for the show
  wake(*s);
}

bool page_resumed(WebKitWebView* view) {
  Sleeper* s = view ? sleeper_of(view) : nullptr;
  return s && s->resumed;
}

void when_page_awake(WebKitWebView* view, std::function<void()> dispatch) {
  Sleeper* s = sleeper_of(view);
  if (!s || s->phase == Phase::Awake) {
    if (s) {
      s->handed_events = true;
      if (s->timer) sleep_soon(*s);  // a page just spoken to stays a moment longer
    }
    dispatch();
    return;
  }
  s->held.push_back(std::move(dispatch));
  wake(*s);
}

}  // namespace tovik::shell::gtk
