// An HTTP CONNECT proxy on 127.0.0.1 for the core's network tests: it reads
// each connection's request head and then refuses the tunnel in one of the
// ways real proxies do, or opens it to a loopback port and relays both ways.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovik::testing {

enum class ProxyAnswer {
  tunnel,             // 200, then bytes relayed to and from the backend port
  forbidden,          // 403 and close
  bad_gateway,        // 502 and close
  close_unanswered,   // close without a byte
  established_close,  // 200, then close before any byte of the tunnel
};

class TestConnectProxy {
 public:
  // Listens on a free loopback port; a tunnel goes to 127.0.0.1:backend_port
  // whatever the request names.
  TestConnectProxy(ProxyAnswer answer, int backend_port);
  // Closes every connection and joins every thread.
  ~TestConnectProxy();
  TestConnectProxy(const TestConnectProxy&) = delete;
  TestConnectProxy& operator=(const TestConnectProxy&) = delete;

  int port() const { return port_; }

  // The request line of every connection's head, in order of arrival.
  std::vector<std::string> request_lines() const;

 private:
  void accept_loop();
  void serve(int client);

  const ProxyAnswer answer_;
  const int backend_port_;
  int listener_ = -1;
  int port_ = 0;
  // Written once to wake every poll when the proxy stops.
  int stop_pipe_[2] = {-1, -1};

  mutable std::mutex mutex_;
  std::vector<std::string> request_lines_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace tovik::testing
