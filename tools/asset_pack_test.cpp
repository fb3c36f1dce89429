/*
 * Checks the asset packer from three sides: packing a real folder on disk, rendering the result as
 * C++ literals, and rewriting a page for a second brand. The folder tests write small files into a
 * temporary directory, run read_asset_folder over it and compare keys, bytes, types and script
 * hashes, unpacking the Brotli data to prove it round-trips. The brand tests call
 * make_brand_variant directly on short strings, so they need no files. Many checks index into the
 * result, which relies on the packer sorting by key.
 */
#include "asset_pack.h"

#include <fstream>
#include <random>

#include <brotli/decode.h>
#include <gtest/gtest.h>

namespace plappino::tools {
namespace {
namespace fs = std::filesystem;

// The random suffix in the folder name keeps test runs that overlap on one machine from sharing
// files. TearDown removes the whole tree, also after a failed assertion.
class AssetFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("asset_pack_test_" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the parent folders first, so a nested name such as "icons/logo.png" works. The
  // temporary stream is closed at the end of its statement, so the bytes are on disk before the
  // packer reads them.
  void write(const std::string& relative, const std::string& bytes) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path root_;
};

std::string decompress(const std::string& compressed) {
  // Room for 64 KiB: `size` goes in as this capacity and comes back as the unpacked length. A test
  // file larger than that makes the decoder report an error, so enlarge the buffer before adding
  // one.
  std::string out(1 << 16, '\0');
  std::size_t size = out.size();
  EXPECT_EQ(BrotliDecoderDecompress(compressed.size(),
                                    reinterpret_cast<const uint8_t*>(compressed.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(size);
  return out;
}

TEST(ScriptHash, MatchesKnownDigests) {
  EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  const std::string hash = script_hash_source("alert('Hello, world.');");
  EXPECT_EQ(hash, "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
  // 32 digest bytes give 44 base64 characters; with the 8 of "'sha256-" and the closing quote that
  // makes 53.
  EXPECT_EQ(hash.size(), 53u);
}

TEST_F(AssetFolder, ReadsEveryVisibleFileSortedWithHashesForScripts) {
  write("overlay.js", "listen('overlay', () => {});");
  // The explicit length of 10 keeps the two trailing zero bytes, which a plain C string would
  // lose.
  write("icons/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  write("app.js", "invoke('get_state');");
  // Two ways of being hidden: a file whose own name starts with a dot, and a file with an ordinary
  // name inside a dot folder, which the packer must not descend into.
  write(".hidden.js", "secret");
  write(".git/config", "x");
  write("style.css", "body{}");

  auto assets = read_asset_folder(root_);
  ASSERT_TRUE(assets) << assets.error();
  std::vector<std::string> keys;
  for (const AssetFile& a : *assets) keys.push_back(a.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/app.js", "/icons/logo.png", "/overlay.js", "/style.css"}));

  for (const AssetFile& a : *assets) {
    EXPECT_EQ(decompress(a.brotli), a.bytes) << a.key;
    const bool script = a.key.ends_with(".js");
    EXPECT_EQ(a.script_hash, script ? script_hash_source(a.bytes) : "") << a.key;
  }
  EXPECT_EQ((*assets)[0].mime, "text/javascript; charset=utf-8");
  EXPECT_EQ((*assets)[1].mime, "image/png");
  EXPECT_EQ((*assets)[1].bytes.size(), 10u);
}

TEST_F(AssetFolder, SameFilesGiveTheSameSource) {
  write("b.css", "b");
  write("a.js", "a");
  auto first = read_asset_folder(root_);
  ASSERT_TRUE(first);
  // The folder is built again with the files created in the opposite order. Directory listings
  // promise no order, so equal output here depends on the packer's sort.
  fs::remove_all(root_);
  fs::create_directories(root_);
  write("a.js", "a");
  write("b.css", "b");
  auto second = read_asset_folder(root_);
  ASSERT_TRUE(second);
  EXPECT_EQ(render_asset_source(*first), render_asset_source(*second));
}

TEST_F(AssetFolder, RenderedLiteralsKeepEveryByte) {
  // Quotes, backslashes, question marks and bytes followed by digits must
  // survive as C++ string literal text.
  AssetFile asset{"/a\"b\\c?.js", "m", "", "", ""};
  // Nine bytes, among them a zero, hence the explicit length. The literal is split after \x01
  // because the 7 would otherwise be read as part of the hex escape.
  asset.bytes = std::string("\x01" "7\"\\?\?=\0" "9", 9);
  asset.brotli = asset.bytes;
  const std::string source = render_asset_source({asset});
  // Escapes are octal: the quote is 34, giving 0, 4, 2; the backslash is 92, giving 1, 3, 4; the
  // question mark is 63, giving 0, 7, 7.
  EXPECT_NE(source.find(R"("/a\042b\134c\077.js"sv)"), std::string::npos) << source;
  // The 7 after \001 and the 9 after \000 stay separate characters because each escape has its
  // full three digits.
  EXPECT_NE(source.find(R"("\0017\042\134\077\077=\0009"sv)"), std::string::npos) << source;
}

TEST(BrandVariant, RemovesThisProductsBlocksAndOpensTheBrandComments) {
  struct Case {
    std::string page;
    std::string expected;
  };
  // In the first case the line break and spaces between block and brand comment vanish with them,
  // and the attribute lands before the existing lang. In the third, blocks 1 and 3 go while
  // comments 2 and 4 open in their place, leaving "24"; the line break before the first block
  // stays.
  const std::vector<Case> cases = {
      {"<html lang=\"de\"><!--only:plappino--><img src=\"icon.png\"><!--/only:plappino-->\n"
       "  <!--brand:<img src=\"other.png\">--><p>x</p></html>",
       "<html data-brand=\"zweite\" lang=\"de\"><img src=\"other.png\"><p>x</p></html>"},
      // A block without a variant is only removed; a later brand comment
      // that follows no block stays an inert comment.
      {"<html><!--only:plappino-->a<!--/only:plappino--><p><!--brand:b--></p></html>",
       "<html data-brand=\"zweite\"><p><!--brand:b--></p></html>"},
      {"<!doctype html>\n<html>\n<!--only:plappino-->1<!--/only:plappino--><!--brand:2-->"
       "<!--only:plappino-->3<!--/only:plappino--><!--brand:4--></html>",
       "<!doctype html>\n<html data-brand=\"zweite\">\n24</html>"},
      // The first element whose name is exactly html gets the attribute.
      {"<htmlx><html>", "<htmlx><html data-brand=\"zweite\">"},
  };
  for (const Case& c : cases) {
    auto variant = make_brand_variant(c.page, "zweite");
    ASSERT_TRUE(variant) << c.page << ": " << variant.error();
    EXPECT_EQ(*variant, c.expected) << c.page;
  }
}

TEST(BrandVariant, RefusesWhatWouldGiveABrokenPage) {
  // In order: a block never closed, a block opened inside another, a brand comment without its
  // end, a page without an html element, an empty brand, and a brand whose quote would end the
  // attribute early.
  const std::pair<std::string, std::string> cases[] = {
      {"<html><!--only:plappino-->a</html>", "zweite"},
      {"<html><!--only:plappino-->a<!--only:plappino-->b<!--/only:plappino--></html>", "zweite"},
      {"<html><!--only:plappino-->a<!--/only:plappino--><!--brand:b</html>", "zweite"},
      {"<p>no root</p>", "zweite"},
      {"<html></html>", ""},
      {"<html></html>", "a\"b"},
  };
  for (const auto& [page, brand] : cases) EXPECT_FALSE(make_brand_variant(page, brand)) << page;
}

TEST_F(AssetFolder, ABrandBuildChangesOnlyTheMainPage) {
  write("index.html", "<html><!--only:plappino-->P<!--/only:plappino--><!--brand:Z--></html>");
  // Carries the same markers as the main page, yet must come through untouched, since the variant
  // is made for the key "/index.html" alone.
  write("overlay.html", "<html><!--only:plappino-->P<!--/only:plappino--></html>");
  auto assets = read_asset_folder(root_, "zweite");
  ASSERT_TRUE(assets) << assets.error();
  EXPECT_EQ((*assets)[0].bytes, "<html data-brand=\"zweite\">Z</html>");
  EXPECT_EQ((*assets)[1].bytes, "<html><!--only:plappino-->P<!--/only:plappino--></html>");
  auto plain = read_asset_folder(root_);
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)[0].bytes, "<html><!--only:plappino-->P<!--/only:plappino--><!--brand:Z--></html>");
}

TEST(AssetFolderErrors, MissingFolderIsAnError) {
  auto assets = read_asset_folder("/nonexistent/asset/folder");
  ASSERT_FALSE(assets);
  EXPECT_NE(assets.error().find("/nonexistent/asset/folder"), std::string::npos);
}

}  // namespace
}  // namespace plappino::tools
