#include "archive/commands.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "archive/crypto.h"
#include "archive/items.h"
#include "base/unicode.h"
#include "base/whole_file.h"
#include "platform/keychain.h"
#include "recordings/recordings_store.h"
#include "server/request.h"
#include "store/record_store.h"

namespace plappino::archive {
namespace {

using server::HttpMethod;

constexpr std::size_t kPairingCodeChars = 16;
constexpr std::size_t kRecoveryKeyChars = 32;

Result<Json> request(const ArchiveServer& server, HttpMethod method, std::string_view path,
                     std::optional<Json> body = std::nullopt) {
  auto answer = body ? server::api_request(*server.client, *server.install_store, method, path, *body)
                     : server::api_request(*server.client, *server.install_store, method, path);
  if (!answer) return fail(server::error_text(answer.error()));
  return std::move(*answer);
}

bool is_base32_code(std::string_view code, std::size_t length) {
  return code.size() == length &&
         std::ranges::all_of(code, [](char c) { return kBase32Alphabet.find(c) != std::string_view::npos; });
}

std::string text_member(const Json& answer, std::string_view key) { return get_string(answer, key).value_or(""); }

bool answer_says_enabled(const Json& answer) {
  return get_bool(answer, "enabled").value_or(false);
}

// What was stored for a team before a new membership replaced it, so a
// failed deposit can put it back. A file that was there but could not be
// read is never removed.
struct MembershipBefore {
  std::optional<std::string> file;
  bool unread = false;
  std::optional<std::string> key_item;
};

MembershipBefore note_membership(const ArchiveStore& store, std::string_view team_id) {
  MembershipBefore before;
  if (auto file = read_whole_file(store.file()))
    before.file = std::move(*file);
  else
    before.unread = !is_missing_file_error(file.error());
  if (store.keychain) before.key_item = platform::keychain_get(team_key_account(team_id));
  return before;
}

void restore_membership(const ArchiveStore& store, std::string_view team_id, const MembershipBefore& before) {
  if (store.keychain) {
    if (before.key_item) (void)platform::keychain_set(team_key_account(team_id), *before.key_item);
    else platform::keychain_delete(team_key_account(team_id));
  }
  if (before.file) (void)store::write_atomic(store::record_write_path(store.file()), *before.file, true);
  else if (!before.unread) remove_archive_settings(store);
}

}  // namespace

Json team_archive_state(const ArchiveServer& server, const ArchiveStore& store) {
  const auto device = load_archive_settings(store);
  auto answer = server::api_request(*server.client, *server.install_store, HttpMethod::Get, "/v1/archive");
  Json view = Json::object();
  bool joined = false;
  if (answer) {
    view["server"] = *answer;
    view["error"] = nullptr;
    // The same team, byte for byte, and its key at hand.
    auto team = read_archive_answer(*answer);
    joined = team && device && device->team_id == team->team_id && load_team_key(store.keychain, *device);
  } else {
    view["server"] = nullptr;
    view["error"] = answer.error().kind == server::ApiErrorKind::NotSupported
                        ? Json(nullptr)
                        : Json(server::error_text(answer.error()));
  }
  view["joined"] = joined;
  view["unreadable"] = archive_settings_unreadable(store).value_or("");
  view["shareMeetings"] = device ? device->share_meetings : true;
  view["dictations"] = device ? device->dictations : false;
  view["slack"] = device ? !device->slack_url.empty() : false;
  return view;
}

Result<std::string> enable_archive(const ArchiveServer& server, const ArchiveStore& store, std::uint64_t now) {
  const Json answer = PLAPPINO_TRY(request(server, HttpMethod::Get, "/v1/archive"));
  const ArchiveAnswer team = PLAPPINO_TRY(read_archive_answer(answer));
  // A second setup would replace the key every member holds.
  if (answer_says_enabled(answer)) return fail(std::string(kAlreadyEnabledText));
  const Bytes team_key = PLAPPINO_TRY(new_team_key());
  const std::string recovery = PLAPPINO_TRY(new_recovery_key());
  const std::uint32_t key_id = 1;
  const std::string wrapped = PLAPPINO_TRY(wrap_team_key(team_key, recovery, kRecoveryKind, team.team_id, key_id));

  // The key is stored before the server learns of it, so the team never has
  // an archive whose key no computer holds.
  const MembershipBefore before = note_membership(store, team.team_id);
  PLAPPINO_TRY(new_device(store, team.team_id, key_id, team_key, now));
  auto setup = request(server, HttpMethod::Post, "/v1/archive/setup", Json{{"keyId", key_id}, {"recovery", wrapped}});
  if (!setup) {
    restore_membership(store, team.team_id, before);
    return fail(setup.error());
  }
  return group_code(recovery);
}

Result<void> join_archive(const ArchiveServer& server, const ArchiveStore& store, std::string_view code,
                          std::uint64_t now) {
  const std::string normal = normalise_code(code);
  const Json answer = PLAPPINO_TRY(request(server, HttpMethod::Get, "/v1/archive"));
  const ArchiveAnswer team = PLAPPINO_TRY(read_archive_answer(answer));

  Result<Bytes> team_key = fail(std::string(kCodeLengthText));
  if (is_base32_code(normal, kPairingCodeChars)) {
    const std::string id = PLAPPINO_TRY(pair_id(normal, team.team_id));
    const Json claim = PLAPPINO_TRY(request(server, HttpMethod::Post, "/v1/archive/pair/claim", Json{{"id", id}}));
    team_key = unwrap_team_key(text_member(claim, "blob"), normal, kPairKind, team.team_id, team.key_id);
    if (!team_key) return fail(std::string(kCodeMismatchText));
  } else if (is_base32_code(normal, kRecoveryKeyChars)) {
    const Json recovery = PLAPPINO_TRY(request(server, HttpMethod::Get, "/v1/archive/recovery"));
    team_key = unwrap_team_key(text_member(recovery, "recovery"), normal, kRecoveryKind, team.team_id, team.key_id);
    if (!team_key) return fail(std::string(kRecoveryMismatchText));
  } else {
    return fail(std::string(kCodeLengthText));
  }
  PLAPPINO_TRY(new_device(store, team.team_id, team.key_id, *team_key, now));
  return {};
}

Result<std::string> create_pairing(const ArchiveServer& server, const ArchiveStore& store) {
  const auto device = load_archive_settings(store);
  if (!device) return fail(std::string(kNoMembershipText));
  const auto team_key = load_team_key(store.keychain, *device);
  if (!team_key) return fail(std::string(kKeyMissingText));
  const std::string code = PLAPPINO_TRY(new_pairing_code());
  const std::string wrapped = PLAPPINO_TRY(wrap_team_key(*team_key, code, kPairKind, device->team_id, device->key_id));
  const std::string id = PLAPPINO_TRY(pair_id(code, device->team_id));
  PLAPPINO_TRY(request(server, HttpMethod::Post, "/v1/archive/pair", Json{{"blob", wrapped}, {"id", id}}));
  return group_code(code);
}

Result<void> team_archive_mail(const ArchiveServer& server, bool on) {
  PLAPPINO_TRY(request(server, HttpMethod::Put, "/v1/archive/notify", Json{{"mail", on}}));
  return {};
}

Result<void> team_archive_team_slack(const ArchiveServer& server, std::string_view url) {
  const std::string trimmed = trim_unicode(url);
  PLAPPINO_TRY(request(server, HttpMethod::Put, "/v1/archive/slack",
                       Json{{"url", trimmed.empty() ? Json(nullptr) : Json(trimmed)}}));
  return {};
}

Result<void> team_archive_settings(const ArchiveStore& store, const std::filesystem::path& recordings_dir,
                                   const ArchiveSwitches& switches) {
  if (!load_archive_settings(store))
    return fail(archive_settings_unreadable(store).value_or(std::string(kNoMembershipText)));
  std::optional<std::string> slack_url;
  if (switches.slack_url) {
    slack_url = trim_unicode(*switches.slack_url);
    if (!slack_url->empty() && !check_slack_webhook(*slack_url))
      return fail("Bitte die Webhook-Adresse aus Slack einfügen (beginnt mit " + std::string(kSlackWebhookPrefix) +
                  ").");
  }
  auto saved = update_archive_settings(store, [&](Device& device) {
    device.share_meetings = switches.share_meetings;
    if (switches.dictations && !device.dictations) {
      for (const auto& recording : recordings::list_recordings(recordings_dir)) {
        const auto& meta = recording.meta;
        if (meta.kind == recordings::RecordingKind::dictation &&
            std::ranges::find(device.sent, meta.id) == device.sent.end())
          device.sent.push_back(meta.id);
      }
    }
    device.dictations = switches.dictations;
    if (slack_url) device.slack_url = *slack_url;
    return true;
  });
  if (!saved) return fail(saved.error());
  if (!*saved) return fail(std::string(kNoMembershipText));
  return {};
}

void team_archive_forget(const ArchiveStore& store) {
  if (auto device = load_archive_settings(store)) platform::keychain_delete(team_key_account(device->team_id));
  remove_archive_settings(store);
}

}  // namespace plappino::archive
