/*
 * Keeps a meeting's sending plan as a JSON file in the recording's folder and holds the rules
 * about who may receive the minutes and when. Loading and saving both go through `parse_share`, so
 * one function decides what counts as a plan. Callers that load, change and save must hold the
 * lock from `lock_share_plans` throughout, as neither function takes it. Addresses pass through
 * `parse_address` first; the later comparisons rely on its lower-case form.
 */
#include "meetings/share_plan.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "archive/codecs.h"
#include "archive/crypto.h"
#include "base/json.h"
#include "base/unicode.h"
#include "recordings/upload_errors.h"
#include "store/record_store.h"

namespace plappino::meetings {
namespace {

// Also the mark by which `is_share_unreadable_text` recognises this failure, so texts about an
// unreadable plan have to begin with it.
constexpr std::string_view kUnreadableLead = "Der Versandplan des Protokolls lässt sich nicht lesen";

// Reads members that may be missing; any present member of the wrong type
// spoils the whole record.
class PlanReader {
 public:
  // Holds only a reference: the JSON value must outlive the reader.
  explicit PlanReader(const Json& value) : value_(value) {}

  // A wrong type does not stop the reading; it clears `ok_` and hands out an empty value, so the
  // caller must ask `ok()` before using anything it took.
  template <class T>
  T take(Field<T> field, T fallback) {
    auto value = or_default(std::move(field), std::move(fallback));
    if (!value) {
      ok_ = false;
      return T{};
    }
    return std::move(*value);
  }
  template <class T>
  std::optional<T> nullable(Field<T> field) {
    auto value = optional_field(std::move(field));
    if (!value) {
      ok_ = false;
      return std::nullopt;
    }
    return std::move(*value);
  }
  const Json& value() const { return value_; }
  bool ok() const { return ok_; }

