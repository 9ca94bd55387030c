// The built-in configuration and the embedded asset table against the files
// they were generated from, with hashes and pixels computed independently.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/built_in_config.h"
#include "lib/embedded_assets.h"

namespace tovik {
namespace {

// The thirty keys in the order all_asset_keys() must return them; the whole lists are compared, so
// order counts.
const std::vector<std::string> kAssetKeys = {
    "/index.html",
    "/app.js",
    "/app.css",
    "/meet-motion.js",
    "/meet-motion.css",
    "/friendship-card.mjs",
    "/connection-diagnostics.mjs",
    "/vendor/qrcode.js",
    "/vendor/NOTICE.txt",
    "/vendor/qrcode-generator.LICENSE",
    "/overlay.html",
    "/overlay.js",
    "/overlay.css",
    "/invite.html",
    "/invite.js",
    "/invite.css",
    "/beta-email-qa.html",
    "/beta-email-qa.js",
    "/beta-email-qa.css",
    "/assets/tovik-v5-full.webp",
    "/assets/tovik-v5-body.webp",
    "/assets/tovik-v5-leg-left.webp",
    "/assets/tovik-v5-leg-right.webp",
    "/assets/tovik-v62-hood.webp",
    "/assets/tovik-v62-anonymous.webp",
    "/assets/tovik-v5-anonymous.webp",
    "/assets/tovik-v62-mouth-smile.webp",
    "/assets/tovik-v62-mouth-laugh.webp",
    "/assets/tovik-v5-approved-original.png",
    "/assets/tovik-v61-hood.webp",
};

// Every embedded script; the hashes of all of them are expected in each page's hash sources.
const std::vector<std::string> kScripts = {
    "/app.js",         "/overlay.js",          "/invite.js",
    "/beta-email-qa.js", "/meet-motion.js",    "/friendship-card.mjs",
    "/connection-diagnostics.mjs", "/vendor/qrcode.js",
};

// The HTML pages whose hash sources and served policy are checked.
const std::vector<std::string> kPages = {"/index.html", "/overlay.html", "/invite.html",
                                         "/beta-email-qa.html"};

// Reads a file under the source tree in binary mode, so CR LF bytes stay as stored; a missing file
// records a failure and returns an empty string.
std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(TOVIK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written here without the generator's code: CR LF and lone CR become LF.
std::string hash_source_of_lf_text(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR followed by LF is skipped so only the LF is kept; any other CR becomes LF: "a\r\nb\rc"
    // gives "a\nb\nc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i] == '\r' ? '\n' : text[i];
  }
  // A SHA-256 digest is 32 bytes.
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(lf.data(), lf.size(), digest, &size, EVP_sha256(), nullptr);
  // 32 bytes encode to 44 base64 chars plus a terminating NUL, well within 64.
  unsigned char base64[64] = {};
  const int n = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  // The form a page policy uses: quote, "sha256-", 44 base64 chars and quote, 53 chars in all.
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(n)) + "'";
}

// The hashes of all listed scripts, sorted, as each page is expected to hold them.
std::vector<std::string> sorted_script_hashes() {
  std::vector<std::string> hashes;
  for (const auto& key : kScripts) hashes.push_back(hash_source_of_lf_text(read_source_file("frontend" + key)));
  std::sort(hashes.begin(), hashes.end());
  return hashes;
}

TEST(BuiltInConfig, AssetTableHoldsExactlyTheThirtyListedFiles) {
  const auto keys = all_asset_keys();
  // The count is checked first so a mismatch is reported plainly before the whole lists are
  // compared.
  ASSERT_EQ(keys.size(), 30u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), kAssetKeys);
}

// Each key names a file under frontend with the same path, and its decompressed bytes must match
// that file byte for byte.
TEST(BuiltInConfig, EveryKeyDecompressesToItsFileOnDisk) {
  for (const auto& key : kAssetKeys) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(has_asset(key));
    const auto bytes = asset_bytes(key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, read_source_file("frontend" + key));
  }
}

