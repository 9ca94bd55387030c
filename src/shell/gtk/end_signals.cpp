// GLib's signal sources for the end signals.
#include "shell/gtk/end_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include <utility>

namespace tovik::shell::gtk {
namespace {

gboolean quit_requested(gpointer quit) {
  (*static_cast<std::function<void()>*>(quit))();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void quit_on_end_signals(std::function<void()> quit) {
  // Kept for the life of the process, like the sources that call it.
  auto* kept = new std::function<void()>(std::move(quit));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, quit_requested, kept);
}

}  // namespace tovik::shell::gtk
