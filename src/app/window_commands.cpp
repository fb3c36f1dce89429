/*
 * Carries out short commands of the window: it switches formulating for the running dictation,
 * opens the recordings folder, drops the request to sign in again and opens web pages. The pages
 * go through open_in_browser, which turns a refusal by the shell into a text for the user.
 * CoreState and the stored installation are touched only under their locks, and each lock is given
 * back before the shell, the bar or the queue is called.
 */
#include "app/window_commands.h"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "app/account.h"
#include "app/app_context.h"
#include "app/status_loop.h"
#include "recordings/queue.h"
#include "server/api_client.h"
#include "store/install.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

constexpr const char* kNoBrowser = "Browser ließ sich nicht öffnen.";

Result<void> open_in_browser(const AppHandle& app, const std::string& address) {
  if (!app.shell->open_url(address)) return fail(kNoBrowser);
  return {};
}

// libcurl allocates the text and curl_free has to release it, so it is copied out first. A part
// that the address lacks is reported as an error and becomes nullopt.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

bool konto_address_allowed(std::string_view address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  // The copy into a string supplies the terminating zero that a string_view need not have. With
  // flags 0 an address without a scheme does not parse.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return false;
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  const auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host) return false;
  if (*scheme == "https") return true;
  return *scheme == "http" && *host == "localhost";
}

void toggle_formulate(const AppHandle& app) {
  {
    // Outside a recording nothing changes and the bar's text is not renewed. The block gives the
    // lock back before listening_text runs.
    auto state = app.core->state.lock();
    if (state->phase != DictationPhase::recording) return;
    state->formulate = !state->formulate;
  }
  listening_text(app);
}

Result<void> open_archive(const AppHandle& app) {
  const auto folder = store::recordings_dir();
  std::error_code ec;
  // The folder may not exist yet. `ec` only keeps this from throwing; the answer depends on
  // open_path alone.
  std::filesystem::create_directories(folder, ec);
  if (!app.shell->open_path(folder)) return fail("Ordner ließ sich nicht öffnen.");
  return {};
}

void account_skip_relogin(const AppHandle& app) {
  {
    // Reading, changing and saving happen under one hold of the store's lock, so no change by
    // another holder is overwritten. Without an installation or a `relogin` mark nothing is
    // written.
    std::scoped_lock lock(*app.core->store.lock);
    if (auto install = store::read_install(app.core->store); install && install->relogin) {
      install->relogin.reset();
      (void)store::save_install(app.core->store, *install);
    }
  }
  // Runs in every case, even when there was no mark or saving it failed.
  recordings::retry_pending_now(store::recordings_dir(), *app.core->wake);
}

Result<void> open_konto(const AppHandle& app) {
  const std::string address = server::api_base() + "/konto";
  if (!konto_address_allowed(address)) return fail("Die Kontoseite ist gerade nicht erreichbar.");
  return open_in_browser(app, address);
}

Result<void> open_neuigkeiten(const AppHandle& app) {
  return open_in_browser(app, std::string(kMakerWebSite) + "/neuigkeiten/");
}

Result<void> open_review_page(const AppHandle& app) {
  std::optional<std::string> address;
  {
    // The address is copied out under the lock, because the account may change once it is
    // released.
    auto state = app.core->state.lock();
    if (state->account && state->account->me.review) address = state->account->me.review->url;
  }
  if (!address) return fail("Die Seite für Bewertungen ist gerade nicht bekannt.");
  return open_in_browser(app, *address);
}

Result<void> open_legal(const AppHandle& app, std::string_view page) {
  // The name becomes part of the address, so only these two exact spellings pass.
  if (page != "avv" && page != "nutzungsbedingungen") return fail("Diese Seite gibt es nicht.");
  return open_in_browser(app, std::string(kMakerWebSite) + "/" + std::string(page) + "/");
}

Result<void> open_help(const AppHandle& app) { return open_in_browser(app, std::string(kMakerWebSite) + "/hilfe/"); }

}  // namespace plappino::app
