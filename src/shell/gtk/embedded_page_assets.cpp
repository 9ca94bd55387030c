// The embedded asset table as the shell serves it.
#include "lib/embedded_assets.h"
#include "shell/gtk/page_assets.h"

namespace tovik::shell::gtk {

PageAssets embedded_page_assets() {
  return {
      [](std::string_view key) { return asset_bytes(key); },
      [](std::string_view key) { return std::string(content_type_for(key)); },
      // The bridge is a user script, which the page policy does not govern,
      // so it adds no source of its own.
      [](std::string_view key) { return page_policy_for(key); },
  };
}

}  // namespace tovik::shell::gtk
