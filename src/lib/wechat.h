// The WeChat sign-in hand-off: an authorization address from the backend is
// opened in the system browser only when it is WeChat's QR-login page and
// leads back to the callback of the very backend the page uses.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/browser_launcher.h"
#include "lib/commands.h"
#include "lib/result.h"

namespace tovik {

// WeChat's open-platform QR-login host; the main page checks the same one.
inline constexpr std::string_view kWechatQrLoginHost = "open.weixin.qq.com";

bool valid_wechat_authorization_url(std::string_view authorization_url, std::string_view base_url);

// The `open_wechat_authorization` command body, with the browser bound in.
// Answers as soon as the browser has been started.
Status open_wechat_authorization(BrowserLauncher& browser, std::string authorization_url,
                                 std::string base_url);

// The row of `open_wechat_authorization` with this body; the program binds
// the platform's browser to it (tests stand in for it).
CommandTable wechat_commands(std::function<Status(std::string authorization_url, std::string base_url)> body);

}  // namespace tovik
