// The program's wiring: binds each module's command rows and set-up part to the
// platform pieces it needs (the Secret Service keychain, xdg-open, the
// start check of a new program, the heap's give-back).
#include "program.h"

#include <memory>

#include "lib/built_in_config.h"
#include "lib/credential.h"
#include "lib/delivery.h"
#include "lib/desktop_updater.h"
#include "lib/gateway.h"
#include "lib/overlay.h"
#include "lib/wechat.h"
#include "shell/linux/heap_trim.h"
#include "shell/linux/secret_keychain.h"
#include "shell/linux/install_platform.h"
#include "shell/linux/xdg_open_launcher.h"

namespace tovik {
namespace {

CoreIdentity identity_of(const BuiltInConfig& config) {
  CoreIdentity identity{std::string(config.identity.identifier), std::string(config.identity.version), {}};
  if (config.default_window_icon) {
    const auto& pixels = config.default_window_icon->rgba;
    identity.default_icon_rgba.emplace(pixels.begin(), pixels.end());
  }
  return identity;
}

CommandTable command_table(std::shared_ptr<Keychain> keychain) {
  auto browser = std::make_shared<shell::XdgOpenLauncher>();
  return join_commands({
      credential_commands({.save_config = [keychain](shell::App& app, NativeState& state,
                                                     AppConfig config) {
        return save_config(app, state, std::move(config), *keychain);
      }}),
      gateway_commands(shell::give_back_freed_memory),
      overlay_commands(),
      wechat_commands([browser](std::string url, std::string base) {
        return open_wechat_authorization(*browser, std::move(url), std::move(base));
      }),
      desktop_updater_commands({.desktop_info = [](shell::App& app) { return desktop_info(app, build_context()); }}),
      delivery_commands(),
  });
}

}  // namespace

Program make_program(Result<std::filesystem::path> program) {
  // The configuration is a constant record, so the keychain's service name
  // can be read before `run` constructs it on its own thread.
  auto keychain = std::make_shared<shell::SecretKeychain>(std::string(build_context().identity.identifier));
  return Program{
      []() -> const BuiltInConfig& { return build_context(); },
      [keychain, program = std::move(program)](const BuiltInConfig& config) {
        auto updater = [&config, program](shell::App& app) -> Status {
          if (!program) return program.failure();
          return register_updater(app, config, install_target_of(*program, shell::linux_install_platform()));
        };
        return SetupParts{identity_of(config), std::move(updater),
                          [keychain](shell::App& app) { return load_account(app, *keychain); },
                          [](std::shared_ptr<shell::App> app) {
                            start_inbox_loop(std::move(app), shell::give_back_freed_memory);
                          },
                          start_pointer_loop};
      },
      command_table(keychain)};
}

}  // namespace tovik
