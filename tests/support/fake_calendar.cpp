/*
 * Plays a calendar service together with the server routes that connect a program to it. The flow
 * runs from start over the consent page to finish, which hands out a refresh and an access token;
 * token then trades the refresh token for a new access token, and events checks that one. Refresh
 * tokens are derived from a counter, so just the latest is accepted. Setters script refusals, odd
 * answers and slow replies, sharing the state with the handlers under one mutex.
 */
#include "support/fake_calendar.h"

namespace plappino::test {
namespace {

// Lets through objects alone, so the handlers can use value() and at() without a type error for
// the body itself.
std::optional<Json> body_of(const RecordedRequest& request) {
  auto body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

FakeAnswer refused(std::string_view message) {
  return json_answer(400, Json{{"message", message}}.dump());
}

}  // namespace

FakeCalendar::FakeCalendar(FakeServer& server) : server_(server) { install(); }

void FakeCalendar::install() {
  server_.handle("POST", "/v1/calendar/google/start", [this](const RecordedRequest& r) { return start(r); });
  server_.handle("POST", "/v1/calendar/google/finish", [this](const RecordedRequest& r) { return finish(r); });
  server_.handle("POST", "/v1/calendar/google/token", [this](const RecordedRequest& r) { return token(r); });
  server_.handle("GET", std::string(kConsentPath) + "google", [this](const RecordedRequest&) { return consent_page(); });
  server_.handle("GET", std::string(kEventsPath), [this](const RecordedRequest& r) { return events(r); });
  // Touches no state: the tokens work on after a revoke. A test that wants them refused calls
  // refuse_refresh_token.
  server_.handle("POST", std::string(kRevokePath), [](const RecordedRequest&) { return json_answer(200, "{}"); });
}

std::string FakeCalendar::api_base() const { return server_.base() + std::string(kCalendarServicePath); }
std::string FakeCalendar::revoke_address() const { return server_.base() + std::string(kRevokePath); }
std::string FakeCalendar::consent_prefix() const { return server_.base() + std::string(kConsentPath); }

void FakeCalendar::set_items(Json items) {
  std::scoped_lock lock(mutex_);
  items_ = std::move(items);
}

// The delay matters in slow mode alone; the other modes ignore it.
void FakeCalendar::set_events(Events mode, std::chrono::milliseconds slow) {
  std::scoped_lock lock(mutex_);
  mode_ = mode;
  slow_ = slow;
}

// An empty token matches no request, so events answers 401 until token or finish issues a new one.
void FakeCalendar::expire_access_token() {
  std::scoped_lock lock(mutex_);
  access_token_.clear();
}

// Lasts until it is called with false or a normal finish connects the calendar again.
void FakeCalendar::refuse_refresh_token(bool refused) {
  std::scoped_lock lock(mutex_);
  refused_ = refused;
}

void FakeCalendar::set_start_url(std::optional<std::string> url) {
  std::scoped_lock lock(mutex_);
  start_url_ = std::move(url);
}

void FakeCalendar::set_finish_answer(std::optional<Json> answer) {
  std::scoped_lock lock(mutex_);
  finish_answer_ = std::move(answer);
}

void FakeCalendar::set_expires_in(Json seconds) {
  std::scoped_lock lock(mutex_);
  expires_in_ = std::move(seconds);
}

// Has to build the token in the same form as finish and token do, or a test would compare against
// one that is not accepted.
std::string FakeCalendar::refresh_token() const {
  std::scoped_lock lock(mutex_);
  return "rt-" + std::to_string(refresh_count_);
}

std::string FakeCalendar::callback_address(std::string_view query) const {
  std::scoped_lock lock(mutex_);
  return "http://127.0.0.1:" + std::to_string(port_) + "/voxhafen-google?state=" + state_ + std::string(query);
}

FakeAnswer FakeCalendar::start(const RecordedRequest& request) {
  const auto body = body_of(request);
  // Each contains() guards the at() behind it, which throws on a missing key.
  if (!body || !body->contains("port") || !body->at("port").is_number_integer() || !body->contains("state") ||
      !body->at("state").is_string())
    return refused("Start unvollständig.");
  std::scoped_lock lock(mutex_);
  port_ = body->at("port").get<int>();
  state_ = body->at("state").get<std::string>();
  const std::string url = start_url_.value_or(server_.base() + std::string(kConsentPath) + "google");
  return json_answer(200, Json{{"url", url}}.dump());
}

// The consent page: the person allows the calendar at once, and the browser
// goes on to the program's callback with the grant.
FakeAnswer FakeCalendar::consent_page() const {
  return page_sending_on(callback_address("&grant=" + std::string(kCalendarGrant)), "Kalender", "Kalender erlaubt.");
}

// The caller must hold the mutex. Since events knows just the latest token, issuing at-2 ends at-1
// at once.
std::string FakeCalendar::issue_access_token_locked() {
  access_token_ = "at-" + std::to_string(++access_count_);
  return access_token_;
}

FakeAnswer FakeCalendar::finish(const RecordedRequest& request) {
  const auto body = body_of(request);
  if (!body || body->value("grant", "") != kCalendarGrant) return refused("Ungültig.");
  std::scoped_lock lock(mutex_);
  // A scripted answer returns before the counters move, so the tokens issued earlier and a
  // scripted refusal stay in force.
  if (finish_answer_) return json_answer(200, finish_answer_->dump());
  refused_ = false;
  // Connecting again retires the older refresh token: after rt-2 is handed out, token refuses
  // rt-1.
  ++refresh_count_;
  Json answer = {{"email", kCalendarEmail},
                 {"refreshToken", "rt-" + std::to_string(refresh_count_)},
                 {"accessToken", issue_access_token_locked()},
                 {"expiresIn", expires_in_}};
  return json_answer(200, answer.dump());
}

FakeAnswer FakeCalendar::token(const RecordedRequest& request) {
  const auto body = body_of(request);
  std::scoped_lock lock(mutex_);
  // The refresh token itself is not renewed here, so the same one can be traded again and again,
  // each time for a new access token.
  if (!body || refused_ || body->value("refreshToken", "") != "rt-" + std::to_string(refresh_count_))
    return refused("Der Kalender ist nicht mehr freigegeben.");
  return json_answer(200, Json{{"accessToken", issue_access_token_locked()}, {"expiresIn", expires_in_}}.dump());
}

FakeAnswer FakeCalendar::events(const RecordedRequest& request) {
  std::scoped_lock lock(mutex_);
  // Without the check for empty, a header of just the word Bearer and a space would match an
  // expired token.
  const bool authorised = !access_token_.empty() && request.header("Authorization") == "Bearer " + access_token_;
  // The scripted failures come before the token check and hit a valid token too. Slow and items go
  // on to the check, so a bad token in slow mode gets its 401 without the delay.
  switch (mode_) {
    case Events::unauthorised: return json_answer(401, R"({"error":{"code":401}})");
    case Events::server_error: return json_answer(500, R"({"error":{"code":500}})");
    case Events::not_json: return json_answer(200, "<html>Wartung</html>");
    case Events::slow:
    case Events::items: break;
  }
  if (!authorised) return json_answer(401, R"({"error":{"code":401}})");
  // The request's page is not looked at: a next page is named each time, and asking for it gives
  // the same items again.
  FakeAnswer answer = json_answer(200, Json{{"items", items_}, {"nextPageToken", "seite-2"}}.dump());
  // The delay is just noted in the answer, and the lock ends with this method, so waiting does not
  // block the setters.
  if (mode_ == Events::slow) answer.delay = slow_;
  return answer;
}

}  // namespace plappino::test
