// The minutes of finished meetings going to their participants through the
// fake server: planning, the encrypted hand-over, the server's answers and
// the person's commands meeting a sending under way.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "archive/random_source.h"
#include "meetings/share_commands.h"
#include "meetings/share_sending.h"
#include "recordings/test_recordings.h"
#include "recordings/test_spoiled_names.h"
#include "server/api_client.h"
#include "store/install.h"
#include "store/test_folder.h"
#include "support/fake_protocol.h"
#include "support/fake_server.h"

namespace plappino::meetings {
namespace {

// Drives share_pass by hand with made-up times, so that planning, sending and retrying run without
// waiting. Each test puts a plan in the meeting's folder or lets a pass create one, scripts the
// fake server's answer, runs a pass and loads the plan again from disk. Commands such as stop or a
// typed address work on that same stored plan, even while a request is under way. The host's
// claims, team rule and sign-in come from the fixture, so a test can take one away and see what
// the pass then does.
constexpr std::uint64_t kEnded = 1'700'000'000'000;
constexpr std::uint64_t kNow = kEnded + 3'600'000;
constexpr std::uint64_t kLinkEnd = 1'900'000'000'000;

class SharingTest : public ::testing::Test {
 protected:
  SharingTest() {
    EXPECT_TRUE(store::store_install(install_, {.install_id = "i-1",
                                                .token = "t-1",
                                                .server = client_.base,
                                                .email = "me@firma.de"}));
    protocol_.set_expires_at(kLinkEnd);
    folder_ = add_meeting("1700000000000-0000cafe");
  }

  std::filesystem::path add_meeting(const std::string& id) {
    auto meta = recordings::new_meta(id, recordings::RecordingKind::meeting, recordings::RecordingState::done);
    meta.created_at = kEnded - 1'800'000;
    meta.ended_at = kEnded;
    meta.summary = recordings::Summary{.title = "Planung mit Sprecher 2",
                                       .summary = "Sprecher 1 stellt vor, Sprecher 2 fragt.",
                                       .todos = {"Sprecher 2 schreibt das Angebot"}};
    meta.event = store::Event{.title = "Planung",
                              .attendees = {{"Ich", "Me@Firma.de"}, {"Anna", "anna@firma.de"}, {"Bob", "bob@extern.ch"}}};
    const auto folder = recordings::add_recording(root_ / "recordings", meta);
    store::write_file(folder / "names.json", R"({"Sprecher 2":"Anna"})");
    return folder;
  }

  // The callbacks refer to the fixture, so a change to rule_ counts from the next call on. A claim
  // fails when its key is already in the set. Waking does nothing here because the tests call each
  // pass themselves.
  SharingHost host() {
    return {.api = &client_,
            .install_store = &install_,
            .recordings_folder = root_ / "recordings",
            .team_rule = [this](std::uint64_t) { return rule_; },
            .claim = [this](std::string_view key) { return claims_.insert(std::string(key)).second; },
            .release = [this](std::string_view key) { claims_.erase(std::string(key)); },
            .wake = [] {}};
  }
  // True means the pass planned something or worked on a due plan, even if the sending failed;
  // false means it found nothing it could do.
  bool pass(std::uint64_t now) { return share_pass(host(), now); }
  std::optional<Share> plan() const { return load_share(folder_); }

  // The order of these members matters: the protocol and the client are built from fake_, and the
  // install store lies inside root_, so those two must come before their users.
  test::FakeServer fake_;
  test::FakeProtocol protocol_{fake_};
  store::TestFolder root_;
  server::ApiClient client_ = server::build_api_client(fake_.base());
  store::StoreDescriptor install_ = store::open_store(root_ / "data");
  // A present rule lets a pass plan on its own; an empty optional stands for a person without a
  // team.
  std::optional<server::Setting> rule_ = server::Setting{"all", std::nullopt};
  std::set<std::string> claims_;
  std::filesystem::path folder_;
};

// The decoder measures the keys in the tests below, so it is checked first. "-_8" covers the two
// characters in which the URL alphabet differs: the values 62, 63 and 60 give the bits of fb ff.
// Padding and the ordinary "+/" are refused.
TEST(IndependentBase64UrlTest, DecodesTheVectorsOfTheStandard) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""}, {"Zg", "f"}, {"Zm8", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg", "foob"}, {"Zm9vYmE", "fooba"},
      {"Zm9vYmFy", "foobar"}, {"-_8", "\xfb\xff"}};
  for (const auto& [text, bytes] : vectors) EXPECT_EQ(test::decode_base64url_independently(text), bytes) << text;
  EXPECT_EQ(test::decode_base64url_independently("Zm9v="), std::nullopt);
  EXPECT_EQ(test::decode_base64url_independently("+/"), std::nullopt);
}

