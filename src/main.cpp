// The program's entry: reads the command line, then runs the core's
// start-up on the GTK shell. `--version` prints the running version and
// exits without opening a window (installing an update runs the new
// program that way first); `--help` prints the usage; `--quit` asks the
// running program to end. A start reads the program's own path once and
// hands it to the update's installation and restart. Before the process
// ends, and before a new program starts in its place, keychain work still
// under way is waited for. Started with the hang-up ignored, it runs in a
// process group of its own (own_process_group.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "program.h"
#include "lib/built_in_config.h"
#include "lib/command_line.h"
#include "lib/desktop_updater.h"
#include "lib/startup.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/single_instance.h"
#include "shell/linux/heap_trim.h"
#include "shell/linux/own_process_group.h"
#include "shell/linux/program_path.h"
#include "shell/linux/secret_keychain.h"

namespace {

int print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int quit_running(const tovik::BuiltInConfig& config) {
  auto asked = tovik::shell::gtk::quit_running_instance(std::string(config.identity.identifier));
  if (!asked) {
    std::cerr << tovik::kQuitFailedText << asked.error() << std::endl;
    return 1;
  }
  if (!*asked) std::cerr << tovik::kNotRunningText << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const tovik::BuiltInConfig& config = tovik::build_context();
  const std::string_view program = config.package.package_name;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto mode = tovik::read_command_line(arguments, program);
  if (!mode) {
    std::cerr << program << "：" << mode.error() << std::endl;
    return tovik::kUsageErrorStatus;
  }
  switch (*mode) {
    case tovik::LaunchMode::Version:
      return print(tovik::running_version(config) + "\n");
    case tovik::LaunchMode::Help:
      return print(tovik::usage_text(program));
    case tovik::LaunchMode::Quit:
      return quit_running(config);
    case tovik::LaunchMode::Start:
      break;
  }
  // First, so that they hold from the program's first large block on.
  tovik::shell::hold_heap_thresholds();
  auto program_path = tovik::shell::running_program_path();
  // A program started in another one's place is in its own group already.
  if (!std::getenv(tovik::shell::gtk::kTakeOverVariable)) {
    tovik::shell::run_in_own_process_group_if_hangup_ignored(
        program_path ? *program_path : std::filesystem::path("/proc/self/exe"), argv);
  }
  tovik::shell::gtk::GtkBackend backend(program_path ? *program_path : std::filesystem::path());
  // A keychain change answered as failed may still land on the service and
  // be undone on a worker: the process ends, or hands over to a new one,
  // only once that is over.
  backend.before_end([] { tovik::shell::finish_keychain_calls(); });
  return tovik::run(backend, tovik::make_program(std::move(program_path)));
}
