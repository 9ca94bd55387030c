// The core's HTTPS client over one libcurl easy handle per client.
#include "lib/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace tovik {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return &value;
  }
  return nullptr;
}

// An HTTP token (RFC 9110 tchar): the form of methods and header names.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// Tab is refused too: a header value goes out as one line of visible text.
bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string send_error(const std::string& url) {
  return "error sending request for url (" + url + ")";
}

// Safe to send again (RFC 9110): libcurl sends a request a second time when
// a reused connection dies before any reply byte, which must never happen to
// one that changes the backend.
bool is_safe_method(std::string_view method) { return method == "GET" || method == "HEAD"; }

bool curl_ready() {
  // A function-local static is initialised once even when clients are made
  // from several threads at the same moment.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, UrlDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, ListDeleter>;

bool append(CurlList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

CurlUrl parse_url(const std::string& text) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

bool is_https_url(const std::string& text) {
  CurlUrl url = parse_url(text);
  if (!url) return false;
  std::optional<std::string> scheme = url_part(url.get(), CURLUPART_SCHEME);
  return scheme && iequals(*scheme, "https");
}

#ifdef TOVIK_TEST_HOOKS
// "HOST:PORT:127.0.0.1:LOOPBACK_PORT" for CURLOPT_CONNECT_TO, sending the host
// and port of `address_text` to the loopback address that the test variable
// `variable` names; none when it is unset, a failure when it is set
// to anything but a loopback address.
Result<std::optional<std::string>> test_connect_to(const char* variable, const char* address_text) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return std::optional<std::string>();
  std::string_view address(value);
  std::string_view port;
  for (std::string_view host : {std::string_view("127.0.0.1:"), std::string_view("[::1]:")}) {
    if (address.starts_with(host)) port = address.substr(host.size());
  }
  bool digits = !port.empty() && port.size() <= 5 &&
                std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535) {
    return fail(kHttpBuilderError);
  }
  CurlUrl origin = parse_url(address_text);
  if (!origin) return fail(kHttpBuilderError);
  std::optional<std::string> host = url_part(origin.get(), CURLUPART_HOST);
  std::optional<std::string> origin_port = url_part(origin.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || !origin_port) return fail(kHttpBuilderError);
  return std::optional<std::string>(*host + ":" + *origin_port + ":" + std::string(address));
}
#endif

// What one transfer collects, shared with libcurl's callbacks.
struct Transfer {
  enum class Body { keep, skip, stream, stream_success };

  CURL* handle;
  Body mode;
  std::size_t max_body;
  const HttpChunkHandler* on_chunk = nullptr;
  HttpResponse response{};
  bool head_done = false;
  bool stopped_after_head = false;
  // Set once the connection to the server itself is made (through any
  // proxy's tunnel, TLS included), with the bytes counted as sent until
  // then: a proxy's CONNECT request counts among them.
  bool reached_server = false;
  long bytes_before_request = 0;
  std::exception_ptr handler_error{};

  bool success() const { return response.status >= 200 && response.status < 300; }
  bool streaming() const { return (mode == Body::stream || mode == Body::stream_success) && success(); }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Trailers of a chunked body come here too; only the head counts.
  if (transfer.head_done) return length;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim 1xx head before it is forgotten.
    transfer.response.headers.clear();
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;
    transfer.head_done = true;
    transfer.response.status = status;
    if (transfer.mode == Transfer::Body::skip ||
        (transfer.mode == Transfer::Body::stream_success && !transfer.success())) {
      // Returning short ends the transfer here, before any body is read.
      transfer.stopped_after_head = true;
      return 0;
    }
    return length;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  transfer.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!transfer.streaming()) {
    // Returning short ends the transfer as a body that could not be read.
    if (length > transfer.max_body - transfer.response.body.size()) return 0;
    if (transfer.response.body.empty()) {
      // The announced length at once (at most what is kept): a large body
      // grown by doubling holds its old and new buffers at each step.
      curl_off_t announced = -1;
      curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > 0) {
        transfer.response.body.reserve(std::min(static_cast<std::size_t>(announced), transfer.max_body));
      }
    }
    transfer.response.body.append(data, length);
    return length;
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  std::optional<std::uint64_t> announced_length;
  if (announced >= 0) announced_length = static_cast<std::uint64_t>(announced);
  // An exception must not unwind through libcurl's C frames: keep it, stop
  // the transfer, and throw it again once libcurl has returned.
  try {
    (*transfer.on_chunk)(std::string_view(data, length), announced_length);
  } catch (...) {
    transfer.handler_error = std::current_exception();
    return 0;
  }
  return length;
}

