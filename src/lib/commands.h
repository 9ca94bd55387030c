// dispatch_command: the one handler through which the pages reach the core.
// It matches the eleven command names, reads the arguments by key in a fixed
// order, checks the calling window, runs the five synchronous commands on the
// calling (main) thread and the six asynchronous ones as detached tasks, and
// settles the page's promise with the answer or one failure text.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lib/app_config.h"
#include "lib/json.h"
#include "lib/native_state.h"
#include "lib/pending_update.h"
#include "lib/result.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kBimoWindow = "bimo";

inline constexpr const char* kWrongWindowText = "当前窗口无权执行这项操作";
inline constexpr const char* kUpdateWindowText = "仅主窗口可以操作软件更新";

struct ApiRequestArgs {
  std::string method;
  std::string path;
  std::string base_url;
  std::optional<std::string> token;
  std::optional<Json> body;
};

// The bodies of the commands. Answers that carry a value give its JSON text.
// The calling window has been checked before a body runs.
struct CommandBodies {
  std::function<Result<std::string>(shell::App&)> get_config;
  std::function<Status(shell::App&, NativeState&, AppConfig)> save_config;
  std::function<Result<std::string>(ApiRequestArgs)> api_request;
  std::function<Status(shell::App&, NativeState&, std::string body, bool anonymous)> preview_bimo;
  std::function<Status(std::string authorization_url, std::string base_url)> open_wechat_authorization;
  std::function<Result<std::string>(shell::App&)> desktop_info;
  std::function<Result<std::string>(shell::App&, PendingUpdate&)> check_for_update;
  // Success restarts the program: the page's promise is never settled.
  std::function<Status(shell::App&, PendingUpdate&)> install_update;
  std::function<Status(shell::App&, bool page_resumed)> bimo_window_ready;
  std::function<Status(NativeState&, bool interactive)> set_bimo_interactive;
  std::function<Result<bool>(shell::App&, NativeState&, std::string id)> complete_delivery;
};

// Answers whether the name is one of the eleven; an unknown name is left
// unanswered for the shell to refuse with unknown_command_text.
bool dispatch_command(shell::App& app, shell::CommandCall call, const CommandBodies& bodies);

std::string unknown_command_text(const std::string& name);

}  // namespace tovik
