// Serving the program's own origin.
#include "shell/gtk/asset_scheme.h"

#include <libsoup/soup.h>

namespace tovik::shell::gtk {
namespace {

// The destroy function given with the assets at registration, called when the context lets go of
// the scheme's data.
void free_assets(gpointer data) { delete static_cast<PageAssets*>(data); }

// The body is static, so the stream may point at it with no free function; the size leaves out the
// closing NUL.
void answer_not_found(WebKitURISchemeRequest* request) {
  static const char kBody[] = "Not Found";
  GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Refuses any address outside the own origin before looking up the request's path as an asset key,
// and answers 404 when no asset has that key.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<PageAssets*>(data);
  if (!is_own_origin(webkit_uri_scheme_request_get_uri(request))) return answer_not_found(request);
  std::string key = webkit_uri_scheme_request_get_path(request);
  auto bytes = assets.bytes(key);
  if (!bytes) return answer_not_found(request);

  gsize size = bytes->size();
  // Copies the asset into GBytes; the stream takes its own reference, so dropping this one right
  // away leaves the body alive.
  GBytes* body = g_bytes_new(bytes->data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = assets.content_type(key);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Only HTML keys get the per-page policy header; Content-Type goes into the same header set next
  // to it.
  if (key.ends_with(".html")) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", assets.page_policy(key).c_str());
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's references once the request has been finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::string own_origin_address(std::string_view key) {
  return std::string(kOwnScheme) + "://" + kOwnHost + "/" + std::string(key);
}

bool is_own_origin(const char* address) {
  if (!address) return false;
  GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* host = g_uri_get_host(uri);
  bool own = g_strcmp0(g_uri_get_scheme(uri), kOwnScheme) == 0 && g_strcmp0(host, kOwnHost) == 0 &&
             g_uri_get_port(uri) == -1 && g_uri_get_userinfo(uri) == nullptr;
  g_uri_unref(uri);
  return own;
}

void register_asset_scheme(WebKitWebContext* context, PageAssets assets) {
  // The context owns this heap copy of the assets, and free_assets deletes it when the context
  // releases the scheme.
  webkit_web_context_register_uri_scheme(context, kOwnScheme, serve, new PageAssets(std::move(assets)),
                                         free_assets);
  // Secure: pages get a secure context (clipboard, storage); CORS-enabled:
  // the pages load their modules by dynamic import.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kOwnScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kOwnScheme);
}

}  // namespace tovik::shell::gtk
