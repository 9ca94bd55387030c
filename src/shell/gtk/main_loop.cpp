// Marshalling to the GTK main loop through g_main_context_invoke.
#include "shell/gtk/main_loop.h"

#include <glib.h>

#include <thread>

namespace tovik::shell::gtk {
namespace {

std::thread::id main_thread_id;

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void remember_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> task) {
  // On the main thread (the context's owner) this runs the task at once.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                             free_task);
}

}  // namespace tovik::shell::gtk