TEST_F(SharingTest, PlansTenMinutesAheadThenSendsTheEncryptedMinutes) {
  EXPECT_TRUE(pass(kNow));
  auto planned = plan();
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->pending, (std::vector<std::string>{"anna@firma.de", "bob@extern.ch"}));
  EXPECT_EQ(planned->due, kNow + 600'000);
  EXPECT_TRUE(planned->auto_);
  // 32 random bytes are 256 bits, and at 6 bits a character without padding that makes 43
  // characters.
  EXPECT_EQ(planned->key.size(), 43u);
  EXPECT_TRUE(protocol_.handed_over().empty()) << "nothing before it is due";

  // The plan is due ten minutes after kNow. This command brings it forward, so the pass one
  // millisecond later already sends.
  ASSERT_TRUE(share_protocol_now(folder_, host()));
  EXPECT_TRUE(pass(kNow + 1));
  const auto handed = protocol_.handed_over();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].meeting, "1700000000000-0000cafe");
  EXPECT_EQ(handed[0].key, planned->key);
  EXPECT_EQ(handed[0].started_at, kEnded - 1'800'000);
  EXPECT_EQ(handed[0].attendees, planned->pending);
  EXPECT_EQ(test::decode_base64url_independently(handed[0].key)->size(), 32u);

  const auto opened = test::open_minutes(handed[0].key, handed[0].data, "plappino-protocol-v1");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened,
            R"({"decisions":[],"from":"me@firma.de","kind":"protocol","questions":[],"startedAt":1699998200000,)"
            R"("summary":"Sprecher 1 stellt vor, Anna fragt.","title":"Planung mit Anna",)"
            R"("todos":["Anna schreibt das Angebot"],"v":1})");
  // The version label must match when opening, so the right key alone is not enough.
  EXPECT_FALSE(test::open_minutes(handed[0].key, handed[0].data, "plappino-protocol-v2"));

  const auto sent = plan();
  EXPECT_EQ(sent->sent, planned->pending);
  EXPECT_TRUE(sent->pending.empty());
  EXPECT_EQ(sent->expires_at, kLinkEnd);
  EXPECT_TRUE(claims_.empty());

  EXPECT_FALSE(pass(kNow + 60'000)) << "sent minutes are not sent again";
  EXPECT_EQ(protocol_.handed_over().size(), 1u);
}

TEST_F(SharingTest, RecordsEachKindOfAnswer) {
  struct Case {
    std::string name;
    test::FakeAnswer answer;
    std::vector<std::string> pending;
    std::vector<std::string> sent;
    // Counts only failures that will be tried again; a refusal for good leaves it at 0.
    std::uint32_t attempts;
    std::optional<std::string> error;
    bool failed;
  };
  const std::vector<Case> cases = {
      {"one waits", test::json_answer(200, R"({"total":1,"waiting":["BOB@extern.ch"]})"), {"bob@extern.ch"},
       {"anna@firma.de"}, 1, "Wird später nachgeholt.", false},
      {"refused", test::json_answer(403, R"({"message":"Nicht erlaubt."})"), {"anna@firma.de", "bob@extern.ch"}, {},
       0, "Nicht erlaubt.", true},
      {"server error", test::json_answer(500, "kaputt"), {"anna@firma.de", "bob@extern.ch"}, {}, 1,
       "Schrift-Dienst gerade nicht erreichbar. Wird nachgeholt.", false},
      {"nobody accepted", test::json_answer(200, R"({"total":0,"expiresAt":5})"), {}, {}, 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Saving a fresh plan wipes the outcome of the case before. It has no due time, so the next
    // pass takes it at once.
    ASSERT_TRUE(save_share(folder_, {.key = *new_share_key(), .pending = {"anna@firma.de", "bob@extern.ch"}}));
    protocol_.answer_next(c.answer);
    EXPECT_TRUE(pass(kNow)) << c.name;
    const auto after = plan();
    ASSERT_TRUE(after) << c.name;
    EXPECT_EQ(after->pending, c.pending) << c.name;
    EXPECT_EQ(after->sent, c.sent) << c.name;
    EXPECT_EQ(after->attempts, c.attempts) << c.name;
    // The first retry comes 5 seconds after the failure; without a counted attempt there is no
    // retry time.
    EXPECT_EQ(after->next_try, c.attempts ? kNow + 5'000 : 0) << c.name;
    EXPECT_EQ(after->error, c.error) << c.name;
    EXPECT_EQ(after->failed, c.failed) << c.name;
    // Holds for the last case too: its answer carries an expiresAt, but with nobody accepted it is
    // not recorded.
    EXPECT_EQ(after->expires_at, std::nullopt) << c.name;
  }
}

TEST_F(SharingTest, AStopDuringASlowSendStays) {
  ASSERT_TRUE(save_share(folder_, {.key = *new_share_key(), .pending = {"anna@firma.de", "bob@extern.ch"}}));
  // The stop arrives while the pass is still waiting for its answer. The pass therefore has to
  // merge the result into the stored plan; writing back the copy it started with would lose the
  // stop.
  protocol_.on_request([this](const test::HandedOver&) { EXPECT_TRUE(share_protocol_stop(folder_)); });
  protocol_.answer_next(test::json_answer(200, R"({"total":1,"waiting":["bob@extern.ch"],"expiresAt":9})"));
  EXPECT_TRUE(pass(kNow));
  const auto after = plan();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->stopped);
  // The answer lists Bob as waiting, yet he must not return to the pending list of a stopped plan.
  EXPECT_TRUE(after->pending.empty());
  EXPECT_EQ(after->sent, (std::vector<std::string>{"anna@firma.de"})) << "what the server sent is recorded";
  EXPECT_EQ(after->error, std::nullopt);

  protocol_.on_request({});
  EXPECT_FALSE(pass(kNow + 900'000));
  EXPECT_EQ(protocol_.handed_over().size(), 1u) << "a stopped plan is never sent";
}

TEST_F(SharingTest, AddressesTypedDuringASendGoOutNext) {
  ASSERT_TRUE(save_share(folder_, {.key = *new_share_key(), .pending = {"anna@firma.de"}}));
  protocol_.on_request([this](const test::HandedOver& hand_over) {
    // Only the hand-over to Anna triggers the command. Without this check the second hand-over,
    // which goes to Carl, would add him again.
    if (hand_over.attendees.size() == 1 && hand_over.attendees[0] == "anna@firma.de") {
      EXPECT_EQ(share_protocol_to(host(), "1700000000000-0000cafe", "carl@firma.de", kNow), "Geht an 1 Teilnehmer.");
    }
  });
  EXPECT_TRUE(pass(kNow));
  EXPECT_EQ(plan()->pending, (std::vector<std::string>{"carl@firma.de"}));
  EXPECT_EQ(plan()->attempts, 0u);
  // Carl was never tried, so no retry delay applies to him and the very next pass sends.
  EXPECT_TRUE(pass(kNow + 1));
  EXPECT_EQ(plan()->sent, (std::vector<std::string>{"anna@firma.de", "carl@firma.de"}));
}

// One condition is taken away at a time and put back before the next, so each refusal has a single
// cause. The sign-in goes last because nothing after it needs one.
TEST_F(SharingTest, NothingHappensWithoutSignInTeamOrRandomness) {
  rule_.reset();
  EXPECT_FALSE(pass(kNow));
  EXPECT_FALSE(plan()) << "no team, no automatic plan";
  rule_ = server::Setting{"all", std::nullopt};

  archive::random_sim::set_source([](std::span<std::uint8_t>) { return false; });
  EXPECT_FALSE(pass(kNow));
  EXPECT_FALSE(plan()) << "no key, no plan";
  // The random source is shared by the whole process. It must be restored here, since
  // new_share_key below is dereferenced without a check.
  archive::random_sim::set_source(nullptr);

  ASSERT_TRUE(save_share(folder_, {.key = *new_share_key(), .pending = {"anna@firma.de"}}));
  store::remove_record(install_.files, install_.name);
  EXPECT_FALSE(pass(kNow));
  EXPECT_TRUE(protocol_.handed_over().empty()) << "not signed in: a due plan waits";
}

TEST_F(SharingTest, APlanWhoseKeyCannotEncryptStopsSayingItIsSent) {
  // Seven characters hold 5 whole bytes, far short of the 32 a key needs, so encryption fails
  // before any request is made. Trying again could not help, hence failed rather than a retry
  // time.
  ASSERT_TRUE(save_share(folder_, {.key = "zu-kurz", .pending = {"anna@firma.de"}}));
  EXPECT_TRUE(pass(kNow));
  EXPECT_TRUE(protocol_.handed_over().empty());
  EXPECT_TRUE(plan()->failed);
  EXPECT_EQ(plan()->error, "Der Schlüssel zum Protokoll ist ungültig.");
  EXPECT_EQ(share_status(*recordings::read_meta(folder_), folder_, rule_, {}, kNow)["text"],
            "Der Schlüssel zum Protokoll ist ungültig.");
}

// Minutes sent cannot be taken back: while the names the person gave cannot
// be read, nothing goes out with the labels in their place. The plan stays
// due, says why it waits, and goes out once the names read.
TEST_F(SharingTest, MinutesWaitWhileTheSpeakersNamesCannotBeReadAndGoOutOnceTheyDo) {
  namespace fs = std::filesystem;
  const auto names = folder_ / "names.json";
  const std::string given = store::read_file(names);
  const auto cases = recordings::names_fault_cases();
  std::uint64_t now = kNow;
  for (const auto& [fault, why] : cases) {
    SCOPED_TRACE(why);
    ASSERT_TRUE(save_share(folder_, {.key = *new_share_key(), .pending = {"anna@firma.de"}}));
    const std::size_t sent_before = protocol_.handed_over().size();
    {
      // The names stay spoiled only for this block; when it ends the file must read as before,
      // which the comparison after it checks.
      const recordings::SpoiledNames spoiled(names, fault);
      EXPECT_TRUE(pass(now));
      EXPECT_EQ(protocol_.handed_over().size(), sent_before) << "nothing sent";
      const auto waiting = plan();
      ASSERT_TRUE(waiting);
      // Unreadable names are a passing trouble: the plan keeps its recipient and a retry time,
      // where failed would end it.
      EXPECT_FALSE(waiting->failed);
      EXPECT_EQ(waiting->pending, (std::vector<std::string>{"anna@firma.de"}));
      EXPECT_EQ(waiting->error, why);
      EXPECT_EQ(waiting->next_try, now + 5'000);
      EXPECT_EQ(share_status(*recordings::read_meta(folder_), folder_, rule_, {}, now)["text"],
                "Das Protokoll an 1 Teilnehmer ist noch nicht raus. " + why);
      // The pass may read the spoiled file but must not repair, replace or remove it, or the given
      // names would be lost.
      EXPECT_TRUE(spoiled.left_alone());
    }
    EXPECT_EQ(store::read_file(names), given);

    // This is exactly the stored next_try, so the retry time itself already counts as due.
    EXPECT_TRUE(pass(now + 5'000));
    const auto handed = protocol_.handed_over();
    ASSERT_EQ(handed.size(), sent_before + 1);
    const auto opened = test::open_minutes(handed.back().key, handed.back().data, "plappino-protocol-v1");
    ASSERT_TRUE(opened);
    EXPECT_NE(opened->find("Planung mit Anna"), std::string::npos) << *opened;
    EXPECT_EQ(plan()->error, std::nullopt);
    now += 60'000;
  }

  // A missing file is not an unreadable one: it means nobody was named, so there is nothing to
  // wait for.
  fs::remove(names);
  ASSERT_TRUE(save_share(folder_, {.key = *new_share_key(), .pending = {"anna@firma.de"}}));
  EXPECT_TRUE(pass(now));
  const auto handed = protocol_.handed_over();
  // Each fault case handed over once, after its names were back, and this sending adds one more.
  ASSERT_EQ(handed.size(), cases.size() + 1) << "no names chosen: the minutes go out with the labels";
  EXPECT_NE(test::open_minutes(handed.back().key, handed.back().data, "plappino-protocol-v1")->find(
                "Planung mit Sprecher 2"),
            std::string::npos);
}

}  // namespace
}  // namespace plappino::meetings
