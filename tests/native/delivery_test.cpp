// The inbox pipeline against an in-process HTTPS backend on loopback: the
// loop's gates and request, the replies it skips, the claim's re-checks,
// the completion's receipt attempts and the races between them.
#include "lib/delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <future>

#include "lib/backend_pin.h"
#include "lib/overlay.h"
#include "shell/headless/headless_shell.h"
#include "support/https_backend_test.h"
#include "support/test_backend_env.h"
#include "support/test_certificate.h"
#include "support/test_https_server.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::TestReply;
using Ops = std::vector<std::string>;

// An inbox element with every field the reader requires; kLine2 is a second line with another id.
const std::string kLine1 = R"({"id":"m1","message":"早","anonymous":false,"senderName":"A"})";
const std::string kLine2 = R"({"id":"m2","message":"晚","anonymous":true,"senderName":"B"})";
const std::string kArrival1 =
    R"(emit_to bimo bimo-arrival {"id":"m1","message":"早","anonymous":false,"senderName":"A"})";
// The shell's record of the delivery-warning event sent to the main window when a completion ends
// without a confirmed receipt.
const std::string kWarning = R"(emit_to main delivery-warning "这次已经播放，但回执未能提交；网络恢复后可能重播")";
// The window operations each completion in these tests performs, in this order, before any
// warning.
const Ops kHidden{"bimo.set_ignore_cursor_events true", "bimo.hide"};

std::string inbox_of(std::initializer_list<std::string> lines) {
  std::string body = R"({"messages":[)";
  // A comma goes before every line but the first, found by the body still ending in '[';
  // inbox_of({kLine1, kLine2}) gives {"messages":[kLine1,kLine2]} and inbox_of({}) gives
  // {"messages":[]}.
  for (const std::string& line : lines) body += (body.back() == '[' ? "" : ",") + line;
  return body + "]}";
}

// "HH:MM" of the local time shifted by `minutes`.
std::string local_time(int minutes) {
  // Shifting the epoch seconds before converting lets the hour roll over correctly; local_time(-1)
  // and local_time(2) bound a span holding the present minute, for example 10:29 to 10:32 at
  // 10:30.
  std::time_t now = std::time(nullptr) + minutes * 60;
  std::tm tm{};
  localtime_r(&now, &tm);
  // Five characters and the terminating zero.
  char text[6];
  std::strftime(text, sizeof text, "%H:%M", &tm);
  return text;
}

// Quiet times 00:00 to 00:00 are equal, which these tests rely on to mean no quiet hours at any
// time of day.
AppConfig signed_in() { return AppConfig{std::string(builtin_backend_origin()), "tok-1", false, "00:00", "00:00"}; }

class DeliveryTest : public testing::HttpsBackendTest {
 protected:
  // Both windows exist and the overlay is ready, so a cycle can claim and reveal; tests flip these
  // to build their gates.
  void SetUp() override {
    app->add_window("main");
    app->add_window("bimo");
    app->state().manage(state);
    state->bimo_ready = true;
  }

  // Limits far past any handshake on a loaded machine: an answered request
  // ends at once, and no test here waits for these limits.
  HttpClient client() { return std::move(account_http_client(60s).value()); }

  // The edit runs under the config lock, so the loop and completions see it at their next read.
  void edit_config(const std::function<void(AppConfig&)>& edit) { edit(**state->config.lock()); }

  // Returns a copy taken under the lock.
  std::optional<ActiveDelivery> slot() { return **state->active_delivery.lock(); }

  // Timing for completions: waits recorded instead of slept.
  DeliveryTiming recorded_timing() {
    DeliveryTiming timing;
    timing.request_limit = 60s;
    // Completions call sleep where they would wait; the wait is recorded under the mutex because
    // one test runs a completion on another thread.
    timing.sleep = [this](std::chrono::milliseconds wait) {
      std::lock_guard lock(mutex);
      waits.push_back(wait.count());
    };
    return timing;
  }

  // Compares the decoded path, so percent-encoded ids still match.
  std::vector<RecordedRequest> acks(const std::string& id = "m1") {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : server_.requests()) {
      if (r.path == "/api/messages/" + id + "/ack") found.push_back(r);
    }
    return found;
  }

  // Claims and shows a delivery as the inbox loop would.
  void deliver(const std::string& id = "m1") {
    // Only the claim: no reveal runs, and the log is cleared next, so a test's operation log
    // starts with what the completion does.
    ASSERT_TRUE(claim_inbox_delivery(*state, signed_in(), id));
    app->clear_operations();
  }

  shell::HeadlessBackend backend;
  std::shared_ptr<shell::HeadlessApp> app = backend.app();
  // The live record starts equal to signed_in(), which claims and completions compare against.
  std::shared_ptr<NativeState> state = std::make_shared<NativeState>(std::nullopt, signed_in());
  std::mutex mutex;
  std::vector<long> waits;
};

