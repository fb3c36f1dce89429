#pragma once
// The calendar side of the world on a `FakeServer`: the maker's server's
// calendar paths (start, finish, token), the provider's consent page, and
// under a base of its own the calendar service's events list and token
// revocation.
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "support/fake_server.h"

namespace plappino::test {

inline constexpr std::string_view kCalendarGrant = "kalender-grant-0123456789";
inline constexpr std::string_view kCalendarEmail = "anna@firma.de";
// Where the calendar service and the consent page live on the fake server.
inline constexpr std::string_view kCalendarServicePath = "/kalender/v3";
inline constexpr std::string_view kRevokePath = "/kalender/revoke";
inline constexpr std::string_view kConsentPath = "/kalender-anbieter/";
inline constexpr std::string_view kEventsPath = "/kalender/v3/calendars/primary/events";

class FakeCalendar {
 public:
  // How the events list answers.
  enum class Events { items, unauthorised, server_error, not_json, slow };

  // Installs the paths on `server`, which must outlive this object.
  explicit FakeCalendar(FakeServer& server);
  FakeCalendar(const FakeCalendar&) = delete;
  FakeCalendar& operator=(const FakeCalendar&) = delete;
  void install();

  std::string api_base() const;        // for the program's calendar API base
  std::string revoke_address() const;  // for the program's revocation address
  std::string consent_prefix() const;  // for the program's Google sign-in prefix

  // The `items` of the events answer (an empty list at first).
  void set_items(Json items);
  void set_events(Events mode, std::chrono::milliseconds slow = std::chrono::seconds(3));
  // The next events request with the access token in use answers 401; the
  // next token request issues a new one.
  void expire_access_token();
  // The token path refuses the refresh token it issued (400).
  void refuse_refresh_token(bool refused);
  // The `url` of the start answer; by default the consent page.
  void set_start_url(std::optional<std::string> url);
  // The finish answer as it is, instead of the tokens.
  void set_finish_answer(std::optional<Json> answer);
  // The `expiresIn` of the tokens issued.
  void set_expires_in(Json seconds);

  // The refresh token the last finish issued ("rt-1", "rt-2", …).
  std::string refresh_token() const;
  // The callback address the consent page sends the browser to.
  std::string callback_address(std::string_view query) const;

 private:
  FakeAnswer start(const RecordedRequest& request);
  FakeAnswer consent_page() const;
  FakeAnswer finish(const RecordedRequest& request);
  FakeAnswer token(const RecordedRequest& request);
  FakeAnswer events(const RecordedRequest& request);
  std::string issue_access_token_locked();

  FakeServer& server_;
  mutable std::mutex mutex_;
  Json items_ = Json::array();
  Events mode_ = Events::items;
  std::chrono::milliseconds slow_{3000};
  bool refused_ = false;
  std::optional<std::string> start_url_;
  std::optional<Json> finish_answer_;
  Json expires_in_ = 3600;
  int port_ = 0;
  std::string state_;
  int refresh_count_ = 0;
  int access_count_ = 0;
  std::string access_token_;
};

}  // namespace plappino::test
