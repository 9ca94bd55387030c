// Looking for a tray: the StatusNotifier watcher, then the XEmbed tray's
// selection. Kept apart because Xlib's macros clash with the shell's names.
#include "shell/gtk/tray_host.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <string>

namespace tovik::shell::gtk {
namespace {

// Each bus call gives up after this many milliseconds, so a watcher that never answers holds up
// the main thread for at most two seconds.
constexpr int kCallLimitMs = 2000;

bool status_notifier_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // Reads the watcher's IsStatusNotifierHostRegistered property through the standard Properties
  // interface; NO_AUTO_START keeps the bus from starting a watcher just to answer, and no bus, no
  // watcher or a timeout counts as no host.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallLimitMs, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The value is checked to be a boolean before it is read, so an answer of any other type also
  // counts as no host.
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  // Only an X11 display can have an XEmbed tray; on any other display this check answers false.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  // The XEmbed tray owns a selection named for the screen number, for example _NET_SYSTEM_TRAY_S0
  // on screen 0.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  return XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                            gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != None;
}

}  // namespace

// The X selection is looked at only when no StatusNotifier host is registered.
bool tray_host_present() { return status_notifier_host_present() || xembed_tray_present(); }

}  // namespace tovik::shell::gtk
