/*
 * Holds the plan helpers to fixed results: how addresses are read, how a plan is written and read
 * back, keys, the choice of recipients and the retry delays. Most tests are tables run in one loop
 * that prints the failing input. The file test works in a real temporary folder, so it can also
 * check the access mode. The key test swaps the random source and has to reset it before it ends.
 */
#include "meetings/share_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "archive/random_source.h"
#include "store/test_folder.h"

namespace plappino::meetings {
namespace {

TEST(ParseAddressTest, ReadsOneAddressByItsRule) {
  // "@x.de" adds 5 bytes: 250 letters make 255 and are refused, 249 make 254 and pass, so 254
  // bytes is the longest address.
  const std::string long_local(250, 'a');
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"anna@firma.de", "anna@firma.de"},
      {"  <Anna.Berg@Firma.DE>, ", "anna.berg@firma.de"},
      {"\u00a0;;bob@x.ch;\u2003", "bob@x.ch"},
      {"ÄRGER@Straße.de", "ärger@straße.de"},
      {"< anna@firma.de>", std::nullopt},  // the blank stays after the bracket
      {"anna@firma", std::nullopt},
      {"@firma.de", std::nullopt},
      {"anna@.firma.de", std::nullopt},
      {"anna@firma.de.", std::nullopt},
      {"anna@b@firma.de", std::nullopt},
      {"anna@", std::nullopt},
      {"anna", std::nullopt},
      {"an na@firma.de", std::nullopt},
      {long_local + "@x.de", std::nullopt},  // 255 bytes
      {long_local.substr(1) + "@x.de", long_local.substr(1) + "@x.de"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_address(c.text), c.expected) << c.text;
}

TEST(SharePlanFileTest, WritesMembersInOrderPrivately) {
  store::TestFolder folder;
  Share plan{.key = "k", .pending = {"a@b.de"}, .due = 5, .auto_ = true, .expires_at = 9, .error = "x"};
  ASSERT_TRUE(save_share(folder.path(), plan));
  // Compares the text itself, so a change of order, indentation or member name fails here even if
  // reading back still works.
  EXPECT_EQ(store::read_file(folder / kShareFile),
            "{\n  \"key\": \"k\",\n  \"pending\": [\n    \"a@b.de\"\n  ],\n  \"due\": 5,\n  \"auto\": true,\n"
            "  \"stopped\": false,\n  \"sent\": [],\n  \"expiresAt\": 9,\n  \"attempts\": 0,\n  \"nextTry\": 0,\n"
            "  \"error\": \"x\",\n  \"failed\": false\n}");
  struct stat info {};
  ASSERT_EQ(stat((folder / kShareFile).c_str(), &info), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(load_share(folder.path()), plan);
}

TEST(SharePlanFileTest, ReadsMissingMembersAsDefaultsAndRefusesWrongTypes) {
  EXPECT_EQ(parse_share("{}"), Share{});
  // An unknown member is skipped and a null `expiresAt` counts as absent, while a null `key` below
  // spoils the whole plan.
  EXPECT_EQ(parse_share(R"({"sent":["a@b.de"],"unknown":1,"expiresAt":null})"), Share{.sent = {"a@b.de"}});
  // 4294967296 is 2^32, one more than the 32-bit `attempts` can hold.
  for (std::string_view bad : {R"({"key":null})", R"({"due":-1})", R"({"pending":[1]})", R"({"auto":"true"})",
                               R"({"attempts":4294967296})", R"({"key":"a","key":"b"})", "[]", "{} x", ""})
    EXPECT_EQ(parse_share(bad), std::nullopt) << bad;
}

TEST(ShareKeyTest, IsThirtyTwoRandomBytesOrNoKey) {
  const auto key = new_share_key();
  ASSERT_TRUE(key);
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding. 42
  // characters carry only 252 bits.
  EXPECT_EQ(key->size(), 43u);
  EXPECT_TRUE(share_key_bytes(*key));
  EXPECT_FALSE(share_key_bytes(key->substr(0, 42)));

  archive::random_sim::set_source([](std::span<std::uint8_t>) { return false; });
  EXPECT_EQ(new_share_key(), fail("Kein Zufall verfügbar."));
  // Without this the failing source would stay in place for the tests that run after this one.
  archive::random_sim::set_source(nullptr);
}

TEST(ShareRecipientsTest, KeepsAdmittedDistinctAttendeesThatAreNotOwn) {
  recordings::Meta meta;
  meta.event = store::Event{.title = "Planung",
                            .attendees = {{"Ich", "ME@firma.de"},
                                          {"Anna", "Anna@Firma.de"},
                                          {"Anna wieder", "anna@firma.de"},
                                          {"Kalender", "kal@firma.de "},
                                          {"Extern", "bob@extern.ch"},
                                          {"Kaputt", "kein-name"},
                                          {"Schon", "carl@firma.de"}}};
  // Case and blanks differ from the attendees' spelling on purpose, so both own addresses drop out
  // only if the comparison ignores them.
  const OwnAddresses own{{"me@firma.de", " KAL@firma.de"}};
  const Share plan{.sent = {"carl@firma.de"}};
  struct Case {
    server::Setting rule;
    const Share* plan;
    std::vector<std::string> expected;
  };
  // The rule's "Firma.de" has to match lower-case addresses, and a company rule without a domain
  // admits nobody.
  const std::vector<Case> cases = {
      {{"all", std::nullopt}, nullptr, {"anna@firma.de", "bob@extern.ch", "carl@firma.de"}},
      {{"all", std::nullopt}, &plan, {"anna@firma.de", "bob@extern.ch"}},
      {{"company", "Firma.de"}, nullptr, {"anna@firma.de", "carl@firma.de"}},
      {{"company", std::nullopt}, nullptr, {}},
      {{"nobody", std::nullopt}, nullptr, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(share_recipients(meta, c.plan, c.rule, own), c.expected) << c.rule.to;

  meta.event.reset();
  EXPECT_TRUE(share_recipients(meta, nullptr, {"all", std::nullopt}, own).empty());
}

TEST(ShareRetryTest, DelaysGrowToFifteenMinutes) {
  const std::vector<std::uint64_t> expected = {5'000, 15'000, 60'000, 300'000, 900'000, 900'000, 900'000};
  // Attempts count from 1, hence the index shift; the repeated last value shows that the delay
  // stops growing.
  for (std::uint32_t attempts = 1; attempts <= expected.size(); ++attempts)
    EXPECT_EQ(retry_delay_ms(attempts), expected[attempts - 1]) << attempts;
}

}  // namespace
}  // namespace plappino::meetings
