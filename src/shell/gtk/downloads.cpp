// Download destinations and the report of how each download ended.
#include "shell/gtk/downloads.h"

#include <glib/gstdio.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/gtk/page_bridge.h"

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

constexpr const char* kDownloadEvent = "tovik-download";

// One download: where it goes, and whether its end was said (the engine
// emits "finished" after "failed" too).
struct DownloadReport {
  std::string token;
  std::string path;
  bool folder_unusable = false;
  bool said = false;
};

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadReport*>(data);
  std::string folder = download_folder();
  state->path = unique_download_path(folder, suggested ? suggested : "");
  // The engine says no more than "cancelled" of a file it cannot create, so
  // a folder that cannot be made or written is found here.
  state->folder_unusable = g_mkdir_with_parents(folder.c_str(), 0700) != 0 || g_access(folder.c_str(), W_OK) != 0;
  char* uri = state->folder_unusable ? nullptr : g_filename_to_uri(state->path.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  if (uri) webkit_download_set_destination(download, uri);
  else webkit_download_cancel(download);
  g_free(uri);
  return TRUE;
}

// Whether the disk of the file's folder has less room left than the whole
// file needs (at least one byte more than has arrived). The engine reports
// a write that failed for want of space as a cancelled load, without a word
// of the disk, so the disk itself is asked.
bool disk_too_full(const DownloadReport& state, WebKitDownload* download) {
  if (state.path.empty()) return false;
  char* folder = g_path_get_dirname(state.path.c_str());
  struct statvfs disk {};
  const bool known = statvfs(folder, &disk) == 0;
  g_free(folder);
  if (!known) return false;
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
  const guint64 needed = std::max<guint64>(announced, webkit_download_get_received_data_length(download) + 1);
  return static_cast<guint64>(disk.f_bavail) * disk.f_frsize < needed;
}

const char* failure_reason(const DownloadReport& state, WebKitDownload* download, const GError* error) {
  if (state.folder_unusable) return "destination";
  if (error && error->domain == WEBKIT_DOWNLOAD_ERROR) {
    if (error->code == WEBKIT_DOWNLOAD_ERROR_DESTINATION) return "destination";
    if (error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) return "cancelled";
  }
  if (disk_too_full(state, download)) return "no_space";
  return "network";
}

// Tells the page that started the download how it ended.
void report(WebKitDownload* download, DownloadReport* state, nlohmann::json payload) {
  if (state->said) return;
  state->said = true;
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return;
  const char* address = webkit_uri_request_get_uri(webkit_download_get_request(download));
  payload["address"] = address ? address : "";
  payload["destination"] = state->path;
  emit_to_view(view, state->token, kDownloadEvent,
               payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* state = static_cast<DownloadReport*>(data);
  report(download, state, {{"outcome", "failed"}, {"reason", failure_reason(*state, download, error)}});
}

void on_finished(WebKitDownload* download, gpointer data) {
  report(download, static_cast<DownloadReport*>(data), {{"outcome", "finished"}});
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* state = new DownloadReport;
  state->token = *static_cast<const std::string*>(data);
  g_object_set_data_full(G_OBJECT(download), "tovik-download-report", state,
                         [](gpointer p) { delete static_cast<DownloadReport*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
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

void handle_downloads(WebKitWebContext* context, const std::string& token) {
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download), new std::string(token),
                        [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
}

}  // namespace tovik::shell::gtk
