// The log writer that turns the engine's fatal errors into a new start.
#include "shell/gtk/engine_failure.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace tovik::shell::gtk {
namespace {

// Carries the moment of the last such start (monotonic microseconds, which
// all processes share) to the program started in its place.
constexpr const char* kStartedAgainAtVariable = "TOVIK_STARTED_AGAIN_AT";
constexpr gint64 kStartGapMicroseconds = 5 * G_USEC_PER_SEC;

std::function<void()>* start_again_handler = nullptr;
std::atomic<bool> starting_again{false};

void wait_out_start_gap() {
  const char* last = g_getenv(kStartedAgainAtVariable);
  if (!last) return;
  const gint64 since = g_get_monotonic_time() - g_ascii_strtoll(last, nullptr, 10);
  if (since >= 0 && since < kStartGapMicroseconds) g_usleep(static_cast<gulong>(kStartGapMicroseconds - since));
}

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
    wait_out_start_gap();
    // Not g_setenv, which logs once threads exist.
    setenv(kStartedAgainAtVariable, std::to_string(g_get_monotonic_time()).c_str(), 1);
    std::fputs("Tovik: the web engine ended the program; starting it again\n", stderr);
    start_again_elsewhere();
  }
  return g_log_writer_default(level, fields, n_fields, nullptr);
}

}  // namespace

void contain_engine_failures(std::function<void()> start_again) {
  if (start_again_handler) return;
  start_again_handler = new std::function<void()>(std::move(start_again));
  g_log_set_writer_func(write_log, nullptr, nullptr);
}

}  // namespace tovik::shell::gtk
