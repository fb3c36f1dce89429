/*
 * Decides whether an application identifier belongs to a known web browser, by comparing its
 * trimmed, lower-case form with a fixed list.
 */
#include "store/browser.h"

#include <array>
#include <string>

#include "base/unicode.h"

namespace plappino::store {
namespace {

// Entries must be in lower case, because only the incoming identifier is lowered before the
// comparison.
constexpr std::array<std::string_view, 31> kBrowsers = {
    "com.apple.safari",       "com.google.chrome",     "company.thebrowser.browser",
    "company.thebrowser.dia", "org.mozilla.firefox",   "com.microsoft.edgemac",
    "com.brave.browser",      "com.vivaldi.vivaldi",   "com.operasoftware.opera",
    "app.zen-browser.zen",    "com.kagi.kagimacos",    "chrome",
    "msedge",                 "firefox",               "brave",
    "arc",                    "opera",                 "vivaldi",
    // Window classes under X11 and application ids
    "google-chrome",          "google-chrome-beta",    "google-chrome-unstable",
    "chromium",               "chromium-browser",      "org.chromium.chromium",
    "firefox-esr",            "librewolf",             "brave-browser",
    "microsoft-edge",         "vivaldi-stable",        "epiphany",
    "org.gnome.epiphany",
};

}  // namespace

bool is_browser(std::string_view bundle_identifier) {
  const std::string id = to_lower(trim_unicode(bundle_identifier));
  for (std::string_view name : kBrowsers) {
    if (id == name) return true;
    // The dot keeps a longer name from matching by its beginning: "com.google.chrome.beta" counts,
    // "com.google.chromebook" does not. A hyphen is no such border, so "firefox-esr" needs its own
    // entry. The size check keeps the index in range.
    if (id.size() > name.size() && id.starts_with(name) && id[name.size()] == '.') return true;
  }
  return false;
}

}  // namespace plappino::store
