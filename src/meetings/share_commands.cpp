/*
 * Carries out the person's commands on a sending plan and words the plan's state for the meeting's
 * detail. The commands load the plan, change it and save it under the plans' lock, so that two
 * changes cannot overwrite each other; sending now or to typed addresses then wakes the worker
 * through the host. Nothing is sent here: the commands only set the fields that decide when a plan
 * is due. The status reads the plan without the lock and changes nothing.
 */
#include "meetings/share_commands.h"

#include <nlohmann/json.hpp>

#include "base/disk_full.h"
#include "base/unicode.h"
#include "store/paths.h"

namespace plappino::meetings {
namespace {

constexpr std::string_view kNotThere = "Gibt es nicht.";

// The sending plan, written for a command of the person, who reads why it
// could not be.
Result<void> save_share_for_person(const std::filesystem::path& folder, const Share& plan) {
  // The text about an unreadable plan is already a sentence for the person and passes unchanged;
  // other write errors are worded here.
  auto saved = save_share(folder, plan);
  if (!saved && !is_share_unreadable_text(saved.error()))
    return fail(file_error_text(saved.error(), "Konnte nicht speichern."));
  return saved;
}

bool has_minutes(const recordings::Meta& meta) {
  return meta.kind == recordings::RecordingKind::meeting && meta.state == recordings::RecordingState::done &&
         meta.summary.has_value();
}

// Every valid address of the typed text, in order, without exact repeats.
std::vector<std::string> typed_addresses(std::string_view text) {
  std::vector<std::string> given;
  std::u32string piece;
  auto take = [&] {
    if (auto address = parse_address(to_utf8(piece)); address && !holds(given, *address))
      given.push_back(std::move(*address));
    piece.clear();
  };
  for (char32_t c : to_u32(text)) {
    if (is_white_space(c) || c == U',' || c == U';')
      take();
    else
      piece.push_back(c);
  }
  // The last address usually has no separator after it.
  take();
  return given;
}

// " aus deiner Firma (@firma.de)" for a company rule with a domain.
std::string company_part(const server::Setting& rule) {
  if (rule.to != "company" || !rule.domain) return {};
  return " aus deiner Firma (@" + *rule.domain + ")";
}

std::string sent_text(const Share& plan) {
  // `{datum}` stays in the text as it is; the time it stands for goes out beside it as
  // `expiresAt`.
  std::string text = "An " + participants(plan.sent.size()) + " geschickt.";
  if (plan.expires_at) text += " Der Link gilt bis zum {datum}.";
  return text;
}

// The order of the cases matters. Waiting addresses come first, then sent ones, so a plan stopped
// after reaching two people still says that it went to two. A stopped plan that still lists
// waiting addresses falls through to the later cases.
std::string plan_text(const Share& plan, const server::Setting& rule, std::uint64_t now) {
  const std::string p = participants(plan.pending.size());
  if (!plan.pending.empty()) {
    if (plan.failed) return plan.error.value_or("");
    if (!plan.stopped && now < plan.due)
      return "Das Protokoll geht um {zeit} Uhr an " + p + company_part(rule) +
             ". Bis dahin kannst du noch Sprecher benennen.";
    if (!plan.stopped && !plan.error) return "Das Protokoll geht gerade an " + p + " …";
    // `error` is set here: the line above has returned for a plan without one.
    if (!plan.stopped) return "Das Protokoll an " + p + " ist noch nicht raus. " + *plan.error;
  }
  if (!plan.sent.empty()) return sent_text(plan);
  if (plan.stopped) return "Das Protokoll wurde nicht verschickt.";
  if (plan.auto_ && !plan.failed)
    return "Im Termin war niemand" + company_part(rule) + ", der das Protokoll automatisch bekommt.";
  if (plan.auto_ && plan.error) return *plan.error;
  return {};
}

Json status_json(std::string text, std::uint64_t due, std::optional<std::uint64_t> expires_at, bool waiting,
                 bool can_send, std::size_t sent, const std::vector<std::string>& suggestions) {
  Json list = Json::array();
  for (const auto& address : suggestions) list.push_back(address);
  return Json{{"text", std::move(text)},
              {"due", due},
              {"expiresAt", expires_at ? Json(*expires_at) : Json(nullptr)},
              {"waiting", waiting},
              {"canSend", can_send},
              {"sent", sent},
              {"suggestions", std::move(list)}};
}

Json empty_status() { return status_json({}, 0, std::nullopt, false, false, 0, {}); }

}  // namespace

std::string participants(std::size_t count) {
  return count == 1 ? std::string("1 Teilnehmer") : std::to_string(count) + " Teilnehmer";
}

Result<void> share_protocol_now(const std::filesystem::path& folder, const SharingHost& host) {
  {
    // The lock spans load and save, and the block ends before the wake, so a woken worker does not
    // have to wait for this function to let go.
    auto lock = lock_share_plans();
    auto plan = load_share(folder);
    if (!plan) return fail(std::string(kNotThere));
    plan->due = 0;
    plan->next_try = 0;
    PLAPPINO_TRY(save_share_for_person(folder, *plan));
  }
  if (host.wake) host.wake();
  return {};
}

Result<void> share_protocol_stop(const std::filesystem::path& folder) {
  auto lock = lock_share_plans();
  auto plan = load_share(folder);
  if (!plan) return fail(std::string(kNotThere));
  // With nobody pending `share_due` stays false. `sent` and `key` are left alone, so the plan
  // still knows whom the minutes reached.
  plan->pending.clear();
  plan->stopped = true;
  plan->error.reset();
  return save_share_for_person(folder, *plan);
}

Result<std::string> share_protocol_to(const SharingHost& host, std::string_view id, std::string_view addresses,
                                      std::uint64_t now) {
  const auto folder = PLAPPINO_TRY(store::find_recording_dir(host.recordings_folder, id));
  const auto meta = recordings::read_meta(folder);
  if (!meta) return fail(std::string(kNotThere));
  if (!has_minutes(*meta)) return fail("Das Protokoll ist noch nicht fertig.");
  const auto own = own_addresses(*host.install_store);
  if (!own) return fail("Bitte zuerst unter Konto anmelden.");
  // Asked before the plan is locked: it may go to the server.
  const server::Setting rule = (host.team_rule ? host.team_rule(now) : std::nullopt).value_or(server::Setting{});

  const std::vector<std::string> given = typed_addresses(addresses);
  if (given.empty()) return fail("Bitte mindestens eine E-Mail-Adresse eingeben.");

  std::size_t accepted = 0;
  std::size_t refused = 0;
  bool full = false;
  {
    auto lock = lock_share_plans();
    const auto stored = load_share(folder);
    // A plan that could not be read also starts empty here; `save_share` below then decides
    // whether the file may be replaced.
    Share plan = stored.value_or(Share{});
    std::vector<std::string> admitted;
    for (const auto& address : given) {
      // Skipped without counting as refused, so that the answer does not blame the team's rule for
      // them.
      if (own->contains(address) || holds(plan.sent, address)) continue;
      if (rule_admits(rule, address))
        admitted.push_back(address);
      else
        ++refused;
    }
    // Addresses already waiting take no new room; planned and sent ones
    // together never pass the cap.
    const std::size_t taken = plan.sent.size() + plan.pending.size();
    // The comparison keeps the unsigned subtraction from wrapping. With 29 sent and three new
    // addresses room is 1: the first is accepted, the other two are refused.
    std::size_t room = taken < kMaxRecipients ? kMaxRecipients - taken : 0;
    full = stored && room == 0;
    std::vector<std::string> added;
    for (const auto& address : admitted) {
      if (holds(plan.pending, address)) {
        ++accepted;
      } else if (room > 0) {
        added.push_back(address);
        --room;
        ++accepted;
      } else {
        ++refused;
      }
    }
    // When nobody is accepted the stored plan stays untouched, so a stopped or failed one is not
    // armed again.
    if (accepted > 0) {
      // A usable key is kept, since earlier recipients belong to it; only one that does not decode
      // to the right size is replaced. If no key can be made, the function returns before anything
      // is written.
      if (!share_key_bytes(plan.key)) plan.key = PLAPPINO_TRY(new_share_key());
      plan.pending.insert(plan.pending.end(), added.begin(), added.end());
      // Clears what `share_due` would trip over, so the plan is due at once. `attempts` keeps its
      // count.
      plan.stopped = false;
      plan.failed = false;
      plan.due = 0;
      plan.next_try = 0;
      plan.error.reset();
      PLAPPINO_TRY(save_share_for_person(folder, plan));
    }
  }

  if (accepted == 0) {
    // Asked before the rule's texts: without room, admitted addresses count as refused too, and
    // the cap is the reason to name.
    if (full) return fail("Ein Protokoll geht an höchstens " + std::to_string(kMaxRecipients) + " Personen.");
    if (refused > 0 && rule.to == "company" && rule.domain)
      return fail("Dein Team schickt Protokolle nur an Adressen @" + *rule.domain + ".");
    if (refused > 0) return fail("An diese Adressen geht das Protokoll nicht.");
    return fail("Diese Adressen haben das Protokoll schon.");
  }
  if (host.wake) host.wake();
  std::string answer = "Geht an " + participants(accepted) + ".";
  if (refused == 1) answer += " Eine Adresse bekommt es nicht (so hat es dein Team eingestellt).";
  if (refused > 1)
    answer += " " + std::to_string(refused) + " Adressen bekommen es nicht (so hat es dein Team eingestellt).";
  return answer;
}

Json share_status(const recordings::Meta& meta, const std::filesystem::path& folder,
                  const std::optional<server::Setting>& rule, const OwnAddresses& own, std::uint64_t now) {
  const auto plan = load_share(folder);
  // Without a rule nothing can be sent, but what already went out is still told.
  if (!rule) {
    if (plan && !plan->sent.empty())
      return status_json(sent_text(*plan), 0, plan->expires_at, false, false, plan->sent.size(), {});
    return empty_status();
  }
  if (!has_minutes(meta)) return empty_status();
  const auto suggestions = share_recipients(meta, plan ? &*plan : nullptr, *rule, own);
  if (!plan) return status_json({}, 0, std::nullopt, false, true, 0, suggestions);
  // Same condition as the "geht um {zeit} Uhr" sentence in `plan_text`, plus nobody waiting being
  // ruled out; at `now == due` it is already false.
  const bool waiting = !plan->pending.empty() && !plan->stopped && !plan->failed && now < plan->due;
  return status_json(plan_text(*plan, *rule, now), plan->due, plan->expires_at, waiting, true, plan->sent.size(),
                     suggestions);
}

}  // namespace plappino::meetings
