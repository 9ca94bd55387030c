// The program's wiring.
//
// STAND-IN: only the built-in configuration and the core's identity are
// real here. The settings load, the update component, the two loops and the
// command bodies are stand-ins until their modules are merged; the lead
// replaces this file with the real wiring.
#include "lib/program.h"

#include "lib/built_in_config.h"

namespace tovik {
namespace {

constexpr const char* kNotWiredText = "这项功能尚未接入";  // stand-in answer

CoreIdentity identity_of(const BuiltInConfig& config) {
  CoreIdentity identity{std::string(config.identity.identifier), std::string(config.identity.version), {}};
  if (config.default_window_icon) {
    const auto& pixels = config.default_window_icon->rgba;
    identity.default_icon_rgba.emplace(pixels.begin(), pixels.end());
  }
  return identity;
}

CommandBodies stand_in_bodies() {
  CommandBodies bodies;
  bodies.get_config = [](shell::App&) -> Result<std::string> { return fail(kNotWiredText); };
  bodies.save_config = [](shell::App&, NativeState&, AppConfig) -> Status { return fail(kNotWiredText); };
  bodies.api_request = [](ApiRequestArgs) -> Result<std::string> { return fail(kNotWiredText); };
  bodies.preview_bimo = [](shell::App&, NativeState&, std::string, bool) -> Status { return fail(kNotWiredText); };
  bodies.open_wechat_authorization = [](std::string, std::string) -> Status { return fail(kNotWiredText); };
  bodies.desktop_info = [](shell::App&) -> Result<std::string> { return fail(kNotWiredText); };
  bodies.check_for_update = [](shell::App&, PendingUpdate&) -> Result<std::string> { return fail(kNotWiredText); };
  bodies.install_update = [](shell::App&, PendingUpdate&) -> Status { return fail(kNotWiredText); };
  bodies.bimo_window_ready = [](shell::App&) -> Status { return fail(kNotWiredText); };
  bodies.set_bimo_interactive = [](NativeState&, bool) -> Status { return fail(kNotWiredText); };
  bodies.complete_delivery = [](shell::App&, NativeState&, std::string) -> Result<bool> { return fail(kNotWiredText); };
  return bodies;
}

}  // namespace

Program make_program() {
  return Program{
      []() -> const BuiltInConfig& { return build_context(); },
      [](const BuiltInConfig& config) {
        return SetupParts{identity_of(config),
                          [](shell::App&) -> Status { return {}; },            // stand-in: no update component
                          [](shell::App&) { return AccountLoad{}; },          // stand-in: default settings
                          [](std::shared_ptr<shell::App>) {},                 // stand-in: no inbox loop
                          [](std::shared_ptr<shell::App>) {}};                // stand-in: no pointer loop
      },
      stand_in_bodies()};
}

}  // namespace tovik