TEST(BuiltInConfig, KeysOutsideTheTableYieldNothing) {
  // Near misses of real keys: other case, trailing or doubled slash, directory prefixes, a query
  // string, a parent-directory path, and a key with an embedded NUL, built with length 12 so the
  // NUL is part of it; only an exact full-length match is a key.
  for (const std::string& key : std::vector<std::string>{"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/index.htm",
                                "//index.html", "/assets", "/vendor/", "/missing.js",
                                std::string("/index.html\0", 12), "/app.js?x=1", "/../config/app.json"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(has_asset(key));
    EXPECT_FALSE(asset_bytes(key).has_value());
  }
}

TEST(BuiltInConfig, ScriptHashesMatchSha256OfTheLfText) {
  const auto expected = sorted_script_hashes();
  for (const auto& page : kPages) {
    // Each page's hash sources, in order, must equal the sorted hashes of every listed script.
    const auto sources = asset_hash_sources(page);
    EXPECT_EQ(std::vector<std::string>(sources.begin(), sources.end()), expected) << page;
  }
  // 53 = 1 + 7 + 44 + 1, as built by hash_source_of_lf_text.
  for (const auto& hash : expected) EXPECT_EQ(hash.size(), 53u);
}

TEST(BuiltInConfig, CrlfScriptIsHashedInItsLfForm) {
  // app.js is kept with CRLF line endings (see .gitattributes); its hash must
  // be the LF form's, which differs from the hash of the stored bytes.
  const std::string stored = read_source_file("frontend/app.js");
  // The file must really hold CR LF, or the test below would show nothing.
  ASSERT_NE(stored.find("\r\n"), std::string::npos);
  const std::string lf_hash = hash_source_of_lf_text(stored);
  std::string no_conversion = stored;
  // Replacing each CR with x keeps the bytes from being converted, so its hash stands for the
  // stored form and must differ from the LF hash.
  std::replace(no_conversion.begin(), no_conversion.end(), '\r', 'x');
  ASSERT_NE(hash_source_of_lf_text(no_conversion), lf_hash);

  const auto sources = asset_hash_sources("/index.html");
  // The page lists the LF form's hash.
  EXPECT_NE(std::find(sources.begin(), sources.end(), lf_hash), sources.end());
  // The embedded bytes keep the CR LF endings; only the hash uses the LF form.
  EXPECT_EQ(asset_bytes("/app.js"), stored);
}

TEST(BuiltInConfig, NonPagesHaveNoHashSources) {
  // Scripts, images, an unknown page and the empty key all have no hash sources.
  for (const std::string_view key : {"/app.js", "/assets/tovik-v5-full.webp", "/nothing.html", ""}) {
    EXPECT_TRUE(asset_hash_sources(key).empty()) << key;
  }
}

TEST(BuiltInConfig, ServedPolicyOfEachPageCarriesTheScriptHashes) {
  std::string hashes;
  for (const auto& hash : sorted_script_hashes()) hashes += " " + hash;
  // The fixed part of the policy; the script hashes are appended to script-src, each after one
  // space, and frame-src closes it.
  const std::string head =
      "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:* "
      "http://localhost:* https:; img-src 'self' data:; style-src 'self'; script-src 'self'";
  for (const auto& page : kPages) {
    EXPECT_EQ(page_policy_for(page), head + hashes + "; frame-src 'self'") << page;
  }
  // Hashes given by the caller come after the page's own script hashes.
  const std::string_view bridge[] = {"'sha256-bridge'"};
  EXPECT_EQ(page_policy_for("/overlay.html", bridge),
            head + hashes + " 'sha256-bridge'; frame-src 'self'");
  // A key that is not a page gets the policy with no hashes at all.
  EXPECT_EQ(page_policy_for("/app.css"), head + "; frame-src 'self'");
}

TEST(BuiltInConfig, ContentTypeFollowsTheEnding) {
  struct Case {
    std::string path;
    std::string type;
  };
  // The type follows the ending regardless of case (/INDEX.HTML is HTML), while an unknown ending
  // such as .LICENSE, a path "/html" without a dot, or an empty path gives
  // application/octet-stream.
  for (const Case& c : std::vector<Case>{
           {"/index.html", "text/html; charset=utf-8"},
           {"/app.js", "text/javascript; charset=utf-8"},
           {"/friendship-card.mjs", "text/javascript; charset=utf-8"},
           {"/app.css", "text/css; charset=utf-8"},
           {"/assets/tovik-v5-full.webp", "image/webp"},
           {"/assets/tovik-v5-approved-original.png", "image/png"},
           {"/vendor/NOTICE.txt", "text/plain; charset=utf-8"},
           {"/INDEX.HTML", "text/html; charset=utf-8"},
           {"/vendor/qrcode-generator.LICENSE", "application/octet-stream"},
           {"/html", "application/octet-stream"},
           {"", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  }
}

TEST(BuiltInConfig, IdentityAndPackage) {
  const auto& config = build_context();
  EXPECT_EQ(config.identity.product_name, "Tovik Beta");
  EXPECT_EQ(config.identity.version, "0.6.2-beta.5");
  EXPECT_EQ(config.identity.identifier, "com.tovik.desk.beta");
  EXPECT_EQ(config.package.name, "Tovik Beta");
  EXPECT_EQ(config.package.version.major, 0u);
  EXPECT_EQ(config.package.version.minor, 6u);
  EXPECT_EQ(config.package.version.patch, 2u);
  EXPECT_EQ(config.package.version.pre_release, "beta.5");
  EXPECT_EQ(config.package.version.build, "");
  EXPECT_TRUE(config.package.authors.empty());
  EXPECT_EQ(config.package.description, "A tiny daily note from a peekaboo Bimo");
  EXPECT_EQ(config.package.package_name, "tovik-desk");
  EXPECT_EQ(config.page_directory, "frontend");
  const std::vector<std::string_view> icons(config.bundle_icons.begin(), config.bundle_icons.end());
  EXPECT_EQ(icons, (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png",
                                                  "icons/icon.png", "icons/icon.icns",
                                                  "icons/icon.ico"}));
  // build_context() returns one shared object, at the same address on every call.
  EXPECT_EQ(&build_context(), &config);
}

TEST(BuiltInConfig, MainWindowThenOverlayWindowWithTheirSettings) {
  const auto windows = build_context().windows;
  // The main window must come first and the overlay window second.
  ASSERT_EQ(windows.size(), 2u);
  const WindowConfig& main = windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, std::optional<std::string_view>("Tovik \u00b7 每天一句"));
  EXPECT_EQ(main.size.width, 1120u);
  EXPECT_EQ(main.size.height, 810u);
  ASSERT_TRUE(main.min_size.has_value());
  EXPECT_EQ(main.min_size->width, 900u);
  EXPECT_EQ(main.min_size->height, 650u);
  EXPECT_FALSE(main.max_size.has_value());
  EXPECT_TRUE(main.center && main.resizable && main.maximizable && main.minimizable &&
              main.closable && main.focus && main.focusable && main.visible &&
              main.decorations && main.shadow);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar);

  const WindowConfig& bimo = windows[1];
  EXPECT_EQ(bimo.label, "bimo");
  EXPECT_EQ(bimo.url, "overlay.html");
  EXPECT_FALSE(bimo.title.has_value());
  EXPECT_EQ(bimo.size.width, 520u);
  EXPECT_EQ(bimo.size.height, 380u);
  EXPECT_FALSE(bimo.min_size.has_value());
  EXPECT_FALSE(bimo.max_size.has_value());
  EXPECT_TRUE(bimo.maximizable && bimo.minimizable && bimo.closable && bimo.transparent &&
              bimo.always_on_top && bimo.skip_taskbar);
  EXPECT_FALSE(bimo.center || bimo.resizable || bimo.focus || bimo.focusable || bimo.visible ||
               bimo.decorations || bimo.shadow);
  // Each window's url with a leading slash must be an embedded asset key, so a window cannot point
  // at a page that is not embedded.
  for (const auto& window : windows) EXPECT_TRUE(has_asset("/" + std::string(window.url)));
}

