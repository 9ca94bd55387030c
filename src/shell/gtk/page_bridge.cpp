// The command bridge's channel, its answers and its events.
#include "shell/gtk/page_bridge.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <random>

#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/page_reports.h"
#include "shell/gtk/page_sleep.h"
#include "shell/bridge_message.h"

namespace tovik::shell::gtk {

extern const char kBridgeScript[];  // bridge.js, embedded at build time

namespace {

constexpr const char* kChannelName = "tovik";
constexpr const char* kTokenPlaceholder = "__CHANNEL_TOKEN__";

struct Channel {
  std::string label;
  std::string token;
  CommandSink sink;
  GWeakRef view;
};

std::string json_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool shows_own_origin(WebKitWebView* view) { return view && is_own_origin(webkit_web_view_get_uri(view)); }

// The main-thread objects of one page promise; created, used and freed on
// the main thread only.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* message_reply, JSCContext* script_context, WebKitWebView* view)
      : reply(webkit_script_message_reply_ref(message_reply)), context(JSC_CONTEXT(g_object_ref(script_context))) {
    g_weak_ref_init(&caller, view);
  }
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    g_weak_ref_clear(&caller);
  }
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  GWeakRef caller;
};

// Settles one page promise from any thread by marshalling the reply to the
// main thread. The pending reply is freed there: by the task that settles
// it, or, for a promise never settled, by one posted at the end. A settled
// command thus wakes the main thread once.
class ReplyResponder : public Responder {
 public:
  explicit ReplyResponder(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}
  ~ReplyResponder() override {
    if (pending_) post_to_main([pending = std::move(pending_)] {});
  }

  void resolve(std::string json) override { resolve(std::move(json), nullptr); }
  void resolve(std::string json, std::shared_ptr<const void> until_freed) override {
    // Wrapped in place: a large answer is not copied once more.
    json.insert(0, "{\"ok\":true,\"value\":");
    json += '}';
    settle(std::move(json), std::move(until_freed));
  }
  void reject(std::string text) override {
    settle("{\"ok\":false,\"error\":" + json_text(text) + "}", nullptr);
  }

 private:
  void settle(std::string envelope, std::shared_ptr<const void> until_freed) {
    if (settled_.exchange(true)) return;
    post_to_main([pending = std::move(pending_), envelope = std::move(envelope),
                  until_freed = std::move(until_freed)]() mutable {
      auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&pending->caller));
      // A page that left the program's origin meanwhile gets no answer.
      if (shows_own_origin(view)) {
        JSCValue* value = jsc_value_new_string(pending->context, envelope.c_str());
        // The engine has its own copy now: ours goes before the engine
        // makes the copy it sends to the page.
        std::string().swap(envelope);
        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
      }
      if (view) g_object_unref(view);
      std::string().swap(envelope);
      until_freed.reset();
    });
  }

  std::shared_ptr<PendingReply> pending_;
  std::atomic<bool> settled_{false};
};

void refuse(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&channel->view));
  std::unique_ptr<WebKitWebView, decltype(&g_object_unref)> view_ref(view, g_object_unref);
  if (!shows_own_origin(view)) {
    refuse(reply, "commands are taken only from the program's own pages");
    return TRUE;
  }
  // As bytes with their length: a NUL inside the text must not cut it short.
  std::optional<std::string> text;
  if (jsc_value_is_string(message)) {
    if (GBytes* bytes = jsc_value_to_string_as_bytes(message)) {
      gsize size = 0;
      const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      text.emplace(chars ? chars : "", chars ? size : 0);
      g_bytes_unref(bytes);
    }
  }
  Result<BridgeCommand> command = read_bridge_message(text, channel->token);
  if (!command) {
    refuse(reply, command.error());
    return TRUE;
  }
  report_command_received(view, command->name);
  CommandCall call;
  call.name = std::move(command->name);
  call.args = std::move(command->args);
  call.window_label = channel->label;
  call.page_resumed = page_resumed(view);
  call.answer = std::make_shared<ReplyResponder>(
      std::make_shared<PendingReply>(reply, jsc_value_get_context(message), view));
  channel->sink(std::move(call));
  return TRUE;
}

void free_channel(gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  g_weak_ref_clear(&channel->view);
  delete channel;
}

std::string bridge_source(const std::string& token) {
  std::string source = kBridgeScript;
  auto at = source.find(kTokenPlaceholder);
  if (at != std::string::npos) source.replace(at, std::string_view(kTokenPlaceholder).size(), token);
  return source;
}

}  // namespace

std::string new_channel_token() {
  std::random_device random;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    unsigned word = random();
    for (int j = 0; j < 8; ++j, word >>= 4) token.push_back(kHex[word & 0xF]);
  }
  return token;
}

WebKitUserContentManager* make_bridge_content(const std::string& label, const std::string& token,
                                              CommandSink sink) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string own_pages = std::string(kOwnScheme) + "://" + kOwnHost + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  std::string source = bridge_source(token);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* channel = new Channel{label, token, std::move(sink), {}};
  g_weak_ref_init(&channel->view, nullptr);
  g_object_set_data_full(G_OBJECT(content), "tovik-channel", channel, free_channel);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kChannelName).c_str(),
                   G_CALLBACK(on_message), channel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannelName, nullptr);
  return content;
}

void attach_view(WebKitUserContentManager* content, WebKitWebView* view) {
  auto* channel = static_cast<Channel*>(g_object_get_data(G_OBJECT(content), "tovik-channel"));
  g_weak_ref_set(&channel->view, view);
}

void emit_to_view(WebKitWebView* view, const std::string& token, std::string_view event,
                  const std::string& payload_json) {
  if (!shows_own_origin(view)) return;
  std::string script = "window.dispatchEvent(new CustomEvent(" + json_text("tovik-event-" + token) +
                       ", {detail: [" + json_text(std::string(event)) + ", " + json_text(payload_json) + "]}));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tovik::shell::gtk
