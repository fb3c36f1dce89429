/*
 * Checks the membership record and the team key through real files in a test folder and a
 * simulated keychain. The fixture offers two stores over that folder: one keeps the key in the
 * record, the other tries the keychain first. The tests write a record or a simulated keychain
 * fault, call the membership functions and compare what is read back. The server's answer is
 * tested without the fixture.
 */
#include "archive/membership.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "archive/crypto.h"
#include "platform/keychain.h"
#include "store/test_folder.h"

namespace plappino::archive {
namespace {

using store::read_file;
using store::TestFolder;
using store::write_file;

class Membership : public ::testing::Test {
 protected:
  // The simulated keychain is reached through free functions and so outlives the fixture; without
  // a reset, the failing writes one test sets could reach the next.
  void SetUp() override { platform::keychain_sim::reset(); }
  void TearDown() override { platform::keychain_sim::reset(); }

  // Must stay declared before the two stores, whose initialisers call `folder.path()`.
  TestFolder folder;
  ArchiveStore plain = cli_archive_store(folder.path());
  ArchiveStore with_keychain{.files = {.folder = folder.path()}, .name = "archive", .keychain = true};
  Bytes key = Bytes(32, 0x42);
};

TEST_F(Membership, ReadsLenientlyButOnlyARecordOfThisForm) {
  // The unknown member is ignored and the absent ones take their empty values.
  write_file(folder / "archive-cli.json", R"({"teamId":"t","keyId":4,"future":[1]})");
  EXPECT_EQ(load_archive_settings(plain), (Device{.team_id = "t", .key_id = 4, .key = ""}));

  // One wrong member discards the whole record: a duplicate name, a negative key id, a number
  // among the ids, null for a boolean, an array at the top, cut-off text.
  for (const char* broken : {R"({"teamId":"t","teamId":"u"})", R"({"teamId":"t","keyId":-1})",
                             R"({"teamId":"t","sent":[1]})", R"({"shareMeetings":null})", R"(["t"])", "{"}) {
    write_file(folder / "archive-cli.json", broken);
    EXPECT_EQ(load_archive_settings(plain), std::nullopt) << broken;
  }
  std::filesystem::remove(folder / "archive-cli.json");
  EXPECT_EQ(load_archive_settings(plain), std::nullopt);
}

TEST_F(Membership, NewDeviceKeepsTheKeyInTheKeychainOnlyWhenItReadsBack) {
  auto made = new_device(with_keychain, "t", 2, key, 1000);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (Device{.team_id = "t", .key_id = 2, .key = "", .since = 1000, .share_meetings = true}));
  EXPECT_EQ(load_archive_settings(with_keychain), made);
  // The keychain item holds the key as base64url text, not as raw bytes.
  EXPECT_EQ(platform::keychain_sim::item("archive-t"), encode_base64url(key));
  EXPECT_EQ(load_team_key(true, *made), key);
  EXPECT_EQ(load_team_key(false, *made), std::nullopt) << "an empty key without the keychain";
  // The mask leaves only the permission bits, which must be 0600, as the record can hold the key
  // itself.
  EXPECT_EQ((std::filesystem::status(folder / "archive.json").permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The write succeeds but the read gives other text, so `new_device` must fall back to the
  // record.
  platform::keychain_sim::override_read("archive-u", "other bytes");
  auto other_bytes = new_device(with_keychain, "u", 1, key, 1000);
  EXPECT_EQ(other_bytes->key, encode_base64url(key));
  EXPECT_EQ(load_team_key(true, *other_bytes), key) << "taken from the record";

  platform::keychain_sim::fail_writes(-25300);
  EXPECT_EQ(new_device(with_keychain, "v", 1, key, 1000)->key, encode_base64url(key));
  EXPECT_EQ(new_device(plain, "w", 1, key, 1000)->key, encode_base64url(key));
}

TEST_F(Membership, TeamKeyMustDecodeToExactly32Bytes) {
  // 31 and 33 bytes sit on either side of the only accepted length; a trailing "=" is refused even
  // after a valid encoding.
  const std::pair<std::string, bool> cases[] = {
      {encode_base64url(key), true},
      {encode_base64url(Bytes(31, 1)), false},
      {encode_base64url(Bytes(33, 1)), false},
      {encode_base64url(key) + "=", false},
      {"", false},
  };
  for (const auto& [text, usable] : cases)
    EXPECT_EQ(load_team_key(false, Device{.team_id = "t", .key = text}).has_value(), usable) << text;
}

TEST_F(Membership, ResendMarksOnlyUploadedRecordingsOnce) {
  // "b" is already marked and "a" is only sent, so just "a" can still gain a mark.
  ASSERT_TRUE(save_archive_settings(plain, Device{.team_id = "t", .key = "", .sent = {"a", "b"}, .resend = {"b"}}));
  const std::string before = read_file(folder / "archive-cli.json");
  ASSERT_TRUE(mark_archive_resend(plain, "b"));
  ASSERT_TRUE(mark_archive_resend(plain, "never-sent"));
  EXPECT_EQ(read_file(folder / "archive-cli.json"), before);
  ASSERT_TRUE(mark_archive_resend(plain, "a"));
  EXPECT_EQ(load_archive_settings(plain)->resend, (std::vector<std::string>{"b", "a"}));

  remove_archive_settings(plain);
  EXPECT_TRUE(mark_archive_resend(plain, "a")) << "no record, nothing to mark";
}

TEST(ArchiveAnswer, ReadsTeamAndKeyId) {
  struct Case {
    const char* answer;
    std::optional<ArchiveAnswer> read;
  };
  // Only a text `team.id` is required. A key id keeps its low 32 bits, so 4294967298 (2^32 + 2)
  // reads as 2, while a negative, fractional or missing one reads as 1.
  const Case cases[] = {
      {R"({"team":{"id":"t"},"keyId":7})", ArchiveAnswer{"t", 7}},
      {R"({"team":{"id":""},"keyId":0})", ArchiveAnswer{"", 0}},
      {R"({"team":{"id":"t"},"keyId":4294967298})", ArchiveAnswer{"t", 2}},
      {R"({"team":{"id":"t"},"keyId":-1})", ArchiveAnswer{"t", 1}},
      {R"({"team":{"id":"t"},"keyId":2.5})", ArchiveAnswer{"t", 1}},
      {R"({"team":{"id":"t"}})", ArchiveAnswer{"t", 1}},
      {R"({"team":{"id":3}})", std::nullopt},
      {R"({"team":{}})", std::nullopt},
      {R"({"team":null})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_archive_answer(*parse_strict(c.answer));
    if (!c.read) {
      EXPECT_EQ(read, std::unexpected(std::string("Das Archiv gibt es nur im Team."))) << c.answer;
    } else {
      // Stops the test here on a failed read, because the next lines dereference `read`.
      ASSERT_TRUE(read) << c.answer;
      EXPECT_EQ(read->team_id, c.read->team_id) << c.answer;
      EXPECT_EQ(read->key_id, c.read->key_id) << c.answer;
    }
  }
}

}  // namespace
}  // namespace plappino::archive
