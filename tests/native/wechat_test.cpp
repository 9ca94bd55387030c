// The WeChat hand-off: the authorization-address check rule by rule, the
// command's answers with a stand-in browser, and the real `xdg-open` start.
#include "lib/wechat.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "lib/backend_pin.h"
#include "shell/linux/xdg_open_launcher.h"
#include "support/fake_browser_launcher.h"
#include "support/temp_dir.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::exists;
using testing::FakeBrowserLauncher;
using testing::file_text;
using testing::TempDir;
using testing::write_file;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr char kRefused[] = "拒绝打开未经校验的微信授权地址";
constexpr char kPage[] = "https://open.weixin.qq.com/connect/qrconnect";

std::string origin() { return std::string(builtin_backend_origin()); }
std::string origin_host() { return origin().substr(std::string("https://").size()); }

// Every byte but the unreserved ones escaped, as a page encodes a query value.
std::string encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string callback() { return origin() + "/api/auth/wechat/callback"; }

Pairs valid_pairs() {
  return {{"appid", "wx0123456789abcdef"},
          {"redirect_uri", encode(callback())},
          {"response_type", "code"},
          {"scope", "snsapi_login"},
          {"state", std::string(32, 'S')}};
}

std::string query(const Pairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) out += (out.empty() ? "" : "&") + key + "=" + value;
  return out;
}

std::string address(const Pairs& pairs = valid_pairs(), const std::string& page = kPage,
                    const std::string& tail = "#wechat_redirect") {
  return page + "?" + query(pairs) + tail;
}

Pairs with(std::string key, std::string value) {
  Pairs pairs = valid_pairs();
  for (auto& pair : pairs) {
    if (pair.first == key) pair.second = value;
  }
  return pairs;
}

Pairs with_redirect(const std::string& redirect) { return with("redirect_uri", encode(redirect)); }

Pairs without(const std::string& key) {
  Pairs pairs;
  for (const auto& pair : valid_pairs()) {
    if (pair.first != key) pairs.push_back(pair);
  }
  return pairs;
}

Pairs plus(std::string key, std::string value, Pairs pairs = valid_pairs()) {
  pairs.emplace_back(std::move(key), std::move(value));
  return pairs;
}

