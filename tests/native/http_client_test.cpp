// The HTTPS client against in-process loopback servers: time limit, no
// redirects, https only, certificate checks, refusal of unbuildable requests,
// and the body handed over in chunks.
#include "lib/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/https_backend_test.h"
#include "support/test_backend_env.h"
#include "support/test_certificate.h"
#include "support/test_https_server.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing::backend_host;
using testing::backend_url;
using testing::ScopedTestBackend;
using testing::TestCertificate;
using testing::TestHttpsServer;
using testing::TestReply;

using Clock = std::chrono::steady_clock;

// Turns a failed build into a thrown std::runtime_error carrying the client's own error text, so a
// test stops with the reason instead of going on without a client; the default limit of 5s is far
// above what any reply here needs.
HttpClient make_client(std::chrono::milliseconds limit = 5s) {
  Result<HttpClient> client = account_http_client(limit);
  if (!client) throw std::runtime_error("client not made: " + client.error());
  return std::move(client).value();
}

// Gives the exact text the client returns when a request fails before a reply head is read,
// whether at connection, handshake or limit; tests compare it whole, so it must match the client's
// wording character for character.
std::string send_error(const std::string& url) { return "error sending request for url (" + url + ")"; }

// One attempt that must end with the body error once a reply head came.
// False when the head did not come within the limit (a loaded machine), so
// that the caller tries again with a longer one.
bool ends_with_body_error(const std::string& url, std::chrono::milliseconds limit) {
  HttpClient client = make_client(limit);

  Result<HttpResponse> reply = client.send({"GET", url, {}, {}});

  // A successful reply is already recorded as a failure here.
  EXPECT_FALSE(reply.ok());
  // Returning true on success stops further attempts, since a longer limit could not turn a wrong
  // success into the body error.
  if (reply.ok()) return true;
  // The send error means no head arrived in time, so false asks the caller for another attempt
  // with a longer limit.
  if (reply.error() == send_error(url)) return false;
  EXPECT_EQ(reply.error(), kHttpBodyError);
  return true;
}

// The tests below use the inherited server_ and certificate_ members.
class HttpClientTest : public testing::HttpsBackendTest {};

// The server also answers the Location target, so a client that followed redirects would log a
// second request; the single logged request shows it was not followed.
TEST_F(HttpClientTest, RedirectIsAnsweredAsItIsAndNotFollowed) {
  server_.on("GET", "/api/moved",
             TestReply{.status = 302, .headers = {{"Location", backend_url("/api/elsewhere")}}, .body = "{}"});
  server_.on("GET", "/api/elsewhere", TestReply{.body = "{}"});
  HttpClient client = make_client();

  Result<HttpResponse> reply = client.send({"GET", backend_url("/api/moved"), {}, {}});

  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 302);
  // The server sent "Location" while this looks up "location", so header lookup does not depend on
  // letter case.
  EXPECT_EQ(reply->header("location"), backend_url("/api/elsewhere"));
  EXPECT_EQ(reply->body, "{}");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path, "/api/moved");
}

TEST_F(HttpClientTest, SilentServerIsStoppedByTheTotalLimit) {
  // The server holds the request until the test ends, so only the limit can
  // end an attempt; it ends with the send error whether it fell in the
  // handshake or after the request went out.
  server_.on("GET", "/api/inbox", TestReply{.never_answer = true});
  const std::string url = backend_url("/api/inbox");
  const bool reached = testing::with_growing_limit(300ms, 20s, [&](std::chrono::milliseconds limit) {
    // The request log grows across attempts, so each attempt counts only what it added itself.
    const std::size_t before = server_.requests().size();
    HttpClient client = make_client(limit);

    auto start = Clock::now();
    Result<HttpResponse> reply = client.send({"GET", url, {}, {}});
    auto elapsed = Clock::now() - start;

    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.ok() ? "" : reply.error(), send_error(url));
    // The attempt must last about the whole limit, showing that the limit ended it and not some
    // earlier error; kTimeLimitSlack allows for timer coarseness.
    EXPECT_GE(elapsed, limit - testing::kTimeLimitSlack);
    // At most one request per attempt: the client does not send again after its limit runs out.
    EXPECT_LE(server_.requests().size(), before + 1);
    // Only an attempt whose request reached the server counts as done; one whose limit fell inside
    // the handshake is tried again with a longer limit.
    return server_.requests().size() == before + 1;
  });
  EXPECT_TRUE(reached) << "no request reached the server within its limit";
}

