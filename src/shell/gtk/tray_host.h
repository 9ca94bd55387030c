// Whether the desktop has somewhere to show a tray icon: a StatusNotifier
// host registered with the watcher on the session bus, or else an
// old-style (XEmbed) system tray, which the indicator falls back to.
#pragma once

namespace tovik::shell::gtk {

// Main thread, after GTK has opened the display.
bool tray_host_present();

}  // namespace tovik::shell::gtk