// --- the inbox loop ---

TEST_F(DeliveryTest, GatesHoldTheRequestBack) {
  // The route answers, so any request that did go out would be recorded.
  server_.on("GET", "/api/inbox", TestReply{200, {}, inbox_of({kLine1})});
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // Each case closes one gate: overlay not ready, a slot still held even when completed, paused,
  // signed out, inside quiet hours, or an address the backend pin refuses.
  const Case cases[] = {
      {"overlay not ready", [&] { state->bimo_ready = false; }},
      {"a completed delivery still present",
       [&] { **state->active_delivery.lock() = ActiveDelivery{"x", std::nullopt, true}; }},
      {"paused", [&] { edit_config([](AppConfig& c) { c.paused = true; }); }},
      {"signed out", [&] { edit_config([](AppConfig& c) { c.token.clear(); }); }},
      {"quiet hours", [&] { edit_config([](AppConfig& c) { c.quiet_start = local_time(-1), c.quiet_end = local_time(2); }); }},
      {"plain http", [&] { edit_config([](AppConfig& c) { c.server_url = "http://127.0.0.1"; }); }},
      {"another origin", [&] { edit_config([](AppConfig& c) { c.server_url = "https://elsewhere.example"; }); }},
      {"a path after the origin",
       [&] { edit_config([](AppConfig& c) { c.server_url = std::string(builtin_backend_origin()) + "/api"; }); }},
  };
  HttpClient loop_client = client();
  for (const Case& c : cases) {
    c.arrange();
    // Gated means no request reached the server and no window was touched.
    EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::Gated) << c.name;
    EXPECT_TRUE(server_.requests().empty()) << c.name;
    EXPECT_TRUE(app->operations().empty()) << c.name;
    // Back to a state that polls.
    state->bimo_ready = true;
    (*state->active_delivery.lock())->reset();
    // Restores the signed-in record before the next case makes its single change.
    edit_config([](AppConfig& config) { config = signed_in(); });
  }
  // With every gate open again the cycle polls and reveals, showing each case was held back by its
  // own gate alone.
  EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::Revealed);
}

TEST_F(DeliveryTest, PollSendsTheBearerTokenToTheBuiltInOrigin) {
  server_.on("GET", "/api/inbox", TestReply{200, {}, inbox_of({kLine1, kLine2, kLine1})});
  // Every form the pin accepts reaches the same path on the same host.
  const std::string origin(builtin_backend_origin());
  const std::string host = testing::backend_host();
  // The spellings are a trailing slash, no slashes after the scheme, backslashes, a dot segment
  // after a path, and an empty user part before the host.
  for (const std::string& address :
       {origin, origin + "/", "https:" + host, "https:\\\\" + host + "\\", origin + "/api/..",
        "https://@" + host}) {
    SCOPED_TRACE(address);
    ASSERT_TRUE(is_valid_backend(address));
    (*state->active_delivery.lock())->reset();
    edit_config([&](AppConfig& c) { c.server_url = address; });
    std::size_t before = server_.requests().size();
    HttpClient loop_client = client();
    ASSERT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::Revealed);
    std::vector<RecordedRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const RecordedRequest& poll = requests.back();
    EXPECT_EQ(poll.method, "GET");
    EXPECT_EQ(poll.path, "/api/inbox");
    EXPECT_EQ(poll.header("Authorization"), "Bearer tok-1");
    // Only the host name is compared, so a port after it is allowed.
    EXPECT_EQ(poll.header("Host").substr(0, host.size()), host);
    // The poll is a GET with an empty body.
    EXPECT_EQ(poll.body, "");
  }
}

