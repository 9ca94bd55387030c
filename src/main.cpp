// The program's entry: runs the core's start-up on the GTK shell.
#include "program.h"
#include "lib/startup.h"
#include "shell/gtk/gtk_backend.h"

int main() {
  tovik::shell::gtk::GtkBackend backend;
  const tovik::Program program = tovik::make_program();
  return tovik::run(backend, program);
}