TEST_F(HttpClientTest, LimitCountsHeadAndBodyTogether) {
  // Head and body each come within the limit, but the body only after the
  // limit, counted from the start of the request, has run out. The server
  // times the head from that start, so the handshake's time is taken out of
  // the head's wait. A client that timed head and body apart would read the
  // body; an attempt whose head came too late on a loaded machine ends with
  // the send error and is repeated with a longer limit.
  const std::string url = backend_url("/api/slow");
  const bool fitted = testing::with_growing_limit(400ms, 20s, [&](std::chrono::milliseconds limit) {
    // Taken before the client is made, so the head falls at half the limit counted from the
    // attempt's start. With 400ms: head at 200ms, body 300ms later at 500ms, past the 400ms limit,
    // though each wait alone fits within it.
    const auto head_at = Clock::now() + limit / 2;
    // Registered anew on each attempt, so the handler sees this attempt's limit and head time by
    // value.
    server_.on("GET", "/api/slow", [head_at, limit](const testing::RecordedRequest&) {
      // Whatever the handshake used up is taken off the head's wait; if it already ran past
      // head_at, the max in the reply clamps the wait to zero.
      const auto until_head = std::chrono::ceil<std::chrono::milliseconds>(head_at - Clock::now());
      return TestReply{.body = "{}",
                       .delay_before_head = std::max(until_head, 0ms),
                       .delay_before_body = limit * 3 / 4};
    });
    return ends_with_body_error(url, limit);
  });
  EXPECT_TRUE(fitted) << "no reply head reached the client within its limit";
}

TEST_F(HttpClientTest, SlowRepliesWithinTheLimitArrive) {
  // The two waits add up to 200ms, far inside the 5s limit, so the reply must arrive whole.
  server_.on("GET", "/api/slow",
             TestReply{.body = "{\"ok\":true}", .delay_before_head = 100ms, .delay_before_body = 100ms});
  HttpClient client = make_client(5s);

  Result<HttpResponse> reply = client.send({"GET", backend_url("/api/slow"), {}, {}});

  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "{\"ok\":true}");
}

TEST_F(HttpClientTest, BodyThatCannotBeReadAfterTheHeadIsABodyError) {
  const std::string body(1000, 'x');
  struct Case {
    const char* name;
    TestReply reply;
  };
  // Each failure is tried with both body framings: a Content-Length body and a chunked one.
  const std::vector<Case> cases = {
      {"stalled", TestReply{.body = body, .delay_before_body = 1h}},
      {"stalled chunked", TestReply{.body = body, .chunked = true, .delay_before_body = 1h}},
      {"dropped", TestReply{.body = body, .close_mid_body = true}},
      {"dropped chunked", TestReply{.body = body, .chunked = true, .close_mid_body = true}},
  };
  const std::string url = backend_url("/api/broken");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case registers its own reply under the same path before its attempts start.
    server_.on("GET", "/api/broken", c.reply);
    // The body stalls for far longer than any limit here; a head that a
    // loaded machine did not bring within the limit is tried again.
    const bool headed = testing::with_growing_limit(
        1s, 32s, [&](std::chrono::milliseconds limit) { return ends_with_body_error(url, limit); });
    EXPECT_TRUE(headed) << "no reply head reached the client within its limit";
  }
}