TEST_F(DeliveryTest, OnlyTheFirstLineIsPlayedAndRecorded) {
  server_.on("GET", "/api/inbox", TestReply{200, {}, inbox_of({kLine1, kLine2, kLine2})});
  // The monitor is 1920 by 1080 at scale 1; the reveal reads it and the window's outer size to
  // place the overlay at 1392,688.
  app->edit_window("bimo", [](shell::WindowModel& m) { m.current_monitor = shell::Monitor{{0, 0}, {1920, 1080}, 1}; });
  HttpClient loop_client = client();
  // Set true so the check below shows the reveal turns interaction off.
  state->bimo_interactive = true;

  ASSERT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::Revealed);
  // The page is woken first, then the window is placed, made to ignore the cursor and shown, and
  // only then is the arrival of m1 emitted; m2 is never emitted, though it comes twice.
  EXPECT_EQ(app->operations(), (Ops{"bimo.wake_page", "bimo.current_monitor", "bimo.outer_size",
                                    "bimo.set_position 1392,688", "bimo.set_ignore_cursor_events true", "bimo.show",
                                    kArrival1}));
  EXPECT_FALSE(state->bimo_interactive);
  std::optional<ActiveDelivery> shown = slot();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->id, "m1");
  // The slot keeps the account the claim was made for, and is not completed yet.
  EXPECT_EQ(shown->account, signed_in());
  EXPECT_FALSE(shown->completed);

  // While it is on screen, no further request goes out.
  EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::Gated);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(DeliveryTest, UnusableRepliesAreSkippedSilently) {
  struct Case {
    const char* name;
    TestReply reply;
    CycleOutcome outcome;
  };
  const std::string no_sender = R"({"id":"m2","message":"晚","anonymous":true})";
  // Only a 200 with a well-formed inbox is used; 204, a redirect, which is not followed, and error
  // statuses fail, as do trailing text, one bad element among good ones, wrong value types, a
  // truncated body and a body over a mebibyte. An empty list gives NoLines, not a failure.
  const Case cases[] = {
      {"204", {204, {}, ""}, CycleOutcome::PollFailed},
      {"302, not followed", {302, {{"Location", "/api/other"}}, inbox_of({kLine1})}, CycleOutcome::PollFailed},
      {"401", {401, {}, R"({"error":"unauthorized"})"}, CycleOutcome::PollFailed},
      {"500 with lines", {500, {}, inbox_of({kLine1})}, CycleOutcome::PollFailed},
      {"text after the JSON", {200, {}, inbox_of({kLine1}) + " x"}, CycleOutcome::PollFailed},
      {"second element lacks senderName", {200, {}, inbox_of({kLine1, no_sender})}, CycleOutcome::PollFailed},
      {"id a number", {200, {}, R"({"messages":[{"id":1,"message":"m","anonymous":false,"senderName":"s"}]})"},
       CycleOutcome::PollFailed},
      {"anonymous 0", {200, {}, R"({"messages":[{"id":"1","message":"m","anonymous":0,"senderName":"s"}]})"},
       CycleOutcome::PollFailed},
      {"body cut off", {200, {}, inbox_of({kLine1}), false, 0ms, 0ms, false, true}, CycleOutcome::PollFailed},
      // Waiting lines take a few hundred bytes each: a mebibyte is the most.
      {"longer than a mebibyte", {200, {}, R"({"pad":")" + std::string(std::size_t{1} << 20, 'x') + R"(","messages":[)" + kLine1 + "]}"},
       CycleOutcome::PollFailed},
      {"no lines", {200, {}, inbox_of({})}, CycleOutcome::NoLines},
  };
  for (const Case& c : cases) {
    // Each case gets its own server and points the backend address and CA file at it, so the
    // request count covers this case alone.
    testing::TestHttpsServer own{certificate_};
    testing::ScopedTestBackend env(own.port(), certificate_.ca_file());
    own.on("GET", "/api/inbox", c.reply);
    HttpClient loop_client = client();
    EXPECT_EQ(inbox_cycle(*app, loop_client), c.outcome) << c.name;
    // One request per cycle: a failed poll is not retried within it.
    EXPECT_EQ(own.requests().size(), 1u) << c.name;
    EXPECT_FALSE(slot()) << c.name;
    EXPECT_TRUE(app->operations().empty()) << c.name;
  }
}

