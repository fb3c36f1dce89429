/*
 * Checks the packed asset table against the web folder on disk, and the built context against
 * fixed expectations. The folder is read afresh and its files are compared with what the lookup
 * returns and with the script hashes in the context. The remaining tests cover the policy, page
 * serving, the updater key and the window icon. A change to a web file therefore needs a newly
 * packed table before these tests pass.
 */
#include "app/app_context.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace plappino::app {
namespace {
namespace fs = std::filesystem;

std::string base64(const unsigned char* bytes, std::size_t size) {
  // Four characters for every three bytes begun, plus one for the zero byte that `EVP_EncodeBlock`
  // appends. A 32-byte digest needs 45, and the resize below cuts that to the 44 characters
  // written.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes,
                                     static_cast<int>(size));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The web asset folder as it is on disk: key -> bytes, hidden files left out.
std::map<std::string, std::string> asset_folder_files() {
  // Without the variable the folder is sought below the working directory, so the test then has to
  // be started from the source root.
  const char* source = std::getenv("PLAPPINO_SOURCE_DIR");
  const fs::path folder = fs::path(source ? source : ".") / "ui";
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).generic_string();
    // The first test catches hidden names at the top, the second those further down. Files inside
    // a hidden folder are left out too, as its name is part of the path.
    if (!entry.is_regular_file() || relative.starts_with(".") || relative.find("/.") != std::string::npos)
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files["/" + relative] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

TEST(AssetTable, HoldsExactlyTheFilesOfTheAssetFolder) {
  const auto files = asset_folder_files();
  // Stops here on an empty folder, since the loop below would then check nothing.
  ASSERT_FALSE(files.empty());
  std::vector<std::string> packed_keys;
  for (const PackedAsset& asset : packed_assets()) packed_keys.emplace_back(asset.key);
  std::vector<std::string> folder_keys;
  for (const auto& [key, bytes] : files) folder_keys.push_back(key);
  // Compares the order as well as the names: the map yields its keys in byte order, the same order
  // the table's binary search depends on.
  EXPECT_EQ(packed_keys, folder_keys);

  for (const auto& [key, bytes] : files) {
    const auto asset = lookup_asset(key);
    ASSERT_TRUE(asset) << key;
    EXPECT_EQ(asset->bytes, bytes) << key;
  }
}

TEST(AssetTable, ScriptHashesAreTheDigestsOfTheScriptFiles) {
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : asset_folder_files()) {
    if (!key.ends_with(".js")) continue;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    expected.push_back("'sha256-" + base64(digest, sizeof digest) + "'");
    // 8 characters for the opening quote and `sha256-`, 44 for the digest and 1 for the closing
    // quote.
    EXPECT_EQ(expected.back().size(), 53u);
  }
  EXPECT_EQ(build_app_context().web.script_hashes, expected);
}

// Near misses of real keys: keys are matched exactly, with no default page, no added slash, no
// resolving of `..` and no folding of case.
TEST(AssetTable, UnknownKeysFindNothing) {
  for (const char* key : {"", "/", "style.css", "/missing.html", "/../ui/style.css", "/STYLE.CSS"})
    EXPECT_FALSE(lookup_asset(key)) << key;
}

TEST(AppContext, PolicyAndPageServing) {
  const AppContext context = build_app_context();
  EXPECT_EQ(context.web.policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "connect-src plappino: 'self'");
  // Neither page has inline scripts of its own.
  EXPECT_EQ(context.web.page_script_hashes.at("/index.html"), std::vector<std::string>{});
  // `at` throws for a page without an entry, so each page must be listed even when its list is
  // empty.
  EXPECT_EQ(context.web.page_script_hashes.at("/overlay.html"), std::vector<std::string>{});

  const auto style = shell::serve_asset(context.web, "/style.css", "n0nce", {});
  ASSERT_TRUE(style);
  EXPECT_EQ(style->mime, "text/css; charset=utf-8");
  EXPECT_EQ(style->policy, "");
}

TEST(AppContext, UpdaterKeyIsAMinisignPublicKeyFile) {
  const AppContext context = build_app_context();
  const std::string& key = context.updater.pubkey;
  ASSERT_EQ(key.size(), 152u);
  std::string decoded(key.size(), '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                     reinterpret_cast<const unsigned char*>(key.data()),
                                     static_cast<int>(key.size()));
  ASSERT_GT(length, 0);
  // `EVP_DecodeBlock` counts padding as decoded bytes: 152 characters give 114, of which 113
  // belong to the file.
  decoded.resize(static_cast<std::size_t>(length) - 1);  // one byte of Base64 padding
  EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key ")) << decoded;
  const std::string key_line = decoded.substr(decoded.find('\n') + 1);
  EXPECT_TRUE(key_line.starts_with("RWQ")) << key_line;  // "Ed" + key id + key
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42 bytes, which Base64 writes as 56
  // characters without padding.
  EXPECT_EQ(key_line.size(), 57u);                       // 56 characters and the line break
  EXPECT_EQ(context.updater.endpoints.size(), 1u);
  // The placeholder must still be there unfilled, because the updater puts the target in.
  EXPECT_TRUE(context.updater.endpoints[0].ends_with("/download/{{target}}.json"));
  EXPECT_TRUE(context.updater.endpoints[0].starts_with("https://"));
}

TEST(AppContext, DefaultWindowIconIsOpaqueInsideAndClearAtTheCorners) {
  const WindowIcon icon = build_app_context().default_window_icon;
  // 32 x 32 pixels of four bytes each; the fourth byte of a pixel is its opacity, hence the `+ 3`
  // in the index below.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba[3], 0);                      // corner pixel
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);  // centre pixel
}

}  // namespace
}  // namespace plappino::app
