/*
 * Reads the release document of an update site and handles the addresses around it. Parsed data
 * comes back as an optional, so malformed JSON, a missing member or an unparsable address gives
 * none, false or an empty name. Both address checks go through parse_url and url_part, which leave
 * the splitting to libcurl and tie its handle and strings to this code's ownership. The functions
 * share no state and can be called in any order.
 */
#include "maintenance/release.h"

#include <nlohmann/json.hpp>

#include <curl/curl.h>

#include <array>
#include <memory>
#include <utility>

#include "base/json.h"

namespace plappino::maintenance {
namespace {

// Searching resumes behind the inserted text, so a value that contains `from` itself is not
// replaced again and the loop ends.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// curl_url_get allocates the string, so it is copied and then released with curl_free. A part the
// address lacks gives none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Without flags libcurl refuses a text that has no scheme, so "example.org/a" gives null.
std::unique_ptr<CURLU, UrlFree> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

}  // namespace

std::optional<Release> read_release(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto version = get_string(*doc, "version");
  auto url = get_string(*doc, "url");
  auto signature = get_string(*doc, "signature");
  if (!version || !url || !signature) return std::nullopt;
  return Release{*version, *url, *signature};
}

std::string fill_update_address(std::string_view address_template, const UpdateTarget& target) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> variables = {{
      {"current_version", &target.current_version},
      {"target", &target.target},
      {"arch", &target.arch},
      {"bundle_type", &target.bundle_type},
  }};
  std::string address(address_template);
  // Values go in as they are, without percent-encoding.
  for (auto [name, value] : variables) replace_all(address, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  for (auto [name, value] : variables) replace_all(address, "{{" + std::string(name) + "}}", *value);
  return address;
}

bool allowed_package_address(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return false;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host) return false;
  if (*scheme == "https") return true;
  // The host is compared whole, so "localhost.example.org" does not pass as "localhost". libcurl
  // keeps the brackets around an IPv6 host.
  return *scheme == "http" && (*host == "127.0.0.1" || *host == "localhost" || *host == "[::1]");
}

std::string package_file_name(std::string_view text) {
  auto url = parse_url(text);
  auto path = url ? url_part(url.get(), CURLUPART_PATH) : std::nullopt;
  if (!path) return "";
  // "/dl/a.tar.br" gives "a.tar.br", and a path ending in "/" gives an empty name. The query is
  // not part of the path.
  return path->substr(path->rfind('/') + 1);
}

}  // namespace plappino::maintenance
