/*
 * Keeps a team archive in memory and answers its routes. Setup switches the archive on, pair
 * leaves a blob for claim to collect, and PUT requests store items under the id at the end of
 * their path. The test's setters and readers work on the same fields as the handlers, guarded by
 * one mutex. to_json and load carry the stored part from one run to the next. The login and verify
 * routes keep no state and compare against constants.
 */
#include "support/fake_archive.h"

#include <nlohmann/json.hpp>

namespace plappino::test {
namespace {

using nlohmann::json;

constexpr std::string_view kItemsPrefix = "/v1/archive/items/";

FakeAnswer ok(const json& body = json::object()) { return json_answer(200, body.dump()); }

FakeAnswer refused(int status, const std::string& message) {
  return json_answer(status, json{{"message", message}}.dump());
}

// A malformed body gives a discarded value, not an exception. contains() is false for it, so
// handlers that ask contains() first refuse it like a body with missing members.
json body_of(const RecordedRequest& request) {
  return json::parse(request.body, nullptr, /*allow_exceptions=*/false);
}

}  // namespace

// The handlers capture this, so the object has to stay alive for as long as the server may call
// them.
FakeArchive::FakeArchive(FakeServer& server, std::string team_id) : team_id_(std::move(team_id)) {
  server.handle("GET", "/v1/archive", [this](const RecordedRequest&) { return archive_answer(); });
  server.handle("POST", "/v1/archive/setup", [this](const RecordedRequest& r) { return setup(r); });
  server.handle("POST", "/v1/archive/pair", [this](const RecordedRequest& r) { return pair(r); });
  server.handle("POST", "/v1/archive/pair/claim", [this](const RecordedRequest& r) { return claim(r); });
  server.handle("GET", "/v1/archive/recovery", [this](const RecordedRequest&) {
    std::scoped_lock lock(mutex_);
    // Before setup the answer is still a 200, with an empty object, so a client tells the cases
    // apart by the member.
    return recovery_ ? ok({{"recovery", *recovery_}}) : ok();
  });
  server.handle("PUT", "/v1/archive/notify", [this](const RecordedRequest& r) {
    const json body = body_of(r);
    // contains() has to come first: the body is const, and indexing a const object by a missing
    // key is undefined. A refusal leaves the setting as it was.
    if (!body.contains("mail") || !body["mail"].is_boolean()) return refused(400, "mail fehlt");
    std::scoped_lock lock(mutex_);
    mail_ = body["mail"].get<bool>();
    return ok();
  });
  server.handle("PUT", "/v1/archive/slack", [this](const RecordedRequest& r) {
    const json body = body_of(r);
    std::scoped_lock lock(mutex_);
    // Anything but a string address switches Slack off, so a null url is the way to clear it.
    if (body.contains("url") && body["url"].is_string()) slack_ = body["url"].get<std::string>();
    else slack_.reset();
    return ok();
  });
  server.handle_prefix("PUT", std::string(kItemsPrefix), [this](const RecordedRequest& r) { return put_item(r); });
  // FakeAccount installs handlers on these two account paths as well.
  server.handle("POST", "/v1/account/login", [](const RecordedRequest&) { return ok({{"requestId", "req-1"}}); });
  server.handle("POST", "/v1/account/verify", [](const RecordedRequest& r) {
    const json body = body_of(r);
    const bool right = body.value("requestId", "") == "req-1" && body.value("code", "") == kMailedCode;
    return right ? ok() : refused(400, "Der Code stimmt nicht.");
  });
}

// Without an id the archive answer names no team and setup is refused with 403. Stored items and
// pairings stay.
void FakeArchive::leave_team() {
  std::scoped_lock lock(mutex_);
  team_id_.reset();
}

void FakeArchive::set_role(std::string role) {
  std::scoped_lock lock(mutex_);
  role_ = std::move(role);
}

void FakeArchive::set_team_name(std::string name) {
  std::scoped_lock lock(mutex_);
  team_name_ = std::move(name);
}

void FakeArchive::set_key_id(std::uint32_t key_id) {
  std::scoped_lock lock(mutex_);
  key_id_ = key_id;
}

// An empty function removes the hook, since put_item tests it before the call.
void FakeArchive::on_put(std::function<void(const std::string& id)> hook) {
  std::scoped_lock lock(mutex_);
  put_hook_ = std::move(hook);
}

// The refusal lasts for the life of this object; a second call for the same id just changes the
// message.
void FakeArchive::refuse_item(const std::string& id, std::string message) {
  std::scoped_lock lock(mutex_);
  refused_[id] = std::move(message);
}

// Leaves out the team's id and name, the role, the scripted refusals, the hook, and each item's
// replaced and puts, which belong to the running test.
Json FakeArchive::to_json() const {
  std::scoped_lock lock(mutex_);
  Json items = Json::object();
  for (const auto& [id, item] : items_)
    items[id] = {{"kind", item.kind}, {"shared", item.shared}, {"keyId", item.key_id}, {"data", item.data}};
  Json pairings = Json::object();
  for (const auto& [id, blob] : pairings_) pairings[id] = blob;
  return {{"keyId", key_id_},
          {"enabled", enabled_},
          {"recovery", recovery_ ? Json(*recovery_) : Json(nullptr)},
          {"pairings", pairings},
          {"items", items},
          {"mail", mail_},
          {"slack", slack_ ? Json(*slack_) : Json(nullptr)}};
}

// Replaces the stored state instead of merging into it: what is missing or of the wrong type falls
// back to off, none or empty. The key id is the exception and keeps its present value. A state
// that is no object changes nothing.
void FakeArchive::load(const Json& state) {
  if (!state.is_object()) return;
  const auto text = [](const Json& v) { return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt; };
  std::scoped_lock lock(mutex_);
  // value() with a null default makes a missing member fail the type check instead of throwing. A
  // keyId of -1 or "3" fails it as well.
  if (state.value("keyId", Json()).is_number_unsigned()) key_id_ = state["keyId"].get<std::uint32_t>();
  enabled_ = state.value("enabled", Json()).is_boolean() && state["enabled"].get<bool>();
  recovery_ = text(state.value("recovery", Json()));
  mail_ = state.value("mail", Json()).is_boolean() && state["mail"].get<bool>();
  slack_ = text(state.value("slack", Json()));
  pairings_.clear();
  if (state.value("pairings", Json()).is_object())
    for (const auto& [id, blob] : state["pairings"].items())
      if (blob.is_string()) pairings_[id] = blob.get<std::string>();
  items_.clear();
  // The old items are already cleared here, so a state without items leaves the archive empty.
  if (!state.value("items", Json()).is_object()) return;
  for (const auto& [id, stored] : state["items"].items()) {
    if (!stored.is_object()) continue;
    // An unreadable member costs just that member: an item without a kind is kept with an empty
    // one. replaced and puts start afresh, so puts counts from the load.
    Item& item = items_[id];
    item.kind = text(stored.value("kind", Json())).value_or("");
    item.shared = stored.value("shared", Json()).is_boolean() && stored["shared"].get<bool>();
    item.key_id = stored.value("keyId", Json()).is_number_unsigned() ? stored["keyId"].get<std::uint32_t>() : 0;
    item.data = text(stored.value("data", Json())).value_or("");
  }
}

bool FakeArchive::enabled() const {
  std::scoped_lock lock(mutex_);
  return enabled_;
}

std::optional<std::string> FakeArchive::recovery() const {
  std::scoped_lock lock(mutex_);
  return recovery_;
}

// Returns a copy made under the lock, so a test can walk it while the server's thread goes on
// storing.
std::map<std::string, FakeArchive::Item> FakeArchive::items() const {
  std::scoped_lock lock(mutex_);
  return items_;
}

std::optional<FakeArchive::Item> FakeArchive::item(const std::string& id) const {
  std::scoped_lock lock(mutex_);
  auto found = items_.find(id);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

// Counts the blobs left by pair that no claim has collected yet.
std::size_t FakeArchive::open_pairings() const {
  std::scoped_lock lock(mutex_);
  return pairings_.size();
}

bool FakeArchive::mail() const {
  std::scoped_lock lock(mutex_);
  return mail_;
}

std::optional<std::string> FakeArchive::slack() const {
  std::scoped_lock lock(mutex_);
  return slack_;
}

FakeAnswer FakeArchive::archive_answer() const {
  std::scoped_lock lock(mutex_);
  // Reports the archive as off even when it was enabled before the team was left.
  if (!team_id_) return ok({{"team", nullptr}, {"enabled", false}});
  // For Slack the answer says just whether an address is set, not which one.
  return ok({{"team", {{"id", *team_id_}, {"name", team_name_}}},
             {"keyId", key_id_},
             {"role", role_},
             {"enabled", enabled_},
             {"mail", mail_},
             {"slack", slack_.has_value()}});
}

FakeAnswer FakeArchive::setup(const RecordedRequest& request) {
  const json body = body_of(request);
  if (!body.contains("recovery") || !body["recovery"].is_string() || !body.contains("keyId"))
    return refused(400, "Angaben fehlen.");
  std::scoped_lock lock(mutex_);
  // The team is checked before the enabled flag, so an enabled archive without a team answers 403,
  // not 409. A second setup gets 409 and leaves the first recovery and key id untouched.
  if (!team_id_) return refused(403, "Kein Team.");
  if (enabled_) return refused(409, "Das Archiv ist schon eingeschaltet.");
  enabled_ = true;
  key_id_ = body["keyId"].get<std::uint32_t>();
  recovery_ = body["recovery"].get<std::string>();
  return ok();
}

FakeAnswer FakeArchive::pair(const RecordedRequest& request) {
  const json body = body_of(request);
  if (!body.contains("id") || !body.contains("blob")) return refused(400, "Angaben fehlen.");
  std::scoped_lock lock(mutex_);
  // A second blob under the same id replaces the one still waiting.
  pairings_[body["id"].get<std::string>()] = body["blob"].get<std::string>();
  return ok();
}

// A pairing is claimed once; an unknown id answers without a blob.
FakeAnswer FakeArchive::claim(const RecordedRequest& request) {
  const json body = body_of(request);
  std::scoped_lock lock(mutex_);
  auto found = pairings_.find(body.value("id", ""));
  if (found == pairings_.end()) return ok();
  // The blob is copied into the answer before the erase, which invalidates the iterator.
  json answer = {{"blob", found->second}};
  pairings_.erase(found);
  return ok(answer);
}

// Without "replace" an item that exists is refused, as a conflict.
FakeAnswer FakeArchive::put_item(const RecordedRequest& request) {
  // The route matches by prefix, so the rest of the path is the id: /v1/archive/items/note-7 gives
  // note-7.
  const std::string id = request.path.substr(kItemsPrefix.size());
  const json body = body_of(request);
  std::function<void(const std::string&)> hook;
  {
    std::scoped_lock lock(mutex_);
    // Copied under a short lock and called without it, so the hook may use this object's methods.
    // What it changes counts for this same request: a refuse_item from the hook already refuses
    // this PUT.
    hook = put_hook_;
  }
  if (hook) hook(id);
  std::scoped_lock lock(mutex_);
  // Comes before the item is touched, so a refused PUT neither stores anything nor raises puts.
  if (auto refusal = refused_.find(id); refusal != refused_.end()) return refused(400, refusal->second);
  const bool replace = body.value("replace", false);
  auto existing = items_.find(id);
  // For a new id the first PUT makes puts 1; a second without replace gets 409 and leaves it at 1;
  // a third with replace makes it 2.
  if (existing != items_.end() && !replace) return refused(409, "Gibt es schon.");
  // Reuses an existing entry instead of assigning a new one, so puts survives a replacement.
  Item& item = items_[id];
  item.kind = body.value("kind", "");
  item.shared = body.value("shared", false);
  item.key_id = body.value("keyId", 0u);
  item.data = body.value("data", "");
  item.replaced = replace;
  ++item.puts;
  return ok();
}

}  // namespace plappino::test
