// What the shell serves under the program's own origin: the files by key,
// their content types and the policy header of each page. The program
// serves the embedded asset table; the shell's tests serve their own pages.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::shell::gtk {

struct PageAssets {
  // The file under `key` ("/" and its path), or nothing when unknown.
  std::function<std::optional<std::string>(std::string_view key)> bytes;
  std::function<std::string(std::string_view key)> content_type;
  // The Content-Security-Policy header value of an HTML key.
  std::function<std::string(std::string_view html_key)> page_policy;
};

PageAssets embedded_page_assets();

}  // namespace tovik::shell::gtk
