// Start-up, the shared state's bounded wait, window events, the tray and the
// ways the process ends: 0 after `quit`, 101 when start-up fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/account_load.h"
#include "lib/app_config.h"
#include "lib/commands.h"
#include "lib/native_state.h"
#include "lib/result.h"
#include "shell/backend.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kChannelMismatchText = "安装包渠道配置与应用标识不一致，已阻止启动以保护现有账号";
inline constexpr const char* kMissingIconText = "缺少应用图标";
inline constexpr const char* kBuildFailedText = "Tovik启动失败";
inline constexpr const char* kTrayOpenText = "打开Tovik";
inline constexpr const char* kTrayQuitText = "退出Tovik";

// What the core reads from the built-in configuration.
struct CoreIdentity {
  std::string identifier;
  std::string version;
  std::optional<std::vector<std::uint8_t>> default_icon_rgba;  // 32 x 32 RGBA
};

// The parts the set-up step starts or loads; the program wires the real
// ones, tests their stand-ins.
struct SetupParts {
  CoreIdentity identity;
  std::function<Status(shell::App&)> register_updater;
  std::function<AccountLoad(shell::App&)> load_account;
  std::function<void(std::shared_ptr<shell::App>)> start_inbox_loop;
  std::function<void(std::shared_ptr<shell::App>)> start_pointer_loop;
};

// Everything `run` puts together.
struct Program {
  // Constructs the built-in configuration; runs on its own 8 MiB thread.
  std::function<const BuiltInConfig&()> built_in_config;
  std::function<SetupParts(const BuiltInConfig&)> setup_parts;
  // Every module's command rows, joined.
  CommandTable commands;
};

// Builds and runs the application; answers the status the process ends with.
int run(shell::Backend& backend, const Program& program);

Status setup_app(shell::App& app, const SetupParts& parts);
void handle_window_event(shell::Window& window, shell::WindowEvent& event);
void handle_tray_menu(shell::App& app, const std::string& item_id);
// Shows and focuses `main`: the tray's `open`, and a later start of the
// program while it runs.
void show_main(shell::App& app);

}  // namespace tovik
