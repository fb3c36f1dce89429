/*
 * Connects a Google calendar through the browser and disconnects it again. Connecting binds a
 * local listener, has the API server supply the consent address, waits for the browser to come
 * back with a grant and exchanges that for tokens. The refresh token is saved with the link in the
 * store, while the access token goes only into the calendar cache. A step that fails ends the
 * attempt with a text for the person, and the stored link and the cache are not touched before the
 * tokens are there.
 */
#include "meetings/calendar_connection.h"

#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/setting.h"
#include "meetings/calendar_cache.h"
#include "meetings/calendar_status.h"
#include "server/request.h"
#include "store/calendar_link.h"

namespace plappino::meetings {
namespace {

using server::ApiErrorKind;
using server::SignInProvider;

constexpr std::string_view kNotSetUpText = "Kalender verbinden ist noch nicht eingerichtet.";
constexpr std::string_view kGoogleUnreachableText = "Google ist gerade nicht erreichbar.";
constexpr std::string_view kBrowserText = "Browser ließ sich nicht öffnen.";
constexpr std::string_view kWaitDiedText = "Verbinden ließ sich nicht abschließen. Bitte nochmal.";
constexpr std::string_view kFinishBrokenText = "Verbinden hat nicht geklappt. Bitte nochmal.";
constexpr std::string_view kNotSavedText = "Konnte die Verbindung nicht speichern.";

// Starts as Google's endpoint; calendar_disconnect reads it anew each time, so a change counts
// from the next disconnect.
Setting<std::string>& revocation_setting() {
  static auto& setting = *new Setting<std::string>("https://oauth2.googleapis.com/revoke");
  return setting;
}

Result<std::string> start_consent(const CalendarAccess& access, std::uint16_t port, const std::string& state) {
  const auto answer = server::api_request(*access.api, *access.store, server::HttpMethod::Post,
                                          "/v1/calendar/google/start", Json{{"port", port}, {"state", state}});
  if (!answer) {
    // Only this kind gets a text of its own, as it means the server does not offer the connection;
    // other errors keep the server's wording.
    if (answer.error().kind == ApiErrorKind::NotSupported) return fail(std::string(kNotSetUpText));
    return fail(server::error_text(answer.error()));
  }
  // An answer that is no object is treated like one without "url", so both end in the same text
  // below.
  const auto url = answer->is_object() ? get_string(*answer, "url") : Field<std::string>(std::unexpected(FieldError::absent));
  // Only the provider's own sign-in service is ever opened in the browser.
  if (!url || !url->starts_with(server::sign_in_prefix(SignInProvider::Google)))
    return fail(std::string(kGoogleUnreachableText));
  return *url;
}

struct Tokens {
  std::string email;
  std::string refresh_token;
  std::string access_token;
  std::uint64_t lifetime_ms = 0;
};

Result<Tokens> finish_consent(const CalendarAccess& access, const std::string& grant) {
  const auto answer = server::api_request(*access.api, *access.store, server::HttpMethod::Post,
                                          "/v1/calendar/google/finish", Json{{"grant", grant}});
  if (!answer) return fail(server::error_text(answer.error()));
  // Has to come before the fields are read, since the lookups below expect an object.
  if (!answer->is_object()) return fail(std::string(kFinishBrokenText));
  const auto email = get_string(*answer, "email");
  const auto refresh = get_string(*answer, "refreshToken");
  const auto token = get_string(*answer, "accessToken");
  // All three are required: a link without its refresh token could not be renewed or revoked
  // later. "expiresIn" may be missing; token_lifetime_ms then gets a null pointer and settles the
  // lifetime.
  if (!email || !refresh || !token) return fail(std::string(kFinishBrokenText));
  const auto expires_in = answer->find("expiresIn");
  return Tokens{*email, *refresh, *token, token_lifetime_ms(expires_in == answer->end() ? nullptr : &*expires_in)};
}

// Blocks until the browser came back; the caller is on the blocking side.
Result<std::string> wait_for_grant(server::Listener listener, const std::string& state, const ConnectHooks& hooks) {
  // Stays empty when the guarded wait ends without an outcome, which becomes kWaitDiedText below.
  std::optional<server::CallbackOutcome> ended;
  run_guarded("calendar-callback", [&] {
    ended.emplace(server::wait_for_callback(std::move(listener), state, SignInProvider::Google, hooks.brand_css,
                                            hooks.limits));
  });
  if (!ended) return fail(std::string(kWaitDiedText));
  if (const auto* failed = std::get_if<server::Failed>(&*ended)) return fail(failed->text);
  if (const auto* word = std::get_if<server::ErrorWord>(&*ended))
    return fail(server::sign_in_error_text(SignInProvider::Google, word->word));
  // Relies on Grant being the only alternative left; a new one in the variant needs its own branch
  // above, or std::get throws.
  return std::get<server::Grant>(*ended).grant;
}

}  // namespace

std::string revocation_address() { return revocation_setting().get(); }

void set_revocation_address(std::string address) { revocation_setting().set(std::move(address)); }

Result<Json> calendar_connect(const CalendarAccess& access, const ConnectHooks& hooks) {
  // One "now" for the token's expiry and the first fetch, however long the
  // person takes in the browser.
  const std::uint64_t now = now_ms();
  // The listener closes on every path: it is owned here until the wait
  // takes it, and the wait closes it before it returns.
  auto listener = PLAPPINO_TRY(server::bind_loopback());
  // The same token goes into the start request and into the wait, which ties the browser's return
  // to this attempt.
  const auto state = PLAPPINO_TRY(server::new_state_token());
  // The listener has to be bound already, because its port is part of the request.
  const auto url = PLAPPINO_TRY(start_consent(access, listener.port(), state));
  // As a sign-in: the state token stays out of the opener's command line.
  const auto opened = PLAPPINO_TRY(listener.forward_once(url));
  if (!hooks.open_url(opened)) return fail(std::string(kBrowserText));
  // The listener is moved away here and must not be used afterwards.
  const auto grant = PLAPPINO_TRY(wait_for_grant(std::move(listener), state, hooks));
  const auto tokens = PLAPPINO_TRY(finish_consent(access, grant));

  const store::CalendarLink link{.provider = "google", .email = tokens.email, .refresh_token = tokens.refresh_token};
  // Saved before the cache changes, so a failed save leaves the cache as it was.
  if (!store::save_calendar_link(*access.store, link)) return fail(std::string(kNotSavedText));
  calendar_cache().with([&](CalendarCache& cache) {
    // The whole record is replaced, so events of an earlier account go and both times return to 0.
    // The expiry counts from before the browser step: with a lifetime of 3600 s and 2 minutes
    // spent there, the token counts as expired about 2 minutes early rather than late.
    cache = CalendarCache{.access_token = tokens.access_token, .token_expiry = now + tokens.lifetime_ms};
  });
  // Called after the cache's lock is released, as a request must not run under it. Its outcome is
  // not looked at: the link is saved, and the connection stands without a first fetch.
  refresh_events(access, now);
  return write_calendar_state(calendar_status(*access.store));
}

Json calendar_disconnect(const CalendarAccess& access) {
  // The link is read before it is removed, because the revocation needs its refresh token.
  if (const auto link = store::load_calendar_link(*access.store)) {
    server::HttpRequest revoke;
    revoke.method = server::HttpMethod::Post;
    revoke.url = revocation_address();
    revoke.body = server::form_encode({{"token", link->refresh_token}});
    revoke.content_type = "application/x-www-form-urlencoded";
    // Whatever Google answers, the link is forgotten here.
    (void)server::shared_http_client().send(revoke);
  }
  // Runs without a link too, so a second disconnect ends in the same state and clears whatever the
  // cache still holds.
  store::remove_calendar_link(*access.store);
  clear_calendar_cache();
  return write_calendar_state(calendar_status(*access.store));
}

}  // namespace plappino::meetings
