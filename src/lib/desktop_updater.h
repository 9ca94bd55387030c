// desktop_updater: the three update commands of the main page and the
// set-up step that registers the update component.
//
// The component's settings are kept in the shell's state registry; a check
// makes a checker from them, and the update a check found waits in
// PendingUpdate until an installation takes it out. The lock of PendingUpdate
// is held only to replace or take the update, never across network work.
#pragma once

#include <functional>
#include <string>

#include "lib/built_in_config.h"
#include "lib/commands.h"
#include "lib/pending_update.h"
#include "lib/result.h"
#include "lib/update_component.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kUpdateWindowText = "仅主窗口可以操作软件更新";
inline constexpr const char* kUpdateSettingsText = "更新服务配置异常：";
inline constexpr const char* kUpdateCheckText = "网络检查失败：";
inline constexpr const char* kUpdateStateText = "更新状态暂时不可用";
inline constexpr const char* kNoUpdateFeedText =
    "this build has no update feed (TOVIK_UPDATE_FEED is the placeholder address), so it checks for none";
inline constexpr const char* kNoPendingUpdateText = "请先检查更新";
inline constexpr const char* kUpdateInstallText = "更新包下载、签名验证或安装失败：";
inline constexpr const char* kUpdateRestartText = "新版本已安装，将在下次启动时运行；自动重启失败：";
inline constexpr const char* kUpdateProgressEvent = "tovik-update-progress";

// The registered update component: the settings it was configured with.
struct UpdateComponent {
  UpdaterSettings settings;
};

// The running version in semantic-version form ("0.6.2-beta.5").
std::string running_version(const BuiltInConfig& config);

// The update settings of the built-in configuration, for the program
// installed at `target` (where the running binary lives). Test builds only
// (TOVIK_TEST_HOOKS): TOVIK_TEST_UPDATE_PUBLIC_KEY, the Base64 of a minisign
// public-key file, takes the built-in key's place, so that a test can sign
// updates with a key it made.
Result<UpdaterSettings> built_in_updater_settings(const BuiltInConfig& config, InstallTarget target);

// The set-up step's part: checks that a checker can be made from the
// settings, removes what an installation killed part way left behind and
// registers the component. Fails with the component's error.
Status register_updater(shell::App& app, UpdaterSettings settings);
Status register_updater(shell::App& app, const BuiltInConfig& config, InstallTarget target);

// DesktopInfo: {"version":…,"updatesEnabled":true,"backendLocked":true}, and in a
// build without a real backend "placeholderBackend":true and/or
// "placeholderUpdateFeed":true.
Result<std::string> desktop_info(shell::App& app, const BuiltInConfig& config);
// UpdateInfo JSON text, or "null" when nothing newer is offered.
Result<std::string> check_for_update(shell::App& app, PendingUpdate& pending);
// On success the restart has been requested; the caller answers nothing.
// When the restart fails after a successful installation, this program
// keeps running and the failure says the new version starts next time.
Status install_update(shell::App& app, PendingUpdate& pending);

// The bodies of the three update commands; `desktop_info`'s configuration
// is the program's to bind (tests stand in for all three).
struct UpdaterBodies {
  std::function<Result<std::string>(shell::App&)> desktop_info;
  std::function<Result<std::string>(shell::App&, PendingUpdate&)> check_for_update = tovik::check_for_update;
  // Success restarts the program: the page's promise is never settled.
  std::function<Status(shell::App&, PendingUpdate&)> install_update = tovik::install_update;
};
// The rows of `desktop_info`, `check_for_update` and `install_update`.
CommandTable desktop_updater_commands(UpdaterBodies bodies);

}  // namespace tovik
