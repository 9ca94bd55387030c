// Build-time generator of the built-in configuration and the embedded asset
// table. Reads config/, icons/ and frontend/ under the source directory and
// writes one C++ source of constants for the core library.
//
//   asset_table_generator SOURCE_DIR UPDATE_FEED OUTPUT.cpp
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_encodings.h"
#include "perfect_hash.h"

namespace {

using nlohmann::json;
using tovik::tools::read_file;

constexpr std::size_t kAssetCount = 30;

json read_json(const std::string& path) {
  try {
    return json::parse(read_file(path));
  } catch (const json::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

// A C++ string literal of any bytes. Octal escapes are always three digits,
// so a following digit can never join them; long texts are split into
// adjacent literals.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += c;
      ++line;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", u);
      out += escape;
      line += 4;
    }
    if (line >= 100) {
      out += "\"\n    \"";
      line = 0;
    }
  }
  out += '"';
  return out;
}

std::string view_list(const std::vector<std::string>& texts) {
  std::string out = "{";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out += (i ? ", " : "") + literal(texts[i]) + "sv";
  }
  return out + "}";
}

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-PRE][+BUILD].
struct Version {
  std::string major, minor, patch, pre_release, build;
};

Version parse_version(const std::string& text) {
  static const std::regex pattern(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  std::smatch m;
  if (!std::regex_match(text, m, pattern) || m[1].length() > 18 || m[2].length() > 18 ||
      m[3].length() > 18) {
    throw std::runtime_error("version is not a semantic version: " + text);
  }
  return {m[1], m[2], m[3], m[4], m[5]};
}

void check_update_feed(const std::string& feed) {
  static const std::regex pattern(R"(^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?/([A-Za-z0-9._~/-]*/)?beta/latest\.json$)");
  if (!std::regex_match(feed, pattern)) {
    throw std::runtime_error("update feed must be an https address ending in /beta/latest.json: " +
                             feed);
  }
}

// The two-line minisign public-key block, as Base64 of the whole file.
std::string public_key_setting(const std::string& path) {
  const std::string block = read_file(path);
  static const std::regex pattern(
      "untrusted comment: [^\n]*\nRW[A-Za-z0-9+/]{54}\n");
  if (!std::regex_match(block, pattern)) {
    throw std::runtime_error(path + " is not a minisign public-key file");
  }
  return tovik::tools::base64(block);
}

bool ends_with(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

bool is_script(const std::string& path) { return ends_with(path, ".js") || ends_with(path, ".mjs"); }

bool is_text(const std::string& path) {
  for (const char* ending : {".html", ".js", ".mjs", ".css", ".txt", ".LICENSE"}) {
    if (ends_with(path, ending)) return true;
  }
  return false;
}

// Pages carry no inline script or style block: the policy admits none, and
// their own hash lists are therefore empty. A page that gains one stops the
// build instead of being served broken.
void check_no_inline_code(const std::string& key, const std::string& html) {
  static const std::regex style_block(R"(<style[\s>])", std::regex::icase);
  static const std::regex script_tag(R"(<script\b[^>]*>)", std::regex::icase);
  static const std::regex has_src(R"(\ssrc\s*=)", std::regex::icase);
  if (std::regex_search(html, style_block)) {
    throw std::runtime_error(key + " has an inline style block");
  }
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag);
       it != std::sregex_iterator(); ++it) {
    if (!std::regex_search(it->str(), has_src)) {
      throw std::runtime_error(key + " has an inline script");
    }
  }
}

std::string optional_size(const json& window, const char* width, const char* height) {
  const json& w = window.at(width);
  const json& h = window.at(height);
  if (w.is_null() != h.is_null()) throw std::runtime_error(std::string(width) + "/" + height);
  if (w.is_null()) return "std::nullopt";
  return "LogicalSize{" + std::to_string(w.get<std::uint32_t>()) + ", " +
         std::to_string(h.get<std::uint32_t>()) + "}";
}

std::string flag(const json& window, const char* name) {
  return window.at(name).get<bool>() ? "true" : "false";
}

