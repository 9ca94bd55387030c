// The core's HTTPS client, over libcurl.
//
// Every request has one total time limit, from the start of connecting until
// the last byte of the reply body; redirects are never followed (a 3xx reply
// is answered as it is); only https is spoken, with certificate verification.
// A request that cannot be built (an address that does not parse or is not
// https, a method or header name that is not a token, a header value holding
// a control character) is refused before anything is sent.
//
// Failure texts, exactly one of:
//   "builder error"                         the client or the request cannot be made
//   "error sending request for url (<url>)" no connection, TLS failure, or no
//                                           reply head within the time limit
//   "error decoding response body"          the head arrived but the body could
//                                           not be read to its end in time, or
//                                           is longer than the request's
//                                           max_body
//
// Test builds only (compiled with TOVIK_TEST_HOOKS; a release build reads none
// of this), read when a client is made:
//   TOVIK_TEST_BACKEND_ADDR  "127.0.0.1:PORT" or "[::1]:PORT": connections to
//                            the built-in backend origin's host and port go to
//                            this loopback address instead (the certificate is
//                            still checked against the origin's host name).
//                            Any other form makes the client fail to build.
//   TOVIK_TEST_UPDATE_ADDR   the same for the update feed's host and port,
//                            which also serves the archives in such tests.
//   TOVIK_TEST_CA_FILE       a PEM file of CA certificates to trust; it takes
//                            the place of libcurl's CA bundle file, while the
//                            system certificate directory stays in use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace tovik {

inline constexpr char kHttpBuilderError[] = "builder error";
inline constexpr char kHttpBodyError[] = "error decoding response body";

// The most of a reply body that a client keeps unless a request sets less; a
// longer body fails as one that cannot be read. The largest real reply, an
// account export with every line, friend and keepsake record, is well under
// a mebibyte; 16 MiB leaves room for years of use while a hostile or broken
// server cannot make the program hold more. Callers that know their replies
// set a smaller cap: what a reply costs once parsed grows with its length
// (up to some 40 times it for a text of empty objects). Bodies streamed by
// download() are not kept and not capped.
inline constexpr std::size_t kHttpMaxBodyBytes = std::size_t{16} << 20;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
  // The most of the reply body that send() keeps (at most kHttpMaxBodyBytes).
  std::size_t max_body = kHttpMaxBodyBytes;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final reply head, in the order received
  std::string body;

  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

// Called for every received piece of a download's body, in order, with the
// length the reply head announced (Content-Length), or none when it announced
// no usable length.
using HttpChunkHandler =
    std::function<void(std::string_view chunk, std::optional<std::uint64_t> announced_length)>;

class HttpClient;
class TlsSessionCache;
Result<HttpClient> account_http_client(std::chrono::milliseconds total_limit,
                                       std::shared_ptr<TlsSessionCache> sessions);

// TLS sessions shared by the clients made with it: a new connection of any
// of them resumes a session that one of them was given, without a full
// handshake. Safe to share between threads; outlives its clients by their
// shares of it.
class TlsSessionCache {
 public:
  TlsSessionCache();
  ~TlsSessionCache();
  TlsSessionCache(const TlsSessionCache&) = delete;
  TlsSessionCache& operator=(const TlsSessionCache&) = delete;

 private:
  friend Result<HttpClient> account_http_client(std::chrono::milliseconds total_limit,
                                                std::shared_ptr<TlsSessionCache> sessions);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One libcurl handle: connections are reused between its requests. Use a
// client from one thread at a time. A request that is not safe to repeat
// (any method but GET and HEAD) goes out on a new connection, so that it is
// sent once: a kept connection that dies after the request went out makes
// the request fail with the send error rather than go out again. That
// connection is closed once answered, so a client keeps at most one idle
// connection, its reads' one; new connections resume a TLS session (by
// ticket, under TLS 1.2 as under 1.3) rather than pay a full handshake.
class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends the request and reads the whole reply body.
  Result<HttpResponse> send(const HttpRequest& request);

  // Sends the request and answers once the reply head has arrived; the body is
  // not read (the connection is dropped), so a slow body cannot fail it.
  Result<HttpResponse> send_head(const HttpRequest& request);

  // Sends the request and hands a 2xx reply's body to `on_chunk` piece by
  // piece instead of keeping it; the answer's body stays empty. Any other
  // status keeps its body in the answer and calls `on_chunk` never.
  Result<HttpResponse> download(const HttpRequest& request, const HttpChunkHandler& on_chunk);

  // Like download, but a reply of any other status is answered as soon as its
  // head has arrived, its body unread: no reply can grow memory.
  Result<HttpResponse> download_success(const HttpRequest& request, const HttpChunkHandler& on_chunk);

  // Whether the last request went out on a connection to the server, so
  // that the server may have read it even when it failed without a reply;
  // false when it was refused before sending, or its connection, a proxy's
  // tunnel or the TLS handshake with the server failed.
  bool request_went_out() const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  friend Result<HttpClient> account_http_client(std::chrono::milliseconds total_limit,
                                                std::shared_ptr<TlsSessionCache> sessions);

  std::unique_ptr<Impl> impl_;
};

// A new client whose every request has `total_limit` (more than zero) as its
// total time limit, keeping its TLS sessions in `sessions` when given (else
// its own); fails with "builder error".
Result<HttpClient> account_http_client(std::chrono::milliseconds total_limit,
                                       std::shared_ptr<TlsSessionCache> sessions = nullptr);

}  // namespace tovik