TEST(BuiltInConfig, UpdateSettings) {
  const auto& update = build_context().update;
  ASSERT_EQ(update.endpoints.size(), 1u);
  EXPECT_TRUE(update.endpoints[0].starts_with("https://"));
  EXPECT_FALSE(update.allow_downgrades);
  EXPECT_TRUE(update.require_signed_version);
  EXPECT_EQ(update.windows_install_mode, "passive");
  // Base64 of the committed two-line minisign public-key block.
  ASSERT_EQ(update.public_key.size(), 152u);
  const std::string block = read_source_file("config/update-signing.pub");
  // 152 base64 chars come from at most 114 bytes, so 256 leaves room for the output and its NUL.
  unsigned char encoded[256] = {};
  const int n = EVP_EncodeBlock(encoded, reinterpret_cast<const unsigned char*>(block.data()),
                                static_cast<int>(block.size()));
  EXPECT_EQ(update.public_key, std::string_view(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)));
  EXPECT_TRUE(block.starts_with("untrusted comment: minisign public key "));
}

TEST(BuiltInConfig, ReleaseChannelAgreesInFourPlaces) {
  const auto& config = build_context();
  EXPECT_TRUE(config.identity.product_name.ends_with(" Beta"));
  EXPECT_EQ(config.package.version.pre_release, "beta.5");
  EXPECT_TRUE(config.identity.version.ends_with("-beta.5"));
  EXPECT_TRUE(config.identity.identifier.ends_with(".beta"));
  // The update feed's path must name the same channel as the name, version and identifier.
  EXPECT_TRUE(config.update.endpoints[0].ends_with("/beta/latest.json"));
}

TEST(BuiltInConfig, DefaultWindowIconIsTheDecoded32PixelPicture) {
  const auto& icon = build_context().default_window_icon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // 32 × 32 pixels × 4 RGBA bytes = 4096.
  ASSERT_EQ(icon->rgba.size(), 4096u);

  const std::string path = std::string(TOVIK_SOURCE_DIR) + "/icons/32x32.png";
  // Decodes the PNG with libpng's simplified API into 8-bit RGBA rows packed with no padding, a
  // decoding apart from the one behind the built-in icon.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), icon->rgba.begin(), icon->rgba.end()));

  // Transparent corners around an opaque rounded square.
  const auto alpha = [&](int x, int y) { return icon->rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0);
  EXPECT_EQ(alpha(16, 3), 255);
  EXPECT_EQ(alpha(2, 16), 255);
}

}  // namespace
}  // namespace tovik