std::string window_config(const json& w, const std::set<std::string>& asset_paths) {
  static const std::regex label_pattern(R"(^[A-Za-z0-9\-/:_]+$)");
  const auto label = w.at("label").get<std::string>();
  if (!std::regex_match(label, label_pattern)) throw std::runtime_error("bad window label " + label);
  const auto url = w.at("url").get<std::string>();
  if (!asset_paths.count(url)) throw std::runtime_error("window page not embedded: " + url);
  const json& title = w.at("title");
  std::ostringstream out;
  out << "    WindowConfig{\n"
      << "        .label = " << literal(label) << "sv,\n"
      << "        .url = " << literal(url) << "sv,\n"
      << "        .title = "
      << (title.is_null() ? std::string("std::nullopt") : literal(title.get<std::string>()) + "sv")
      << ",\n"
      << "        .size = LogicalSize{" << w.at("width").get<std::uint32_t>() << ", "
      << w.at("height").get<std::uint32_t>() << "},\n"
      << "        .min_size = " << optional_size(w, "minWidth", "minHeight") << ",\n"
      << "        .max_size = std::nullopt,\n";
  for (const auto& [field, key] : std::vector<std::pair<const char*, const char*>>{
           {"center", "center"},
           {"resizable", "resizable"},
           {"maximizable", "maximizable"},
           {"minimizable", "minimizable"},
           {"closable", "closable"},
           {"focus", "focus"},
           {"focusable", "focusable"},
           {"transparent", "transparent"},
           {"visible", "visible"},
           {"decorations", "decorations"},
           {"shadow", "shadow"},
           {"always_on_top", "alwaysOnTop"},
           {"skip_taskbar", "skipTaskbar"}}) {
    out << "        ." << field << " = " << flag(w, key) << ",\n";
  }
  out << "    },\n";
  return out.str();
}