TEST_F(HttpClientTest, BodyIsKeptUpToTheCapAndRefusedPastIt) {
  struct Case {
    const char* name;
    std::size_t size;
    bool chunked;
    bool kept;
  };
  // The cap is inclusive: exactly kHttpMaxBodyBytes is kept, and one byte more is refused under
  // both framings.
  const Case cases[] = {
      {"at the cap", kHttpMaxBodyBytes, false, true},
      {"one byte past", kHttpMaxBodyBytes + 1, false, false},
      {"one byte past, chunked", kHttpMaxBodyBytes + 1, true, false},
  };
  // One client serves all three cases in turn.
  HttpClient client = make_client(2min);  // three 16 MiB transfers, on a busy machine too
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("GET", "/api/big", TestReply{.body = std::string(c.size, 'x'), .chunked = c.chunked});
    Result<HttpResponse> reply = client.send({"GET", backend_url("/api/big"), {}, {}});
    ASSERT_EQ(reply.ok(), c.kept) << (reply.ok() ? "kept" : reply.error());
    // One string is compared either way, the body size when kept and the error text when refused,
    // so a mismatch prints what actually came back.
    EXPECT_EQ(reply.ok() ? std::to_string(reply->body.size()) : reply.error(),
              c.kept ? std::to_string(c.size) : std::string(kHttpBodyError));
  }
  // An error reply to a download is kept, so it is capped too.
  server_.on("GET", "/api/big", TestReply{.status = 500, .body = std::string(kHttpMaxBodyBytes + 1, 'x')});
  Result<HttpResponse> error_reply =
      client.download({"GET", backend_url("/api/big"), {}, {}}, [](std::string_view, auto) {});
  ASSERT_FALSE(error_reply.ok());
  EXPECT_EQ(error_reply.error(), kHttpBodyError);
}

TEST_F(HttpClientTest, SendHeadAnswersWithoutWaitingForTheBody) {
  // The body waits an hour against a 60s limit, so a call that waited for the body would fail with
  // an error instead of answering.
  server_.on("POST", "/api/messages/7/ack", TestReply{.body = "{}", .delay_before_body = 1h});
  // The head ends the request at once; the body never comes.
  HttpClient client = make_client(60s);

  Result<HttpResponse> reply = client.send_head({"POST", backend_url("/api/messages/7/ack"), {}, "{}"});

  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  // Only the head was read, so the body stays empty.
  EXPECT_EQ(reply->body, "");
}

TEST_F(HttpClientTest, RequestsThatCannotBeBuiltAreRefusedBeforeSending) {
  struct Case {
    const char* name;
    HttpRequest request;
  };
  const std::string url = backend_url("/api/inbox");
  // Each case fails in the building step: a scheme other than https, no absolute address, a method
  // that is empty or has a space, a header value with a control character, or a header name that
  // is empty or has a colon or space.
  const std::vector<Case> cases = {
      {"plain http", {"GET", "http://" + backend_host() + "/api/inbox", {}, {}}},
      {"another scheme", {"GET", "ftp://" + backend_host() + "/api/inbox", {}, {}}},
      {"not an address", {"GET", "api/inbox", {}, {}}},
      {"method with a space", {"GE T", url, {}, {}}},
      {"empty method", {"", url, {}, {}}},
      {"value with LF", {"GET", url, {{"Authorization", "Bearer a\nX-Injected: 1"}}, {}}},
      {"value with CR", {"GET", url, {{"Authorization", "Bearer a\rb"}}, {}}},
      {"value with NUL", {"GET", url, {{"Authorization", std::string("Bearer a\0b", 10)}}, {}}},
      {"value with tab", {"GET", url, {{"Authorization", "Bearer\ta"}}, {}}},
      {"value with DEL", {"GET", url, {{"Authorization", "Bearer a\x7f"}}, {}}},
      {"name with a colon", {"GET", url, {{"X-A:b", "c"}}, {}}},
      {"name with a space", {"GET", url, {{"X A", "c"}}, {}}},
      {"empty name", {"GET", url, {{"", "c"}}, {}}},
  };
  HttpClient client = make_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<HttpResponse> reply = client.send(c.request);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), kHttpBuilderError);
  }
  // Nothing reached the server, so every refusal came before any connection.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpClientTest, CertificateFromAnUntrustedAuthorityIsRefused) {
  // A second authority, unrelated to the fixture's, signs the impostor's certificate.
  TestCertificate other_authority;
  TestHttpsServer impostor(other_authority);
  // Trusts the fixture's authority only, while connecting to the impostor.
  ScopedTestBackend backend(impostor.port(), certificate_.ca_file());
  impostor.on("GET", "/api/inbox", TestReply{.body = "{}"});
  HttpClient client = make_client();
  const std::string url = backend_url("/api/inbox");

  Result<HttpResponse> reply = client.send({"GET", url, {}, {}});

  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), send_error(url));
  // No request was logged, so the connection ended in the handshake before the request was sent.
  EXPECT_TRUE(impostor.requests().empty());
}

