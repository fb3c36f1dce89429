/*
 * Plans and sends the minutes of finished meetings, one pass at a time. A pass lists the meetings
 * once, writes the missing automatic plans, then claims each due plan, encrypts its minutes, makes
 * the request and records the answer. The plan file is the shared state: commands may change it at
 * any moment, so each change here loads it afresh under the plan lock. The lock is let go during
 * the request, while the host's claim is kept until the sending ends.
 */
#include "meetings/share_sending.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "archive/codecs.h"
#include "archive/crypto.h"
#include "base/unicode.h"
#include "meetings/speaker_names.h"
#include "recordings/meeting_status.h"
#include "recordings/upload_errors.h"
#include "server/request.h"
#include "server/support.h"
#include "store/install.h"

namespace plappino::meetings {
namespace {

namespace fs = std::filesystem;

std::string share_claim(std::string_view id) { return "share:" + std::string(id); }

bool is_done_meeting(const recordings::Meta& meta) {
  return meta.kind == recordings::RecordingKind::meeting && meta.state == recordings::RecordingState::done;
}

std::vector<recordings::Recording> done_meetings(const fs::path& recordings_folder) {
  std::vector<recordings::Recording> kept;
  for (auto& recording : recordings::list_recordings(recordings_folder))
    if (is_done_meeting(recording.meta)) kept.push_back(std::move(recording));
  return kept;
}

// A whole JSON number without fraction or exponent, in range.
std::optional<std::int64_t> json_integer(const Json& answer, std::string_view key) {
  const auto value = get_value(answer, key);
  // 2.0 and 1e0 are parsed as floating point, so they give none although their value is whole.
  if (!value || !((*value)->is_number_integer())) return std::nullopt;
  const auto number = as_i64(**value);
  if (!number) return std::nullopt;
  return *number;
}

Result<std::string> encrypted_minutes(const archive::Bytes& key, const Json& document) {
  const std::string plaintext = server::request_body_text(document);
  const auto blob = PLAPPINO_TRY(archive::encrypt_blob(key, archive::as_bytes(plaintext), archive::as_bytes(kMinutesAad)));
  return archive::encode_base64url(blob);
}

// A key that can never open anything makes the plan fail for good, so the
// page no longer says the minutes are on their way.
void fail_for_bad_key(const fs::path& folder) {
  auto lock = lock_share_plans();
  auto plan = load_share(folder);
  // Checked again under the lock: if a valid key was stored since `send_plan` looked, the plan
  // must not be failed.
  if (!plan || share_key_bytes(plan->key)) return;
  plan->failed = true;
  plan->error = std::string(kBadKeyText);
  (void)save_share(folder, *plan);
}

// Minutes sent cannot be taken back, so they never go out with labels in
// place of names the person chose: the plan stays due, tries again later
// and says why it waits.
void wait_for_names(const fs::path& folder, const std::string& why, std::uint64_t now) {
  auto lock = lock_share_plans();
  auto plan = load_share(folder);
  // A stop made in the meantime wins; a stopped plan gets no retry time and no error.
  if (!plan || plan->stopped) return;
  // Raised before the delay is looked up, so the first failure waits `retry_delay_ms(1)`, 5
  // seconds.
  plan->attempts += 1;
  plan->next_try = now + retry_delay_ms(plan->attempts);
  plan->error = why;
  (void)save_share(folder, *plan);
}

// One due plan: sent with the plan as read after the claim, the answer
// recorded into the plan as read after the request.
void send_plan(const SharingHost& host, const fs::path& folder, std::string_view from, std::uint64_t now) {
  std::optional<Share> plan;
  {
    // The lock ends with this block because `fail_for_bad_key` and `wait_for_names` take it
    // themselves; still holding the mutex there would deadlock.
    auto lock = lock_share_plans();
    plan = load_share(folder);
  }
  const auto meta = recordings::read_meta(folder);
  // `share_pass` found the plan due before it had the claim, so a stop or a finished sending since
  // then is caught here.
  if (!plan || !meta || !share_due(*plan, now)) return;

  const auto key = share_key_bytes(plan->key);
  if (!key) {
    fail_for_bad_key(folder);
    return;
  }
  const auto names = recordings::read_speaker_names(folder);
  if (!names) {
    wait_for_names(folder, names.error(), now);
    return;
  }
  const auto data = encrypted_minutes(*key, minutes_document(*meta, *names, from));
  // Nothing is recorded, so the plan stays due and no attempt is counted.
  if (!data) return;

  Json body = Json::object();
  body["meeting"] = meta->id;
  body["key"] = plan->key;
  body["data"] = *data;
  body["startedAt"] = meta->created_at;
  body["attendees"] = plan->pending;
  const auto answer = server::protocol_request(*host.api, *host.install_store, body);

  auto lock = lock_share_plans();
  // Saving the earlier `plan` would undo what a command changed during the request. `fresh` is
  // what gets changed, and `plan->pending` only says which addresses the request carried.
  auto fresh = load_share(folder);
  if (!fresh) return;
  record_outcome(*fresh, plan->pending, answer, now);
  (void)save_share(folder, *fresh);
}

}  // namespace

std::optional<OwnAddresses> own_addresses(const store::StoreDescriptor& install_store) {
  const auto install = store::load_install(install_store);
  if (!install || !install->email || install->email->empty()) return std::nullopt;
  // The signed-in address has to stay first: `share_pass` takes the front one as the sender named
  // in the minutes.
  OwnAddresses own{{*install->email}};
  if (auto calendar = calendar_email(install_store)) own.addresses.push_back(std::move(*calendar));
  return own;
}

Json minutes_document(const recordings::Meta& meta, const recordings::SpeakerNames& names, std::string_view from) {
  const std::optional<std::string> no_own_label;
  auto named = [&](std::string_view text) { return recordings::apply_speaker_names(text, names, no_own_label); };
  auto named_list = [&](const std::vector<std::string>& items) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(named(item));
    return out;
  };

