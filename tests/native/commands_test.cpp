// The dispatcher and every module's command rows: names, argument reading
// and its texts, the window rule, missing state, and which thread runs a
// command.
#include "lib/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/credential.h"
#include "lib/delivery.h"
#include "lib/desktop_updater.h"
#include "lib/gateway.h"
#include "lib/overlay.h"
#include "lib/wechat.h"
#include "shell/headless/headless_shell.h"

namespace tovik {
namespace {

using shell::Answer;

// Bodies that answer what they were given, so a test sees the read arguments
// and the thread the body ran on.
struct Recorder {
  // Guards calls and last_thread, since asynchronous commands note from threads other than the
  // test's.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::thread::id last_thread;

  // Records the call and the thread it ran on under one lock, so the two always agree.
  void note(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    last_thread = std::this_thread::get_id();
  }
};

// A full table built from every module's rows, with each body replaced by one that records what it
// was given; dispatch_command looks commands up in this table by name.
CommandTable recording_commands(std::shared_ptr<Recorder> r) {
  CredentialBodies credential;
  // Bodies hold the shared recorder by value, so it lives as long as the table.
  credential.get_config = [r](shell::App&) -> Result<std::string> { r->note("get_config"); return std::string("{}"); };
  credential.save_config = [r](shell::App&, NativeState&, AppConfig c) -> Status {
    r->note("save_config " + c.server_url + " " + (c.paused ? "paused" : "running"));
    return {};
  };
  auto api_request = [r](ApiRequestArgs a, GiveBackAfterLargeReply) -> Result<std::string> {
    r->note("api_request " + a.method + " " + a.path + " " + a.base_url + " token=" + a.token.value_or("<none>") +
            " body=" + (a.body ? a.body->dump() : "<none>"));
    return std::string(R"({"status":200,"body":{}})");
  };
  OverlayBodies overlay;
  overlay.preview_bimo = [r](shell::App&, NativeState&, std::string body, bool anonymous) -> Status {
    r->note("preview_bimo " + body + " " + (anonymous ? "true" : "false"));
    return {};
  };
  overlay.bimo_window_ready = [r](shell::App&, bool) -> Status { r->note("bimo_window_ready"); return {}; };
  overlay.set_bimo_interactive = [r](NativeState&, bool on) -> Status {
    r->note(std::string("set_bimo_interactive ") + (on ? "true" : "false"));
    return {};
  };
  auto open_wechat_authorization = [r](std::string url, std::string base) -> Status {
    r->note("open_wechat_authorization " + url + " " + base);
    // Always fails, so the test sees a body's failure text passed on unchanged.
    return fail("拒绝打开未经校验的微信授权地址");
  };
  UpdaterBodies updater;
  updater.desktop_info = [r](shell::App&) -> Result<std::string> { r->note("desktop_info"); return std::string("{}"); };
  updater.check_for_update = [r](shell::App&, PendingUpdate&) -> Result<std::string> {
    r->note("check_for_update");
    return std::string("null");
  };
  // Fails with "no update", so a main-window call shows the body's own failure rather than the
  // window refusal.
  updater.install_update = [r](shell::App&, PendingUpdate&) -> Status { r->note("install_update"); return fail("no update"); };
  auto complete_delivery = [r](shell::App&, NativeState&, std::string id) -> Result<bool> {
    r->note("complete_delivery " + id);
    // Resolves true only for the id "demo".
    return id == "demo";
  };
  return join_commands({credential_commands(credential), gateway_commands(api_request), overlay_commands(overlay),
                        wechat_commands(open_wechat_authorization), desktop_updater_commands(updater),
                        delivery_commands(complete_delivery)});
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every command call the headless backend receives is passed to dispatch_command with this
    // fixture's table; the other two handlers are left null.
    backend.install({nullptr, nullptr, [this](shell::App& a, shell::CommandCall c) {
                       dispatch_command(a, std::move(c), commands);
                     }});
    app = backend.app();
  }

