// The session credential: the token bound to the backend address it was
// issued for, kept in one keychain item and in the live settings, never in
// the settings file. Its start-up load (with the move of a token still found
// in the settings file), and the two account commands get_config and
// save_config. A stored account is never overwritten automatically: any
// doubt blocks the account instead.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/account_load.h"
#include "lib/app_config.h"
#include "lib/commands.h"
#include "lib/keychain.h"
#include "lib/native_state.h"
#include "lib/result.h"
#include "shell/shell.h"

namespace tovik {

inline constexpr const char* kKeychainUnavailableText = "系统凭证管理器不可用：";
inline constexpr const char* kMigrationFailedText = "旧账号系统凭证迁移失败，原文件仍保留：";
inline constexpr const char* kCredentialMismatchText = "本地已保存账号与当前服务器不匹配或凭证损坏；已阻止自动覆盖";
inline constexpr const char* kCredentialReadFailedText = "读取系统凭证失败，原账号已保留：";
inline constexpr const char* kConfigReadFailedText = "读取账号配置失败";
inline constexpr const char* kConfigLockBrokenText = "配置状态锁异常";
inline constexpr const char* kBackendRefusedText = "远程服务器必须使用 HTTPS，HTTP 只用于本机测试";
inline constexpr const char* kQuietTimesInvalidText = "安静时间无效";
inline constexpr const char* kPreviousReadFailedText = "读取旧系统凭证失败：";
inline constexpr const char* kCredentialSaveFailedText = "保存系统凭证失败：";
inline constexpr const char* kCredentialDeleteFailedText = "删除系统凭证失败：";
inline constexpr const char* kRestoreFailedText = "；旧系统凭证恢复失败，请不要重复登录";

// The secret of the keychain item.
struct BoundCredential {
  std::string server_url;  // the settings' serverUrl as it stood when saved
  std::string token;

  std::string body() const;  // compact JSON, keys in declared order
  // An object with both keys, or an array of exactly two strings.
  static Result<BoundCredential> deserialize(std::string_view text);

  bool operator==(const BoundCredential&) const = default;
};

// The entry of the program's item, or "系统凭证管理器不可用：" + the reason.
Result<std::unique_ptr<KeychainEntry>> keyring_entry(Keychain& keychain);

// The secret for the record's serverUrl and token.
std::string credential_data(const AppConfig& config);

// The token of a secret bound to exactly this serverUrl (bytewise), or
// nothing when the secret is unusable, bound elsewhere, or its token empty.
std::optional<std::string> token_for_url(std::string_view secret, std::string_view server_url);

// The settings with the keychain's token, or the blocking message. A token
// still in the settings file moves into the keychain and out of the file.
Result<AppConfig> load_credential(Keychain& keychain, const std::string& settings_path, AppConfig config);

// The set-up step's account load: the settings, then the credential. On a
// block the settings are the defaults, signed out.
AccountLoad load_account(shell::App& app, Keychain& keychain);

// Command bodies; the dispatcher has checked that the caller is `main`.
// The live settings in the compact form, token included.
Result<std::string> get_config(shell::App& app);
// Stores the page's settings: keychain first, then the settings file, under
// the settings lock; a failed file write puts the previous item back.
Status save_config(shell::App& app, NativeState& state, AppConfig config, Keychain& keychain);

// The bodies of this module's commands; the keychain's is the program's to
// bind (tests stand in for both).
struct CredentialBodies {
  std::function<Result<std::string>(shell::App&)> get_config = tovik::get_config;
  std::function<Status(shell::App&, NativeState&, AppConfig)> save_config;
};
// The rows of `get_config` and `save_config`.
CommandTable credential_commands(CredentialBodies bodies);

}  // namespace tovik
