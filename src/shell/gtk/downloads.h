// Downloads that pages start (object addresses of exports and cards): saved
// under the user's download folder, never over an existing file.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tovik::shell::gtk {

// The path to save a download suggested as `suggested` into `folder`: its
// base name only, and "name (1).ext", "name (2).ext" ... when taken.
std::string unique_download_path(const std::string& folder, const std::string& suggested);

void handle_downloads(WebKitWebContext* context);

}  // namespace tovik::shell::gtk
