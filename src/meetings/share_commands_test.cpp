/*
 * Runs the share commands against a real folder on disk with a fake host. The fixture writes an
 * install record and one finished meeting; the tests then put a plan file in place, call a command
 * and compare the answer, the stored plan and the number of wakes. The team rule and the meeting
 * record are fixture members, so a test can change them before a call. No server is involved, as
 * the host has no API client.
 */
#include "meetings/share_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive/random_source.h"
#include "meetings/share_printing.h"
#include "store/install.h"
#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::meetings {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000'000;

// A signed-in person with one finished meeting "m1" whose event lists them.
class ShareCommandsTest : public testing::Test {
 protected:
  // `root_` is declared before `store_` and `folder_` because both are built from it, and members
  // are initialised in the order of declaration.
  ShareCommandsTest() : store_(store::open_store(root_ / "data")) {
    std::filesystem::create_directories(folder_);
    EXPECT_TRUE(store::store_install(store_, {.install_id = "i", .token = "t", .server = "s", .email = "me@firma.de"}));
    meta_.id = "m1";
    meta_.kind = recordings::RecordingKind::meeting;
    meta_.state = recordings::RecordingState::done;
    meta_.summary = recordings::Summary{.title = "Planung"};
    meta_.event = store::Event{.title = "Planung", .attendees = {{"Ich", "me@firma.de"}, {"Anna", "anna@firma.de"}}};
    EXPECT_TRUE(recordings::write_meta(folder_, meta_));
  }

  // `claim`, `release` and `api` stay empty because the commands under test do not use them. The
  // host points into the fixture and must not outlive it.
  SharingHost host() {
    return {.api = nullptr,
            .install_store = &store_,
            .recordings_folder = root_ / "recordings",
            .team_rule = [this](std::uint64_t) { return rule_; },
            .claim = {},
            .release = {},
            .wake = [this] { ++wakes_; }};
  }
  Result<std::string> send_to(std::string_view typed) { return share_protocol_to(host(), "m1", typed, kNow); }

  store::TestFolder root_;
  store::StoreDescriptor store_;
  std::filesystem::path folder_ = root_ / "recordings" / "m1";
  recordings::Meta meta_;
  // The capital letter is deliberate: lower-cased addresses must still match the rule, while the
  // answers show the domain as it was set.
  std::optional<server::Setting> rule_ = server::Setting{"company", "Firma.de"};
  int wakes_ = 0;
};

// `to` is excluded: numbered(0, 29) gives the 29 addresses p0 to p28, one short of the cap of 30.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back("p" + std::to_string(i) + "@firma.de");
  return out;
}

TEST_F(ShareCommandsTest, SendToTypedAddresses) {
  struct Case {
    std::string name;
    std::optional<Share> before;
    std::string typed;
    Result<std::string> answer;
  };
  // The cases cover each answer for accepted, refused and already served addresses. In "one room
  // left" three addresses meet 29 sent ones, so one goes in and two are refused. In "planned ones
  // count" 20 waiting and 10 sent make 30, which leaves no room although only 10 have gone out.
  const std::vector<Case> cases = {
      {"one new", std::nullopt, "Anna <anna@firma.de>", "Geht an 1 Teilnehmer."},
      {"repeats and own address", std::nullopt, "anna@firma.de;ANNA@firma.de me@firma.de", "Geht an 1 Teilnehmer."},
      {"one outside the rule", std::nullopt, "anna@firma.de bob@extern.ch",
       "Geht an 1 Teilnehmer. Eine Adresse bekommt es nicht (so hat es dein Team eingestellt)."},
      {"names only", std::nullopt, "Anna, Bob", fail("Bitte mindestens eine E-Mail-Adresse eingeben.")},
      {"only outside", std::nullopt, "bob@extern.ch",
       fail("Dein Team schickt Protokolle nur an Adressen @Firma.de.")},
      {"only sent ones", Share{.sent = {"anna@firma.de"}}, "anna@firma.de",
       fail("Diese Adressen haben das Protokoll schon.")},
      {"one room left", Share{.sent = numbered(0, 29)}, "a@firma.de b@firma.de c@firma.de",
       "Geht an 1 Teilnehmer. 2 Adressen bekommen es nicht (so hat es dein Team eingestellt)."},
      {"planned ones count", Share{.pending = numbered(0, 20), .sent = numbered(20, 30)}, "a@firma.de",
       fail("Ein Protokoll geht an höchstens 30 Personen.")},
  };
  for (const auto& c : cases) {
    // A successful case leaves its plan behind, and the next one must not start from it.
    std::filesystem::remove(folder_ / kShareFile);
    if (c.before) {
      ASSERT_TRUE(save_share(folder_, *c.before));
    }
    EXPECT_EQ(send_to(c.typed), c.answer) << c.name;
  }
}

