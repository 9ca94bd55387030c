// The tray icon through libayatana-appindicator3: the picture is written to
// a PNG file under the runtime folder (the indicator takes icons by file),
// the menu is a GTK menu that the indicator exports.
#pragma once

#include <string>

#include "lib/result.h"
#include "shell/shell.h"

namespace tovik::shell::gtk {

// Builds the icon; it lives for the rest of the process. Main thread only.
Status show_tray_icon(const std::string& identifier, const TrayIcon& icon);

}  // namespace tovik::shell::gtk
