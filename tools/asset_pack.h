#pragma once
// Packs the web asset folder into C++ source at build time: every file
// Brotli-compressed, every script with the hash its page's policy admits.
// The output depends only on the folder's content, so two builds of the
// same files give the same source byte for byte.
#include <expected>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::tools {

struct AssetFile {
  std::string key;          // path inside the folder with a leading "/"
  std::string mime;
  std::string bytes;        // the file as stored
  std::string brotli;       // `bytes` compressed
  std::string script_hash;  // "'sha256-<base64>'" for scripts, else empty
};

// Every regular file below `folder` except hidden ones, sorted by key.
// With a `brand`, the main page is that brand's variant.
std::expected<std::vector<AssetFile>, std::string> read_asset_folder(
    const std::filesystem::path& folder, std::string_view brand = {});

std::string mime_for(std::string_view key);

// The policy source that admits exactly this script text.
std::string script_hash_source(std::string_view script);

std::expected<std::string, std::string> brotli_compress(std::string_view bytes);

// A second brand's variant of a page: every block between
// "<!--only:plappino-->" and "<!--/only:plappino-->" is removed, a comment
// "<!--brand:...-->" right after such a block is opened in its place, and
// the root html element gets `data-brand="<brand>"`.
std::expected<std::string, std::string> make_brand_variant(std::string_view page,
                                                           std::string_view brand);

// `bytes` as a C++ string literal, split over lines.
void append_literal(std::ostream& out, std::string_view bytes);

// C++ source defining `plappino::app::packed_assets()`.
std::string render_asset_source(const std::vector<AssetFile>& assets);

}  // namespace plappino::tools