TEST_F(HttpClientTest, OneClientSendsSuccessiveRequestsAsGiven) {
  server_.on("POST", "/api/letters", TestReply{.status = 201, .body = "{\"id\":1}"});
  server_.on("PATCH", "/api/profile", TestReply{.body = "{}"});
  server_.on("GET", "/api/inbox", TestReply{.body = "{\"messages\":[]}"});
  HttpClient client = make_client();

  // Headers are passed through as given and the UTF-8 body must arrive byte for byte.
  Result<HttpResponse> posted = client.send(
      {"POST",
       backend_url("/api/letters"),
       {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}},
       "{\"text\":\"你好\"}"});
  Result<HttpResponse> patched = client.send({"PATCH", backend_url("/api/profile"), {}, "{}"});
  Result<HttpResponse> fetched = client.send({"GET", backend_url("/api/inbox"), {}, {}});

  ASSERT_TRUE(posted.ok()) << posted.error();
  ASSERT_TRUE(patched.ok()) << patched.error();
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, "{\"id\":1}");
  EXPECT_EQ(fetched->body, "{\"messages\":[]}");

  const auto log = server_.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].header("Authorization"), "Bearer t0k");
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_EQ(log[0].body, "{\"text\":\"你好\"}");
  EXPECT_EQ(log[1].method, "PATCH");
  EXPECT_EQ(log[1].body, "{}");
  // header() gives an empty string for a header that is absent, so this checks that no
  // Content-Type was added.
  EXPECT_EQ(log[1].header("Content-Type"), "");  // none was given, none is made up
  EXPECT_EQ(log[1].header("Authorization"), "");
  // Nothing of the earlier requests carries over to the GET.
  EXPECT_EQ(log[2].method, "GET");
  EXPECT_EQ(log[2].body, "");
  EXPECT_EQ(log[2].header("Authorization"), "");
  // A GET without a body carries no Content-Length, and nothing from the earlier requests' headers
  // is reused.
  EXPECT_EQ(log[2].header("Content-Length"), "");
}

// Records every handler call: the bytes joined in order, the number of calls, and the length
// announced with each.
struct Chunks {
  std::string data;
  int calls = 0;
  std::vector<std::optional<std::uint64_t>> announced;

  // The handler captures this, so the Chunks object must outlive the download call.
  HttpChunkHandler handler() {
    return [this](std::string_view chunk, std::optional<std::uint64_t> length) {
      data.append(chunk);
      ++calls;
      announced.push_back(length);
    };
  }
};

TEST_F(HttpClientTest, DownloadHandsOverChunksWithTheAnnouncedLength) {
  // Larger than libcurl's receive buffer, so it cannot arrive as one piece.
  std::string archive(100000, '\0');
  // The byte pattern runs through all char values, zero included, so a lost, repeated or reordered
  // chunk changes the joined data.
  for (size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i * 7);
  server_.on("GET", "/update.tar.gz", TestReply{.body = archive});
  HttpClient client = make_client();
  Chunks chunks;

  Result<HttpResponse> reply = client.download({"GET", backend_url("/update.tar.gz"), {}, {}}, chunks.handler());

  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  // A successful download hands its bytes to the handler and leaves the reply body empty.
  EXPECT_EQ(reply->body, "");
  // At least two calls show the body was delivered in pieces and not held back until the end.
  EXPECT_GE(chunks.calls, 2);
  EXPECT_EQ(chunks.data, archive);
  // Every call announces the full Content-Length of 100000, not the size of its own chunk.
  for (const auto& length : chunks.announced) EXPECT_EQ(length, std::optional<std::uint64_t>(archive.size()));
}

TEST_F(HttpClientTest, DownloadWithoutContentLengthAnnouncesNone) {
  const std::string archive(30000, 'a');
  // A chunked reply carries no Content-Length, so each call announces no length.
  server_.on("GET", "/update.tar.gz", TestReply{.body = archive, .chunked = true});
  HttpClient client = make_client();
  Chunks chunks;

  Result<HttpResponse> reply = client.download({"GET", backend_url("/update.tar.gz"), {}, {}}, chunks.handler());

  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_GE(chunks.calls, 1);
  EXPECT_EQ(chunks.data, archive);
  for (const auto& length : chunks.announced) EXPECT_EQ(length, std::nullopt);
}

