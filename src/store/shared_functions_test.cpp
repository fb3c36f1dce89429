/*
 * Checks small store functions by what they return for given input: claims on recordings, word
 * pairs, the choice of server, meeting events, browser identifiers, hang frames and the archive
 * settings file. The server and archive tests write real files in a TestFolder; the others build
 * their input in memory. Several run a table of cases and print the input or a name with a
 * failure, so the case can be told from the output.
 */
#include <thread>

#include <gtest/gtest.h>

#include "platform/keychain.h"
#include "store/archive_settings.h"
#include "store/browser.h"
#include "store/hang_frames.h"
#include "store/install.h"
#include "store/meeting_event.h"
#include "store/own_words.h"
#include "store/recording_claims.h"
#include "store/server_choice.h"
#include "store/test_folder.h"

namespace plappino::store {
namespace {

TEST(RecordingClaims, OneHolderPerIdUntilReleased) {
  RecordingClaims claims;
  EXPECT_TRUE(claim_recording(claims, "a"));
  // Claims are not counted: a second one fails even for the same caller, and one release is enough
  // to free the id.
  EXPECT_FALSE(claim_recording(claims, "a"));
  EXPECT_TRUE(claim_recording(claims, "b"));
  EXPECT_TRUE(claims.is_claimed("a"));
  release_recording(claims, "a");
  // Releasing an id nobody holds must pass without effect, so cleanup code may release without
  // asking first.
  release_recording(claims, "never-claimed");
  EXPECT_FALSE(claims.is_claimed("a"));
  EXPECT_TRUE(claim_recording(claims, "a"));
}

TEST(RecordingClaims, ConcurrentClaimsOfOneIdHaveOneWinner) {
  RecordingClaims claims;
  // Atomic because the eight threads add to it at the same time.
  std::atomic<int> winners = 0;
  std::vector<std::thread> tasks;
  for (int i = 0; i < 8; ++i) tasks.emplace_back([&] { winners += claim_recording(claims, "x") ? 1 : 0; });
  // All threads must end before the count is read, and before claims and winners, which they use
  // by reference, go out of scope.
  for (auto& t : tasks) t.join();
  EXPECT_EQ(winners, 1);
}

TEST(OwnWords, LinesBecomePairs) {
  struct Case {
    const char* fixups;
    std::vector<OwnWordPair> pairs;
  };
  // The first "=>" splits a line, so later ones belong to the right side. A line without one has
  // only a right side. An empty left side before the arrow drops the line, while an empty right
  // side is kept.
  const Case cases[] = {
      {"", {}},
      {"Meier", {{"", "Meier"}}},
      {"  Maier =>  Meier \n\n  \nPlappino\r\n", {{"Maier", "Meier"}, {"", "Plappino"}}},
      {"=> Meier", {}},
      {"  => Meier", {}},
      {"a => b => c", {{"a", "b => c"}}},
      {"Maier =>", {{"Maier", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(own_word_pairs(c.fixups), c.pairs) << c.fixups;
}

TEST(OwnWords, CollectKeepsDistinctShortRightForms) {
  // Five lines give three words: the second "Meier" is a repeat, "meier" differs by case and
  // stays, and "X =>" has nothing on its right.
  EXPECT_EQ(collect_dictation_words(own_word_pairs("Meier\nMaier => Meier\nmeier\nX =>\n  Köln  ")),
            (std::vector<std::string>{"Meier", "meier", "Köln"}));

  const std::string forty(40, 'a');
  std::string forty_umlauts;
  for (int i = 0; i < 40; ++i) forty_umlauts += "ä";  // 80 bytes, 40 characters
  // The limit is 40 characters, not bytes: 40 letters pass, 41 do not, and 40 umlauts pass
  // although they take 80 bytes.
  EXPECT_EQ(collect_dictation_words({{"", forty}, {"", forty + "b"}, {"", forty_umlauts}}),
            (std::vector<std::string>{forty, forty_umlauts}));

  std::vector<OwnWordPair> many;
  // Of 150 distinct words the first 100 stay, w0 to w99.
  for (int i = 0; i < 150; ++i) many.push_back({"", "w" + std::to_string(i)});
  auto words = collect_dictation_words(many);
  ASSERT_EQ(words.size(), 100u);
  EXPECT_EQ(words.back(), "w99");
}

TEST(ServerBase, UsesTheStoredSwissServerOnlyWhenEverythingAllowsIt) {
  platform::keychain_sim::reset();
  TestFolder folder;
  auto store = open_store(folder.path());
  // The address has spaces around it and two slashes before the last space, so it comes out right
  // only if the spaces go before the slashes.
  Install install{.install_id = "i", .token = "t", .server = "https://api.example",
                  .swiss = " https://ch.example// "};
  ASSERT_TRUE(write_install_file(store.files, store.name, install));

  struct Case {
    const char* name;
    const char* api_base;
    bool region;
    bool setting;
    std::optional<std::string> expected;
  };
  // Each later case changes one condition of the first, so none can hide behind another.
  const Case cases[] = {
      {"all allow", "https://api.example", true, true, "https://ch.example"},
      {"region off", "https://api.example", false, true, std::nullopt},
      {"setting off", "https://api.example", true, false, std::nullopt},
      {"registered at another base", "https://other.example", true, true, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server_base(c.api_base, store, c.region, c.setting), c.expected) << c.name;

  // An install record that is cut off gives no server, even with all conditions met.
  write_file(folder / "install.json", "{");
  EXPECT_EQ(server_base("https://api.example", store, true, true), std::nullopt);
}

TEST(MeetingEvent, TakesTitleAndEveryAttendeeInOrder) {
  // Types made up for this test: event_for_meeting takes any event with fitting members. The two
  // flags have no place in the result and must simply be left out.
  struct CachedAttendee {
    std::string name, email;
    bool is_self;
  };
  struct CachedEvent {
    std::string title;
    std::vector<CachedAttendee> attendees;
    bool has_video;
  };
  std::optional<CachedEvent> cached =
      CachedEvent{"Planung", {{"Anna", "anna@x.ch", true}, {"Bo", "bo@x.ch", false}}, true};
  EXPECT_EQ(event_for_meeting(cached),
            (Event{"Planung", {{"Anna", "anna@x.ch"}, {"Bo", "bo@x.ch"}}}));
  EXPECT_EQ(event_for_meeting(std::optional<CachedEvent>()), std::nullopt);
}

TEST(MeetingEvent, EventsAreStaleFromFiveMinutesOn) {
  // The difference is 300,000 ms, exactly five minutes, and already counts as stale; one
  // millisecond less does not.
  EXPECT_TRUE(events_stale(1'000'300'000, 1'000'000'000));
  EXPECT_FALSE(events_stale(1'000'299'999, 1'000'000'000));
  EXPECT_FALSE(events_stale(1'000'000'000, 2'000'000'000)) << "a fetch after now is 0 ms old";
}

TEST(IsBrowser, KnownIdentifiersAndTheirEditions) {
  struct Case {
    const char* id;
    bool browser;
  };
  // Case and outer spaces do not matter. An edition needs a dot after the known identifier:
  // "com.google.chrome.beta" matches, "com.google.chromex" does not.
  const Case cases[] = {
      {"com.google.Chrome", true},  {"  com.google.chrome.beta ", true}, {"ARC", true},
      {"org.mozilla.firefox", true}, {"com.google.chromex", false},       {"safari", false},
      {"com.apple.mail", false},    {"", false},                         {"firefoxdev", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_browser(c.id), c.browser) << c.id;
}

TEST(HangFrames, SkipsEmptyFramesAndStopsAfterFifty) {
  std::vector<HangFrame> frames;
  for (std::uint32_t i = 0; i < 80; ++i) {
    if (i % 4 == 0) frames.push_back({});  // 20 frames that carry nothing
    else frames.push_back({.line = i});
  }
  HangFrameCursor cursor(frames);
  std::vector<HangFrame> listed;
  while (auto frame = next_hang_frame(cursor)) listed.push_back(*frame);
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed.front().line, 1u);
  EXPECT_EQ(listed.back().line, 66u) << "the 50th frame that carries something";

  // A module alone is enough for a frame to count; the empty one after it is skipped and ends the
  // list.
  std::vector<HangFrame> only_module{{.module = "plappino"}, {}};
  HangFrameCursor short_cursor(only_module);
  EXPECT_EQ(next_hang_frame(short_cursor), (HangFrame{.module = "plappino"}));
  EXPECT_EQ(next_hang_frame(short_cursor), std::nullopt);
}

TEST(ArchiveSettings, WritesAllNineKeysPrivately) {
  TestFolder folder;
  RecordFiles files{.folder = folder.path()};
  Device device{.team_id = "team-1", .key_id = 3, .key = "", .since = 1700000000000, .share_meetings = true,
                .dictations = false};
  ASSERT_TRUE(save_archive_settings(files, "archive-cli", device));
  // Fields that were not set, such as the address and the two lists, are written as empty values.
  EXPECT_EQ(read_file(folder / "archive-cli.json"),
            "{\n  \"teamId\": \"team-1\",\n  \"keyId\": 3,\n  \"key\": \"\",\n  \"since\": 1700000000000,\n"
            "  \"shareMeetings\": true,\n  \"dictations\": false,\n  \"slackUrl\": \"\",\n"
            "  \"sent\": [],\n  \"resend\": []\n}");

  device.sent = {"r1", "r2"};
  device.unconfirmed = {"r2"};
  ASSERT_TRUE(save_archive_settings(files, "archive", device));
  // Only parts of the text are compared here, as the other keys were checked in full above.
  EXPECT_NE(read_file(folder / "archive.json").find("  \"sent\": [\n    \"r1\",\n    \"r2\"\n  ],"),
            std::string::npos);
  EXPECT_NE(read_file(folder / "archive.json").find("  \"resend\": [],\n  \"unconfirmed\": [\n    \"r2\"\n  ]\n}"),
            std::string::npos)
      << "the tenth key only while it lists anything";

  // Makes the encoding step fail, to show that its message reaches the caller unchanged.
  files.encode = [](std::string) -> Result<std::string> { return fail("encode failed"); };
  auto failed = save_archive_settings(files, "archive", device);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "encode failed");
}

}  // namespace
}  // namespace plappino::store
