// The tray icon.
#include "shell/gtk/tray_icon.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <iostream>
#include <memory>

#include "shell/gtk/tray_host.h"

namespace tovik::shell::gtk {
namespace {

// Data for one menu entry's activate handler: a copy of the icon's shared handler and the id that
// entry reports.
struct ItemClick {
  std::function<void(const std::string&)> handler;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* click = static_cast<ItemClick*>(data);
  if (click->handler) click->handler(click->id);
}

// Given to g_signal_connect_data as the destroy notify, so each ItemClick lives exactly as long as
// its entry's connection.
void free_click(gpointer data, GClosure*) { delete static_cast<ItemClick*>(data); }

Result<std::string> write_icon_png(const std::string& identifier, const TrayIcon& icon) {
  // The pixels must be packed RGBA, four bytes each: a 2 by 3 icon needs exactly 24 bytes; a zero
  // side or any other length fails before anything is written.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return fail("the tray icon's pixels do not match its size");
  }
  // The file goes in a folder named after the identifier under the user's runtime directory,
  // created readable by its owner only.
  char* folder = g_build_filename(g_get_user_runtime_dir(), identifier.c_str(), nullptr);
  std::string dir = folder;
  g_free(folder);
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return fail("cannot create " + dir + ": " + g_strerror(errno));
  std::string path = dir + "/tray-icon.png";
  // The pixbuf reads the icon's bytes in place, with no destroy function and rows icon.width * 4
  // bytes apart, so it is saved and released while `icon` is still alive.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = "cannot write the tray icon " + path + ": " + error->message;
    g_error_free(error);
    return fail(text);
  }
  return path;
}

}  // namespace

Status show_tray_icon(const std::string& identifier, const TrayIcon& icon, bool say_no_tray) {
  // The PNG is written first, so a bad icon or an unwritable folder fails before any menu or
  // indicator is built.
  auto path = write_icon_png(identifier, icon);
  if (!path) return path.failure();

  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuItem& item : icon.menu.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    // Each entry gets its own ItemClick, so one handler can tell the entries apart by id.
    g_signal_connect_data(entry, "activate", G_CALLBACK(on_activate), new ItemClick{icon.on_menu, item.id},
                          free_click, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);

  // Kept for the life of the process: the indicator is never released.
  AppIndicator* indicator =
      app_indicator_new(identifier.c_str(), path->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return fail("cannot create the tray icon");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // Nothing else would tell the user why no icon shows, nor how to reach a
  // closed main window or quit.
  if (say_no_tray && !tray_host_present()) std::cerr << kNoTrayText << std::endl;
  return {};
}

}  // namespace tovik::shell::gtk