TEST_F(HttpClientTest, DownloadOfAnErrorReplyKeepsItsBodyAndCallsNoHandler) {
  server_.on("GET", "/update.tar.gz", TestReply{.status = 404, .body = "missing"});
  HttpClient client = make_client();
  Chunks chunks;

  Result<HttpResponse> reply = client.download({"GET", backend_url("/update.tar.gz"), {}, {}}, chunks.handler());

  ASSERT_TRUE(reply.ok()) << reply.error();
  // The 404 counts as a reply, not a failure: its body is kept in the result and the handler is
  // never called.
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(reply->body, "missing");
  EXPECT_EQ(chunks.calls, 0);
}

TEST_F(HttpClientTest, ExceptionFromTheChunkHandlerReachesTheCaller) {
  server_.on("GET", "/update.tar.gz", TestReply{.body = "abc"});
  HttpClient client = make_client();

  // The handler's exception leaves download unchanged instead of being turned into an error
  // result.
  EXPECT_THROW(client.download({"GET", backend_url("/update.tar.gz"), {}, {}},
                               [](std::string_view, std::optional<std::uint64_t>) {
                                 throw std::runtime_error("disk full");
                               }),
               std::runtime_error);
}

TEST(HttpClientBuild, ClientWithoutAPositiveLimitIsNotMade) {
  // Zero and negative limits are both refused when the client is built, with the builder error.
  for (auto limit : {0ms, -1ms}) {
    Result<HttpClient> client = account_http_client(limit);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), kHttpBuilderError);
  }
}

#ifndef TOVIK_TEST_HOOKS
// Without TOVIK_TEST_HOOKS the client ignores the variables ScopedTestBackend sets, so the request
// cannot reach the local server.
TEST(HttpClientBuild, ReleaseBuildIgnoresTheTestVariables) {
  TestCertificate certificate;
  TestHttpsServer server(certificate);
  server.on("GET", "/api/inbox", TestReply{.body = "{}"});
  ScopedTestBackend backend(server.port(), certificate.ca_file());
  // The 2s limit keeps the failed attempt short.
  HttpClient client = make_client(2s);

  Result<HttpResponse> reply = client.send({"GET", backend_url("/api/inbox"), {}, {}});

  EXPECT_FALSE(reply.ok());
  EXPECT_TRUE(server.requests().empty());
}
#else
TEST(HttpClientBuild, TestAddressesMustBeLoopback) {
  struct Case {
    const char* address;
    bool accepted;
  };
  // Only a loopback address literal with a port from 1 to 65535 is accepted; a host name, an
  // empty, zero, too large or non-numeric port, or no port is refused.
  const std::vector<Case> cases = {
      {"127.0.0.1:8443", true}, {"[::1]:8443", true},       {"10.0.0.1:443", false},
      {"localhost:8443", false}, {"127.0.0.1:", false},      {"127.0.0.1:0", false},
      {"127.0.0.1:65536", false}, {"127.0.0.1:84x3", false}, {"127.0.0.1", false},
  };
  for (const char* variable : {"TOVIK_TEST_BACKEND_ADDR", "TOVIK_TEST_UPDATE_ADDR"}) {
    // The old value is copied into a string, because a later setenv may overwrite the storage
    // getenv points to.
    const char* saved = std::getenv(variable);
    const std::string restore = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(variable) + "=" + c.address);
      setenv(variable, c.address, 1);
      Result<HttpClient> client = account_http_client(1s);
      EXPECT_EQ(client.ok(), c.accepted);
      if (!client.ok()) {
        EXPECT_EQ(client.error(), kHttpBuilderError);
      }
    }
    // Putting back the old value, or removing one that was never set, leaves the environment as
    // later tests expect.
    if (saved != nullptr) {
      setenv(variable, restore.c_str(), 1);
    } else {
      unsetenv(variable);
    }
  }
}
#endif

}  // namespace
}  // namespace tovik