TEST(WechatAuthorizationCheck, AcceptsOnlyTheQrLoginPageLeadingBackToThisBackend) {
  const std::string base = origin();
  const std::string page_443 = "https://open.weixin.qq.com:443/connect/qrconnect";
  Pairs reordered = valid_pairs();
  std::swap(reordered.front(), reordered.back());
  struct Case {
    std::string what;
    std::string authorization;
    std::string base;
    bool accepted;
  };
  const Case cases[] = {
      {"the usual address", address(), base, true},
      {"no fragment", address(valid_pairs(), kPage, ""), base, true},
      {"base with a trailing slash", address(), base + "/", true},
      {"port 443 written out", address(valid_pairs(), page_443), base, true},
      {"host in upper case", address(valid_pairs(), "https://OPEN.WEIXIN.QQ.COM/connect/qrconnect"), base, true},
      {"blanks around the address", "  " + address() + "\n", base, true},
      {"keys in another order", address(reordered), base, true},
      {"empty pieces skipped", kPage + std::string("?&&") + query(valid_pairs()) + "&", base, true},
      {"key written with an escape", address(with("appid", "wx0123456789abcdef")).replace(
                                         std::string(kPage).size() + 1, 1, "%61"),
       base, true},
      {"appid in upper-case hex", address(with("appid", "wx0123456789ABCDEF")), base, true},
      {"state of 30", address(with("state", std::string(30, 'a'))), base, true},
      {"state of 100", address(with("state", std::string(50, '-') + std::string(50, '_'))), base, true},
      {"redirect not escaped", address(with("redirect_uri", callback())), base, true},
      {"redirect with port 443", address(with_redirect("https://" + origin_host() + ":443/api/auth/wechat/callback")),
       base, true},

      {"base not the backend", address(with_redirect("https://other.example/api/auth/wechat/callback")),
       "https://other.example", false},
      {"empty base", address(), "", false},
      {"base with a path", address(), base + "/api", false},
      {"not an address", "open.weixin.qq.com/connect/qrconnect?" + query(valid_pairs()), base, false},
      {"another scheme", address(valid_pairs(), "http://open.weixin.qq.com/connect/qrconnect"), base, false},
      {"another host", address(valid_pairs(), "https://open.weixin.qq.com.evil.example/connect/qrconnect"), base,
       false},
      {"a neighbour host", address(valid_pairs(), "https://qq.com/connect/qrconnect"), base, false},
      {"another port", address(valid_pairs(), "https://open.weixin.qq.com:8443/connect/qrconnect"), base, false},
      {"a user name", address(valid_pairs(), "https://me@open.weixin.qq.com/connect/qrconnect"), base, false},
      {"a password", address(valid_pairs(), "https://:pw@open.weixin.qq.com/connect/qrconnect"), base, false},
      {"another path", address(valid_pairs(), "https://open.weixin.qq.com/connect/qrconnect/"), base, false},
      {"path in other case", address(valid_pairs(), "https://open.weixin.qq.com/connect/QRconnect"), base, false},
      {"empty fragment", address(valid_pairs(), kPage, "#"), base, false},
      {"another fragment", address(valid_pairs(), kPage, "#wechat"), base, false},
      {"no query", std::string(kPage) + "#wechat_redirect", base, false},
      {"empty query", std::string(kPage) + "?#wechat_redirect", base, false},
      {"a key missing", address(without("state")), base, false},
      {"a sixth key", address(plus("lang", "cn")), base, false},
      {"a key twice, six pairs", address(plus("appid", "wx0123456789abcdef")), base, false},
      {"a key twice, five pairs", address(plus("state", std::string(32, 'S'), without("scope"))), base, false},
      {"an unknown key in place of one", address(plus("lang", "cn", without("scope"))), base, false},
      {"a key without a value", address(valid_pairs()) + "&scope", base, false},
      {"appid beginning WX", address(with("appid", "WX0123456789abcdef")), base, false},
      {"appid beginning Wx", address(with("appid", "Wx0123456789abcdef")), base, false},
      {"appid of 17", address(with("appid", "wx0123456789abcde")), base, false},
      {"appid of 19", address(with("appid", "wx0123456789abcdef0")), base, false},
      {"appid not hex", address(with("appid", "wx0123456789abcdeg")), base, false},
      {"another scope", address(with("scope", "snsapi_userinfo")), base, false},
      {"scope given with a plus", address(with("scope", "snsapi+login")), base, false},
      {"response type token", address(with("response_type", "token")), base, false},
      {"response type in upper case", address(with("response_type", "CODE")), base, false},
      {"state of 29", address(with("state", std::string(29, 'a'))), base, false},
      {"state of 101", address(with("state", std::string(101, 'a'))), base, false},
      {"state with a dot", address(with("state", std::string(31, 'a') + ".")), base, false},
      {"state with an equals sign", address(with("state", std::string(31, 'a') + "%3D")), base, false},
      {"state with a space", address(with("state", std::string(31, 'a') + "+")), base, false},
      {"redirect with a trailing slash", address(with_redirect(callback() + "/")), base, false},
      {"redirect with a query", address(with_redirect(callback() + "?next=1")), base, false},
      {"redirect with an empty query", address(with_redirect(callback() + "?")), base, false},
      {"redirect with a fragment", address(with_redirect(callback() + "#x")), base, false},
      {"redirect with a user", address(with_redirect("https://me@" + origin_host() + "/api/auth/wechat/callback")),
       base, false},
      {"redirect on http", address(with_redirect("http://" + origin_host() + "/api/auth/wechat/callback")), base,
       false},
      {"redirect on another host", address(with_redirect("https://evil.example/api/auth/wechat/callback")), base,
       false},
      {"redirect on another port",
       address(with_redirect("https://" + origin_host() + ":8443/api/auth/wechat/callback")), base, false},
      {"redirect to another path", address(with_redirect(origin() + "/api/auth/wechat/callbacks")), base, false},
      {"redirect not an address", address(with("redirect_uri", "/api/auth/wechat/callback")), base, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_wechat_authorization_url(c.authorization, c.base), c.accepted) << c.what << ": " << c.authorization;
  }
}

TEST(WechatHandOff, RefusedAddressOpensNothing) {
  FakeBrowserLauncher browser;
  Status opened = open_wechat_authorization(browser, address(with("scope", "snsapi_base")), origin());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), kRefused);
  EXPECT_TRUE(browser.opened.empty());
}

