/*
 * Turns an asset key into the bytes, type and policy to send. serve_asset stops after the lookup
 * for a key that is not a page. For a page it runs the stored policy through add_sources for the
 * scripts and, if the placeholder occurs, again for the styles, using the same nonce that
 * replace_all writes into the page.
 */
#include "shell/bridge_content.h"

namespace plappino::shell {

namespace {

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  if (token.empty()) return;
  // The search resumes behind the inserted value, so a value that itself contains the token is not
  // expanded again and the loop ends.
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size()))
    text.replace(at, token.size(), value);
}

}  // namespace

bool is_page(std::string_view key) { return key.ends_with(".html"); }

std::string add_sources(std::string_view policy, std::string_view directive,
                        const std::vector<std::string>& sources) {
  if (sources.empty()) return std::string(policy);
  std::string added;
  for (const std::string& source : sources) added += " " + source;
  std::string out;
  bool found = false;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    const std::size_t lead = part.find_first_not_of(' ');
    const std::string_view trimmed = lead == std::string_view::npos ? "" : part.substr(lead);
    const std::string_view name = trimmed.substr(0, trimmed.find(' '));
    // The part keeps its leading spaces, so directives that are not extended come out exactly as
    // stored.
    out += part;
    // The first directive of the name takes the sources; browsers ignore a later duplicate.
    if (!found && name == directive) {
      out += added;
      found = true;
    }
    if (end == policy.size()) break;
    out += ';';
    start = end + 1;
  }
  // With an empty policy the new directive starts the text, without a separator before it.
  if (!found) out += (out.empty() ? "" : "; ") + std::string(directive) + added;
  return out;
}

std::optional<ServedAsset> serve_asset(const WebContent& content, std::string_view key,
                                       std::string_view nonce,
                                       const std::vector<std::string>& extra_scripts) {
  if (!content.lookup) return std::nullopt;
  std::optional<PageAsset> asset = content.lookup(key);
  if (!asset) return std::nullopt;
  ServedAsset served{std::move(asset->bytes), std::move(asset->mime), {}};
  if (!is_page(key)) return served;

  // A copy, because the hashes of one page must not pile up in the shared content.
  std::vector<std::string> scripts = content.script_hashes;
  if (auto own = content.page_script_hashes.find(key); own != content.page_script_hashes.end())
    scripts.insert(scripts.end(), own->second.begin(), own->second.end());
  scripts.insert(scripts.end(), extra_scripts.begin(), extra_scripts.end());
  served.policy = add_sources(content.policy, "script-src", scripts);

  const std::string_view placeholder = content.style_nonce_placeholder;
  // This test has to come before the replacement, which removes the token it looks for.
  if (!placeholder.empty() && served.bytes.find(placeholder) != std::string::npos) {
    replace_all(served.bytes, placeholder, nonce);
    served.policy = add_sources(served.policy, "style-src", {"'nonce-" + std::string(nonce) + "'"});
  }
  return served;
}

}  // namespace plappino::shell
