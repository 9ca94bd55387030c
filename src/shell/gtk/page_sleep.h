// The overlay's page sleeps while its window is hidden. A transparent page
// must be composited (without compositing WebKit paints a moving picture
// over its earlier frames and leaves a trail on the desktop), and a
// composited page keeps its threads and memory for as long as its web
// process lives. So the transparent view has a web process of its own,
// which ends a moment after its page has loaded or its window was hidden;
// showing the window, sending the page an event or waking it ahead of a
// show loads the page again, and events sent while it loads are handed to
// it once it has loaded (its scripts have set up their listeners by then).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace tovik::shell::gtk {

// Lets `view`, shown in `window`, sleep as above. Main thread only; call
// once, before the view's first load.
void let_page_sleep(GtkWidget* window, WebKitWebView* view);

// Whether the page now in `view` lost nothing the program sent it: the page
// before it was handed no event, or was put to sleep after its visit, or
// there was none. Always false for a view that never sleeps, whose every
// new load counts as a lost page. Main thread only.
bool page_resumed(WebKitWebView* view);

// Starts loading the view's sleeping page for a show that is about to
// come; it falls asleep again a moment after it has loaded when the window
// is still hidden then. Nothing for a page that is awake or loading, or a
// view that never sleeps. Main thread only.
void start_waking(WebKitWebView* view);

// Runs `dispatch` at once when the view's page is awake (always, for a view
// that never sleeps); otherwise wakes the page and runs it once the page has
// loaded. Main thread only.
void when_page_awake(WebKitWebView* view, std::function<void()> dispatch);

}  // namespace tovik::shell::gtk
