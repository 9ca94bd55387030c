#include "lib/http_client_pool.h"

#include <utility>

namespace tovik {

HttpClientPool::HttpClientPool(std::chrono::milliseconds total_limit, std::size_t kept)
    : total_limit_(total_limit), kept_(kept) {}

Result<HttpClientPool::Lease> HttpClientPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      HttpClient client = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(client));
    }
  }
  // Made outside the lock: a new client reads its settings, which other
  // calls need not wait for.
  Result<HttpClient> client = account_http_client(total_limit_, sessions_);
  if (!client) return client.failure();
  return Lease(*this, std::move(client.value()));
}

void HttpClientPool::give_back(HttpClient client) {
  std::lock_guard lock(mutex_);
  // The most recently used client is taken first: its connection is the
  // likeliest to be still open.
  if (idle_.size() < kept_) idle_.push_back(std::move(client));
}

HttpClientPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), client_(std::exchange(other.client_, std::nullopt)) {}

HttpClientPool::Lease::~Lease() {
  if (client_) pool_->give_back(std::move(*client_));
}

}  // namespace tovik
