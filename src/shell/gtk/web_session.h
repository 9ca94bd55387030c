// The web side shared by both windows: one web context with the program's
// data under $XDG_DATA_HOME/<identifier>, the program's own origin, the
// downloads, and opaque views that share one web process (the first one
// made is the one the others are related to); a transparent view has a web
// process of its own.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/page_assets.h"
#include "shell/gtk/page_bridge.h"

namespace tovik::shell::gtk {

class WebSession {
 public:
  WebSession(const std::string& identifier, PageAssets assets);
  WebSession(const WebSession&) = delete;
  WebSession& operator=(const WebSession&) = delete;

  // A view for the window `label` showing the page `key`, with the bridge;
  // it refuses other origins and new windows. Main thread only.
  WebKitWebView* new_view(const std::string& label, const std::string& key, bool transparent, CommandSink sink);
  const std::string& token() const { return token_; }

 private:
  WebKitWebContext* context_;
  WebKitSettings* settings_;
  WebKitSettings* transparent_settings_;
  WebKitWebView* first_view_ = nullptr;
  std::string token_;
};

}  // namespace tovik::shell::gtk