// The overlay's page is woken as soon as a line is claimed, and for
// nothing else; a reveal that fails after the wake leaves the page to the
// shell, which lets a hidden page sleep again.
TEST_F(DeliveryTest, OverlayPageWakesOnlyForAClaimedLine) {
  struct Case {
    const char* name;
    std::string reply;
    std::function<void()> during_poll;
    const char* failing_operation;
    CycleOutcome outcome;
    bool woken;
  };
  // during_poll runs inside the server handler while the request is out; the two refused claims
  // show that a change at that point stops the wake as well as the reveal.
  const Case cases[] = {
      {"no lines", inbox_of({}), [] {}, nullptr, CycleOutcome::NoLines, false},
      {"a reply that is no inbox", R"({"messages":{}})", [] {}, nullptr, CycleOutcome::PollFailed, false},
      {"paused while the poll was out", inbox_of({kLine1}),
       [&] { edit_config([](AppConfig& c) { c.paused = true; }); }, nullptr, CycleOutcome::ClaimRefused, false},
      {"a demonstration took the slot", inbox_of({kLine1}), [&] { ASSERT_TRUE(preview_bimo(*app, *state, "hi", false)); },
       nullptr, CycleOutcome::ClaimRefused, false},
      {"claimed", inbox_of({kLine1}), [] {}, nullptr, CycleOutcome::Revealed, true},
      {"claimed, the reveal failed", inbox_of({kLine1}), [] {}, "bimo.show", CycleOutcome::RevealFailed, true},
  };
  for (const Case& c : cases) {
    // The handler captures c by reference; it stays valid because the cycle ends before the loop
    // moves on.
    server_.on("GET", "/api/inbox", [&](const RecordedRequest&) {
      c.during_poll();
      return TestReply{200, {}, c.reply};
    });
    // Only the last case fails bimo.show, so the failure does not reach the cases before it.
    if (c.failing_operation) app->fail_operation(c.failing_operation, "refused");
    HttpClient loop_client = client();
    app->clear_operations();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(inbox_cycle(*app, loop_client), c.outcome) << c.name;
    ::testing::internal::GetCapturedStderr();
    const Ops ops = app->operations();
    // Counts wakes over the whole cycle's log; a claimed line wakes the page once, even when the
    // reveal then fails.
    const auto wakes = std::count(ops.begin(), ops.end(), "bimo.wake_page");
    EXPECT_EQ(wakes, c.woken ? 1 : 0) << c.name;
    if (c.woken) {
      const auto show = std::find(ops.begin(), ops.end(), "bimo.show");
      // The wake comes before the show.
      EXPECT_LT(std::find(ops.begin(), ops.end(), "bimo.wake_page"), show) << c.name;
    }
    (*state->active_delivery.lock())->reset();
    edit_config([](AppConfig& config) { config = signed_in(); });
  }
}

// Extra keys at the top level and inside the element are skipped, and the emitted arrival carries
// only the four known fields.
TEST_F(DeliveryTest, ExtraKeysAreRead) {
  server_.on("GET", "/api/inbox",
            TestReply{200, {}, R"({"next":null,"messages":[{"x":{"y":[1]},"id":"m1","message":"早","anonymous":false,)"
                               R"("senderName":"A","z":true}]})"});
  HttpClient loop_client = client();
  EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::Revealed);
  EXPECT_EQ(app->operations().back(), kArrival1);
}

TEST_F(DeliveryTest, FailedRevealLogsOneLineAndFreesTheSlot) {
  server_.on("GET", "/api/inbox", TestReply{200, {}, inbox_of({kLine1})});
  app->fail_operation("bimo.show", "show refused");
  HttpClient loop_client = client();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::RevealFailed);
  // A failed reveal writes this single line, the shell's error after a fixed prefix, and frees the
  // slot.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unable to display Bimo: show refused\n");
  EXPECT_FALSE(slot());
  // The next cycle fetches the same line again.
  ::testing::internal::CaptureStderr();
  // The line was not acknowledged and the slot is free, so the next cycle polls again and fails
  // the same way.
  EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::RevealFailed);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(server_.requests().size(), 2u);
}

// The settings change while the poll is out: the handler changes them after
// the request arrived and before the reply leaves.
TEST_F(DeliveryTest, ClaimRefusesWhenSettingsChangedDuringThePoll) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The claim compares the live record with the one the poll was sent for: a new token, or the
  // same origin with a trailing slash, counts as another account even though the pin accepts it.
  const Case cases[] = {
      {"signed out", [&] { edit_config([](AppConfig& c) { c.token.clear(); }); }},
      {"paused", [&] { edit_config([](AppConfig& c) { c.paused = true; }); }},
      {"quiet hours began",
       [&] { edit_config([](AppConfig& c) { c.quiet_start = local_time(-1), c.quiet_end = local_time(2); }); }},
      {"another account", [&] { edit_config([](AppConfig& c) { c.token = "tok-2"; }); }},
      {"same origin spelled otherwise",
       [&] { edit_config([](AppConfig& c) { c.server_url = std::string(builtin_backend_origin()) + "/"; }); }},
      {"a demonstration started", [&] { ASSERT_TRUE(preview_bimo(*app, *state, "hi", false)); }},
  };
  for (const Case& c : cases) {
    // The change runs after the request arrived and before the reply goes back.
    server_.on("GET", "/api/inbox", [&](const RecordedRequest&) {
      c.change();
      return TestReply{200, {}, inbox_of({kLine1})};
    });
    HttpClient loop_client = client();
    app->clear_operations();
    EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::ClaimRefused) << c.name;
    // The demonstration case leaves its own slot with id "demo"; every other case leaves the slot
    // empty.
    const bool demo = slot() && slot()->id == "demo";
    EXPECT_TRUE(!slot() || demo) << c.name;
    // The refused line is never announced to the overlay.
    for (const std::string& op : app->operations()) EXPECT_NE(op, kArrival1) << c.name;
    (*state->active_delivery.lock())->reset();
    edit_config([](AppConfig& config) { config = signed_in(); });
  }
}

