// The settings file: where it lives, how it is read, its crash-safe rewrite
// through `settings.json.pending` and `settings.json.recover`, and the rule
// that picks the settings at start-up. Holds no lock and keeps no state: the
// callers hold the settings lock around the live record.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_config.h"
#include "lib/result.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kSettingsUnreadableText = "本地账号配置不可读取；原文件已保留，请勿创建新账号";
inline constexpr const char* kSafeWriteIncompleteText = "无法完成安全配置写入：";

// The configuration directory by the desktop's rule: $XDG_CONFIG_HOME/<identifier>,
// else $HOME/.config/<identifier>. Fails when neither variable gives an
// absolute directory.
Result<std::string> default_config_dir(std::string_view identifier);

// The path of `settings.json` in the shell's configuration directory, which
// is created (with every missing parent) when it is missing.
Result<std::string> cfg_path(shell::App& app);

// The record in the file, or nothing for any failure (the reason is dropped).
std::optional<AppConfig> read_settings(const std::string& path);

// The file-system calls of write_settings_safely (below) that can fail
// without a way to provoke them from outside; tests replace one to fail
// its step.
struct SafeWriteCalls {
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(int fd)> fsync;
};
SafeWriteCalls system_safe_write_calls();

// Replaces the file with the record's pretty form (token always empty),
// never leaving a moment without a complete copy on disk, and flushes the
// file and its directory before answering success.
Status write_settings_safely(const std::string& path, const AppConfig& config,
                             const SafeWriteCalls& calls = system_safe_write_calls());

// The start-up rule: the settings to use, or the blocking message. Writes
// nothing except deleting a stale recovery copy beside a readable file.
Result<AppConfig> load_settings(shell::App& app);
Result<AppConfig> load_settings_from(const std::string& path);

}  // namespace tovik
