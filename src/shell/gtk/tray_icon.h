// The tray icon through libayatana-appindicator3: the picture is written to
// a PNG file under the runtime folder (the indicator takes icons by file),
// the menu is a GTK menu that the indicator exports. A desktop without a
// tray is told on standard error how to do without it (once in a run of the
// user's, not again by a program started in its place), and once, when the
// main window is first closed, in a desktop notification.
#pragma once

#include <string>

#include "lib/result.h"
#include "shell/shell.h"

namespace tovik::shell::gtk {

// Written to standard error when the icon has nowhere to show.
inline constexpr const char* kNoTrayText =
    "Tovik：这个桌面没有系统托盘，看不到Tovik的托盘图标；再次启动 tovik-desk 可以打开主窗口，运行 tovik-desk --quit "
    "可以退出Tovik";

// The desktop notification of the first close of the main window on a
// desktop without a tray: the program keeps running out of sight.
inline constexpr const char* kNoTrayNoticeId = "no-tray";
inline constexpr const char* kNoTrayNoticeTitle = "Tovik还在运行";
inline constexpr const char* kNoTrayNoticeBody =
    "关掉窗口后，Tovik会在后台继续接收朋友的每日一句。这个桌面没有系统托盘，再次启动Tovik就能打开主窗口。";

// Builds the icon; it lives for the rest of the process. Main thread only.
// `say_no_tray`: whether a missing tray is told on standard error.
Status show_tray_icon(const std::string& identifier, const TrayIcon& icon, bool say_no_tray);

}  // namespace tovik::shell::gtk