TEST_F(DeliveryTest, ClaimNeedsTheOverlayReadyAndAFreeSlot) {
  state->bimo_ready = false;
  EXPECT_FALSE(claim_inbox_delivery(*state, signed_in(), "m1"));
  state->bimo_ready = true;
  ASSERT_TRUE(claim_inbox_delivery(*state, signed_in(), "m1"));
  // A second claim while m1 holds the slot is refused, and m1 stays.
  EXPECT_FALSE(claim_inbox_delivery(*state, signed_in(), "m2"));
  EXPECT_EQ(slot()->id, "m1");
}

TEST_F(DeliveryTest, LoopPausesAfterEveryCycleWhateverHappened) {
  server_.on("GET", "/api/inbox", TestReply{200, {}, inbox_of({})});
  std::vector<std::size_t> requests_at_pause;
  std::vector<long> pauses;
  std::stop_source stop;
  DeliveryTiming timing;
  // Trace: the first cycle polls and the first pause sets paused; the second cycle is gated, so
  // the count stays 1, and the second pause unpauses; the third cycle polls again and the third
  // pause stops the loop.
  timing.sleep = [&](std::chrono::milliseconds pause) {
    pauses.push_back(pause.count());
    requests_at_pause.push_back(server_.requests().size());
    if (pauses.size() == 1) edit_config([](AppConfig& c) { c.paused = true; });  // next cycle gated
    if (pauses.size() == 2) edit_config([](AppConfig& c) { c.paused = false; });
    if (pauses.size() == 3) stop.request_stop();
  };
  poll_inbox(app, timing, stop.get_token());
  // Every cycle is followed by a 4000 ms pause, gated or not.
  EXPECT_EQ(pauses, (std::vector<long>{4000, 4000, 4000}));
  EXPECT_EQ(requests_at_pause, (std::vector<std::size_t>{1, 1, 2}));
}

TEST_F(DeliveryTest, LoopEndsSilentlyWhenItsClientCannotBeMade) {
  // An address that cannot be parsed makes the loop's client fail to build.
  setenv("TOVIK_TEST_BACKEND_ADDR", "not an address", 1);
  bool slept = false;
  DeliveryTiming timing;
  timing.sleep = [&](std::chrono::milliseconds) { slept = true; };
  ::testing::internal::CaptureStderr();
  poll_inbox(app, timing);  // returns instead of looping
  // The loop ends without writing to standard error, sleeping or sending a request.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(slept);
  EXPECT_TRUE(server_.requests().empty());
}

// The one test in real time: the loop's requests end at 8 s.
TEST_F(DeliveryTest, PollThatNeverAnswersEndsAtEightSeconds) {
  TestReply silent;
  silent.never_answer = true;
  server_.on("GET", "/api/inbox", silent);
  std::stop_source stop;
  DeliveryTiming timing;
  std::chrono::steady_clock::duration elapsed{};
  const auto start = std::chrono::steady_clock::now();
  // The first pause follows the first cycle: it records how long that cycle took and stops the
  // loop.
  timing.sleep = [&](std::chrono::milliseconds) {
    elapsed = std::chrono::steady_clock::now() - start;
    stop.request_stop();
  };
  poll_inbox(app, timing, stop.get_token());
  // The server holds the request until the test ends: only the limit ended it.
  EXPECT_GE(elapsed, 8s - testing::kTimeLimitSlack);
  // A poll that ran out of time leaves no slot.
  EXPECT_FALSE(slot());
}

// --- the completion ---

