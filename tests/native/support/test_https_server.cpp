// An in-process HTTPS server on cpp-httplib. A content provider writes the
// body after the head has gone out, which is what lets a test delay, stall
// or cut the body independently of the head.
#include "support/test_https_server.h"

#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>

#include <stdexcept>

namespace tovik::testing {

namespace {

using namespace std::chrono_literals;

constexpr auto kForever = 24h;

std::string content_type(const TestReply& reply) {
  for (const auto& [name, value] : reply.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0) return value;
  }
  return "text/plain";
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

TestHttpsServer::TestHttpsServer(const TestCertificate& certificate, int max_tls_version)
    : server_(std::make_unique<httplib::SSLServer>(certificate.cert_file().c_str(),
                                                   certificate.key_file().c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("test server: certificate not usable");
  if (SSL_CTX_set_max_proto_version(server_->ssl_context(), max_tls_version) != 1) {
    throw std::runtime_error("test server: TLS version not usable");
  }
  auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path,        {},
                             request.body,   request.target,      request.remote_port,
                             SSL_session_reused(request.ssl) == 1};
    for (const auto& [name, value] : request.headers) {
      // cpp-httplib adds the peer's address as headers of its own.
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
        recorded.headers.emplace_back(name, value);
      }
    }
    TestReply reply = answer(recorded);
    if (reply.drop_without_reply) {
      // The library writes whatever reply it has to a socket already shut.
      ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
      return;
    }
    if (reply.never_answer) {
      wait(kForever);
      return;
    }
    if (!wait(reply.delay_before_head)) return;
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.endless) {
      auto piece = std::make_shared<std::string>(reply.body);
      response.set_chunked_content_provider(content_type(reply), [this, piece](size_t, httplib::DataSink& sink) {
        return wait(0ms) && sink.write(piece->data(), piece->size());
      });
      return;
    }
    if (!reply.chunked && reply.delay_before_body.count() == 0 && !reply.close_mid_body) {
      response.body = reply.body;
      return;
    }
    auto body = std::make_shared<std::string>(reply.body);
    if (reply.chunked) {
      response.set_chunked_content_provider(
          content_type(reply), [this, reply, body](size_t, httplib::DataSink& sink) {
            if (!wait(reply.delay_before_body)) return false;
            size_t third = body->size() / 3;
            if (reply.close_mid_body) {
              sink.write(body->data(), body->size() / 2);
              return false;
            }
            sink.write(body->data(), third);
            sink.write(body->data() + third, third);
            sink.write(body->data() + 2 * third, body->size() - 2 * third);
            sink.done();
            return true;
          });
      return;
    }
    response.set_content_provider(
        body->size(), content_type(reply),
        [this, reply, body](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset == 0 && !wait(reply.delay_before_body)) return false;
          if (reply.close_mid_body) {
            sink.write(body->data(), body->size() / 2);
            return false;
          }
          sink.write(body->data() + offset, length);
          return true;
        });
  };
  // Clients that keep their connection send more than the library's few
  // requests over it.
  server_->set_keep_alive_max_count(1000);
  // As real servers do: otherwise each reply's last piece waits for the
  // client's delayed acknowledgement, which hides every other cost of a call.
  server_->set_tcp_nodelay(true);
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Patch(".*", handle);
  server_->Delete(".*", handle);
  server_->Options(".*", handle);

  // Held and stalled replies each keep a worker until the server stops, and a
  // test that retries with longer limits can hold several.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: no free port");
  // The socket already listens, so connections made before the thread runs
  // wait in the backlog.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that has not started running yet.
  while (!server_->is_running()) std::this_thread::sleep_for(1ms);
}

TestHttpsServer::~TestHttpsServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  server_->stop();
  thread_.join();
}

void TestHttpsServer::on(const std::string& method, const std::string& path, TestHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void TestHttpsServer::on(const std::string& method, const std::string& path, TestReply reply) {
  on(method, path, [reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> TestHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

TestReply TestHttpsServer::answer(const RecordedRequest& request) {
  TestHandler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto route = routes_.find({request.method, request.path});
    if (route == routes_.end()) return TestReply{.status = 404};
    handler = route->second;
  }
  return handler(request);
}

bool TestHttpsServer::wait(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  stopping_changed_.wait_for(lock, delay, [this] { return stopping_; });
  return !stopping_;
}

}  // namespace tovik::testing
