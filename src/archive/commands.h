#pragma once
// The operations behind the team-archive card of the main window and the
// archive command line: the card's state, switching the archive on, joining
// it with a pairing code or the recovery key, handing out a pairing code, the
// team's mail and Slack switches on the server, this computer's switches, and
// forgetting the membership.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive/membership.h"
#include "base/json.h"
#include "base/result.h"
#include "server/api_client.h"
#include "store/record_store.h"

namespace plappino::archive {

inline constexpr std::string_view kNoMembershipText = "Dieser Computer hat das Archiv noch nicht.";
inline constexpr std::string_view kKeyMissingText = "Der Schlüssel fehlt auf diesem Computer.";
inline constexpr std::string_view kCodeMismatchText = "Der Code passt nicht.";
inline constexpr std::string_view kRecoveryMismatchText = "Der Wiederherstellungsschlüssel passt nicht.";
inline constexpr std::string_view kCodeLengthText =
    "Bitte den Code (16 Zeichen) oder den Wiederherstellungsschlüssel (32 Zeichen) eingeben.";
inline constexpr std::string_view kAlreadyEnabledText =
    "Das Archiv deines Teams ist schon eingeschaltet. Verbinde diesen Computer mit einem Code von einem anderen "
    "Gerät oder mit dem Wiederherstellungsschlüssel.";

// The server client and the installation store whose token signs the requests.
struct ArchiveServer {
  const server::ApiClient* client = nullptr;
  const store::StoreDescriptor* install_store = nullptr;
};

// The card's view: the server's answer as sent, its failure text, whether this
// computer holds the key of the team the server names, why its membership
// record cannot be read (empty when it can), and the switches.
Json team_archive_state(const ArchiveServer& server, const ArchiveStore& store);

// Makes the team key, saves the membership, deposits the key wrapped under a
// new recovery key, and gives that key in groups of four. Refused when the
// team's archive is on already; a failed deposit takes the membership back.
Result<std::string> enable_archive(const ArchiveServer& server, const ArchiveStore& store, std::uint64_t now);
// Joins with a pairing code (16 characters) or the recovery key (32).
Result<void> join_archive(const ArchiveServer& server, const ArchiveStore& store, std::string_view code,
                          std::uint64_t now);
// Deposits the team key under a new pairing code, given in groups of four.
Result<std::string> create_pairing(const ArchiveServer& server, const ArchiveStore& store);

Result<void> team_archive_mail(const ArchiveServer& server, bool on);
// Blanks only switch the team's Slack notice off; the server judges the address.
Result<void> team_archive_team_slack(const ArchiveServer& server, std::string_view url);

struct ArchiveSwitches {
  bool share_meetings = true;
  bool dictations = false;
  // None leaves the Slack address as it is.
  std::optional<std::string> slack_url = {};
};
// This computer's switches; turning dictations on marks every dictation in
// `recordings_dir` as sent, so none made before is uploaded.
Result<void> team_archive_settings(const ArchiveStore& store, const std::filesystem::path& recordings_dir,
                                   const ArchiveSwitches& switches);

// Deletes the keychain item of the record's team and the record. Never fails.
void team_archive_forget(const ArchiveStore& store);

}  // namespace plappino::archive