TEST_F(DeliveryTest, ReceiptConfirmedOnTheFirstAttempt) {
  server_.on("POST", "/api/messages/m1/ack", TestReply{204, {}, ""});
  deliver();
  // Set true so the check below shows the completion turns interaction off.
  state->bimo_interactive = true;
  Result<bool> answer = complete_delivery(*app, *state, "m1", recorded_timing());
  ASSERT_TRUE(answer);
  EXPECT_TRUE(*answer);
  // Exactly one attempt: a POST with the bearer token, a JSON content type and the body {}.
  ASSERT_EQ(acks().size(), 1u);
  const RecordedRequest ack = acks()[0];
  EXPECT_EQ(ack.method, "POST");
  EXPECT_EQ(ack.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(ack.header("Content-Type"), "application/json");
  EXPECT_EQ(ack.body, "{}");
  // A first-attempt success waits not at all and adds no warning, and the slot is freed.
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(app->operations(), kHidden);  // no warning
  EXPECT_FALSE(slot());
  EXPECT_FALSE(state->bimo_interactive);
}

TEST_F(DeliveryTest, ReceiptAttemptsTable) {
  struct Case {
    const char* name;
    std::string id;
    std::vector<int> statuses;  // one per attempt the backend sees
    bool answer;
    std::vector<long> waits;
  };
  // Two attempts at most, with a 400 ms wait after each failed one, the last included: {500, 200}
  // waits once, {500, 503} twice. A redirect status is no receipt. A backend line with the id demo
  // still gets both attempts, and its answer is true with no warning.
  const Case cases[] = {
      {"500 then 200", "m1", {500, 200}, true, {400}},
      {"both fail", "m1", {500, 503}, false, {400, 400}},
      {"redirect is no receipt", "m1", {301, 404}, false, {400, 400}},
      {"a backend line with the id demo", "demo", {500, 500}, true, {400, 400}},
  };
  for (const Case& c : cases) {
    std::size_t served = 0;
    // served counts the attempts the backend saw and picks each attempt's status in order.
    server_.on("POST", "/api/messages/" + c.id + "/ack", [&](const RecordedRequest&) {
      return TestReply{c.statuses.at(served++), {}, "{}"};
    });
    waits.clear();
    deliver(c.id);
    Result<bool> answer = complete_delivery(*app, *state, c.id, recorded_timing());
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(*answer, c.answer) << c.name;
    EXPECT_EQ(served, c.statuses.size()) << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
    Ops expected = kHidden;
    // The warning follows the hide only when the receipt was not confirmed.
    if (!c.answer) expected.push_back(kWarning);
    EXPECT_EQ(app->operations(), expected) << c.name;
    EXPECT_FALSE(slot()) << c.name;
  }
}

TEST_F(DeliveryTest, ReceiptIdIsExactlyOnePathSegment) {
  struct Case {
    std::string id;
    std::string segment;  // as it must appear in the request target
  };
  // Letters, digits and -._~ stay; every other byte, % included, becomes %XX in upper-case hex, so
  // "100%" becomes "100%25" and "%2e%2E" becomes "%252e%252E", which the server decodes back to
  // the id rather than to dots. "/", "?" and "#" are encoded too, and "..." stays as it is.
  const Case cases[] = {
      {"msg-01.a_b~c", "msg-01.a_b~c"},
      {"a b", "a%20b"},
      {"\"'<>{}\\|^`", "%22%27%3C%3E%7B%7D%5C%7C%5E%60"},
      {"100%", "100%25"},
      {"%2e%2E", "%252e%252E"},
      {"a/b", "a%2Fb"},
      {"../x?y#z", "..%2Fx%3Fy%23z"},
      {"./x", ".%2Fx"},
      {"...", "..."},
      {"+&=;,@:", "%2B%26%3D%3B%2C%40%3A"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "%E4%BD%A0%E5%A5%BD"},
      {"a\tb\x7F", "a%09b%7F"},
  };
  for (const Case& c : cases) {
    // The server decodes the target: the route is the id itself.
    server_.on("POST", "/api/messages/" + c.id + "/ack", TestReply{204, {}, ""});
    const std::size_t before = server_.requests().size();
    deliver(c.id);
    Result<bool> answer = complete_delivery(*app, *state, c.id, recorded_timing());
    ASSERT_TRUE(answer) << c.segment;
    EXPECT_TRUE(*answer) << c.segment;
    const std::vector<RecordedRequest> requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 1) << c.segment;
    // The raw request target shows the encoding; the decoded path shows the id arrived intact.
    EXPECT_EQ(requests.back().target, "/api/messages/" + c.segment + "/ack");
    EXPECT_EQ(requests.back().path, "/api/messages/" + c.id + "/ack") << c.segment;
  }
}

