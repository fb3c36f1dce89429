/*
 * Tells whether the system's region is Switzerland or Liechtenstein, and checks whether a server
 * address may be used. The region comes from an environment variable or else from the platform's
 * locale, and the verdict is kept for the life of the process. The address check is independent of
 * it.
 */
#include "server/swiss.h"

#include <curl/curl.h>

#include "platform/locale_region.h"
#include "server/environment.h"

namespace plappino::server {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_swiss_code(char a, char b) {
  a = ascii_upper(a);
  b = ascii_upper(b);
  return (a == 'C' && b == 'H') || (a == 'L' && b == 'I');
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool is_swiss_locale(std::string_view identifier) {
  const std::string lower = ascii_lower(identifier);
  // A region override beats the base: `de_DE@rg=chzzzz` yields `ch` and is Swiss. Without two
  // letters after `rg=`, the base decides.
  if (auto at = lower.find("rg="); at != std::string::npos) {
    std::string_view rest = std::string_view(lower).substr(at + 3);
    rest = rest.substr(0, rest.find("rg="));
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && is_ascii_letter(rest[1]))
      return is_swiss_code(rest[0], rest[1]);
  }
  // `de_CH.UTF-8` is cut to `de_CH`; `de` is skipped as the language and `CH` decides. In
  // `de-Latn-CH` the four-letter piece is passed over.
  std::string_view base = identifier.substr(0, identifier.find_first_of(".@"));
  bool language = true;
  while (true) {
    const auto end = base.find_first_of("_-");
    const std::string_view piece = base.substr(0, end);
    if (!language && piece.size() == 2 && is_ascii_letter(piece[0]) && is_ascii_letter(piece[1]))
      return is_swiss_code(piece[0], piece[1]);
    language = false;
    if (end == std::string_view::npos) return false;
    base.remove_prefix(end + 1);
  }
}

bool detect_swiss_region() {
  // A function-local static runs its initialiser once even under concurrent first calls.
  static const bool swiss = [] {
    auto identifier = unicode_env("VOXHAFEN_TEST_REGION");
    if (!identifier) identifier = platform::current_locale_identifier();
    return identifier && is_swiss_locale(*identifier);
  }();
  return swiss;
}

std::optional<std::string> usable_swiss_address(std::string_view address) {
  CURLU* url = curl_url();
  if (!url) return std::nullopt;
  const std::string text(address);
  char* scheme = nullptr;
  char* host = nullptr;
  bool usable = false;
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    // These views point into memory from curl, so they must be used before the frees below.
    const std::string_view s(scheme), h(host);
    const bool loopback = h == "127.0.0.1" || h == "[::1]" || h == "localhost";
    usable = s == "https" || (s == "http" && loopback);
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(url);
  if (!usable) return std::nullopt;
  // The caller gets its own text back, not curl's parsed form.
  return text;
}

}  // namespace plappino::server