TEST_F(ShareCommandsTest, SendToArmsThePlanOnlyWhenSomeoneWasAccepted) {
  // Every field that would hold the sending back is set, so the test notices if one of them is not
  // reset.
  const Share waiting{.key = "kaputt", .pending = {"x@firma.de"}, .due = kNow + 1, .stopped = true,
                      .attempts = 2, .next_try = kNow + 9, .error = "alt", .failed = true};
  ASSERT_TRUE(save_share(folder_, waiting));
  ASSERT_EQ(send_to("anna@firma.de x@firma.de"), "Geht an 2 Teilnehmer.");
  const auto plan = load_share(folder_);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(share_key_bytes(plan->key)) << "a key that cannot encrypt is replaced";
  // "x" was waiting already: it counts in the answer's 2 but gets no second entry, and the new
  // address goes behind it.
  EXPECT_EQ(plan->pending, (std::vector<std::string>{"x@firma.de", "anna@firma.de"}));
  // The times and flags are reset, while the 2 earlier attempts are still counted.
  EXPECT_EQ(std::tie(plan->due, plan->next_try, plan->stopped, plan->failed, plan->attempts),
            std::tuple(0u, 0u, false, false, 2u));
  EXPECT_EQ(plan->error, std::nullopt);
  EXPECT_EQ(wakes_, 1);

  // Thirty sent addresses fill the plan, so the new one is refused and `stopped` must survive.
  const Share full{.stopped = true, .sent = numbered(0, 30)};
  ASSERT_TRUE(save_share(folder_, full));
  EXPECT_FALSE(send_to("neu@firma.de"));
  EXPECT_EQ(load_share(folder_), full) << "nothing is re-armed without room";
}

TEST_F(ShareCommandsTest, SendToRefusesWhatCannotBeSent) {
  // With a random source that fails, no key can be made, and a first plan needs one.
  archive::random_sim::set_source([](std::span<std::uint8_t>) { return false; });
  EXPECT_EQ(send_to("anna@firma.de"), fail("Kein Zufall verfügbar."));
  // Put back straight away, because the source is not part of the fixture and would outlast this
  // test.
  archive::random_sim::set_source(nullptr);
  EXPECT_FALSE(load_share(folder_)) << "no plan without a key";

  EXPECT_EQ(share_protocol_to(host(), "m2", "anna@firma.de", kNow), fail("Gibt es nicht."));
  // From here one precondition at a time is broken, in the order the command checks them: first
  // the minutes, then the signed-in person.
  meta_.summary.reset();
  ASSERT_TRUE(recordings::write_meta(folder_, meta_));
  EXPECT_EQ(send_to("anna@firma.de"), fail("Das Protokoll ist noch nicht fertig."));
  // An empty summary is enough: only its presence is checked.
  meta_.summary = recordings::Summary{};
  ASSERT_TRUE(recordings::write_meta(folder_, meta_));
  store::remove_record(store_.files, store_.name);
  EXPECT_EQ(send_to("anna@firma.de"), fail("Bitte zuerst unter Konto anmelden."));
  EXPECT_EQ(wakes_, 0);
}

// The plan holds whom the minutes went to and the key of what they got: a
// plan that cannot be read is never written over, and the person reads why;
// one that does not parse is kept aside before the new one.
TEST_F(ShareCommandsTest, APlanThatCannotBeReadIsKeptAndSendingToSaysWhy) {
  const auto file = folder_ / kShareFile;
  const std::string sent = R"({"key":"k","sent":["anna@firma.de"]})";
  {
    // The block ends the unreadable state, so that the file can be read again below and compared
    // with what was written.
    store::write_file(file, sent);
    const store::UnreadableFile unreadable(file);
    EXPECT_EQ(send_to("bob@firma.de"),
              fail("Der Versandplan des Protokolls lässt sich nicht lesen (keine Berechtigung)."));
  }
  EXPECT_EQ(store::read_file(file), sent);
  std::filesystem::remove(file);
  // Now the file can be opened but reading it fails, a different error with its own text.
  store::make_read_fail(file);
  EXPECT_EQ(send_to("bob@firma.de"), fail("Der Versandplan des Protokolls lässt sich nicht lesen (Lesefehler)."));
  // An atomic write would have put a regular file in place of the link, so the link still being
  // there shows that nothing was written.
  EXPECT_EQ(std::filesystem::read_symlink(file), "/proc/self/mem");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "share.json.broken"));
  EXPECT_EQ(wakes_, 0);

  std::filesystem::remove(file);
  // Readable but cut off in the middle of an address, so it does not parse. This time sending
  // succeeds, and the old bytes move to the ".broken" file.
  const std::string cut_short = R"({"key":"k","sent":["anna@fir)";
  store::write_file(file, cut_short);
  ASSERT_TRUE(send_to("bob@firma.de"));
  EXPECT_EQ(store::read_file(folder_ / "share.json.broken"), cut_short);
  // The new plan starts empty; nothing is carried over from the broken one.
  EXPECT_EQ(load_share(folder_)->pending, std::vector<std::string>{"bob@firma.de"});
}

