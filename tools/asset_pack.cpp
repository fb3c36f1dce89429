#include "asset_pack.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace plappino::tools {
namespace fs = std::filesystem;

namespace {

bool is_hidden(const fs::path& relative) {
  for (const auto& part : relative)
    if (part.string().starts_with(".")) return true;
  return false;
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return bytes;
}

bool ends_with_any(std::string_view key, std::initializer_list<std::string_view> endings) {
  return std::any_of(endings.begin(), endings.end(),
                     [&](std::string_view e) { return key.ends_with(e); });
}

constexpr std::string_view kOnlyOpen = "<!--only:plappino-->";
constexpr std::string_view kOnlyClose = "<!--/only:plappino-->";
constexpr std::string_view kBrandOpen = "<!--brand:";
constexpr std::string_view kCommentClose = "-->";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Printable ASCII stays as it is; every other byte becomes a three-digit
// octal escape, which ends after its third digit, so a digit that follows
// is never swallowed into it.
void append_literal(std::ostream& out, std::string_view bytes) {
  static constexpr std::size_t kPerLine = 96;
  out << '"';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % kPerLine == 0) out << "\"\n    \"";
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
      out << static_cast<char>(b);
    } else {
      out << '\\' << static_cast<char>('0' + (b >> 6)) << static_cast<char>('0' + ((b >> 3) & 7))
          << static_cast<char>('0' + (b & 7));
    }
  }
  out << '"';
}

std::expected<std::string, std::string> make_brand_variant(std::string_view page,
                                                           std::string_view brand) {
  if (brand.empty()) return std::unexpected(std::string("the brand name is empty"));
  if (brand.find_first_of("\"<>&") != std::string_view::npos)
    return std::unexpected("the brand name " + std::string(brand) + " cannot stand in an attribute");
  std::string out;
  std::size_t at = 0;
  for (std::size_t open = page.find(kOnlyOpen); open != std::string_view::npos;
       open = page.find(kOnlyOpen, at)) {
    const std::size_t close = page.find(kOnlyClose, open + kOnlyOpen.size());
    const std::size_t nested = page.find(kOnlyOpen, open + kOnlyOpen.size());
    if (close == std::string_view::npos || nested < close)
      return std::unexpected(std::string("a block marked for this product is not closed"));
    out.append(page.substr(at, open - at));
    at = close + kOnlyClose.size();
    std::size_t next = at;
    while (next < page.size() && is_space(page[next])) ++next;
    if (page.substr(next).starts_with(kBrandOpen)) {
      const std::size_t end = page.find(kCommentClose, next + kBrandOpen.size());
      if (end == std::string_view::npos)
        return std::unexpected(std::string("a brand comment is not closed"));
      out.append(page.substr(next + kBrandOpen.size(), end - next - kBrandOpen.size()));
      at = end + kCommentClose.size();
    }
  }
  out.append(page.substr(at));

  std::size_t html = std::string::npos;
  for (std::size_t i = out.find("<"); i != std::string::npos; i = out.find("<", i + 1)) {
    if (out.compare(i, 5, "<html") == 0 && i + 5 < out.size() && (out[i + 5] == '>' || is_space(out[i + 5]))) {
      html = i;
      break;
    }
  }
  if (html == std::string::npos) return std::unexpected(std::string("the page has no html element"));
  out.insert(html + 5, " data-brand=\"" + std::string(brand) + "\"");
  return out;
}

std::string mime_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html; charset=utf-8";
  if (key.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (key.ends_with(".css")) return "text/css; charset=utf-8";
  if (key.ends_with(".json")) return "application/json";
  if (key.ends_with(".svg")) return "image/svg+xml";
  if (key.ends_with(".png")) return "image/png";
  if (key.ends_with(".ico")) return "image/x-icon";
  if (key.ends_with(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

std::string script_hash_source(std::string_view script) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) +
         "'";
}

std::expected<std::string, std::string> brotli_compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for sizes it cannot express
  std::size_t size = out.size();
  const int ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                       bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                       &size, reinterpret_cast<uint8_t*>(out.data()));
  if (!ok) return std::unexpected(std::string("brotli compression failed"));
  out.resize(size);
  return out;
}

std::expected<std::vector<AssetFile>, std::string> read_asset_folder(const fs::path& folder,
                                                                    std::string_view brand) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected("no folder " + folder.string());
  std::vector<AssetFile> assets;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(folder);
    if (is_hidden(relative)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    AssetFile asset;
    asset.key = "/" + relative.generic_string();
    auto bytes = read_file(it->path());
    if (!bytes) return std::unexpected(bytes.error());
    asset.bytes = std::move(*bytes);
    if (!brand.empty() && asset.key == "/index.html") {
      auto variant = make_brand_variant(asset.bytes, brand);
      if (!variant) return std::unexpected(variant.error() + " in " + asset.key);
      asset.bytes = std::move(*variant);
    }
    auto brotli = brotli_compress(asset.bytes);
    if (!brotli) return std::unexpected(brotli.error() + " for " + asset.key);
    asset.brotli = std::move(*brotli);
    asset.mime = mime_for(asset.key);
    if (ends_with_any(asset.key, {".js", ".mjs"})) asset.script_hash = script_hash_source(asset.bytes);
    assets.push_back(std::move(asset));
  }
  if (ec) return std::unexpected("cannot list " + folder.string() + ": " + ec.message());
  std::sort(assets.begin(), assets.end(),
            [](const AssetFile& a, const AssetFile& b) { return a.key < b.key; });
  return assets;
}

std::string render_asset_source(const std::vector<AssetFile>& assets) {
  std::ostringstream out;
  out << "// Made by the asset packer from the web asset folder; do not edit.\n"
         "#include \"app/app_context.h\"\n\n"
         "namespace plappino::app {\n"
         "namespace {\n\n"
         "using namespace std::string_view_literals;\n\n"
         "const PackedAsset kAssets[] = {\n";
  for (const AssetFile& asset : assets) {
    out << "  {";
    append_literal(out, asset.key);
    out << "sv,\n   ";
    append_literal(out, asset.mime);
    out << "sv,\n   ";
    append_literal(out, asset.script_hash);
    out << "sv,\n    ";
    append_literal(out, asset.brotli);
    out << "sv},\n";
  }
  out << "};\n\n"
         "}  // namespace\n\n"
         "std::span<const PackedAsset> packed_assets() {\n";
  if (assets.empty())
    out << "  return {};\n";
  else
    out << "  return kAssets;\n";
  out << "}\n\n"
         "}  // namespace plappino::app\n";
  return out.str();
}

}  // namespace plappino::tools
