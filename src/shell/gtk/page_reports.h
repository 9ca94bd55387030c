// Timing lines for scripts/bench on standard error, written only by test
// builds and only when TOVIK_REPORT_PAGE_LOADS is set: a page loaded, an
// event sent to a page, the event handed to the page, and the first frame
// its window painted after that. The bench's floor program writes the same
// lines, so both are timed alike. Tests also read the names of the commands
// a page sent (never their arguments, which may hold a password), to tell
// how far a page has come.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace tovik::shell::gtk {

// Main thread only, like the views.
void report_page_loads(WebKitWebView* view);
void report_event_sent(WebKitWebView* view, std::string_view event);
void report_event_delivered(WebKitWebView* view, std::string_view event);
void report_command_received(WebKitWebView* view, std::string_view name);

}  // namespace tovik::shell::gtk