// libcurl asks TLS 1.2 servers for no session ticket, so a new connection
// can resume only by the session's id, which a server forgets once any
// connection that used it ends without its own close alert. A ticket is
// kept by the client alone: TLS 1.2 connections then resume as TLS 1.3
// ones, whose tickets libcurl keeps.
bool curl_uses_openssl() {
  static const bool openssl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr && std::string_view(info->ssl_version).starts_with("OpenSSL");
  }();
  return openssl;
}

CURLcode allow_session_tickets(CURL*, void* context, void*) {
  SSL_CTX_clear_options(static_cast<SSL_CTX*>(context), SSL_OP_NO_TICKET);
  return CURLE_OK;
}

int on_server_reached(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.reached_server = true;
  curl_easy_getinfo(transfer.handle, CURLINFO_REQUEST_SIZE, &transfer.bytes_before_request);
  return CURL_PREREQFUNC_OK;
}

template <class Value>
bool set(CURL* handle, CURLoption option, Value value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

// One lock for each kind of data that libcurl shares, so that a client
// storing a session never waits for one reading the share's settings.
struct TlsSessionCache::Impl {
  CURLSH* share = curl_share_init();
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }
};

TlsSessionCache::TlsSessionCache() : impl_(std::make_unique<Impl>()) {
  if (impl_->share == nullptr) return;
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  if (curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    curl_share_cleanup(impl_->share);
    impl_->share = nullptr;
  }
}

// Every client holding a share of the cache has been cleaned up by now.
TlsSessionCache::~TlsSessionCache() {
  if (impl_->share != nullptr) curl_share_cleanup(impl_->share);
}

struct HttpClient::Impl {
  CURL* handle = nullptr;
  long limit_ms = 0;
  CurlList connect_to;
  std::string ca_file;
  // Released after the destructor has cleaned up the handle that uses it.
  std::shared_ptr<TlsSessionCache> sessions;
  CURLSH* share = nullptr;
  bool went_out = false;

  ~Impl() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }

  Result<HttpResponse> perform(const HttpRequest& request, Transfer::Body mode,
                               const HttpChunkHandler* on_chunk);

 private:
  bool configure(const HttpRequest& request, const CurlList& headers, Transfer& transfer);
};

