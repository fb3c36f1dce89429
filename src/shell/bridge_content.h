#pragma once
// What the shell serves to its pages: the built-in assets and the content
// security policy each page is served with. The application builds one
// `WebContent` at start (its application context) and the shell only reads it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::shell {

struct PageAsset {
  std::string bytes;  // decompressed
  std::string mime;
};

struct WebContent {
  // Asset key ("/index.html") to its bytes, or nothing when not built in.
  std::function<std::optional<PageAsset>(std::string_view key)> lookup;
  // The stored policy, directives separated by "; ".
  std::string policy;
  // Sources admitting the script files of every page.
  std::vector<std::string> script_hashes;
  // Sources admitting a page's own inline scripts, by page key.
  std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;
  // Token in a page's inline style element that each load replaces with
  // that load's nonce.
  std::string style_nonce_placeholder;
};

// One answer to a page or asset request.
struct ServedAsset {
  std::string bytes;
  std::string mime;
  std::string policy;  // the policy header; empty for assets that are not pages
};

bool is_page(std::string_view key);

// The stored policy with `sources` appended to `directive` (added as a new
// directive at the end when the policy has none of that name).
std::string add_sources(std::string_view policy, std::string_view directive,
                        const std::vector<std::string>& sources);

// Looks `key` up and, for a page, fills in the load's style nonce and builds
// its policy: the page's script hashes (global, its own, then the shell's
// `extra_scripts`) appended to script-src, and the nonce to style-src when
// the page carries the placeholder. `nonce` must be fresh for every load.
std::optional<ServedAsset> serve_asset(const WebContent& content, std::string_view key,
                                       std::string_view nonce,
                                       const std::vector<std::string>& extra_scripts);

}  // namespace plappino::shell
