// Clients kept between calls, so that calls to one backend reuse an open
// connection (and its TLS session) instead of paying a new handshake each
// time. A libcurl handle serves one transfer at a time, so a client is lent
// to one call at once: a call takes an idle client, or a new one when all are
// busy, and gives it back when done. The clients share their TLS sessions,
// so that a call that needs a new connection (a changing call, or a call on
// a new client) resumes one. Safe to use from several threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/http_client.h"
#include "lib/result.h"

namespace tovik {

class HttpClientPool {
 public:
  // Clients with this total time limit per request; at most `kept` idle
  // ones stay (more only while that many calls run at once).
  explicit HttpClientPool(std::chrono::milliseconds total_limit, std::size_t kept = 4);
  HttpClientPool(const HttpClientPool&) = delete;
  HttpClientPool& operator=(const HttpClientPool&) = delete;

  // One client for one call, given back when dropped; the pool must outlive it.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    HttpClient& operator*() { return *client_; }
    HttpClient* operator->() { return &*client_; }

   private:
    friend class HttpClientPool;
    Lease(HttpClientPool& pool, HttpClient client) : pool_(&pool), client_(std::move(client)) {}

    HttpClientPool* pool_;
    std::optional<HttpClient> client_;
  };

  // An idle client, or a new one; fails as account_http_client fails.
  Result<Lease> take();

 private:
  void give_back(HttpClient client);

  const std::chrono::milliseconds total_limit_;
  const std::size_t kept_;
  const std::shared_ptr<TlsSessionCache> sessions_ = std::make_shared<TlsSessionCache>();
  std::mutex mutex_;
  std::vector<HttpClient> idle_;
};

}  // namespace tovik
