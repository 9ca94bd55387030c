// Download destinations.
#include "shell/gtk/downloads.h"

#include <glib/gstdio.h>

namespace tovik::shell::gtk {
namespace {

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder) return folder;
  char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string path = fallback;
  g_free(fallback);
  return path;
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  std::string path = unique_download_path(folder, suggested ? suggested : "");
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  if (uri) webkit_download_set_destination(download, uri);
  else webkit_download_cancel(download);
  g_free(uri);
  return TRUE;
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

std::string unique_download_path(const std::string& folder, const std::string& suggested) {
  // A page names the file; only its last component counts, so no name can
  // leave the folder.
  char* base = g_path_get_basename(suggested.c_str());
  std::string name = base;
  g_free(base);
  if (name.empty() || name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";
  if (name.front() == '.') name = "download" + name;

  auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ending = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  std::string candidate = folder + G_DIR_SEPARATOR_S + name;
  for (int n = 1; g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS); ++n) {
    candidate = folder + G_DIR_SEPARATOR_S + stem + " (" + std::to_string(n) + ")" + ending;
  }
  return candidate;
}

void handle_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
}

}  // namespace tovik::shell::gtk
