// The program's built-in configuration: identity, windows, page policy,
// update settings, package information and the default window icon. Every
// value is a constant generated at build time from config/ and icons/; a
// change of any of them means a new build.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovik {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
};

// The version split into its parts, checked when the program was built.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre_release;
  std::string_view build;
};

struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::span<const std::string_view> authors;
  std::string_view description;
  std::string_view package_name;
};

// Logical pixels.
struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowConfig {
  std::string_view label;
  // A key of the embedded asset table without its leading "/".
  std::string_view url;
  // None: the shell's default title.
  std::optional<std::string_view> title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  // Takes the focus when created.
  bool focus = true;
  // Can take keyboard focus at all.
  bool focusable = true;
  // Applies to the window and to its web view.
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// One directive of the page policy, its sources in order.
struct PolicyDirective {
  std::string_view name;
  std::span<const std::string_view> sources;
};

struct UpdateSettings {
  std::span<const std::string_view> endpoints;
  // Base64 of the two-line minisign public-key block.
  std::string_view public_key;
  bool allow_downgrades = false;
  bool require_signed_version = true;
  std::string_view windows_install_mode;
};

// Raw 8-bit RGBA pixels, row by row.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct BuiltInConfig {
  Identity identity;
  // In creation order: `main`, then `bimo`.
  std::span<const WindowConfig> windows;
  // The policy of every served page before the shell amends "script-src"
  // (see page_policy_for in embedded_assets.h).
  std::span<const PolicyDirective> page_policy;
  std::string_view page_directory;
  std::span<const std::string_view> bundle_icons;
  UpdateSettings update;
  PackageInfo package;
  std::optional<WindowIcon> default_window_icon;
};

// The whole constant record. Touches no file, network or clock; the record
// lives for the whole process and is shared by every thread without a lock.
const BuiltInConfig& build_context();

}  // namespace tovik
