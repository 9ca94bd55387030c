// A CONNECT proxy over plain sockets. Every wait polls the stop pipe too, so
// that the destructor ends held connections instead of waiting for peers.
#include "support/test_connect_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

namespace tovik::testing {

namespace {

// Waits until `fd` is readable; false once the proxy stops.
bool readable(int fd, int stop) {
  // Polls with no time limit. A failed poll, such as one interrupted by a signal, is retried. The
  // stop pipe is never read, so once it is written every later poll sees it too.
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  return (fds[1].revents & POLLIN) == 0;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // `MSG_NOSIGNAL` makes a peer that has already closed return an error here, instead of raising
    // SIGPIPE in the test process.
    ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (written <= 0) return false;
    // A send may take only part of the data, so the rest is sent on the next pass.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Answers a connected socket, or -1 when the socket or the connection fails.
int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Copies bytes both ways until either side closes or the proxy stops.
void relay(int a, int b, int stop) {
  char buffer[16384];
  pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop, POLLIN, 0}};
  // Any readable side is copied into the other.
  for (;;) {
    if (::poll(fds, 3, -1) < 0) continue;
    // The stop check comes before the data, so a stopping proxy ends the relay even while bytes
    // are waiting.
    if (fds[2].revents & POLLIN) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      // `recv` returning 0 means an orderly close by that side, and it ends the tunnel for both
      // sides.
      if (got <= 0 || !write_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(got)))) return;
    }
  }
}

}  // namespace

TestConnectProxy::TestConnectProxy(ProxyAnswer answer, int backend_port)
    : answer_(answer), backend_port_(backend_port) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("test proxy: no pipe");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at zero so the system picks a free one, and `getsockname` then reads that
  // port back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("test proxy: no loopback port");
  }
  port_ = ntohs(address.sin_port);
  // The acceptor starts only after every field it uses has been set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The single byte is never read, so it wakes every poll waiting now or later, in the acceptor and
// in each connection.
TestConnectProxy::~TestConnectProxy() {
  (void)!::write(stop_pipe_[1], "x", 1);
  // Joining the acceptor first means `connections_` no longer grows while the threads in it are
  // joined.
  acceptor_.join();
  // The acceptor has ended: no thread is added any more.
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::vector<std::string> TestConnectProxy::request_lines() const {
  std::lock_guard lock(mutex_);
  return request_lines_;
}

void TestConnectProxy::accept_loop() {
  while (readable(listener_, stop_pipe_[0])) {
    // A failed accept just waits for the next readable event.
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // The lock is held while the thread is added. That thread takes the same lock before it
    // records its request line, so it waits until `emplace_back` has finished.
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] {
      serve(client);
      ::close(client);
    });
  }
}

void TestConnectProxy::serve(int client) {
  std::string head;
  char buffer[1024];
  // Reads until the blank line that ends the request head, or stops early when the peer closes or
  // the proxy stops.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (!readable(client, stop_pipe_[0])) return;
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  {
    std::lock_guard lock(mutex_);
    // Only the first line is kept, for example "CONNECT host:443 HTTP/1.1".
    request_lines_.push_back(head.substr(0, head.find("\r\n")));
  }
  switch (answer_) {
    case ProxyAnswer::forbidden:
      write_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
      return;
    case ProxyAnswer::bad_gateway:
      write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    case ProxyAnswer::close_unanswered:
      return;
    case ProxyAnswer::established_close:
      write_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
      return;
    case ProxyAnswer::tunnel: {
      // The tunnel always goes to the configured loopback port, whatever host the request named.
      int backend = connect_loopback(backend_port_);
      if (backend < 0) {
        write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      // The relay starts only once the whole 200 reply has been sent. The client socket is closed
      // by the thread that called `serve`.
      if (write_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) relay(client, backend, stop_pipe_[0]);
      ::close(backend);
      return;
    }
  }
}

}  // namespace tovik::testing
