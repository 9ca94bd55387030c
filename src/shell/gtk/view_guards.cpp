// Right-click menus, browser keys and side buttons, and web process deaths.
#include "shell/gtk/view_guards.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>

namespace tovik::shell::gtk {
namespace {

// The items a text field needs; everything else WebKit offers (back,
// forward, stop, reload, open or save a link or picture, inspect) belongs
// to a browser.
constexpr std::array kEditingActions{
    WEBKIT_CONTEXT_MENU_ACTION_COPY,           WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,          WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,  WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,   WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,  // separators
};

bool is_editing_item(WebKitContextMenuItem* item) {
  WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  return std::find(kEditingActions.begin(), kEditingActions.end(), action) != kEditingActions.end();
}

// Keeps the editing items, drops separators left at either end or doubled,
// and shows no menu at all when nothing is left.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_item = false;
  for (GList* node = items; node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (!is_editing_item(item) || (separator && !after_item)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_item = !separator;
  }
  g_list_free(items);
  GList* last = g_list_last(webkit_context_menu_get_items(menu));
  if (last && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data))) {
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
  }
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu
}

bool is_browser_key(const GdkEventKey* key) {
  const guint mods = key->state & gtk_accelerator_get_default_mod_mask();
  switch (key->keyval) {
    case GDK_KEY_F5:
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_Stop:
      return true;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return (mods & GDK_CONTROL_MASK) != 0;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right:
    case GDK_KEY_Home:
      return mods == GDK_MOD1_MASK;
    default:
      return false;
  }
}

gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer) { return is_browser_key(key); }

// Buttons 8 and 9 are a mouse's back and forward buttons.
gboolean on_button(GtkWidget*, GdkEventButton* button, gpointer) { return button->button == 8 || button->button == 9; }

// A page that keeps killing its web process is loaded again at most every
// few seconds, so the program does not spin on it.
constexpr gint64 kReloadGapMicroseconds = 5 * G_USEC_PER_SEC;
constexpr const char* kLastReloadKey = "tovik-last-reload";

gboolean reload_view(gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  auto* last = static_cast<gint64*>(g_object_get_data(G_OBJECT(view), kLastReloadKey));
  *last = g_get_monotonic_time();
  webkit_web_view_reload(view);
  return G_SOURCE_REMOVE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_printerr("the web process of %s ended (%s); loading the page again\n", webkit_web_view_get_uri(view),
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed");
  auto* last = static_cast<gint64*>(g_object_get_data(G_OBJECT(view), kLastReloadKey));
  const gint64 wait = *last + kReloadGapMicroseconds - g_get_monotonic_time();
  g_timeout_add_full(G_PRIORITY_DEFAULT, wait > 0 ? static_cast<guint>(wait / 1000) : 0, reload_view,
                     g_object_ref(view), g_object_unref);
}

}  // namespace

void guard_view(WebKitWebView* view) {
  auto* last_reload = g_new(gint64, 1);
  *last_reload = -kReloadGapMicroseconds;  // a first death reloads at once
  g_object_set_data_full(G_OBJECT(view), kLastReloadKey, last_reload, g_free);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

}  // namespace tovik::shell::gtk
