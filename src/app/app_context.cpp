/*
 * Assembles the constant record the shell starts with and serves the packed web files. The context
 * carries `lookup_asset` as a callback, and both that lookup and the list of script hashes draw on
 * the same packed table. The window icon is computed pixel by pixel while the context is built.
 */
#include "app/app_context.h"

#include <algorithm>
#include <cstdlib>

#include "base/brotli.h"

namespace plappino::app {

namespace {

// Binary search, which works only while the table is sorted by key in byte order. `lower_bound`
// returns the first key not less than the wanted one, so equality still has to be checked.
const PackedAsset* find_packed(std::string_view key) {
  const auto assets = packed_assets();
  const auto it = std::lower_bound(assets.begin(), assets.end(), key,
                                   [](const PackedAsset& a, std::string_view k) { return a.key < k; });
  if (it == assets.end() || it->key != key) return nullptr;
  return &*it;
}

std::vector<std::string> global_script_hashes() {
  std::vector<std::string> hashes;
  for (const PackedAsset& asset : packed_assets())
    if (!asset.script_hash.empty()) hashes.emplace_back(asset.script_hash);
  return hashes;
}

// The bundle's 32 x 32 icon as raw pixels: the brand's accent-coloured
// rounded square with a light sound wave, drawn from its shape so the
// window icon needs no image decoder.
WindowIcon window_icon() {
  constexpr std::uint32_t kSize = 32;
  constexpr std::uint8_t kAccent[3] = {0xD4, 0x43, 0x0F};
  constexpr std::uint8_t kLight[3] = {0xF4, 0xEF, 0xE7};
  // Bar heights of the sound wave, one bar every 4 pixels from x = 7.
  constexpr int kBars[5] = {6, 12, 18, 12, 6};
  // Starts with all bytes zero, so pixels skipped below stay fully transparent.
  WindowIcon icon{std::vector<std::uint8_t>(kSize * kSize * 4, 0), kSize, kSize};
  // Measures the distance to the nearest point of the inner square from 7 to 24. Pixel (0, 0) is
  // measured from (7, 7): 49 + 49 = 98 exceeds 49, so it is outside. Pixel (0, 16) is measured
  // from (7, 16) and gives 49, just inside.
  auto inside_rounded_square = [](int x, int y) {
    constexpr int kRadius = 7;
    const int cx = std::clamp(x, kRadius, 31 - kRadius);
    const int cy = std::clamp(y, kRadius, 31 - kRadius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius;
  };
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (!inside_rounded_square(x, y)) continue;
      const int bar = (x - 7) / 4;
      // The tests on `x` and `bar` come first because they keep the index into `kBars` in range: x
      // = 0 gives bar -1 and x = 27 gives bar 5. Doubling `y` centres a bar between rows 15 and
      // 16; height 6 covers rows 13 to 18.
      const bool on_bar = x >= 7 && (x - 7) % 4 < 2 && bar < 5 && std::abs(y * 2 - 31) < kBars[bar];
      const std::uint8_t* colour = on_bar ? kLight : kAccent;
      std::uint8_t* pixel = &icon.rgba[(static_cast<std::size_t>(y) * kSize + x) * 4];
      std::copy(colour, colour + 3, pixel);
      pixel[3] = 0xFF;
    }
  }
  return icon;
}

}  // namespace

std::optional<shell::PageAsset> lookup_asset(std::string_view key) {
  const PackedAsset* asset = find_packed(key);
  if (asset == nullptr) return std::nullopt;
  // Decompressed anew on each call, so the caller owns the bytes. Data that cannot be decompressed
  // gives the same empty result as an unknown key.
  std::optional<std::string> bytes = brotli_decompress(asset->brotli);
  if (!bytes) return std::nullopt;
  return shell::PageAsset{std::move(*bytes), std::string(asset->mime)};
}

AppContext build_app_context() {
  AppContext context;
  // The three version numbers are written out here and do not follow `kVersion`, so a new version
  // has to change both.
  context.identity = Identity{std::string(kProductName), std::string(kVersion), {1, 3, 4},
                              std::string(kBundleIdentifier), std::string(kDescription),
                              std::string(kPackageName), {}};
  context.bundle = BundleSettings{
      {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
       "icons/icon.ico"},
      "10.13", 660, 400, {180, 170}, {480, 170}};
  context.asset_folder = "../ui";
  context.web.lookup = lookup_asset;
  context.web.policy = std::string(kContentSecurityPolicy);
  context.web.script_hashes = global_script_hashes();
  context.web.page_script_hashes = {{"/index.html", {}}, {"/overlay.html", {}}};
  context.web.style_nonce_placeholder = std::string(kStyleNoncePlaceholder);
  context.capability = PageCapability{
      {"main", "overlay"},
      {"event:allow-emit", "event:allow-emit-to", "event:allow-listen", "event:allow-unlisten"},
      true};
  context.updater = UpdaterSettings{{std::string(kDownloadSite) + std::string(maintenance::kUpdateDocumentPath)},
                                    std::string(kUpdaterPublicKey), "passive"};
  context.default_window_icon = window_icon();
  return context;
}

}  // namespace plappino::app
