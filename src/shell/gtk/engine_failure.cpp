// The log writer that turns the engine's fatal errors into a new start.
#include "shell/gtk/engine_failure.h"

#include <gio/gio.h>
#include <glib.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>

namespace tovik::shell::gtk {
namespace {

std::function<void()>* start_again_handler = nullptr;
std::atomic<bool> starting_again{false};

// Starts again on a thread of its own and waits for it: a log written on
// this thread from now on would be fatal at once (GLib counts it as a log
// inside a log), and starting again may log.
void start_again_elsewhere() {
  std::promise<void> returned;
  std::future<void> gave_up = returned.get_future();
  std::thread([&returned] {
    (*start_again_handler)();
    returned.set_value();
  }).detach();
  gave_up.wait();
}

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  // An error is always fatal; a second one while starting again takes the
  // engine's way out. The default writer ends the process itself after a
  // fatal log, so this one is only written out.
  if ((level & G_LOG_LEVEL_ERROR) && !(level & G_LOG_FLAG_RECURSION) && !starting_again.exchange(true)) {
    g_log_writer_standard_streams(level, fields, n_fields, nullptr);
    start_again_elsewhere();
  }
  return g_log_writer_default(level, fields, n_fields, nullptr);
}

#ifdef TOVIK_TEST_HOOKS
// Test builds: an action of the program's application on the session bus
// raises such a fatal error on the main loop, as the engine's launcher does,
// once the call has been answered. (Not a signal: the engine's JavaScript
// heap suspends threads with SIGUSR1, and a handler of ours on it would hang
// its collections.)
gboolean fail_as_the_engine_does(gpointer) {
  g_error("test: the engine gives up the process");
  return G_SOURCE_REMOVE;
}

void on_fail_asked(GSimpleAction*, GVariant*, gpointer) { g_idle_add(fail_as_the_engine_does, nullptr); }

void offer_engine_failure() {
  // The first application made in the process, SingleInstance's.
  GApplication* application = g_application_get_default();
  if (!application) return;
  GSimpleAction* action = g_simple_action_new("fail-as-the-engine", nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(on_fail_asked), nullptr);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_object_unref(action);
}
#endif

}  // namespace

void contain_engine_failures(std::function<void()> start_again) {
  if (start_again_handler) return;
  start_again_handler = new std::function<void()>(std::move(start_again));
  g_log_set_writer_func(write_log, nullptr, nullptr);
#ifdef TOVIK_TEST_HOOKS
  offer_engine_failure();
#endif
}

}  // namespace tovik::shell::gtk