  // Stands in for a missing summary, so the document keeps its members with empty text and empty
  // lists.
  const recordings::Summary none;
  const recordings::Summary& minutes = meta.summary ? *meta.summary : none;
  // Trimmed before the test for empty, so a title of blanks falls back to the event's title, and
  // that one to "Meeting".
  std::string title = trim_unicode(named(minutes.title));
  if (title.empty() && meta.event) title = trim_unicode(meta.event->title);
  if (title.empty()) title = "Meeting";

  Json document = Json::object();
  document["v"] = 1;
  document["kind"] = "protocol";
  document["title"] = title;
  document["startedAt"] = meta.created_at;
  document["from"] = std::string(from);
  document["summary"] = named(minutes.summary);
  document["decisions"] = named_list(minutes.decisions);
  document["todos"] = named_list(minutes.todos);
  document["questions"] = named_list(minutes.questions);
  // The member is left out when there are no sections. Names are put into the items, while section
  // titles go out unchanged.
  if (!minutes.sections.empty()) {
    Json sections = Json::array();
    for (const auto& section : minutes.sections)
      sections.push_back(Json{{"title", section.title}, {"items", named_list(section.items)}});
    document["sections"] = std::move(sections);
  }
  return document;
}

ProtocolAnswer read_protocol_answer(const Json& answer) {
  // Starts as nobody waiting and nothing accepted, which is also the result for an answer that is
  // no object.
  ProtocolAnswer read;
  if (!answer.is_object()) return read;
  if (const auto waiting = get_value(answer, "waiting"); waiting && (*waiting)->is_array())
    for (const Json& item : **waiting)
      if (item.is_string())
        if (auto address = parse_address(item.get<std::string>())) read.waiting.push_back(std::move(*address));
  const auto total = json_integer(answer, "total");
  // The expiry is read only from an accepted answer. Its sign is tested before the cast, as -5
  // would turn into a huge unsigned time.
  read.accepted = total && *total >= 1;
  if (read.accepted)
    if (const auto expires = json_integer(answer, "expiresAt"); expires && *expires >= 0)
      read.expires_at = static_cast<std::uint64_t>(*expires);
  return read;
}

