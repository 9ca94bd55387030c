// Start-up and shut-down of the process.
#include "lib/startup.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include "lib/pending_update.h"
#include "lib/placeholder_build.h"

namespace tovik {
namespace {

constexpr std::size_t kConfigThreadStack = 8u * 1024u * 1024u;

struct ConfigJob {
  const Program* program;
  const BuiltInConfig* config = nullptr;
};

void* construct_config(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  try {
    job->config = &job->program->built_in_config();
  } catch (...) {
    job->config = nullptr;
  }
  return nullptr;
}

// Constructs the configuration on a named thread with an 8 MiB stack and
// joins it at once. The thread exists for its stack: constructing the
// generated record may take more stack than the main thread has on some
// platforms (whose size the platform, not the program, chooses), and a
// stack of a size we set makes start-up behave alike everywhere; the name
// tells it apart in a debugger or a crash report. Fails with the report to
// write before exiting 101.
Result<const BuiltInConfig*> construct_on_config_thread(const Program& program) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  ConfigJob job{&program};
  pthread_t thread;
  int error = pthread_create(&thread, &attr, construct_config, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_setname_np(thread, "tovik-config");
  pthread_join(thread, nullptr);
  if (!job.config) return fail("the construction of the built-in configuration failed");
  return job.config;
}

}  // namespace

int run(shell::Backend& backend, const Program& program) {
  if (auto notice = placeholder_build_notice(); notice && !backend.started_again()) std::cerr << *notice << std::endl;
  auto config = construct_on_config_thread(program);
  if (!config) {
    std::cerr << config.error() << std::endl;
    return shell::kStartupFailureStatus;
  }
  const BuiltInConfig& built_in = **config;
  shell::Handlers handlers{
      [&program, &built_in](shell::App& app) { return setup_app(app, program.setup_parts(built_in)); },
      handle_window_event,
      [&program](shell::App& app, shell::CommandCall call) {
        dispatch_command(app, std::move(call), program.commands);
      },
      show_main};
  auto built = backend.build(built_in, std::move(handlers));
  if (!built) {
    std::cerr << kBuildFailedText << ": " << built.error() << std::endl;
    return shell::kStartupFailureStatus;
  }
  return backend.run();
}

Status setup_app(shell::App& app, const SetupParts& parts) {
  app.state().manage(std::make_shared<PendingUpdate>());
  if (auto updater = parts.register_updater(app); !updater) return updater;

  const std::string& id = parts.identity.identifier;
  if (!id.ends_with(".beta")) return fail(kChannelMismatchText);

  AccountLoad account = parts.load_account(app);
  app.state().manage(std::make_shared<NativeState>(std::move(account.block), std::move(account.config)));

  if (auto bimo = app.get_window(kBimoWindow)) (void)bimo->set_ignore_cursor_events(true);

  auto open = app.make_tray_item("open", kTrayOpenText, true);
  if (!open) return open.failure();
  auto quit = app.make_tray_item("quit", kTrayQuitText, true);
  if (!quit) return quit.failure();
  auto menu = app.make_tray_menu({open.value(), quit.value()});
  if (!menu) return menu.failure();

  if (!parts.identity.default_icon_rgba) return fail(kMissingIconText);
  shell::TrayIcon icon{*parts.identity.default_icon_rgba, 32, 32, menu.value(),
                       [weak = app.weak_from_this()](const std::string& item) {
                         if (auto held = weak.lock()) handle_tray_menu(*held, item);
                       }};
  if (auto tray = app.make_tray_icon(std::move(icon)); !tray) return tray;

  parts.start_inbox_loop(app.shared_from_this());
  parts.start_pointer_loop(app.shared_from_this());
  return {};
}

void handle_window_event(shell::Window& window, shell::WindowEvent& event) {
  if (window.label() != kMainWindow || event.kind() != shell::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  (void)window.hide();
}

void handle_tray_menu(shell::App& app, const std::string& item_id) {
  if (item_id == "open") show_main(app);
  else if (item_id == "quit") app.exit(0);
}

void show_main(shell::App& app) {
  auto main = app.get_window(kMainWindow);
  if (!main) return;
  (void)main->show();
  (void)main->set_focus();
}

}  // namespace tovik