std::string generate(const std::string& source_dir, const std::string& update_feed) {
  const std::string config_dir = source_dir + "/config/";
  const json app = read_json(config_dir + "app.json");
  const json windows = read_json(config_dir + "windows.json");
  const json policy = read_json(config_dir + "page-policy.json");
  const json updater = read_json(config_dir + "updater.json");
  const auto assets = read_json(config_dir + "assets.json").get<std::vector<std::string>>();
  const std::string page_dir = app.at("pageDirectory").get<std::string>();

  // The asset list: thirty distinct relative paths inside the page directory.
  static const std::regex path_pattern(R"(^[A-Za-z0-9_-][A-Za-z0-9._-]*(/[A-Za-z0-9_-][A-Za-z0-9._-]*)*$)");
  if (assets.size() != kAssetCount) throw std::runtime_error("the asset list must hold 30 files");
  const std::set<std::string> asset_paths(assets.begin(), assets.end());
  if (asset_paths.size() != assets.size()) throw std::runtime_error("an asset is listed twice");
  std::vector<std::string> keys;
  for (const auto& path : assets) {
    if (!std::regex_match(path, path_pattern)) throw std::runtime_error("bad asset path " + path);
    keys.push_back("/" + path);
  }

  const auto& identity = app.at("identity");
  const auto version_text = identity.at("version").get<std::string>();
  const Version version = parse_version(version_text);
  check_update_feed(update_feed);

  std::ostringstream out;
  out << "// Generated by tools/asset_table_generator from config/, icons/ and frontend/.\n"
         "// Do not edit: change the inputs and build again.\n"
         "#include <optional>\n#include <string_view>\n\n#include \"lib/generated_tables.h\"\n\n"
         "namespace tovik::generated {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";

  // Files, each one brotli stream.
  std::vector<std::string> scripts;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const std::string bytes = read_file(source_dir + "/" + page_dir + "/" + assets[i]);
    sizes.push_back(bytes.size());
    if (is_script(assets[i])) scripts.push_back(tovik::tools::script_hash_source(bytes));
    if (ends_with(assets[i], ".html")) check_no_inline_code(keys[i], bytes);
    const std::string compressed = tovik::tools::brotli_compress(bytes, is_text(assets[i]));
    out << "// " << keys[i] << ": " << bytes.size() << " bytes\n"
        << "constexpr char kFile" << i << "[] =\n    " << literal(compressed) << ";\n\n";
  }
  std::sort(scripts.begin(), scripts.end());

  const auto hash = tovik::tools::build_perfect_hash(keys);
  out << "constexpr AssetEntry kSlots[] = {\n";
  for (const int k : hash.slot_keys) {
    if (k < 0) {
      out << "    {},\n";
      continue;
    }
    const auto i = static_cast<std::size_t>(k);
    out << "    {" << literal(keys[i]) << "sv, {kFile" << i << ", sizeof kFile" << i << " - 1}, "
        << sizes[i] << "},\n";
  }
  out << "};\n\nconstexpr std::uint32_t kDisplacements[] = {";
  for (std::size_t i = 0; i < hash.displacements.size(); ++i) {
    out << (i ? ", " : "") << hash.displacements[i];
  }
  out << "};\n\nconstexpr std::string_view kKeys[] = " << view_list(keys) << ";\n\n";

  // Per page: the script hashes, then the page's own (none: see
  // check_no_inline_code).
  std::vector<std::string> pages;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!ends_with(keys[i], ".html")) continue;
    out << "constexpr std::string_view kPageSources" << i << "[] = " << view_list(scripts) << ";\n";
    pages.push_back("    {" + literal(keys[i]) + "sv, kPageSources" + std::to_string(i) + "},\n");
  }
  out << "\nconstexpr PageHashSources kPages[] = {\n";
  for (const auto& page : pages) out << page;
  out << "};\n\n";

  // Windows.
  out << "constexpr WindowConfig kWindows[] = {\n";
  for (const auto& w : windows) out << window_config(w, asset_paths);
  out << "};\n\n";

  // Page policy, directives and sources in order.
  std::vector<std::string> directive_rows;
  for (std::size_t i = 0; i < policy.size(); ++i) {
    const auto name = policy[i].at("directive").get<std::string>();
    const auto sources = policy[i].at("sources").get<std::vector<std::string>>();
    out << "constexpr std::string_view kPolicySources" << i << "[] = " << view_list(sources) << ";\n";
    directive_rows.push_back("    {" + literal(name) + "sv, kPolicySources" + std::to_string(i) + "},\n");
  }
  out << "\nconstexpr PolicyDirective kPolicy[] = {\n";
  for (const auto& row : directive_rows) out << row;
  out << "};\n\n";

  const auto icons = app.at("bundleIcons").get<std::vector<std::string>>();
  for (const auto& icon : icons) read_file(source_dir + "/" + icon);
  out << "constexpr std::string_view kBundleIcons[] = " << view_list(icons) << ";\n";
  out << "constexpr std::string_view kUpdateEndpoints[] = " << view_list({update_feed}) << ";\n";
  const auto authors = app.at("package").at("authors").get<std::vector<std::string>>();
  if (authors.empty()) {
    out << "constexpr std::span<const std::string_view> kAuthors{};\n\n";
  } else {
    out << "constexpr std::string_view kAuthorList[] = " << view_list(authors) << ";\n"
        << "constexpr std::span<const std::string_view> kAuthors{kAuthorList};\n\n";
  }

  const auto icon = tovik::tools::decode_png_rgba(source_dir + "/" +
                                                  app.at("defaultWindowIcon").get<std::string>());
  if (icon.width != 32 || icon.height != 32) throw std::runtime_error("window icon must be 32 x 32");
  out << "constexpr std::uint8_t kIconRgba[" << icon.pixels.size() << "] = {";
  for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
    out << (i % 24 ? " " : "\n    ") << static_cast<unsigned>(icon.pixels[i]) << ",";
  }
  out << "\n};\n\n}  // namespace\n\n";

  out << "const std::span<const AssetEntry> asset_slots{kSlots};\n"
         "const std::span<const std::uint32_t> asset_displacements{kDisplacements};\n"
         "const std::span<const std::string_view> asset_keys{kKeys};\n"
         "const std::span<const PageHashSources> page_hash_sources{kPages};\n\n";

  const auto& package = app.at("package");
  out << "const BuiltInConfig built_in_config{\n"
      << "    .identity = {" << literal(identity.at("productName").get<std::string>()) << "sv, "
      << literal(version_text) << "sv, " << literal(identity.at("identifier").get<std::string>())
      << "sv},\n"
      << "    .windows = kWindows,\n"
      << "    .page_policy = kPolicy,\n"
      << "    .page_directory = " << literal(page_dir) << "sv,\n"
      << "    .bundle_icons = kBundleIcons,\n"
      << "    .update = {kUpdateEndpoints, "
      << literal(public_key_setting(config_dir + updater.at("publicKeyFile").get<std::string>()))
      << "sv, " << (updater.at("allowDowngrades").get<bool>() ? "true" : "false") << ", "
      << (updater.at("requireSignedVersion").get<bool>() ? "true" : "false") << ", "
      << literal(updater.at("windowsInstallMode").get<std::string>()) << "sv},\n"
      << "    .package = {" << literal(identity.at("productName").get<std::string>()) << "sv, {"
      << version.major << "u, " << version.minor << "u, " << version.patch << "u, "
      << literal(version.pre_release) << "sv, " << literal(version.build) << "sv}, kAuthors, "
      << literal(package.at("description").get<std::string>()) << "sv, "
      << literal(package.at("name").get<std::string>()) << "sv},\n"
      << "    .default_window_icon = WindowIcon{32, 32, kIconRgba},\n"
      << "};\n\n}  // namespace tovik::generated\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: asset_table_generator SOURCE_DIR UPDATE_FEED OUTPUT.cpp\n";
    return 2;
  }
  try {
    const std::string source = generate(argv[1], argv[2]);
    const std::string output = argv[3];
    // Written beside the target and renamed, so an interrupted run never
    // leaves a half source that looks up to date.
    const std::string partial = output + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << source;
      if (!out.flush()) throw std::runtime_error("cannot write " + partial);
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
      throw std::runtime_error("cannot write " + output);
    }
  } catch (const std::exception& e) {
    std::cerr << "asset_table_generator: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