TEST_F(ShareCommandsTest, NowAndStopChangeAnExistingPlan) {
  EXPECT_EQ(share_protocol_now(folder_, host()), fail("Gibt es nicht."));
  EXPECT_EQ(share_protocol_stop(folder_), fail("Gibt es nicht."));

  ASSERT_TRUE(save_share(folder_, {.key = "k", .pending = {"a@firma.de"}, .due = kNow, .next_try = kNow, .error = "e"}));
  ASSERT_TRUE(share_protocol_now(folder_, host()));
  // Only the two times went back to 0; the error text stays until a later change clears it.
  EXPECT_EQ(load_share(folder_), (Share{.key = "k", .pending = {"a@firma.de"}, .error = "e"}));
  EXPECT_EQ(wakes_, 1);
  ASSERT_TRUE(share_protocol_stop(folder_));
  // The waiting address and the error are gone, the key is kept.
  EXPECT_EQ(load_share(folder_), (Share{.key = "k", .stopped = true}));
  EXPECT_EQ(wakes_, 1) << "a stop does not wake the worker";
}

TEST_F(ShareCommandsTest, StatusSaysWhereTheSendingStands) {
  const std::string company = " aus deiner Firma (@Firma.de)";
  struct Case {
    std::string name;
    std::optional<Share> plan;
    std::string text;
    bool waiting;
  };
  // "waiting" and "sending" sit on both sides of the boundary: due one millisecond after `kNow`
  // still waits, due exactly at `kNow` is already going out. "retrying" leaves `due` at 0 and
  // differs from "sending" only by its error, "refused" from "retrying" by `failed`, which shows
  // the error alone.
  const std::vector<Case> cases = {
      {"no plan", std::nullopt, "", false},
      {"waiting", Share{.key = "k", .pending = {"a@firma.de"}, .due = kNow + 1, .auto_ = true},
       "Das Protokoll geht um {zeit} Uhr an 1 Teilnehmer" + company + ". Bis dahin kannst du noch Sprecher benennen.",
       true},
      {"sending", Share{.key = "k", .pending = {"a@firma.de", "b@firma.de"}, .due = kNow},
       "Das Protokoll geht gerade an 2 Teilnehmer …", false},
      {"retrying", Share{.key = "k", .pending = {"a@firma.de"}, .error = "Wird später nachgeholt."},
       "Das Protokoll an 1 Teilnehmer ist noch nicht raus. Wird später nachgeholt.", false},
      {"refused", Share{.key = "k", .pending = {"a@firma.de"}, .error = "Nein.", .failed = true}, "Nein.", false},
      {"sent", Share{.sent = {"a@firma.de", "b@firma.de"}, .expires_at = 5},
       "An 2 Teilnehmer geschickt. Der Link gilt bis zum {datum}.", false},
      {"stopped", Share{.stopped = true}, "Das Protokoll wurde nicht verschickt.", false},
      {"nobody", Share{.auto_ = true}, "Im Termin war niemand" + company + ", der das Protokoll automatisch bekommt.",
       false},
      {"manual, nothing left", Share{}, "", false},
  };
  const OwnAddresses own{{"me@firma.de"}};
  for (const auto& c : cases) {
    std::filesystem::remove(folder_ / kShareFile);
    if (c.plan) {
      ASSERT_TRUE(save_share(folder_, *c.plan));
    }
    const Json status = share_status(meta_, folder_, rule_, own, kNow);
    EXPECT_EQ(status["text"], c.text) << c.name;
    EXPECT_EQ(status["waiting"], c.waiting) << c.name;
    EXPECT_EQ(status["canSend"], true) << c.name;
    // The same in each case: the own address is left out, and none of the plans has sent to
    // "anna".
    EXPECT_EQ(status["suggestions"], Json::array({"anna@firma.de"})) << c.name;
  }

  ASSERT_TRUE(save_share(folder_, {.sent = {"anna@firma.de"}, .expires_at = 5}));
  EXPECT_EQ(write_compact(share_status(meta_, folder_, std::nullopt, own, kNow)),
            R"({"text":"An 1 Teilnehmer geschickt. Der Link gilt bis zum {datum}.","due":0,"expiresAt":5,)"
            R"("waiting":false,"canSend":false,"sent":1,"suggestions":[]})")
      << "without a team the sent text stays";
  // With a rule at hand but no minutes the status is the empty one, even though the plan still
  // lists a sent address.
  meta_.summary.reset();
  EXPECT_EQ(share_status(meta_, folder_, rule_, own, kNow)["canSend"], false);
}

}  // namespace
}  // namespace plappino::meetings
