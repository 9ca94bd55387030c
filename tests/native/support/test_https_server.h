// An in-process HTTPS server on 127.0.0.1 for the core's network tests:
// routes answered by handlers that the test sets, a log of every request, and
// the faults a real backend shows (slow head, slow or stalled body, no answer
// at all, a connection dropped before the reply or in the middle of the body).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_certificate.h"

namespace httplib {
class SSLServer;
}

namespace tovik::testing {

struct RecordedRequest {
  std::string method;
  std::string path;  // decoded
  std::vector<std::pair<std::string, std::string>> headers;  // sorted by name
  std::string body;
  std::string target;  // path and query as sent, before any decoding
  int remote_port = 0;  // the client's end of the connection it came on
  bool resumed_tls = false;  // its connection resumed an earlier TLS session

  // The first header of that name (compared without regard to case), or "".
  std::string header(const std::string& name) const;
};

struct TestReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  // Send the body in three chunks with Transfer-Encoding: chunked, so that
  // the head announces no length.
  bool chunked = false;
  std::chrono::milliseconds delay_before_head{0};
  // The head goes out first; a long delay stalls the body until the server stops.
  std::chrono::milliseconds delay_before_body{0};
  // Hold the request without a reply until the server stops.
  bool never_answer = false;
  // Send the head and the first half of the body, then close the connection.
  bool close_mid_body = false;
  // Read the request, then close the connection without a reply byte.
  bool drop_without_reply = false;
  // Send the body again and again (chunked, no length announced) until the
  // client hangs up or the server stops.
  bool endless = false;
};

using TestHandler = std::function<TestReply(const RecordedRequest&)>;

class TestHttpsServer {
 public:
  // Serves with `certificate`'s server certificate on a free loopback port,
  // speaking TLS up to `max_tls_version` (an OpenSSL version constant, 0 for
  // the newest).
  explicit TestHttpsServer(const TestCertificate& certificate, int max_tls_version = 0);
  // Ends every delay and held request, then stops.
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  int port() const { return port_; }

  // Answers `method` on exactly `path` (no query); other requests get 404.
  void on(const std::string& method, const std::string& path, TestHandler handler);
  void on(const std::string& method, const std::string& path, TestReply reply);

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;

 private:
  TestReply answer(const RecordedRequest& request);
  // Waits for `delay`, or less when the server stops; false when it stopped.
  bool wait(std::chrono::milliseconds delay);

  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, TestHandler> routes_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tovik::testing
