/*
 * Checks a WeChat authorization address against one fixed shape before it may open in the system
 * browser, and offers that as a bridge command. valid_wechat_authorization_url parses both the
 * address and the backend base. It requires https on the QR-login host, with no port or
 * credentials, the fixed path and an optional fixed fragment. The five query keys must each appear
 * exactly once, and helpers check the appid, the state and the redirect_uri against the base's
 * origin. open_wechat_authorization runs that check and then passes the re-serialized address to
 * the launcher. The command row reads both arguments and checks the calling window before calling
 * the body.
 */
#include "lib/wechat.h"

#include <algorithm>
#include <set>

#include "lib/backend_pin.h"
#include "lib/url.h"

namespace tovik {
namespace {

// One text for every refusal, so the page learns nothing of which rule failed.
constexpr char kRefusedText[] = "拒绝打开未经校验的微信授权地址";
// Followed in the refusal by the launcher's own error text when the browser could not be started.
constexpr char kBrowserFailedPrefix[] = "无法启动浏览器：";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_state_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Accepts "wx" plus sixteen hex digits in either case, eighteen characters in all; seventeen or a
// "g" after the prefix fails.
bool valid_appid(std::string_view appid) {
  return appid.size() == 18 && appid.starts_with("wx") &&
         std::all_of(appid.begin() + 2, appid.end(), is_hex_digit);
}

// A 29-character state is refused, as is any character outside letters, digits, '-' and '_'.
bool valid_state(std::string_view state) {
  return state.size() >= 30 && state.size() <= 100 && std::all_of(state.begin(), state.end(), is_state_character);
}

// Comparing whole origins pins scheme, host and port together, so a callback on the same host but
// another port fails; any query or fragment is refused.
bool valid_redirect(std::string_view redirect, const std::string& backend_origin) {
  const auto url = parse_url(redirect);
  return url && url->scheme == "https" && url->username.empty() && url->password.empty() &&
         url->origin() == backend_origin && url->path == "/api/auth/wechat/callback" && !url->query &&
         !url->fragment;
}

}  // namespace

bool valid_wechat_authorization_url(std::string_view authorization_url, std::string_view base_url) {
  // The base must pass the backend check before anything in the address is looked at.
  if (!is_valid_backend(base_url)) return false;
  const auto url = parse_url(authorization_url);
  if (!url) return false;
  if (url->scheme != "https") return false;
  if (url->host != kWechatQrLoginHost) return false;
  if (url->port) return false;
  if (!url->username.empty() || !url->password.empty()) return false;
  if (url->path != "/connect/qrconnect") return false;
  // An address without a fragment passes; one with a fragment passes only when it is exactly
  // "wechat_redirect".
  if (url->fragment && *url->fragment != "wechat_redirect") return false;
  const auto base = parse_url(base_url);
  if (!base) return false;
  const std::string backend_origin = base->origin();

  const auto pairs = url->query_pairs();
  std::set<std::string> keys;
  for (const auto& [key, value] : pairs) keys.insert(key);
  // Checking both counts refuses duplicates: five pairs with one key repeated give only four
  // distinct keys.
  if (pairs.size() != 5 || keys.size() != 5) return false;
  const std::set<std::string> expected = {"appid", "redirect_uri", "response_type", "scope", "state"};
  if (keys != expected) return false;
  // Since the keys equal the expected set, find_if always finds a pair here, which the dereference
  // relies on.
  const auto value = [&pairs](std::string_view key) -> const std::string& {
    return std::find_if(pairs.begin(), pairs.end(), [key](const auto& pair) { return pair.first == key; })->second;
  };
  if (!valid_appid(value("appid"))) return false;
  if (value("scope") != "snsapi_login" || value("response_type") != "code") return false;
  if (!valid_state(value("state"))) return false;
  return valid_redirect(value("redirect_uri"), backend_origin);
}

Status open_wechat_authorization(BrowserLauncher& browser, std::string authorization_url, std::string base_url) {
  if (!valid_wechat_authorization_url(authorization_url, base_url)) return fail(kRefusedText);
  // The serialized form, not the page's text: the check ignored blanks and
  // control characters around the address, which could still make the
  // browser fail after this command has reported success.
  const auto checked = parse_url(authorization_url);
  // The parse cannot fail here, because the same string parsed during the check that just passed.
  Status started = browser.open(checked->href());
  if (!started) return fail(kBrowserFailedPrefix + started.error());
  return {};
}

CommandTable wechat_commands(std::function<Status(std::string authorization_url, std::string base_url)> body) {
  return {
      {"open_wechat_authorization", false,
       [body](shell::App&, const shell::CommandCall& call) {
         // Arguments are read before the window is checked, so a malformed call is refused for its
         // arguments even from another window.
         ArgReader args(call);
         auto address = args.string("authorizationUrl");
         if (!address) return call.answer->reject(address.error());
         auto base_url = args.string("baseUrl");
         if (!base_url) return call.answer->reject(base_url.error());
         if (!from(call, kMainWindow)) return call.answer->reject(kWrongWindowText);
         answer_null(*call.answer, body(std::move(address.value()), std::move(base_url.value())));
       }},
  };
}

}  // namespace tovik
