// The program's wiring: binds each command body and set-up part to the
// platform pieces it needs (the Secret Service keychain, xdg-open, the
// start check of a new program).
#include "program.h"

#include <memory>

#include "lib/built_in_config.h"
#include "lib/credential.h"
#include "lib/delivery.h"
#include "lib/desktop_updater.h"
#include "lib/gateway.h"
#include "lib/overlay.h"
#include "lib/wechat.h"
#include "shell/linux/secret_keychain.h"
#include "shell/linux/update_start_check.h"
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

CommandBodies command_bodies(std::shared_ptr<Keychain> keychain) {
  CommandBodies b;
  b.get_config = get_config;
  b.save_config = [keychain](shell::App& app, NativeState& state, AppConfig config) {
    return save_config(app, state, std::move(config), *keychain);
  };
  b.api_request = api_request;
  b.preview_bimo = preview_bimo;
  b.open_wechat_authorization = [browser = std::make_shared<shell::XdgOpenLauncher>()](std::string url, std::string base) {
    return open_wechat_authorization(*browser, std::move(url), std::move(base));
  };
  b.desktop_info = [](shell::App& app) { return desktop_info(app, build_context()); };
  b.check_for_update = check_for_update;
  b.install_update = install_update;
  b.bimo_window_ready = [](shell::App& app) { return bimo_window_ready(app); };
  b.set_bimo_interactive = set_bimo_interactive;
  b.complete_delivery = [](shell::App& app, NativeState& state, std::string id) {
    return complete_delivery(app, state, std::move(id));
  };
  return b;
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
          return register_updater(app, config, install_target_of(*program, shell::check_program_starts));
        };
        return SetupParts{identity_of(config), std::move(updater),
                          [keychain](shell::App& app) { return load_account(app, *keychain); },
                          start_inbox_loop, start_pointer_loop};
      },
      command_bodies(keychain)};
}

}  // namespace tovik