  void manage_state() {
    // The two state objects the commands fetch; tests that skip this call see the missing-state
    // refusal.
    app->state().manage(std::make_shared<NativeState>(std::nullopt, AppConfig::defaults()));
    app->state().manage(std::make_shared<PendingUpdate>());
  }

  // Invokes a command as if sent from the named window and waits for its answer.
  Answer call(const std::string& window, const std::string& name, const std::string& args) {
    auto future = app->invoke(window, name, args);
    // A generous deadline: the answer ends the wait at once.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
    return future.get();
  }

  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  CommandTable commands = recording_commands(recorder);
  shell::HeadlessBackend backend;
  std::shared_ptr<shell::HeadlessApp> app;
};

struct Case {
  const char* window;
  const char* name;
  const char* args;
  bool resolved;
  // Answers are compared as text: a resolved call with no value gives "null", and a boolean gives
  // "true" or "false".
  const char* text;  // the answer or the failure text
};

TEST_F(DispatcherTest, ReadsArgumentsChecksWindowAndAnswers) {
  manage_state();
  // The rows show the order of checks: arguments are read before the window rule (bimo's
  // save_config with config 5 gets the argument text, with a valid config the window refusal),
  // updater commands refuse other windows with their own text, extra members are ignored, and
  // names match exactly, so a changed case or a trailing space is not found.
  const Case cases[] = {
      {"main", "get_config", R"({"token":"x"})", true, "{}"},
      {"bimo", "get_config", "{}", false, "当前窗口无权执行这项操作"},
      {"main", "save_config", R"({"config":{"paused":true}})", true, "null"},
      {"bimo", "save_config", R"({"config":{}})", false, "当前窗口无权执行这项操作"},
      {"bimo", "save_config", R"({"config":5})", false,
       "invalid args `config` for command `save_config`: invalid type: integer `5`, expected struct AppConfig"},
      {"main", "save_config", "{}", false,
       "invalid args `config` for command `save_config`: command save_config missing required key config"},
      {"main", "api_request", R"({"method":"GET","path":"/api/me","baseUrl":"https://b"})", true,
       R"({"status":200,"body":{}})"},
      {"main", "api_request", R"({"method":"GET","path":"/api/me"})", false,
       "invalid args `baseUrl` for command `api_request`: command api_request missing required key baseUrl"},
      {"main", "api_request", R"({"method":"GET","path":"/p","baseUrl":"b","token":7})", false,
       "invalid args `token` for command `api_request`: invalid type: integer `7`, expected a string"},
      {"bimo", "api_request", R"({"method":1})", false,
       "invalid args `method` for command `api_request`: invalid type: integer `1`, expected a string"},
      {"main", "preview_bimo", R"({"body":"hi"})", false,
       "invalid args `anonymous` for command `preview_bimo`: command preview_bimo missing required key anonymous"},
      {"main", "preview_bimo", R"({"body":null,"anonymous":true})", false,
       "invalid args `body` for command `preview_bimo`: invalid type: null, expected a string"},
      {"bimo", "preview_bimo", R"({"body":"hi","anonymous":false})", false, "当前窗口无权执行这项操作"},
      {"main", "open_wechat_authorization", R"({"authorizationUrl":"u","baseUrl":"b"})", false,
       "拒绝打开未经校验的微信授权地址"},
      {"main", "desktop_info", "{}", true, "{}"},
      {"bimo", "desktop_info", "{}", false, "仅主窗口可以操作软件更新"},
      {"bimo", "check_for_update", "{}", false, "仅主窗口可以操作软件更新"},
      {"bimo", "install_update", "{}", false, "仅主窗口可以操作软件更新"},
      {"main", "install_update", "{}", false, "no update"},
      {"main", "check_for_update", "{}", true, "null"},
      {"bimo", "bimo_window_ready", "{}", true, "null"},
      {"main", "bimo_window_ready", "{}", false, "当前窗口无权执行这项操作"},
      {"bimo", "set_bimo_interactive", R"({"interactive":"true"})", false,
       "invalid args `interactive` for command `set_bimo_interactive`: invalid type: string \"true\", expected a "
       "boolean"},
      {"bimo", "set_bimo_interactive", R"({"interactive":true})", true, "null"},
      {"bimo", "complete_delivery", R"({"id":"demo"})", true, "true"},
      {"bimo", "complete_delivery", R"({"id":"m1"})", true, "false"},
      {"main", "complete_delivery", R"({"id":"demo"})", false, "当前窗口无权执行这项操作"},
      {"main", "Get_config", "{}", false, "Command Get_config not found"},
      {"main", "get_config ", "{}", false, "Command get_config  not found"},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.window, c.name, c.args);
    EXPECT_EQ(answer.resolved, c.resolved) << c.window << " " << c.name << " " << c.args;
    EXPECT_EQ(answer.text, c.text) << c.window << " " << c.name << " " << c.args;
  }
}

