// The keychain on Linux: one item in the Secret Service (through libsecret)
// with the attributes service = the application identifier and account =
// "active-session". Every call runs on its own thread and the caller waits
// at most the time limit, so a service that would prompt, hang or is missing
// ends in a failure text. A locked keyring is a failure, never "no item":
// the service is never asked to unlock or prompt.
//
// The item always ends as the answers said: the calls of one service run one
// at a time in the whole process, a call answered as failed at its limit is
// awaited by the next call, and a write or delete that the service carried
// out after that answer is undone (the item put back as it was before it).
#pragma once

#include <chrono>
#include <string>

#include "lib/keychain.h"

namespace tovik::shell {

inline constexpr std::chrono::milliseconds kSecretServiceLimit{5000};

inline constexpr const char* kSecretServiceTimeoutText = "系统凭证管理器没有在规定时间内响应";
inline constexpr const char* kKeyringLockedText = "钥匙串已锁定";
inline constexpr const char* kNoSecretServiceText = "没有正在运行的 Secret Service";
inline constexpr const char* kNoDefaultKeyringText = "没有默认钥匙串";
inline constexpr const char* kSecretNotTextText = "凭证内容不是 UTF-8 文本";

// Waits, at most `limit` in all, until no call of this process on any
// item is under way (the undo of a late change included) and an undo that
// failed has been tried once more; the process may end after that. Any
// thread.
void finish_keychain_calls(std::chrono::milliseconds limit = kSecretServiceLimit);

class SecretKeychain : public Keychain {
 public:
  explicit SecretKeychain(std::string service, std::chrono::milliseconds limit = kSecretServiceLimit);
  // Separate limits for reaching the service and for each call on the item.
  SecretKeychain(std::string service, std::chrono::milliseconds open_limit, std::chrono::milliseconds item_limit);
  Result<std::unique_ptr<KeychainEntry>> open() override;

 private:
  std::string service_;
  std::chrono::milliseconds open_limit_;
  std::chrono::milliseconds item_limit_;
};

}  // namespace tovik::shell