bool HttpClient::Impl::configure(const HttpRequest& request, const CurlList& headers,
                                 Transfer& transfer) {
  // Reset keeps the handle's connection and TLS session caches.
  curl_easy_reset(handle);
  bool ok = set(handle, CURLOPT_URL, request.url.c_str()) &&
            set(handle, CURLOPT_PROTOCOLS_STR, "https") &&
            set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
            set(handle, CURLOPT_FOLLOWLOCATION, 0L) &&
            // Covers name lookup, connecting, TLS, sending and the whole body.
            set(handle, CURLOPT_TIMEOUT_MS, limit_ms) &&
            // Signals cannot time out a transfer safely in a threaded program.
            set(handle, CURLOPT_NOSIGNAL, 1L) &&
            set(handle, CURLOPT_SSL_VERIFYPEER, 1L) &&
            set(handle, CURLOPT_SSL_VERIFYHOST, 2L) &&
            set(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
            set(handle, CURLOPT_HEADERFUNCTION, on_header) &&
            set(handle, CURLOPT_HEADERDATA, &transfer) &&
            set(handle, CURLOPT_WRITEFUNCTION, on_body) &&
            set(handle, CURLOPT_WRITEDATA, &transfer) &&
            set(handle, CURLOPT_PREREQFUNCTION, on_server_reached) &&
            set(handle, CURLOPT_PREREQDATA, &transfer) &&
            set(handle, CURLOPT_HTTPHEADER, headers.get()) &&
            // A new connection is never sent a request again: the backend may
            // have read it before the connection died.
            set(handle, CURLOPT_FRESH_CONNECT, is_safe_method(request.method) ? 0L : 1L) &&
            // Nor kept after it: the client's one idle connection is the
            // reads' one, and the backend holds no others for it.
            set(handle, CURLOPT_FORBID_REUSE, is_safe_method(request.method) ? 0L : 1L) &&
            set(handle, CURLOPT_MAXCONNECTS, 1L);
  if (share != nullptr) ok = ok && set(handle, CURLOPT_SHARE, share);
  // The context is OpenSSL's only when libcurl speaks TLS with it; with any
  // other library, connections resume as that library does.
  if (curl_uses_openssl()) ok = ok && set(handle, CURLOPT_SSL_CTX_FUNCTION, allow_session_tickets);
  if (connect_to) ok = ok && set(handle, CURLOPT_CONNECT_TO, connect_to.get());
  if (!ca_file.empty()) ok = ok && set(handle, CURLOPT_CAINFO, ca_file.c_str());
  if (request.body) {
    ok = ok &&
         set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size())) &&
         set(handle, CURLOPT_POSTFIELDS, request.body->data()) &&
         set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    ok = ok && set(handle, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    ok = ok && set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return ok;
}

Result<HttpResponse> HttpClient::Impl::perform(const HttpRequest& request, Transfer::Body mode,
                                               const HttpChunkHandler* on_chunk) {
  went_out = false;
  if (!is_token(request.method) || !is_https_url(request.url)) return fail(kHttpBuilderError);
  CurlList headers;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return fail(kHttpBuilderError);
    // "Name:" with nothing after it would tell libcurl to drop the header.
    if (!append(headers, value.empty() ? name + ";" : name + ": " + value)) {
      return fail(kHttpBuilderError);
    }
  }
  // libcurl would otherwise label a body as a form, and wait a second for a
  // "100 Continue" before sending a large one.
  if (request.body && find_header(request.headers, "Content-Type") == nullptr &&
      !append(headers, "Content-Type:")) {
    return fail(kHttpBuilderError);
  }
  if (find_header(request.headers, "Expect") == nullptr && !append(headers, "Expect:")) {
    return fail(kHttpBuilderError);
  }

  Transfer transfer{handle, mode, std::min(request.max_body, kHttpMaxBodyBytes), on_chunk};
  if (!configure(request, headers, transfer)) return fail(kHttpBuilderError);
  CURLcode code = curl_easy_perform(handle);
  // libcurl counts the request's bytes once they are written to the
  // connection, a proxy's CONNECT request too: only bytes written after the
  // server was reached went to it.
  long request_bytes = 0;
  curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &request_bytes);
  went_out = transfer.head_done || (transfer.reached_server && request_bytes > transfer.bytes_before_request);
  if (transfer.handler_error) std::rethrow_exception(transfer.handler_error);
  if (transfer.stopped_after_head || (code == CURLE_OK && transfer.head_done)) {
    return std::move(transfer.response);
  }
  if (transfer.head_done) return fail(kHttpBodyError);
  return fail(send_error(request.url));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
  return impl_->perform(request, Transfer::Body::keep, nullptr);
}

bool HttpClient::request_went_out() const { return impl_->went_out; }

Result<HttpResponse> HttpClient::send_head(const HttpRequest& request) {
  return impl_->perform(request, Transfer::Body::skip, nullptr);
}

Result<HttpResponse> HttpClient::download(const HttpRequest& request,
                                          const HttpChunkHandler& on_chunk) {
  return impl_->perform(request, Transfer::Body::stream, &on_chunk);
}

Result<HttpResponse> HttpClient::download_success(const HttpRequest& request,
                                                  const HttpChunkHandler& on_chunk) {
  return impl_->perform(request, Transfer::Body::stream_success, &on_chunk);
}

Result<HttpClient> account_http_client(std::chrono::milliseconds total_limit,
                                       std::shared_ptr<TlsSessionCache> sessions) {
  // libcurl reads a limit of zero as no limit at all.
  if (total_limit.count() <= 0 || !curl_ready()) return fail(kHttpBuilderError);
  auto impl = std::make_unique<HttpClient::Impl>();
  if (sessions) {
    if (sessions->impl_->share == nullptr) return fail(kHttpBuilderError);
    impl->share = sessions->impl_->share;
    impl->sessions = std::move(sessions);
  }
  impl->handle = curl_easy_init();
  if (impl->handle == nullptr) return fail(kHttpBuilderError);
  impl->limit_ms = static_cast<long>(total_limit.count());
#ifdef TOVIK_TEST_HOOKS
  for (auto [variable, address] : {std::pair{"TOVIK_TEST_BACKEND_ADDR", TOVIK_BACKEND_ORIGIN},
                                    std::pair{"TOVIK_TEST_UPDATE_ADDR", TOVIK_UPDATE_FEED}}) {
    Result<std::optional<std::string>> connect_to = test_connect_to(variable, address);
    if (!connect_to) return connect_to.failure();
    if (*connect_to && !append(impl->connect_to, **connect_to)) return fail(kHttpBuilderError);
  }
  if (const char* ca_file = std::getenv("TOVIK_TEST_CA_FILE")) impl->ca_file = ca_file;
#endif
  return HttpClient(std::move(impl));
}

}  // namespace tovik
