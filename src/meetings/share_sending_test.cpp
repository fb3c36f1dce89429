/*
 * Checks how the server's answers are read and written into a plan, what the shared document
 * contains and which keys are wiped. No request is made: answers and errors are built by small
 * helpers and handed straight to the functions. Whole plans are compared, so a member changed by
 * mistake fails as well, and the included printer shows such a plan as its file text. Only the key
 * wiping test touches the disk.
 */
#include "meetings/share_sending.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "meetings/share_printing.h"
#include "server/request.h"
#include "store/test_folder.h"

namespace plappino::meetings {
namespace {

// Dereferenced without a check, so the text passed in has to be valid JSON.
Json parsed(std::string_view text) { return *parse_strict(text); }

TEST(ProtocolAnswerTest, CountsOnlyWholeNumbersAndValidAddresses) {
  struct Case {
    std::string answer;
    std::vector<std::string> waiting;
    bool accepted;
    std::optional<std::uint64_t> expires_at;
  };
  // The near misses matter most: an expiry of 0 counts and -5 does not, an expiry beside a total
  // of 0 is dropped, and 2.0, 1e0 or "2" are no total.
  const std::vector<Case> cases = {
      {R"({"waiting":["B@x.de", 3, "kaputt", null],"total":2,"expiresAt":1700000000000})", {"b@x.de"}, true,
       1'700'000'000'000},
      {R"({"total":1,"expiresAt":0})", {}, true, 0},
      {R"({"total":1,"expiresAt":-5})", {}, true, std::nullopt},
      {R"({"total":1,"expiresAt":1.5})", {}, true, std::nullopt},
      {R"({"total":0,"expiresAt":5})", {}, false, std::nullopt},
      {R"({"total":-1})", {}, false, std::nullopt},
      {R"({"total":2.0})", {}, false, std::nullopt},
      {R"({"total":1e0})", {}, false, std::nullopt},
      {R"({"total":"2"})", {}, false, std::nullopt},
      {R"({"waiting":"a@x.de"})", {}, false, std::nullopt},
      {R"([1,2])", {}, false, std::nullopt},
      {"null", {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const ProtocolAnswer read = read_protocol_answer(parsed(c.answer));
    EXPECT_EQ(read.waiting, c.waiting) << c.answer;
    EXPECT_EQ(read.accepted, c.accepted) << c.answer;
    EXPECT_EQ(read.expires_at, c.expires_at) << c.answer;
  }
}

constexpr std::uint64_t kNow = 1'000'000;

std::expected<Json, server::ApiError> answer(std::string_view text) { return parsed(text); }
// Returns the same type as `answer`, so one table can hold both answers and errors.
std::expected<Json, server::ApiError> failure(server::ApiErrorKind kind, std::string text) {
  return std::unexpected(server::ApiError{kind, std::move(text)});
}

TEST(RecordOutcomeTest, MovesAddressesByTheAnswer) {
  const Share sending{.key = "k", .pending = {"a@x.de", "b@x.de", "c@x.de"}, .sent = {"c@x.de"}, .expires_at = 7};
  struct Case {
    std::string name;
    std::expected<Json, server::ApiError> outcome;
    Share expected;
  };
  // Newly accepted addresses are appended, so the expected `sent` starts with c, followed by a and
  // b in the order of the request.
  const std::vector<Case> cases = {
      {"all accepted", answer(R"({"total":3,"expiresAt":99})"),
       {.key = "k", .sent = {"c@x.de", "a@x.de", "b@x.de"}, .expires_at = 99}},
      {"one waits, in capitals", answer(R"({"total":2,"waiting":["B@X.DE"],"expiresAt":99})"),
       {.key = "k",
        .pending = {"b@x.de"},
        .sent = {"c@x.de", "a@x.de"},
        .expires_at = 99,
        .attempts = 1,
        .next_try = kNow + 5'000,
        .error = "Wird später nachgeholt."}},
      {"nobody accepted", answer(R"({"total":0,"expiresAt":99})"), {.key = "k", .sent = {"c@x.de"}, .expires_at = 7}},
      {"not an object", answer("[]"), {.key = "k", .sent = {"c@x.de"}, .expires_at = 7}},
      {"refused", failure(server::ApiErrorKind::Refused, "Nein."),
       {.key = "k", .pending = sending.pending, .sent = {"c@x.de"}, .expires_at = 7, .error = "Nein.", .failed = true}},
      {"no connection", failure(server::ApiErrorKind::Temporary, "Keine Verbindung zum Plappino-Server."),
       {.key = "k",
        .pending = sending.pending,
        .sent = {"c@x.de"},
        .expires_at = 7,
        .attempts = 1,
        .next_try = kNow + 5'000,
        .error = "Keine Verbindung zum Plappino-Server. Wird nachgeholt."}},
  };
  for (const auto& c : cases) {
    Share plan = sending;
    // The list comes from `sending`, not from `plan`: `record_outcome` erases from `plan.pending`
    // while it walks the list it was given.
    record_outcome(plan, sending.pending, c.outcome, kNow);
    EXPECT_EQ(plan, c.expected) << c.name;
  }
}

TEST(RecordOutcomeTest, KeepsWhatTheCommandsChangedDuringTheRequest) {
  const std::vector<std::string> sent_to = {"a@x.de", "b@x.de"};

  // `pending` is already empty here, so b, though still waiting, causes no retry; a is recorded
  // because the server accepted it.
  Share stopped{.key = "k", .stopped = true};
  record_outcome(stopped, sent_to, answer(R"({"total":1,"waiting":["b@x.de"]})"), kNow);
  EXPECT_EQ(stopped, (Share{.key = "k", .stopped = true, .sent = {"a@x.de"}})) << "the server did send to a";

  // A failed request changes nothing in a stopped plan, not even the attempts or the error.
  Share stopped_offline{.key = "k", .stopped = true};
  record_outcome(stopped_offline, sent_to, failure(server::ApiErrorKind::Temporary, "weg"), kNow);
  EXPECT_EQ(stopped_offline, (Share{.key = "k", .stopped = true}));

  Share added{.key = "k", .pending = {"a@x.de", "b@x.de", "new@x.de"}};
  record_outcome(added, sent_to, answer(R"({"total":2})"), kNow);
  EXPECT_EQ(added, (Share{.key = "k", .pending = {"new@x.de"}, .sent = {"a@x.de", "b@x.de"}}))
      << "the new address is due at once, not after a retry delay";
}

TEST(RecordOutcomeTest, StepsTheRetryDelayWithEveryFailure) {
  Share plan{.key = "k", .pending = {"a@x.de"}};
  std::vector<std::uint64_t> delays;
  for (int i = 0; i < 6; ++i) {
    // Passing the plan's own `pending` works here because an error returns before the addresses
    // are walked. The clock stands still, so `next_try - kNow` is the delay alone.
    record_outcome(plan, plan.pending, failure(server::ApiErrorKind::SignInAgain, ""), kNow);
    delays.push_back(plan.next_try - kNow);
  }
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{5'000, 15'000, 60'000, 300'000, 900'000, 900'000}));
  EXPECT_EQ(plan.attempts, 6u);
}

TEST(MinutesDocumentTest, PutsInNamesAndFallsBackForTheTitle) {
  recordings::Meta meta;
  meta.created_at = 42;
  meta.event = store::Event{.title = " Planung ", .attendees = {}};
  meta.summary = recordings::Summary{.title = "  ",
                                     .summary = "Sprecher 1 und Sprecher 2",
                                     .decisions = {"Sprecher 2 macht es"},
                                     .sections = {{.title = "Sprecher 1", .items = {"Sprecher 1 fragt"}}}};
  // Only the first speaker has a name, so "Sprecher 2" must come through unchanged.
  const recordings::SpeakerNames names = {{"Sprecher 1", "Anna"}};
  // Compared as text because that also fixes the ascending order of the keys. The summary's title
  // is blank, so the event's title is used, trimmed to "Planung".
  EXPECT_EQ(server::request_body_text(minutes_document(meta, names, "me@x.de")),
            R"({"decisions":["Sprecher 2 macht es"],"from":"me@x.de","kind":"protocol","questions":[],)"
            R"("sections":[{"items":["Anna fragt"],"title":"Sprecher 1"}],"startedAt":42,)"
            R"("summary":"Anna und Sprecher 2","title":"Planung","todos":[],"v":1})");

  // A title in the summary goes before the event's and has names put in.
  meta.summary->title = "Mit Sprecher 1";
  EXPECT_EQ(minutes_document(meta, names, "")["title"], "Mit Anna");
  // Both sources of a title have to be gone before the fixed "Meeting" appears.
  meta.summary.reset();
  meta.event.reset();
  const Json empty = minutes_document(meta, names, "");
  EXPECT_EQ(empty["title"], "Meeting");
  EXPECT_EQ(empty["summary"], "");
  EXPECT_FALSE(empty.contains("sections"));
}

TEST(ExpireShareKeysTest, WipesOnlyExpiredKeysWithNothingPending) {
  store::TestFolder root;
  auto plan_in = [&](std::string name, const Share& plan) {
    recordings::Recording r{root / name, {}};
    // Needed because `expire_share_keys` passes over recordings that are not meetings.
    r.meta.kind = recordings::RecordingKind::meeting;
    std::filesystem::create_directories(r.folder);
    EXPECT_TRUE(save_share(r.folder, plan));
    return r;
  };
  // Each of the last three misses one condition for wiping: a link valid for 1 ms more, an address
  // still pending, and no expiry at all. The first expires exactly at `kNow`, the edge that
  // already counts.
  const std::vector<recordings::Recording> list = {
      plan_in("expired", {.key = "k", .sent = {"a@x.de"}, .expires_at = kNow}),
      plan_in("later", {.key = "k", .expires_at = kNow + 1}),
      plan_in("pending", {.key = "k", .pending = {"a@x.de"}, .expires_at = 1}),
      plan_in("no-expiry", {.key = "k"}),
  };
  expire_share_keys(list, kNow);
  // The whole plan is compared to show that the recipients and the expiry outlive the key.
  EXPECT_EQ(load_share(list[0].folder), (Share{.sent = {"a@x.de"}, .expires_at = kNow}));
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_EQ(load_share(list[i].folder)->key, "k") << i;
}

}  // namespace
}  // namespace plappino::meetings
