// The native side of the command bridge. Each view gets its own content
// manager: the bridge script, injected at document start into top-level
// frames of the program's own origin only, and the channel on which its
// commands arrive. The calling window's label is the view's, fixed here,
// never read from the page; a command is taken and answered only while the
// view shows a page of the program's own origin.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tovik::shell::gtk {

using CommandSink = std::function<void(CommandCall)>;

// A fresh secret for this run, shared by the bridge scripts of all views.
std::string new_channel_token();

// The content manager of the view labelled `label`. Call attach_view once
// the view exists.
WebKitUserContentManager* make_bridge_content(const std::string& label, const std::string& token,
                                              CommandSink sink);
void attach_view(WebKitUserContentManager* content, WebKitWebView* view);

// Hands the event to the bridge of the page the view shows, if that page is
// of the program's own origin. Main thread only.
void emit_to_view(WebKitWebView* view, const std::string& token, std::string_view event,
                  const std::string& payload_json);

}  // namespace tovik::shell::gtk