 private:
  const Json& value_;
  bool ok_ = true;
};

Json text_list(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(item);
  return out;
}

bool is_edge_mark(char c) { return c == ',' || c == ';' || c == '<' || c == '>'; }

bool holds_white_space(std::string_view text) {
  // Looks at code points rather than bytes, so white space outside ASCII is found too.
  return std::ranges::any_of(to_u32(text), [](char32_t c) { return is_white_space(c); });
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because `std::equal` reads as many characters from `b` as `a`
  // has. Only A to Z are folded; other letters must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

bool holds(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

// The member names must match those in `parse_share`. Absent optional values are written as null.
std::string serialize_share(const Share& share) {
  Json out = Json::object();
  out["key"] = share.key;
  out["pending"] = text_list(share.pending);
  out["due"] = share.due;
  out["auto"] = share.auto_;
  out["stopped"] = share.stopped;
  out["sent"] = text_list(share.sent);
  out["expiresAt"] = share.expires_at ? Json(*share.expires_at) : Json(nullptr);
  out["attempts"] = share.attempts;
  out["nextTry"] = share.next_try;
  out["error"] = share.error ? Json(*share.error) : Json(nullptr);
  out["failed"] = share.failed;
  return write_pretty(out);
}

std::optional<Share> parse_share(std::string_view text) {
  auto json = parse_strict(text);
  if (!json || !json->is_object()) return std::nullopt;
  PlanReader r(*json);
  Share share;
  share.key = r.take(get_string(*json, "key"), std::string());
  share.pending = r.take(get_string_list(*json, "pending"), std::vector<std::string>());
  share.due = r.take(get_u64(*json, "due"), std::uint64_t{0});
  share.auto_ = r.take(get_bool(*json, "auto"), false);
  share.stopped = r.take(get_bool(*json, "stopped"), false);
  share.sent = r.take(get_string_list(*json, "sent"), std::vector<std::string>());
  share.expires_at = r.nullable(get_u64(*json, "expiresAt"));
  share.attempts = r.take(get_u32(*json, "attempts"), std::uint32_t{0});
  share.next_try = r.take(get_u64(*json, "nextTry"), std::uint64_t{0});
  share.error = r.nullable(get_string(*json, "error"));
  share.failed = r.take(get_bool(*json, "failed"), false);
  if (!r.ok()) return std::nullopt;
  return share;
}

// Gives nothing for a missing, an unreadable and an unparsable file alike; `save_share` is where
// the difference counts.
std::optional<Share> load_share(const std::filesystem::path& folder) {
  auto json = store::read_json_file(folder / kShareFile);
  if (!json) return std::nullopt;
  return parse_share(write_compact(*json));
}

Result<void> save_share(const std::filesystem::path& folder, const Share& share) {
  const auto path = folder / kShareFile;
  const auto is_share = [](const Json& json) { return parse_share(write_compact(json)).has_value(); };
  // The existing file is looked at again before it is replaced. One that cannot be read makes the
  // save fail with the lead text; one that does not parse as a plan is set aside first.
  PLAPPINO_TRY(store::make_way_for_record(path, store::read_json_file(path), is_share, kUnreadableLead));
  return store::write_atomic(path, serialize_share(share), /*private_record=*/true);
}

bool is_share_unreadable_text(std::string_view failure) { return failure.starts_with(kUnreadableLead); }

std::unique_lock<std::mutex> lock_share_plans() {
  // Created once and never destroyed, so a thread still running while the process exits can lock
  // it. The mutex is not recursive: a holder must not call another function that takes this lock.
  static std::mutex& plans = *new std::mutex;
  return std::unique_lock(plans);
}

std::optional<std::string> parse_address(std::string_view text) {
  std::string trimmed = trim_unicode(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && is_edge_mark(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && is_edge_mark(rest.back())) rest.remove_suffix(1);
  const std::string address = to_lower(rest);

  const auto at = address.find('@');
  if (at == std::string::npos || at == 0) return std::nullopt;
  const std::string_view domain = std::string_view(address).substr(at + 1);
  if (domain.empty() || domain.find('@') != std::string_view::npos) return std::nullopt;
  if (domain.find('.') == std::string_view::npos || domain.front() == '.') return std::nullopt;
  if (address.back() == '.' || address.size() > 254 || holds_white_space(address)) return std::nullopt;
  return address;
}

Result<std::string> new_share_key() {
  const auto key = PLAPPINO_TRY(archive::new_team_key());
  return archive::encode_base64url(key);
}

std::optional<std::vector<std::uint8_t>> share_key_bytes(std::string_view key) {
  // Text that decodes but has the wrong length is no key either, so callers can use this as the
  // test for a usable one.
  auto bytes = archive::decode_base64url_bytes(key);
  if (!bytes || bytes->size() != archive::kTeamKeySize) return std::nullopt;
  return std::move(*bytes);
}

bool OwnAddresses::contains(std::string_view address) const {
  // Own addresses have not been through `parse_address`, so both sides are trimmed and compared
  // without regard to ASCII case.
  const std::string trimmed = trim_unicode(address);
  return std::ranges::any_of(addresses, [&](const std::string& own) {
    return ascii_equal_ignoring_case(trim_unicode(own), trimmed);
  });
}

bool rule_admits(const server::Setting& rule, std::string_view address) {
  if (rule.to == "all") return true;
  // A company rule without a domain admits nobody, as does any other value of `to`.
  if (rule.to != "company" || !rule.domain) return false;
  // Addresses are lower-cased when read, so the domain is too: a rule for
  // "Firma.de" admits "anna@firma.de".
  const auto at = address.find('@');
  return at != std::string_view::npos && address.substr(at + 1) == to_lower(*rule.domain);
}

// Keeps the order of the event's attendees and drops repeats. Without an event the list is empty.
// `plan` may be null; its sent addresses are left out, while waiting ones still appear.
std::vector<std::string> share_recipients(const recordings::Meta& meta, const Share* plan,
                                          const server::Setting& rule, const OwnAddresses& own) {
  std::vector<std::string> kept;
  if (!meta.event) return kept;
  for (const auto& attendee : meta.event->attendees) {
    auto address = parse_address(attendee.email);
    if (!address || own.contains(*address) || holds(kept, *address) ||
        !rule_admits(rule, *address))
      continue;
    if (plan && holds(plan->sent, *address)) continue;
    kept.push_back(std::move(*address));
  }
  return kept;
}

std::uint64_t retry_delay_ms(std::uint32_t attempts) {
  // The queue's schedule for temporary failures, here for every kind of failure.
  return recordings::retry_delay_ms(server::ApiErrorKind::Temporary, attempts);
}

bool share_due(const Share& share, std::uint64_t now) {
  // Both times must have passed: with `due` 1000 and `next_try` 5000 the plan is not due at 4999
  // but is at 5000. Setting both to 0 therefore makes a plan due at once, provided it has a key
  // and someone pending and is neither stopped nor failed.
  return !share.stopped && !share.failed && !share.pending.empty() && !share.key.empty() && now >= share.due &&
         now >= share.next_try;
}

}  // namespace plappino::meetings
