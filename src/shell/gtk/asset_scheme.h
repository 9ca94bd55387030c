// The program's own origin: a custom URI scheme whose pages and files are
// answered from the page assets, HTML with its policy header, unknown keys
// with 404.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/gtk/page_assets.h"

namespace tovik::shell::gtk {

inline constexpr const char* kOwnScheme = "tovik";
inline constexpr const char* kOwnHost = "localhost";

// The address of a page key such as "index.html".
std::string own_origin_address(std::string_view key);
// Whether the address belongs to the program's own origin.
bool is_own_origin(const char* address);

// Registers the scheme on the context; the context keeps the assets.
void register_asset_scheme(WebKitWebContext* context, PageAssets assets);

}  // namespace tovik::shell::gtk