void record_outcome(Share& plan, const std::vector<std::string>& sent_to,
                    const std::expected<Json, server::ApiError>& outcome, std::uint64_t now) {
  if (!outcome) {
    if (plan.stopped) return;
    // A refusal is final: `failed` keeps `share_due` from choosing the plan again, while `pending`
    // still shows who got nothing. Other errors only push the next try back.
    if (outcome.error().kind == server::ApiErrorKind::Refused) {
      plan.failed = true;
      plan.error = outcome.error().text;
      return;
    }
    plan.attempts += 1;
    plan.next_try = now + retry_delay_ms(plan.attempts);
    plan.error = recordings::upload_error_text(outcome.error());
    return;
  }

  const ProtocolAnswer answer = read_protocol_answer(*outcome);
  bool still_waiting = false;
  for (const auto& address : sent_to) {
    // The normalised form serves the comparison with `waiting` alone; `pending` and `sent` are
    // handled in the plan's own spelling.
    const auto normal = parse_address(address);
    const bool waits = normal && holds(answer.waiting, *normal);
    if (waits) {
      // Only an address still pending calls for a retry. If a command removed it during the
      // request, its waiting sets no delay.
      still_waiting = still_waiting || holds(plan.pending, address);
      continue;
    }
    // An address the server does not list as waiting leaves `pending` even when nothing was
    // accepted; with a total of 0 it is then not added to `sent`.
    std::erase(plan.pending, address);
    if (answer.accepted && !holds(plan.sent, address)) plan.sent.push_back(address);
  }
  if (answer.accepted && answer.expires_at) plan.expires_at = answer.expires_at;
  // Comes after the addresses have moved, so a stopped plan still records who was served but gets
  // no retry state.
  if (plan.stopped) return;
  if (still_waiting) {
    plan.attempts += 1;
    plan.next_try = now + retry_delay_ms(plan.attempts);
    plan.error = std::string(kLaterText);
  } else {
    // Clearing the delay lets an address added during the request go out in the next pass.
    plan.attempts = 0;
    plan.next_try = 0;
    plan.error.reset();
  }
}

bool make_share_plans(const SharingHost& host, const std::vector<recordings::Recording>& meetings,
                      const OwnAddresses& own, std::uint64_t now) {
  auto needs_plan = [now](const recordings::Recording& r) {
    return recordings::auto_share_eligible(r.meta, now) && !load_share(r.folder);
  };
  // The team's rule is asked for only when some meeting needs a plan.
  if (std::ranges::none_of(meetings, needs_plan)) return false;
  const auto rule = host.team_rule ? host.team_rule(now) : std::nullopt;
  if (!rule) return false;

  bool planned = false;
  for (const auto& meeting : meetings) {
    if (!needs_plan(meeting)) continue;
    auto recipients = share_recipients(meeting.meta, nullptr, *rule, own);
    // Keeps the first 30 in the order `share_recipients` gives; the others are not in the plan.
    if (recipients.size() > kMaxRecipients) recipients.resize(kMaxRecipients);
    Share plan{.pending = std::move(recipients), .due = now + kAutoShareDelayMs, .auto_ = true};
    // A plan without recipients is saved too, with no key: its file is what stops the next pass
    // from planning this meeting again.
    if (!plan.pending.empty()) {
      auto key = new_share_key();
      // Without a key no file is written, so a later pass tries this meeting again.
      if (!key) continue;
      plan.key = std::move(*key);
    }
    auto lock = lock_share_plans();
    // A plan the person made meanwhile stays.
    if (load_share(meeting.folder)) continue;
    if (save_share(meeting.folder, plan)) planned = true;
  }
  return planned;
}

bool share_pass(const SharingHost& host, std::uint64_t now) {
  const auto own = own_addresses(*host.install_store);
  if (!own) return false;
  const auto meetings = done_meetings(host.recordings_folder);
  bool changed = make_share_plans(host, meetings, *own, now);

  for (const auto& meeting : meetings) {
    // Read without the lock as a first selection; `send_plan` decides on a fresh read once the
    // claim is held.
    const auto plan = load_share(meeting.folder);
    if (!plan || !share_due(*plan, now)) continue;
    const std::string claim = share_claim(meeting.meta.id);
    if (!host.claim(claim)) continue;
    // Counts the try and not its success, so a failed sending also makes the pass report true.
    changed = true;
    send_plan(host, meeting.folder, own->addresses.front(), now);
    host.release(claim);
  }
  return changed;
}

void expire_share_keys(const std::vector<recordings::Recording>& recordings, std::uint64_t now) {
  for (const auto& recording : recordings) {
    if (recording.meta.kind != recordings::RecordingKind::meeting) continue;
    auto lock = lock_share_plans();
    auto plan = load_share(recording.folder);
    // An expiry equal to `now` counts as expired. Pending addresses keep the key, since sending to
    // them still needs it.
    if (!plan || plan->key.empty() || !plan->expires_at || *plan->expires_at > now || !plan->pending.empty())
      continue;
    // Only the key goes; `sent` and `expires_at` stay as the record of the sending, and the empty
    // key makes later runs skip the plan.
    plan->key.clear();
    (void)save_share(recording.folder, *plan);
  }
}

}  // namespace plappino::meetings
