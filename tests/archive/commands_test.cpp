// Switching the archive on, pairing computers, joining with the recovery key,
// the card's state and switches, through the fake server's archive.
#include <nlohmann/json.hpp>

#include "archive_fixture.h"
#include "recordings/recordings_store.h"
#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::archive {
namespace {

using store::read_file;
using store::write_file;

// The expected side for refused calls: a result equals it when it holds an error with exactly this
// text.
const std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Takes three computers through the three ways to a team key: the first creates it and keeps it in
// the keychain, the second gets it through a pairing code, and the third through the recovery key.
// The same key at each of them is what lets items cross between computers.
TEST_F(ArchiveTest, TwoComputersPairThroughTheServerAndReadEachOthersItems) {
  Computer first(fake, /*keychain=*/true);
  Computer second(fake, /*keychain=*/false);

  auto recovery = enable_archive(first.server(), first.archive, 1000);
  ASSERT_TRUE(recovery) << recovery.error();
  EXPECT_EQ(recovery->size(), 39u) << "eight groups of four";
  EXPECT_TRUE(archive.enabled());
  EXPECT_EQ(fake.requests_to("POST", "/v1/archive/setup").at(0).body.find(*recovery), std::string::npos);
  // With a keychain the record's `key` stays empty. `since` is the time handed to enable_archive.
  EXPECT_EQ(first.device(), (Device{.team_id = "team-1", .key_id = 1, .key = "", .since = 1000,
                                    .share_meetings = true}));
  EXPECT_EQ(read_file(first.archive.file()).find(normalise_code(*recovery)), std::string::npos)
      << "the recovery key is shown once, never stored";
  const Bytes team_key = *first.team_key();

  auto code = create_pairing(first.server(), first.archive);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(code->size(), 19u);
  EXPECT_EQ(fake.requests_to("POST", "/v1/archive/pair").at(0).body.find(normalise_code(*code)), std::string::npos)
      << "only the pair id reaches the server";

  std::string typed = " " + *code + " ";
  // Lower case and outer blanks stand for a code typed by hand. Joining has to bring it back to
  // one form first, or it would not match the pairing.
  std::ranges::transform(typed, typed.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  ASSERT_TRUE(join_archive(second.server(), second.archive, typed, 2000));
  EXPECT_EQ(second.team_key(), team_key);
  EXPECT_EQ(second.device()->key, encode_base64url(team_key)) << "no keychain: the key stays in the record";
  EXPECT_EQ(second.device()->since, 2000u);

  first.add(meeting("1500-aaaaaaaa", 1500, "Erstes"));
  second.add(dictation("2500-bbbbbbbb", 2500, "Ein Diktat"));
  // Switching dictations on marks those already there as sent, so 2500 stays on this computer and
  // 2600, added afterwards, is uploaded. The order of these lines decides the counts below.
  ASSERT_TRUE(team_archive_settings(second.archive, second.recordings(), {.dictations = true}));
  second.add(dictation("2600-cccccccc", 2600, "Noch eins"));
  const UploadTarget first_target{.client = &first.client, .install_store = &first.install, .archive = first.archive};
  const UploadTarget second_target{.client = &second.client, .install_store = &second.install,
                                   .archive = second.archive};
  // One upload each: the first computer has one meeting, and of the second computer's two
  // dictations one is marked as sent.
  EXPECT_EQ(upload_pass(first_target, recordings::list_recordings(first.recordings())).uploaded, 1u);
  EXPECT_EQ(upload_pass(second_target, recordings::list_recordings(second.recordings())).uploaded, 1u);

  // Each item is opened with the key that the other computer holds.
  auto first_item = read_item("1500-aaaaaaaa", *second.team_key());
  ASSERT_TRUE(first_item);
  EXPECT_EQ(nlohmann::json::parse(*first_item)["title"], "Erstes");
  auto second_item = read_item("2600-cccccccc", team_key);
  ASSERT_TRUE(second_item);
  EXPECT_EQ(nlohmann::json::parse(*second_item)["text"], "Noch eins");
  EXPECT_FALSE(archive.item("2500-bbbbbbbb")) << "made before dictations were switched on";

  Computer third(fake, false);
  // The same call takes both kinds of secret: 16 characters are a pairing code, 32 are the
  // recovery key.
  ASSERT_TRUE(join_archive(third.server(), third.archive, *recovery, 3000));
  EXPECT_EQ(third.team_key(), team_key);

  // Leaving has to clear both places, the record and the keychain item, which is named after the
  // team.
  team_archive_forget(first.archive);
  EXPECT_FALSE(first.device());
  EXPECT_FALSE(std::filesystem::exists(first.archive.file()));
  EXPECT_EQ(platform::keychain_sim::item("archive-team-1"), std::nullopt);
}

TEST_F(ArchiveTest, JoiningRefusesWrongCodesAfterAskingTheServer) {
  Computer first(fake, false);
  ASSERT_TRUE(enable_archive(first.server(), first.archive, 1000));
  const std::string code = *create_pairing(first.server(), first.archive);
  Computer other(fake, false);

  // The first two have a valid form and fail on their content, each with the text for its kind.
  // The third is too short. The fourth has 16 characters, but 9 cannot occur in a code, so it is
  // answered like a wrong length.
  EXPECT_EQ(join_archive(other.server(), other.archive, "ABCD-EFGH-IJKL-MNOP", 1), failure(kCodeMismatchText));
  EXPECT_EQ(join_archive(other.server(), other.archive, std::string(32, 'A'), 1), failure(kRecoveryMismatchText));
  EXPECT_EQ(join_archive(other.server(), other.archive, "ABCD EFGH", 1), failure(kCodeLengthText));
  EXPECT_EQ(join_archive(other.server(), other.archive, "ABCD-EFGH-IJKL-MNO9", 1), failure(kCodeLengthText));
  // None of the refused attempts may leave a record behind.
  EXPECT_FALSE(other.device());

  // A pairing is claimed once.
  ASSERT_TRUE(join_archive(other.server(), other.archive, code, 1));
  Computer late(fake, false);
  EXPECT_EQ(join_archive(late.server(), late.archive, code, 1), failure(kCodeMismatchText));

  const auto gets = fake.count("GET", "/v1/archive");
  archive.leave_team();
  // An empty code would earn the text about the length. Getting the one about the team instead
  // shows that membership is looked at first.
  EXPECT_EQ(join_archive(late.server(), late.archive, "", 1), failure(kOnlyInTeamText));
  EXPECT_EQ(fake.count("GET", "/v1/archive"), gets + 1) << "the server is asked before the code is judged";
  EXPECT_EQ(enable_archive(late.server(), late.archive, 1), failure(kOnlyInTeamText));
}

TEST_F(ArchiveTest, JoiningUsesTheServersKeyIdAndReplacesTheRecord) {
  Computer first(fake, false);
  // The server reports 7 before any archive exists. Enabling must not take that over, neither in
  // the record nor in the request.
  archive.set_key_id(7);
  ASSERT_TRUE(enable_archive(first.server(), first.archive, 1000));
  EXPECT_EQ(first.device()->key_id, 1u) << "a new archive always has key id 1";
  EXPECT_EQ(nlohmann::json::parse(fake.requests_to("POST", "/v1/archive/setup").at(0).body)["keyId"], 1);

  archive.set_key_id(1);
  Computer second(fake, false);
  // A record left from another team, with its lists and Slack address filled. Joining has to start
  // afresh and not merge: a sent list carried over would hold back recordings from the new team.
  ASSERT_TRUE(save_archive_settings(second.archive, Device{.team_id = "old", .key_id = 3, .key = "", .since = 5,
                                                           .slack_url = "x", .sent = {"a"}, .resend = {"a"}}));
  ASSERT_TRUE(join_archive(second.server(), second.archive, *create_pairing(first.server(), first.archive), 9000));
  const Device joined = *second.device();
  EXPECT_EQ(joined.team_id, "team-1");
  EXPECT_EQ(joined.since, 9000u);
  EXPECT_TRUE(joined.sent.empty() && joined.resend.empty() && joined.slack_url.empty());
}

TEST_F(ArchiveTest, EnablingNeverLeavesATeamWithoutItsKey) {
  Computer first(fake, true);
  // An earlier membership, so that a failed attempt has something to lose.
  ASSERT_TRUE(save_archive_settings(first.archive, Device{.team_id = "old", .key_id = 2, .key = "abc"}));
  const std::string earlier = read_file(first.archive.file());
  fake.answer("POST", "/v1/archive/setup", test::json_answer(500, R"({"message":"Gerade nicht."})"));

  // The server's own message is passed on as the reason. After the refusal the old record must be
  // there byte for byte, and no keychain item may remain for the new team.
  EXPECT_EQ(enable_archive(first.server(), first.archive, 1000), failure("Gerade nicht."));
  EXPECT_EQ(read_file(first.archive.file()), earlier) << "the earlier membership is back";
  EXPECT_EQ(platform::keychain_sim::item("archive-team-1"), std::nullopt);

  // The set answer still applies to this second request. With no earlier membership to return to,
  // no record file may remain.
  Computer fresh(fake, false);
  EXPECT_FALSE(enable_archive(fresh.server(), fresh.archive, 1000));
  EXPECT_FALSE(std::filesystem::exists(fresh.archive.file()));
}

// A read that fails (a failing disk) is no missing membership: enabling
// refuses with the reason and leaves the file as it is.
TEST_F(ArchiveTest, EnablingOverAMembershipWhoseReadFailsLeavesIt) {
  Computer computer(fake, false);
  store::make_read_fail(computer.archive.file());
  EXPECT_EQ(enable_archive(computer.server(), computer.archive, 1000),
            failure("Deine Mitgliedschaft im Team-Archiv lässt sich nicht lesen (Lesefehler)."));
  // The link that make_read_fail put there is still in place, so the file was neither overwritten
  // nor set aside as broken.
  EXPECT_EQ(std::filesystem::read_symlink(computer.archive.file()), "/proc/self/mem");
  EXPECT_FALSE(std::filesystem::exists(computer.archive.file().string() + ".broken"));
}

TEST_F(ArchiveTest, EnablingRefusesAnArchiveThatIsOnAlready) {
  Computer first(fake, false);
  ASSERT_TRUE(enable_archive(first.server(), first.archive, 1000));
  const auto recovery = archive.recovery();
  Computer second(fake, false);
  EXPECT_EQ(enable_archive(second.server(), second.archive, 2000), failure(kAlreadyEnabledText));
  EXPECT_FALSE(second.device());
  EXPECT_EQ(archive.recovery(), recovery) << "the team's key stays";
  // The second computer is turned away before it sends a setup request, so the one counted is the
  // first computer's.
  EXPECT_EQ(fake.count("POST", "/v1/archive/setup"), 1u);
}

TEST_F(ArchiveTest, PairingNeedsARecordWithItsKey) {
  Computer computer(fake, true);
  EXPECT_EQ(create_pairing(computer.server(), computer.archive), failure(kNoMembershipText));
  // The record leaves `key` empty because the key belongs in the keychain, and there is no item
  // there. That is a different reason from having no record at all.
  ASSERT_TRUE(save_archive_settings(computer.archive, Device{.team_id = "team-1", .key_id = 1, .key = ""}));
  EXPECT_EQ(create_pairing(computer.server(), computer.archive), failure(kKeyMissingText));
  // Both refusals come before anything is sent to the server.
  EXPECT_EQ(fake.count("POST", "/v1/archive/pair"), 0u);
}

TEST_F(ArchiveTest, StateShowsServerAnswerMembershipAndSwitches) {
  Computer computer(fake, false);
  auto state = team_archive_state(computer.server(), computer.archive);
  EXPECT_EQ(state["server"]["team"]["id"], "team-1");
  // Compares the text from the "error" field to the end, which also fixes the order of the fields
  // and the values shown without a record: meetings shared, dictations and Slack off.
  EXPECT_EQ(write_compact(state).substr(write_compact(state).find("\"error\"")),
            R"("error":null,"joined":false,"unreadable":"","shareMeetings":true,"dictations":false,"slack":false})");

  ASSERT_TRUE(enable_archive(computer.server(), computer.archive, 1));
  ASSERT_TRUE(team_archive_settings(computer.archive, computer.recordings(),
                                    {.share_meetings = false, .dictations = true,
                                     .slack_url = std::string(kSlackWebhookPrefix) + "T/B/C"}));
  state = team_archive_state(computer.server(), computer.archive);
  EXPECT_EQ(state["joined"], true);
  EXPECT_EQ(state["shareMeetings"], false);
  EXPECT_EQ(state["dictations"], true);
  EXPECT_EQ(state["slack"], true);

  // A record alone does not make a computer joined: its team must be the one the server names.
  Device other_team = *computer.device();
  other_team.team_id = "team-2";
  ASSERT_TRUE(save_archive_settings(computer.archive, other_team));
  EXPECT_EQ(team_archive_state(computer.server(), computer.archive)["joined"], false);

  // A server that does not know the archive gives neither a state nor an error, so the card can
  // tell it from the failed connection below.
  fake.answer("GET", "/v1/archive", test::json_answer(404, ""));
  state = team_archive_state(computer.server(), computer.archive);
  EXPECT_EQ(state["server"], nullptr);
  EXPECT_EQ(state["error"], nullptr);

  const server::ApiClient unreachable = server::build_api_client("http://127.0.0.1:1");
  state = team_archive_state({&unreachable, &computer.install}, computer.archive);
  EXPECT_EQ(state["server"], nullptr);
  EXPECT_EQ(state["error"], "Keine Verbindung zum Plappino-Server.");
  EXPECT_EQ(state["dictations"], true) << "the switches come from the record";
}

// A membership record that cannot be read is never replaced: neither a
// change of a switch nor pairing again writes over it, the card says why, and
// the membership is back once the record reads again.
TEST_F(ArchiveTest, AMembershipThatCannotBeReadIsNeverReplaced) {
  // Runs four kinds of unreadable record through the same refused calls, and puts the file back
  // after each so that the next starts from the same membership.
  Computer first(fake, false);
  Computer second(fake, false);
  ASSERT_TRUE(enable_archive(first.server(), first.archive, 1));
  auto code = create_pairing(first.server(), first.archive);
  ASSERT_TRUE(code) << code.error();
  ASSERT_TRUE(join_archive(second.server(), second.archive, *code, 2));
  ASSERT_TRUE(team_archive_settings(second.archive, second.recordings(), {.share_meetings = false}));
  const Device mine = *second.device();
  const std::string stored = read_file(second.archive.file());

  const auto file = second.archive.file();
  const auto aside = file.string() + ".aside";
  // `mode_000` keeps the file where it is and takes its permissions away. The other three move it
  // aside and put something else under its name.
  enum class Way { mode_000, folder, read_fails, link_to_missing_file };
  struct Case {
    Way way;
    std::string reason;
  };
  for (const Case& c : {Case{Way::mode_000, "keine Berechtigung"},
                        Case{Way::folder, file.filename().string() + " ist ein Ordner"},
                        Case{Way::read_fails, "Lesefehler"},
                        Case{Way::link_to_missing_file, "die Verknüpfung zeigt auf eine fehlende Datei"}}) {
    SCOPED_TRACE(c.reason);
    const std::string why = "Deine Mitgliedschaft im Team-Archiv lässt sich nicht lesen (" + c.reason + ").";
    // Held outside the branch so that the file stays unreadable during the checks below. It
    // remains empty for the other three ways.
    std::optional<store::UnreadableFile> unreadable;
    if (c.way == Way::mode_000) {
      unreadable.emplace(file);
    } else {
      std::filesystem::rename(file, aside);
      if (c.way == Way::folder) std::filesystem::create_directories(file / "inside");
      if (c.way == Way::read_fails) store::make_read_fail(file);
      // The target does not exist. A write that followed the link would create it, which is
      // checked for below.
      if (c.way == Way::link_to_missing_file) std::filesystem::create_symlink(file.string() + ".gone", file);
    }
    EXPECT_EQ(team_archive_settings(second.archive, second.recordings(), {.share_meetings = true}), failure(why));
    // A fresh code in each round, since the first one has been claimed. A refused join can then be
    // put down to the record and not to the code.
    auto again = create_pairing(first.server(), first.archive);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(join_archive(second.server(), second.archive, *again, 3), failure(why));
    const Json state = team_archive_state(second.server(), second.archive);
    EXPECT_EQ(state["unreadable"], why);
    // With the record unreadable the computer shows as not joined, so `unreadable` has to carry
    // the reason; otherwise it would look like a computer that never joined.
    EXPECT_EQ(state["joined"], false);

    if (c.way == Way::mode_000) {
      unreadable->readable_again();
    } else {
      if (c.way == Way::folder) {
        EXPECT_TRUE(std::filesystem::exists(file / "inside"));
      } else {
        EXPECT_TRUE(std::filesystem::is_symlink(file));
      }
      EXPECT_FALSE(std::filesystem::exists(file.string() + ".gone"));
      // For a link this removes the link itself and not its target. The name has to be free of the
      // folder before the real file can be moved back.
      std::filesystem::remove_all(file);
      std::filesystem::rename(aside, file);
    }
    // Same bytes, no ".broken" copy, the same membership read back and shown as joined: the
    // refused calls left no trace.
    EXPECT_EQ(read_file(second.archive.file()), stored);
    EXPECT_FALSE(std::filesystem::exists(second.archive.file().string() + ".broken"));
    EXPECT_EQ(second.device(), mine);
    EXPECT_EQ(team_archive_state(second.server(), second.archive)["joined"], true);
  }
}

TEST_F(ArchiveTest, SettingsChangeOnlyThisComputersRecord) {
  Computer computer(fake, false);
  const std::string slack = std::string(kSlackWebhookPrefix) + "T0/B0/x";
  // The address is invalid too, yet the answer is about the missing membership, so that is checked
  // first.
  EXPECT_EQ(team_archive_settings(computer.archive, computer.recordings(), {.slack_url = "nope"}),
            failure(kNoMembershipText));
  ASSERT_TRUE(enable_archive(computer.server(), computer.archive, 1));

  ASSERT_TRUE(team_archive_settings(computer.archive, computer.recordings(),
                                    {.share_meetings = true, .dictations = false, .slack_url = "  " + slack + "\n"}));
  EXPECT_EQ(computer.device()->slack_url, slack);
  const std::string saved = read_file(computer.archive.file());
  // The two switches are fine and the address is not. The call is refused as a whole, so the
  // switches must not be saved either.
  EXPECT_EQ(team_archive_settings(computer.archive, computer.recordings(),
                                  {.share_meetings = false, .dictations = true, .slack_url = "https://example.org/x"}),
            failure("Bitte die Webhook-Adresse aus Slack einfügen (beginnt mit https://hooks.slack.com/services/)."));
  EXPECT_EQ(read_file(computer.archive.file()), saved) << "nothing of a refused call is saved";

  ASSERT_TRUE(team_archive_settings(computer.archive, computer.recordings(), {.share_meetings = false}));
  EXPECT_EQ(computer.device()->slack_url, slack) << "no address given keeps it";
  EXPECT_FALSE(computer.device()->share_meetings);
  // Differs from giving no address: one made of blanks is trimmed to nothing and clears the stored
  // one.
  ASSERT_TRUE(team_archive_settings(computer.archive, computer.recordings(), {.slack_url = " \t"}));
  EXPECT_EQ(computer.device()->slack_url, "");

  computer.add(dictation("10-aaaaaaaa", 10, "a"));
  computer.add(dictation("11-bbbbbbbb", 11, "b"));
  computer.add(meeting("12-cccccccc", 12));
  Device device = *computer.device();
  // One dictation counts as sent already, so marking the existing ones again could list it twice.
  device.sent = {"10-aaaaaaaa"};
  ASSERT_TRUE(save_archive_settings(computer.archive, device));
  // Switching on first adds 11-bbbbbbbb to the list, switching off takes nothing away, and
  // switching on again finds both dictations there. The meeting 12-cccccccc stays out and remains
  // due for upload.
  for (bool on : {true, false, true})
    ASSERT_TRUE(team_archive_settings(computer.archive, computer.recordings(), {.dictations = on}));
  EXPECT_EQ(computer.device()->sent, (std::vector<std::string>{"10-aaaaaaaa", "11-bbbbbbbb"}))
      << "each dictation once, no meetings";
}

TEST_F(ArchiveTest, TeamMailAndSlackGoToTheServer) {
  Computer computer(fake, false);
  ASSERT_TRUE(team_archive_mail(computer.server(), true));
  EXPECT_TRUE(archive.mail());
  // The blanks are trimmed, but the prefix required for this computer's own Slack address is not
  // asked for here.
  ASSERT_TRUE(team_archive_team_slack(computer.server(), "  https://example.org/hook \n"));
  EXPECT_EQ(archive.slack(), "https://example.org/hook") << "the server judges the address";
  // U+3000 is a wide space outside ASCII. It counts as blank as well, and a blank address is sent
  // as null, which clears it.
  ASSERT_TRUE(team_archive_team_slack(computer.server(), " \u3000"));
  EXPECT_EQ(fake.requests_to("PUT", "/v1/archive/slack").back().body, R"({"url":null})");

  fake.answer("PUT", "/v1/archive/notify", test::json_answer(404, ""));
  EXPECT_EQ(team_archive_mail(computer.server(), false), failure("Das kann der Server noch nicht."));
}

TEST_F(ArchiveTest, ForgettingWithoutRecordTouchesNoKeychainItem) {
  Computer computer(fake, true);
  // The item's name contains the team id, which is known from the record alone. Without a record
  // there is no team to clear, so even a matching item has to stay.
  platform::keychain_sim::put_item("archive-team-1", "x");
  team_archive_forget(computer.archive);
  EXPECT_EQ(platform::keychain_sim::item("archive-team-1"), "x");
}

}  // namespace
}  // namespace plappino::archive