TEST_F(DeliveryTest, IdThatIsNoSegmentSendsNoReceipt) {
  // Routes for the paths an empty or dot id would collapse to, so a receipt that went out would be
  // answered and recorded.
  server_.on("POST", "/api/messages/ack", TestReply{204, {}, ""});
  server_.on("POST", "/api/ack", TestReply{204, {}, ""});
  // Ids that cannot stand as one path segment send no receipt, wait not at all and end with the
  // warning and a freed slot.
  for (const std::string id : {"", ".", ".."}) {
    deliver(id);
    Result<bool> answer = complete_delivery(*app, *state, id, recorded_timing());
    ASSERT_TRUE(answer) << id;
    EXPECT_FALSE(*answer) << id;
    Ops expected = kHidden;
    expected.push_back(kWarning);
    EXPECT_EQ(app->operations(), expected) << id;
    EXPECT_FALSE(slot()) << id;
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(waits.empty());
}

TEST_F(DeliveryTest, DemonstrationCompletesWithoutReceipt) {
  ASSERT_TRUE(preview_bimo(*app, *state, "hi", false));
  app->clear_operations();
  // The demonstration's slot has the id demo; completing it sends nothing and hides the overlay
  // without a warning.
  Result<bool> answer = complete_delivery(*app, *state, "demo", recorded_timing());
  ASSERT_TRUE(answer);
  EXPECT_TRUE(*answer);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(app->operations(), kHidden);
  EXPECT_FALSE(slot());
  // A second preview succeeds only because the slot is free.
  EXPECT_TRUE(preview_bimo(*app, *state, "again", false));  // the slot is free
}

TEST_F(DeliveryTest, NoReceiptWhenTheAccountIsNotLive) {
  struct Case {
    const char* name;
    std::function<void()> change;  // between the claim and the completion
  };
  // At completion the claim's account must still equal the live record exactly: another token,
  // signing out or another spelling of the same origin each stop the receipt before any request.
  const Case cases[] = {
      {"another token", [&] { edit_config([](AppConfig& c) { c.token = "tok-2"; }); }},
      {"signed out", [&] { edit_config([](AppConfig& c) { c.token.clear(); }); }},
      {"another backend spelling",
       [&] { edit_config([](AppConfig& c) { c.server_url = std::string(builtin_backend_origin()) + "/"; }); }},
  };
  server_.on("POST", "/api/messages/m1/ack", TestReply{200, {}, ""});
  for (const Case& c : cases) {
    deliver();
    c.change();
    Result<bool> answer = complete_delivery(*app, *state, "m1", recorded_timing());
    ASSERT_TRUE(answer) << c.name;
    EXPECT_FALSE(*answer) << c.name;
    EXPECT_TRUE(acks().empty()) << c.name;
    EXPECT_EQ(app->operations(), (Ops{kHidden[0], kHidden[1], kWarning})) << c.name;
    // The completion freed the slot, so restoring the record is all the next case needs.
    edit_config([](AppConfig& config) { config = signed_in(); });
  }
}

TEST_F(DeliveryTest, NoReceiptForAnAddressThePinRefuses) {
  // A record at plain http: claim_inbox_delivery accepts it, and the pin refuses it only at
  // completion, with no request sent.
  const AppConfig odd{"http://127.0.0.1", "tok-1", false, "00:00", "00:00"};
  edit_config([&](AppConfig& c) { c = odd; });
  ASSERT_TRUE(claim_inbox_delivery(*state, odd, "m1"));
  app->clear_operations();
  Result<bool> answer = complete_delivery(*app, *state, "m1", recorded_timing());
  EXPECT_FALSE(*answer);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(app->operations().back(), kWarning);
}

TEST_F(DeliveryTest, SigningOutBetweenAttemptsStopsTheReceipt) {
  server_.on("POST", "/api/messages/m1/ack", TestReply{500, {}, ""});
  deliver();
  DeliveryTiming timing = recorded_timing();
  // The recorder is kept so waits are still logged, and the sign-out happens during the wait after
  // the first failed attempt.
  SleepFor record = timing.sleep;
  timing.sleep = [&](std::chrono::milliseconds wait) {
    record(wait);
    edit_config([](AppConfig& c) { c.token.clear(); });
  };
  Result<bool> answer = complete_delivery(*app, *state, "m1", timing);
  EXPECT_FALSE(*answer);
  // The second attempt never goes out: one receipt, one 400 ms wait and the warning.
  EXPECT_EQ(acks().size(), 1u);
  EXPECT_EQ(waits, (std::vector<long>{400}));
  EXPECT_EQ(app->operations().back(), kWarning);
}

TEST_F(DeliveryTest, BackendThatNeverAnswersEndsEachAttemptAtTheLimit) {
  // The server holds every receipt until the test ends, so only the limit
  // ends an attempt, in the handshake or after the receipt went out.
  TestReply silent;
  silent.never_answer = true;
  server_.on("POST", "/api/messages/m1/ack", silent);
  // The lambda reports whether both receipts reached the server within the limit it was given;
  // reached is the result with_growing_limit returns.
  const bool reached = testing::with_growing_limit(300ms, 20s, [&](std::chrono::milliseconds limit) {
    const std::size_t before = acks().size();
    waits.clear();
    deliver();
    DeliveryTiming timing = recorded_timing();
    timing.request_limit = limit;

    Result<bool> answer = complete_delivery(*app, *state, "m1", timing);

    EXPECT_TRUE(answer && !*answer);
    // Each attempt that runs out of time counts as failed, so both 400 ms waits occur and the slot
    // is freed.
    EXPECT_EQ(waits, (std::vector<long>{400, 400}));
    EXPECT_FALSE(slot());
    // An attempt that ends in the handshake is never recorded, so a run sees at most two new
    // receipts.
    EXPECT_LE(acks().size(), before + 2);
    return acks().size() == before + 2;
  });
  EXPECT_TRUE(reached) << "the receipts never both reached the server within their limit";
}

TEST_F(DeliveryTest, ReceiptClientThatCannotBeMadeSendsNothing) {
  deliver();
  // The address is broken after the claim, so only the completion's client fails.
  setenv("TOVIK_TEST_BACKEND_ADDR", "not an address", 1);
  Result<bool> answer = complete_delivery(*app, *state, "m1", recorded_timing());
  EXPECT_FALSE(*answer);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(waits.empty());
  // No client means no attempt and no wait, but still the warning and a freed slot.
  EXPECT_EQ(app->operations().back(), kWarning);
  EXPECT_FALSE(slot());
}

TEST_F(DeliveryTest, CompletionOfAnotherOrFinishedDeliveryIsRefused) {
  server_.on("POST", "/api/messages/m1/ack", TestReply{200, {}, ""});
  // With no slot yet the completion is refused with this text.
  EXPECT_EQ(complete_delivery(*app, *state, "m1", recorded_timing()).error(), "消息已结束或与当前Bimo不符");
  deliver();
  EXPECT_EQ(complete_delivery(*app, *state, "m2", recorded_timing()).error(), "消息已结束或与当前Bimo不符");
  // Ids are compared exactly, so M1 does not match m1, and refusals touch no window.
  EXPECT_EQ(complete_delivery(*app, *state, "M1", recorded_timing()).error(), "消息已结束或与当前Bimo不符");
  EXPECT_TRUE(app->operations().empty());
  ASSERT_TRUE(slot());
  EXPECT_TRUE(*complete_delivery(*app, *state, "m1", recorded_timing()));
  // The successful completion freed the slot, so repeating it is refused and only one receipt went
  // out.
  EXPECT_EQ(complete_delivery(*app, *state, "m1", recorded_timing()).error(), "消息已结束或与当前Bimo不符");
  EXPECT_EQ(acks().size(), 1u);
}

TEST_F(DeliveryTest, WindowFailuresDoNotKeepTheDelivery) {
  // Every window operation of the completion fails, and with no ack route both attempts get 404.
  app->fail_operation("bimo.hide", "cannot hide");
  app->fail_operation("bimo.set_ignore_cursor_events", "cannot switch");
  app->fail_operation("emit_to", "cannot emit");
  deliver();
  Result<bool> answer = complete_delivery(*app, *state, "m1", recorded_timing());  // no route: 404 twice
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  // The slot is freed all the same.
  EXPECT_FALSE(slot());

  // An app with no windows at all; the completion still gives a result rather than an error, and
  // the slot is freed.
  shell::HeadlessBackend windowless;
  ASSERT_TRUE(claim_inbox_delivery(*state, signed_in(), "m2"));
  EXPECT_TRUE(complete_delivery(*windowless.app(), *state, "m2", recorded_timing()));
  EXPECT_FALSE(slot());
}

// While one completion waits for the backend, the slot stays occupied: a
// second completion of the same id is refused, the demonstration is busy
// and the inbox loop sends nothing.
TEST_F(DeliveryTest, RunningCompletionHoldsTheSlot) {
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler signals that the receipt arrived, then holds the reply until the test releases it.
  server_.on("POST", "/api/messages/m1/ack", [&](const RecordedRequest&) {
    arrived.set_value();
    released.wait();
    return TestReply{200, {}, ""};
  });
  server_.on("GET", "/api/inbox", TestReply{200, {}, inbox_of({kLine2})});
  deliver();
  // The first completion runs on another thread and blocks in its receipt.
  auto first = std::async(std::launch::async, [&] { return complete_delivery(*app, *state, "m1", recorded_timing()); });
  // Waits until the receipt is on the server, so the slot is surely held.
  arrived.get_future().wait();

  // While it waits, a second completion of m1 is refused, a preview is refused with its busy text,
  // and the loop is gated without a poll.
  EXPECT_EQ(complete_delivery(*app, *state, "m1", recorded_timing()).error(), "消息已结束或与当前Bimo不符");
  EXPECT_EQ(preview_bimo(*app, *state, "hi", false).error(), "有一只Bimo正在说话，请稍后再试");
  HttpClient loop_client = client();
  EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::Gated);
  // Interaction stays off during the wait.
  EXPECT_FALSE(state->bimo_interactive);

  release.set_value();
  Result<bool> answer = first.get();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(*answer);
  EXPECT_EQ(acks().size(), 1u);
  // Only the receipt reached the server: the gated cycle sent no poll.
  EXPECT_EQ(server_.requests().size(), 1u);  // no poll went out meanwhile
  EXPECT_FALSE(slot());
  // Once the slot is free the loop polls again and reveals m2.
  EXPECT_EQ(inbox_cycle(*app, loop_client), CycleOutcome::Revealed);
}

}  // namespace
}  // namespace tovik
