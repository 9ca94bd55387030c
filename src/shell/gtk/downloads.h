// Downloads that pages start (object addresses of exports and cards): saved
// under the user's download folder, never over an existing file. The page
// that started one hears how it ended through the bridge event
// `tovik-download`: {address, outcome: "finished", destination} once the
// file is written, or {address, outcome: "failed", reason, destination}
// with reason "destination", "cancelled", "no_space" (the folder's disk
// has no room for the file) or "network", and the path when one was chosen. The page says what that means to the user.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tovik::shell::gtk {

// The path to save a download suggested as `suggested` into `folder`: its
// base name only, and "name (1).ext", "name (2).ext" ... when taken.
std::string unique_download_path(const std::string& folder, const std::string& suggested);

// `token` is the bridge's channel token, for the events to the pages.
void handle_downloads(WebKitWebContext* context, const std::string& token);

}  // namespace tovik::shell::gtk
