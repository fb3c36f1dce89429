#pragma once
// The application context: the one constant record the shell is started
// with. It holds the application's identity, the bundle settings, the web
// pages' policy and built-in assets, what the pages may call of the shell,
// the updater's settings and the default window icon. It is assembled from
// constants and the asset table packed at build time, and holds no state.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "maintenance/maker_sites.h"
#include "shell/bridge_content.h"

namespace plappino::app {

// One file of the web asset folder, as the build packed it.
struct PackedAsset {
  std::string_view key;          // "/index.html"
  std::string_view mime;
  std::string_view script_hash;  // the policy source admitting a script; empty otherwise
  std::string_view brotli;       // the file compressed
};

// Made at build time from the web asset folder, sorted by key.
std::span<const PackedAsset> packed_assets();

struct SemanticVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const SemanticVersion&) const = default;
};

struct Identity {
  std::string product_name;
  std::string version;
  SemanticVersion semantic_version;
  std::string bundle_identifier;
  std::string description;
  std::string package_name;
  std::vector<std::string> authors;
};

struct Point {
  int x = 0;
  int y = 0;
};

// Used only when the application bundle is made.
struct BundleSettings {
  std::vector<std::string> icons;
  std::string minimum_system_version;
  int disk_image_width = 0;
  int disk_image_height = 0;
  Point disk_image_app_position;
  Point disk_image_applications_link_position;
};

// Shell operations a page may use: the event operations, for the two
// windows, and only for pages served from the built-in assets. The
// application's own commands are not listed: every page may call them.
struct PageCapability {
  std::vector<std::string> windows;
  std::vector<std::string> granted;
  bool local_pages_only = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // "{{target}}" is filled in by the updater
  std::string pubkey;                  // Base64 of a minisign public-key file
  std::string windows_install_mode;
};

struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  Identity identity;
  BundleSettings bundle;
  std::string asset_folder;   // relative to the configuration
  bool global_api = true;     // the shell puts its page interface into every page
  bool asset_policy_changes = true;
  shell::WebContent web;
  PageCapability capability;
  UpdaterSettings updater;
  WindowIcon default_window_icon;
};

inline constexpr std::string_view kProductName = "Plappino";
inline constexpr std::string_view kVersion = kAppVersion;
inline constexpr std::string_view kBundleIdentifier = "one.lindenhaus.voxhafen.desktop";
inline constexpr std::string_view kDescription = "Plappino: sprechen statt tippen, auf dem Computer";
inline constexpr std::string_view kPackageName = "voxhafen-desktop";

// The stored policy. Commands and events travel through the shell's own
// scheme, or through the page's own origin where that scheme is missing.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
    "connect-src plappino: 'self'";

// The value of the nonce attribute of a page's one inline style element.
inline constexpr std::string_view kStyleNoncePlaceholder = "__PLAPPINO_STYLE_NONCE__";

inline constexpr std::string_view kMakerWebSite = maintenance::kWebSite;
// The updater's manifests are "/download/<target>.json" there.
inline constexpr std::string_view kDownloadSite = maintenance::kDownloadSite;

// Public half of the project's own update-signing key pair (minisign format,
// Base64 of the two-line key file). The secret half is kept off the repository.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkZENUY2MTU4NDJBMkUwMgpSV1FDTGlxRUZm"
    "YlZMK0JoenAwWEtUU0szSmtCL2x1Z2phMzFTOURFV2MxRkxacWc1YlQ5aUFnZwo=";

AppContext build_app_context();

// Decompressed bytes of a built-in asset, or nothing when `key` is not one.
std::optional<shell::PageAsset> lookup_asset(std::string_view key);

}  // namespace plappino::app
