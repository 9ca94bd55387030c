// The shared web context and the views.
#include "shell/gtk/web_session.h"

#include <string_view>

#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/line_boxes_hook.h"
#include "shell/gtk/page_reports.h"
#include "shell/gtk/view_guards.h"

namespace tovik::shell::gtk {
namespace {

std::string under(const char* base, const std::string& identifier) {
  char* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string result = path;
  g_free(path);
  return result;
}

// Object addresses that our pages made: the downloads of exports and cards.
bool is_own_object_address(const char* address) {
  std::string_view text = address ? address : "";
  return text.starts_with("blob:") && is_own_origin(std::string(text.substr(5)).c_str());
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view text = address ? address : "";
    bool allowed = is_own_origin(address) || is_own_object_address(address) || text == "about:blank" ||
                   text == "about:srcdoc";
    if (!allowed) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;  // the default handling
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

WebKitSettings* page_settings(WebKitHardwareAccelerationPolicy policy) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, policy);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  return settings;
}

}  // namespace

WebSession::WebSession(const std::string& identifier, PageAssets assets) : token_(new_channel_token()) {
  std::string data = under(g_get_user_data_dir(), identifier);
  std::string cache = under(g_get_user_cache_dir(), identifier);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  register_asset_scheme(context_, std::move(assets));
  handle_downloads(context_, token_);

  // Compositing costs memory and idle CPU that an opaque page does not
  // need. Without it, though, WebKit repaints a transparent page's changed
  // rectangles over their old pixels, so a moving mascot would leave a trail
  // of its earlier frames on the desktop: the overlay composites, in a web
  // process of its own that sleeps while the overlay is hidden (page_sleep.h).
  settings_ = page_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  transparent_settings_ = page_settings(WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

WebKitWebView* WebSession::new_view(const std::string& label, const std::string& key, bool transparent,
                                    CommandSink sink) {
  WebKitUserContentManager* content = make_bridge_content(label, token_, std::move(sink));
  expose_line_boxes(content);
  WebKitSettings* settings = transparent ? transparent_settings_ : settings_;
  // Opaque views share the first opaque view's web process; a transparent
  // view gets one of its own, so that it can end while the view is hidden.
  GObject* object = first_view_ && !transparent
                        ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_,
                                                             "user-content-manager", content, "settings", settings,
                                                             nullptr))
                        : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                             "user-content-manager", content, "settings", settings,
                                                             nullptr));
  auto* view = WEBKIT_WEB_VIEW(object);
  attach_view(content, view);
  g_object_unref(content);
  if (!first_view_ && !transparent) first_view_ = view;

  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
  guard_view(view);
  report_page_loads(view);
  webkit_web_view_load_uri(view, own_origin_address(key).c_str());
  return view;
}

}  // namespace tovik::shell::gtk
