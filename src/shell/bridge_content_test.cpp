/*
 * Checks the policy text and the page bytes by exact comparison, so a change in spacing or in the
 * order of sources fails here. add_sources is run over a table of policies, while serve_asset is
 * run against the small in-memory content that sample_content builds anew for each call.
 */
#include "shell/bridge_content.h"

#include <gtest/gtest.h>

namespace plappino::shell {
namespace {

TEST(AddSources, AppendsToTheNamedDirectiveOnly) {
  struct Case {
    std::string policy;
    std::string directive;
    std::vector<std::string> sources;
    std::string expected;
  };
  // The later rows cover the edges: a missing directive is added at the end, an empty policy gets
  // no leading separator, and an empty source list returns the policy unchanged.
  const std::vector<Case> cases = {
      {"default-src 'self'; script-src 'self'; connect-src 'self'", "script-src", {"'sha256-a'", "'sha256-b'"},
       "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; connect-src 'self'"},
      {"default-src 'self'; style-src 'self' 'unsafe-inline'", "style-src", {"'nonce-x'"},
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-x'"},
      // A directive whose name only starts like the wanted one is not it.
      {"script-src-elem 'self'; script-src 'self'", "script-src", {"'nonce-x'"},
       "script-src-elem 'self'; script-src 'self' 'nonce-x'"},
      {"default-src 'self'", "script-src", {"'nonce-x'"}, "default-src 'self'; script-src 'nonce-x'"},
      {"", "script-src", {"'nonce-x'"}, "script-src 'nonce-x'"},
      {"script-src 'self'", "script-src", {}, "script-src 'self'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(add_sources(c.policy, c.directive, c.sources), c.expected) << c.policy;
}

// Two pages and one script are enough to reach the branches of serve_asset: one page has hashes of
// its own, the other an empty list, and the script gets no policy.
WebContent sample_content() {
  WebContent content;
  content.lookup = [](std::string_view key) -> std::optional<PageAsset> {
    if (key == "/bar.html")
      return PageAsset{"<style nonce=\"@NONCE@\">b{}</style><b>x</b>", "text/html; charset=utf-8"};
    if (key == "/main.html") return PageAsset{"<p>@NONCE@ is only text here</p>", "text/html; charset=utf-8"};
    if (key == "/a.js") return PageAsset{"1", "text/javascript; charset=utf-8"};
    return std::nullopt;
  };
  content.policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src 'self'";
  content.script_hashes = {"'sha256-A'", "'sha256-B'"};
  content.page_script_hashes = {{"/bar.html", {"'sha256-BAR'"}}, {"/main.html", {}}};
  content.style_nonce_placeholder = "@NONCE@";
  return content;
}

TEST(ServeAsset, PageWithPlaceholderGetsTheLoadsNonceAndHashes) {
  const auto served = serve_asset(sample_content(), "/bar.html", "N1", {"'nonce-S'"});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes, "<style nonce=\"N1\">b{}</style><b>x</b>");
  // The order is part of the expectation: the hashes for all pages, then the page's own, then the
  // extra script source passed in the call.
  EXPECT_EQ(served->policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-N1'; "
            "script-src 'self' 'sha256-A' 'sha256-B' 'sha256-BAR' 'nonce-S'; connect-src 'self'");
}

TEST(ServeAsset, PageWithoutPlaceholderKeepsUnsafeInlineStylesAlone) {
  // The main page has no style element with the placeholder, so no nonce is
  // added (a nonce would switch 'unsafe-inline' off for its style attributes).
  WebContent content = sample_content();
  // serve_asset searches the raw bytes and does not parse markup, so with the sample's own token
  // the paragraph text would count as a placeholder. Another token makes the page one without a
  // placeholder.
  content.style_nonce_placeholder = "@OTHER@";
  const auto served = serve_asset(content, "/main.html", "N1", {});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes, "<p>@NONCE@ is only text here</p>");
  EXPECT_EQ(served->policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-A' "
            "'sha256-B'; connect-src 'self'");
}

TEST(ServeAsset, OtherAssetsComeWithoutPolicyAndUnknownKeysFindNothing) {
  const auto script = serve_asset(sample_content(), "/a.js", "N1", {});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->bytes, "1");
  EXPECT_EQ(script->policy, "");
  // The lookup fails before the page test, so a missing page gives no result rather than an empty
  // page with a policy.
  EXPECT_FALSE(serve_asset(sample_content(), "/missing.html", "N1", {}));
  // A default WebContent holds an empty lookup function; calling it would throw, so serve_asset
  // has to test it first.
  EXPECT_FALSE(serve_asset(WebContent{}, "/a.js", "N1", {}));
}

}  // namespace
}  // namespace plappino::shell
