// A user style sheet on the overlay page alone.
#include "shell/gtk/line_boxes_hook.h"

#include <string>

#include "shell/gtk/asset_scheme.h"

namespace tovik::shell::gtk {

#ifdef TOVIK_TEST_HOOKS
// Does nothing unless TOVIK_TEST_LINE_BOXES is set; the sheet applies only to top frames showing
// overlay.html under the own origin, with any suffix allowed by the '*'.
void expose_line_boxes(WebKitUserContentManager* content) {
  if (g_getenv("TOVIK_TEST_LINE_BOXES") == nullptr) return;
  const std::string overlay = std::string(kOwnScheme) + "://" + kOwnHost + "/overlay.html*";
  const char* allow[] = {overlay.c_str(), nullptr};
  WebKitUserStyleSheet* sheet =
      webkit_user_style_sheet_new("#message { -webkit-user-select: text; user-select: text; }",
                                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  // The content manager holds its own reference, so this one is dropped.
  webkit_user_style_sheet_unref(sheet);
}
#else
// In other builds the hook does nothing.
void expose_line_boxes(WebKitUserContentManager*) {}
#endif

}  // namespace tovik::shell::gtk
