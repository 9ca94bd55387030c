// What keeps a web view an application window rather than a browser: no
// navigation menu on right-click (the editing items of text fields stay),
// no reload or history navigation by keyboard or by the mouse's side
// buttons, and a page that loads again by itself after its web process
// has died, so a window never stays blank.
#pragma once

#include <webkit2/webkit2.h>

namespace tovik::shell::gtk {

// Main thread only; once per view, before its page loads.
void guard_view(WebKitWebView* view);

}  // namespace tovik::shell::gtk
