// The program's entry: runs the core's start-up on the GTK shell, or, with
// `--version`, prints the running version and exits without opening a
// window (installing an update runs the new program that way first).
#include <cstdio>
#include <string_view>

#include "program.h"
#include "lib/built_in_config.h"
#include "lib/desktop_updater.h"
#include "lib/startup.h"
#include "shell/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts(tovik::running_version(tovik::build_context()).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  tovik::shell::gtk::GtkBackend backend;
  const tovik::Program program = tovik::make_program();
  return tovik::run(backend, program);
}
