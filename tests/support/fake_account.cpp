/*
 * Plays the account routes of a server from one small in-memory state. Two paths lead to a
 * signed-in address in email_, which the account answer then reports: login followed by verify, or
 * a provider's start, its page and finish. The page builds its redirect from the port and state
 * that start stored, so start has to come first. The test's setters and the route handlers share
 * the state under one mutex, which is not recursive, so code that holds it must not call a method
 * that locks it again.
 */
#include "support/fake_account.h"

#include <nlohmann/json.hpp>

namespace plappino::test {
namespace {

FakeAnswer empty_object() { return json_answer(200, "{}"); }

// With exceptions off, a malformed body parses to a discarded value instead of throwing. Arrays,
// strings and numbers are turned away too, because value() throws on anything but an object.
std::optional<Json> body_of(const RecordedRequest& request) {
  auto body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

}  // namespace

FakeAccount::FakeAccount(FakeServer& server) : server_(server), team_(company_team()) { install(); }

// The handlers capture this, so no request may reach them once this object is gone. Calling it
// again registers the routes anew but leaves the signed-in address, the pending codes and the
// starts as they are.
void FakeAccount::install() {
  server_.handle("GET", "/v1/account", [this](const RecordedRequest&) { return account(); });
  server_.handle("POST", "/v1/account/login", [this](const RecordedRequest& request) { return login(request); });
  server_.handle("POST", "/v1/account/verify", [this](const RecordedRequest& request) { return verify(request); });
  server_.handle("POST", "/v1/account/logout", [this](const RecordedRequest&) {
    set_email(std::nullopt);
    return empty_object();
  });
  // Deletion clears the address just as sign-out does; the team and the pending codes stay.
  server_.handle("DELETE", "/v1/account", [this](const RecordedRequest&) {
    set_email(std::nullopt);
    return empty_object();
  });
  for (std::string_view provider : {"google", "microsoft"}) {
    // A string of its own, copied into the handlers, since they run long after the loop variable
    // is gone.
    const std::string name(provider);
    server_.handle("POST", "/v1/account/" + name + "/start",
                   [this, name](const RecordedRequest& request) { return start(name, request); });
    server_.handle("POST", "/v1/account/" + name + "/finish",
                   [this](const RecordedRequest& request) { return finish(request); });
    server_.handle("GET", std::string(kFakeProviderPath) + name,
                   [this, name](const RecordedRequest&) { return provider_page(name); });
  }
}

void FakeAccount::set_email(std::optional<std::string> email) {
  std::scoped_lock lock(mutex_);
  email_ = std::move(email);
}

std::optional<std::string> FakeAccount::email() const {
  std::scoped_lock lock(mutex_);
  return email_;
}

void FakeAccount::set_team(Json team) {
  std::scoped_lock lock(mutex_);
  team_ = std::move(team);
}

void FakeAccount::set_provider_email(std::string email) {
  std::scoped_lock lock(mutex_);
  provider_email_ = std::move(email);
}

void FakeAccount::set_start_url(std::optional<std::string> url) {
  std::scoped_lock lock(mutex_);
  start_url_ = std::move(url);
}

// login looks at mail_ alone to choose its mode and then calls make_code_, so a set mail needs a
// set make_code. Both change under one lock so that a login cannot see half the pair. An empty
// mail brings the fixed code back.
void FakeAccount::mail_codes(std::function<std::string()> make_code, CodeMailer mail) {
  std::scoped_lock lock(mutex_);
  make_code_ = std::move(make_code);
  mail_ = std::move(mail);
}

FakeAnswer FakeAccount::login(const RecordedRequest& request) {
  const auto body = body_of(request);
  if (!body || !(*body)["email"].is_string()) return json_answer(400, R"({"message":"Adresse fehlt."})");
  std::unique_lock lock(mutex_);
  // Fixed-code mode stores nothing: the id is the same for each login, and verify compares against
  // the constants.
  if (!mail_) return json_answer(200, Json{{"requestId", kFakeRequestId}}.dump());
  const std::string email = (*body)["email"].get<std::string>();
  // Incremented before use, so the first mailed login gets req-1 and the second req-2. Two logins
  // for one address stay pending side by side, each with its own code.
  const std::string request_id = "req-" + std::to_string(++logins_);
  // Runs while the mutex is held, so make_code must not call back into this object, or it would
  // deadlock.
  const std::string code = make_code_();
  pending_[request_id] = Pending{email, code};
  // The mailer is copied and called after unlocking, so it may use this object, for instance to
  // read email(). The pending entry is already stored by then, so a verify sent straight from the
  // mailer finds it.
  const CodeMailer mail = mail_;
  lock.unlock();
  mail(email, code);
  return json_answer(200, Json{{"requestId", request_id}}.dump());
}

// A mailed code signs in once.
FakeAnswer FakeAccount::verify(const RecordedRequest& request) {
  const auto body = body_of(request);
  // An unreadable body becomes two empty strings, which match neither the fixed pair nor a request
  // id, so it gets the same refusal as a wrong code.
  const std::string code = body ? body->value("code", "") : "";
  const std::string request_id = body ? body->value("requestId", "") : "";
  std::scoped_lock lock(mutex_);
  const FakeAnswer wrong = json_answer(400, R"({"message":"Der Code stimmt nicht."})");
  if (!mail_) {
    if (code != kFakeCode || request_id != kFakeRequestId) return wrong;
    email_ = "anna@beispiel.de";
    return empty_object();
  }
  auto pending = pending_.find(request_id);
  // A wrong code leaves the entry in place, so the right code still works afterwards. After a
  // success the entry is gone, and the same code sent again gets a 400.
  if (pending == pending_.end() || pending->second.code != code) return wrong;
  email_ = pending->second.email;
  pending_.erase(pending);
  return empty_object();
}

std::string FakeAccount::provider_prefix() const { return server_.base() + std::string(kFakeProviderPath); }

std::optional<std::string> FakeAccount::callback(std::string_view provider) const {
  std::scoped_lock lock(mutex_);
  const auto found = starts_.find(provider);
  if (found == starts_.end()) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(found->second.port) + "/voxhafen-" + std::string(provider) +
         "?state=" + found->second.state;
}

Json FakeAccount::company_team() {
  return Json{{"name", "Praxis Sonnenhof"}, {"role", "admin"},       {"active", true},
              {"invited", false},           {"protocol", {{"to", "company"}, {"domain", "sonnenhof.de"}}},
              {"meetingTemplate", "standard"}};
}

FakeAnswer FakeAccount::account() {
  std::scoped_lock lock(mutex_);
  Json answer = {{"available", true}, {"google", true}, {"microsoft", true}, {"team", team_}};
  // With nobody signed in the member is left out, not sent as null.
  if (email_) answer["email"] = *email_;
  return json_answer(200, answer.dump());
}

FakeAnswer FakeAccount::start(std::string_view provider, const RecordedRequest& request) {
  const auto body = body_of(request);
  if (!body || !(*body)["port"].is_number_integer() || !(*body)["state"].is_string())
    return json_answer(400, R"({"message":"Start unvollständig."})");
  std::scoped_lock lock(mutex_);
  // A later start with the same provider replaces the earlier port and state; the other provider's
  // entry is untouched.
  starts_[std::string(provider)] = {(*body)["port"].get<int>(), (*body)["state"].get<std::string>()};
  const std::string url = start_url_.value_or(server_.base() + std::string(kFakeProviderPath) + std::string(provider));
  return json_answer(200, Json{{"url", url}}.dump());
}

// The provider's page: signs the person in at once and sends the browser on
// to the program's callback.
FakeAnswer FakeAccount::provider_page(std::string_view provider) {
  // The grant is joined with an ampersand because the callback already carries the state as its
  // first query parameter.
  const std::string callback = this->callback(provider).value_or("") + "&grant=" + std::string(kFakeGrant);
  return page_sending_on(callback, "Anbieter", "Angemeldet.");
}

FakeAnswer FakeAccount::finish(const RecordedRequest& request) {
  const auto body = body_of(request);
  // Just the grant is checked, not the provider or an earlier start, so a test can call finish
  // directly. The address signed in is the one set by set_provider_email.
  if (!body || body->value("grant", "") != kFakeGrant) return json_answer(400, R"({"message":"Ungültig."})");
  std::scoped_lock lock(mutex_);
  email_ = provider_email_;
  return empty_object();
}

}  // namespace plappino::test