TEST(WechatHandOff, OpensTheCheckedAddressInItsSerializedForm) {
  FakeBrowserLauncher browser;
  std::string messy = " \x01" + address() + "\t\n";
  messy.insert(messy.find("/connect"), "\t");

  Status opened = open_wechat_authorization(browser, messy, origin() + "/");

  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(browser.opened, std::vector<std::string>{address()});
}

TEST(WechatHandOff, BrowserThatCannotStartGivesTheSystemText) {
  FakeBrowserLauncher browser;
  browser.failure = "No such file or directory";
  Status opened = open_wechat_authorization(browser, address(), origin());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "无法启动浏览器：No such file or directory");
}

// Puts a directory first on the search path (or alone on it) for one test.
class ScopedPath {
 public:
  enum Mode { First, Alone };
  explicit ScopedPath(const std::string& dir, Mode mode = First) : saved_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", (mode == Alone || saved_.empty() ? dir : dir + ":" + saved_).c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string saved_;
};

// Children of this process by state: 'Z' for defunct ones.
std::vector<char> child_states() {
  std::vector<char> states;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold blanks, so read after ")".
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    std::string parent;
    if (rest >> state >> parent && parent == self) states.push_back(state);
  }
  return states;
}

template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 1200; ++i) {  // a generous deadline that ends as soon as it holds
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

TEST(XdgOpenHandOff, StartsXdgOpenWithTheAddressAloneWithoutWaitingAndReapsIt) {
  TempDir dir;
  const std::string bin = dir.file("bin");
  fs::create_directory(bin);
  const std::string record = dir.file("arguments");
  const std::string gate = dir.file("gate");
  // Records its arguments, then holds until the test opens the gate.
  write_file(bin + "/xdg-open",
             "#!/bin/sh\n"
             "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" + record +
                 ".part' && mv '" + record + ".part' '" + record + "'\n" +
                 "i=0; while [ ! -e '" + gate + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  ScopedPath path(bin);
  ASSERT_TRUE(child_states().empty());
  shell::XdgOpenLauncher browser;

  Status opened = open_wechat_authorization(browser, "  " + address() + "\n", origin());

  ASSERT_TRUE(opened.ok()) << opened.error();
  // Answered while the stand-in browser is still running.
  const std::vector<char> running = child_states();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_NE(running[0], 'Z');
  ASSERT_TRUE(eventually([&] { return exists(record); }));
  EXPECT_EQ(file_text(record), "1\n[" + address() + "]\n");

  write_file(gate, "");
  EXPECT_TRUE(eventually([] { return child_states().empty(); })) << "a finished xdg-open was left defunct";
}

TEST(XdgOpenHandOff, HandsTheOpenerOnlyTheStandardStreams) {
  TempDir dir;
  const std::string bin = dir.file("bin");
  fs::create_directory(bin);
  const std::string record = dir.file("descriptors");
  // Lists where its shell's descriptors lead.
  write_file(bin + "/xdg-open", "#!/bin/sh\nls -l /proc/$$/fd > '" + record + ".part' && mv '" + record + ".part' '" +
                                    record + "'\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  // Opened as a library might, without close-on-exec.
  const std::string kept = dir.file("kept-by-this-process");
  const int descriptor = ::open(kept.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(descriptor, 3);
  ScopedPath path(bin);
  shell::XdgOpenLauncher browser;

  Status opened = open_wechat_authorization(browser, address(), origin());

  ::close(descriptor);
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(eventually([&] { return exists(record); }));
  const std::string listed = file_text(record).value_or("");
  EXPECT_NE(listed.find(" 0 -> "), std::string::npos) << listed;
  EXPECT_EQ(listed.find(kept), std::string::npos) << listed;
  EXPECT_TRUE(eventually([] { return child_states().empty(); }));
}

TEST(XdgOpenHandOff, MissingXdgOpenGivesTheSystemText) {
  TempDir empty;
  Status opened = [&] {
    ScopedPath path(empty.path(), ScopedPath::Alone);
    shell::XdgOpenLauncher browser;
    return open_wechat_authorization(browser, address(), origin());
  }();

  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "无法启动浏览器：No such file or directory");
}

}  // namespace
}  // namespace tovik