TEST_F(DispatcherTest, BodiesReceiveTheArgumentsAsRead) {
  manage_state();
  // A null token or body is read as absent.
  call("main", "api_request", R"({"method":"POST","path":"/api/x","baseUrl":"b","token":null,"body":null})");
  call("main", "api_request", R"({"method":"GET","path":"/p","baseUrl":"b","token":"t","body":{"z":1,"a":[true]}})");
  // An AppConfig given as an array is read by position, and the true at the end sets paused.
  call("main", "save_config", R"({"config":["https://s",  "", true]})");
  // The unknown member extra is ignored.
  call("main", "preview_bimo", R"({"body":"你好","anonymous":true,"extra":1})");
  // Locked because asynchronous bodies may have written from another thread.
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{
                                 "api_request POST /api/x b token=<none> body=<none>",
                                 R"(api_request GET /p b token=t body={"a":[true],"z":1})",
                                 "save_config https://s paused",
                                 "preview_bimo 你好 true",
                             }));
}

// Missing state is reported before arguments or window are looked at: bimo's save_config with {}
// would otherwise fail on either.
TEST_F(DispatcherTest, MissingStateIsRefusedBeforeArgumentsAndWindow) {
  const Case cases[] = {
      {"bimo", "save_config", "{}", false,
       "state not managed for field `state` on command `save_config`. You must call `.manage()` before using this "
       "command"},
      {"bimo", "check_for_update", "{}", false,
       "state not managed for field `pending` on command `check_for_update`. You must call `.manage()` before "
       "using this command"},
      {"main", "complete_delivery", "{}", false,
       "state not managed for field `state` on command `complete_delivery`. You must call `.manage()` before "
       "using this command"},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.window, c.name, c.args);
    EXPECT_FALSE(answer.resolved) << c.name;
    EXPECT_EQ(answer.text, c.text);
  }
  std::lock_guard lock(recorder->mutex);
  // No body ran for any refused call.
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(DispatcherTest, BytesPayloadFailsOnTheFirstArgument) {
  manage_state();
  // The fourth argument marks the payload as bytes, so a command that reads named keys fails on
  // its first key.
  auto answer = app->invoke("bimo", "set_bimo_interactive", "\x01\x02", true).get();
  EXPECT_EQ(answer.text,
            "invalid args `interactive` for command `set_bimo_interactive`: command set_bimo_interactive expected a "
            "value for key interactive but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, SynchronousCommandsRunOnTheCallingThreadAsyncOnesElsewhere) {
  manage_state();
  // set_bimo_interactive runs on the calling thread, while complete_delivery runs on another.
  call("bimo", "set_bimo_interactive", R"({"interactive":false})");
  EXPECT_EQ(recorder->last_thread, std::this_thread::get_id());
  call("bimo", "complete_delivery", R"({"id":"x"})");
  EXPECT_NE(recorder->last_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace tovik
