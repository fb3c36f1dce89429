/*
 * Tests how a transcriber sends meeting audio and requests minutes, and what it makes of the
 * answers. Tests queue answers on a fake server, call transcribe_meeting or summarize, then
 * compare the returned value or the recorded HTTP request. The optional node picks the server:
 * without one a request reaches the main server, with swiss_node() the Swiss one. A locale guard
 * lets one test run under a decimal comma, so that number formatting cannot depend on the
 * machine's language.
 */
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/subprocess.h"
#include "store/install.h"
#include "transcriber_fixture.h"

namespace plappino::recordings {
namespace {

using server::ApiErrorKind;
using test::json_answer;

BatchRequest batch_request(double overlap, std::optional<std::string> node = std::nullopt) {
  return BatchRequest{.recording_id = "1700000000000-0a1b2c3d",
                      .batch = 2,
                      .language = "de",
                      .words = {"Plappino", "Zürich"},
                      .overlap_seconds = overlap,
                      .node = std::move(node)};
}

// Switches LC_NUMERIC to a German locale (decimal comma) for the test's
// life, compiling one into a scratch folder when the system has none.
class GermanNumbers {
 public:
  GermanNumbers() {
    // The name is copied into a std::string at once, because a later setlocale call may overwrite
    // the buffer the returned pointer refers to.
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    // On this early return folder_ stays empty, which tells the destructor that there is no folder
    // to delete.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
    // The process id keeps test processes that run at the same time from compiling into, or
    // deleting, each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("plappino-locale-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    auto made = run_process(
        SpawnOptions{.argv = {"localedef", "-i", "de_DE", "-f", "UTF-8", (folder_ / "de_DE.UTF-8").string()},
                     .env = std::nullopt,
                     .working_dir = std::nullopt});
    // A missing or failing localedef leaves the old locale in force. The constructor reports
    // nothing, so callers have to ask active().
    if (!made || !made->status.success()) return;
    // glibc searches LOCPATH for compiled locales when setlocale runs, so it must be set before
    // the second attempt.
    setenv("LOCPATH", folder_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }
  ~GermanNumbers() {
    // The old locale comes back before the folder that may hold the current one is deleted.
    std::setlocale(LC_NUMERIC, previous_.c_str());
    unsetenv("LOCPATH");
    // With an error_code, remove_all reports a failed deletion there instead of throwing a
    // filesystem error out of the destructor.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  // Whether printf now writes a decimal comma.
  static bool active() {
    char buffer[16];
    // Checks the effect instead of the locale's name: 2.5 prints as "2,50" under a decimal comma
    // and as "2.50" in the C locale.
    std::snprintf(buffer, sizeof buffer, "%.2f", 2.5);
    return std::string(buffer) == "2,50";
  }

 private:
  std::string previous_;
  std::filesystem::path folder_;
};

TEST_F(TranscriberTest, BatchSendsItsPartsWithOverlapInTwoDecimals) {
  GermanNumbers german;
  // Under a locale with a decimal point the test would pass even if the request were formatted by
  // locale, so it is skipped rather than passed without proof.
  if (!GermanNumbers::active()) GTEST_SKIP() << "no German locale can be made here";

  struct Case {
    double overlap;
    const char* sent;
  };
  // The last case shows rounding to two decimals: 7.004999 lies just below 7.005 and is sent as
  // "7.00".
  for (const Case& c : {Case{0.0, "0.00"}, Case{2.5, "2.50"}, Case{12.0, "12.00"}, Case{7.004999, "7.00"}}) {
    SCOPED_TRACE(c.sent);
    auto segments = transcriber().transcribe_meeting(some_audio(), batch_request(c.overlap));
    ASSERT_TRUE(segments) << server::describe(segments.error());
    // The server keeps the requests of earlier cases too, so back() picks the one this case has
    // just sent.
    const auto sent = main_server.requests_to("POST", "/v1/meeting/transcribe").back();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"recordingId", "1700000000000-0a1b2c3d"},
        {"batch", "2"},
        {"lang", "de"},
        {"overlapSeconds", c.sent},
        {"words", R"(["Plappino","Zürich"])"}};
    // The extra part is the audio, which comes first; that is why the loop below compares part i +
    // 1 with expected[i].
    ASSERT_EQ(sent.parts.size(), expected.size() + 1);
    EXPECT_EQ(sent.parts[0].name, "audio");
    EXPECT_EQ(sent.parts[0].filename, "audio.m4a");
    EXPECT_EQ(sent.parts[0].content_type, "audio/mp4");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(sent.parts[i + 1].name, expected[i].first);
      EXPECT_EQ(sent.parts[i + 1].content, expected[i].second);
      // Text fields carry neither a filename nor a content type of their own; only the audio part
      // has them.
      EXPECT_EQ(sent.parts[i + 1].filename, "");
      EXPECT_EQ(sent.parts[i + 1].content_type, "");
    }
  }
}

TEST_F(TranscriberTest, BatchWithEmptyIdStillNamesIt) {
  BatchRequest request = batch_request(0.0);
  request.recording_id = "";
  ASSERT_TRUE(transcriber().transcribe_meeting(some_audio(), request));
  const auto sent = main_server.requests_to("POST", "/v1/meeting/transcribe").back();
  // Stops the test before parts[1] is read out of range if the id's part was left out.
  ASSERT_GE(sent.parts.size(), 2u);
  EXPECT_EQ(sent.parts[1].name, "recordingId");
  EXPECT_EQ(sent.parts[1].content, "");
}

// The first text loses its sound tag and outer spaces and gets the fixup, giving "Hallo Plappino".
// The second consists of tags only and becomes "", yet its segment stays with speaker and times.
TEST_F(TranscriberTest, BatchSegmentsAreCleanedButNeverDropped) {
  store::Settings settings;
  settings.fixups = "Plapino => Plappino";
  main_fake.set_batch(2, {{"A", 0, 2.5, " Hallo Plapino [MUSIK] "},
                          {"B", 3, 4.25, "[APPLAUS] (Lachen)"},
                          {"A", 5, 6, "Meine Adresse."}});
  // The trigger matches the third segment's text but for case and the full stop, so an expansion
  // would show up in the comparison.
  settings.snippets = {{"meine adresse", "Hauptstrasse 1"}};
  auto segments = transcriber(settings).transcribe_meeting(some_audio(), batch_request(0.0));
  ASSERT_TRUE(segments) << server::describe(segments.error());
  const std::vector<server::Seg> expected = {
      {"A", 0, 2.5, "Hallo Plappino"}, {"B", 3, 4.25, ""}, {"A", 5, 6, "Meine Adresse."}};
  EXPECT_EQ(*segments, expected) << "meetings get no snippets";

  // An empty list of segments is a valid answer and gives an empty result, unlike an answer
  // without the list, which MeetingErrorAnswers expects to fail.
  main_fake.set_batch(2, {});
  auto empty = transcriber().transcribe_meeting(some_audio(), batch_request(0.0));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(TranscriberTest, MeetingErrorAnswers) {
  const std::string swiss_text(server::kSwissConnectionText);
  const std::string main_text(server::kConnectionText);
  struct Case {
    const char* name;
    bool swiss;
    bool minutes;
    int status;
    std::string body;
    server::ApiError expected;
  };
  // The server's own message is kept for the main 500 and the Swiss 402, while a Swiss 500 gets
  // the fixed Swiss text. A 400 with an empty body falls back to the default message. A 200 whose
  // body cannot be used counts as Temporary, with the connection text of the server asked.
  const std::vector<Case> cases = {
      {"Swiss 500 to the minutes", true, true, 500, R"({"message":"x"})", {ApiErrorKind::Temporary, swiss_text}},
      {"Swiss 402 to a batch", true, false, 402, R"({"message":"Alle."})", {ApiErrorKind::QuotaUsedUp, "Alle."}},
      {"main 500 to a batch", false, false, 500, R"({"message":"Kaputt."})", {ApiErrorKind::Temporary, "Kaputt."}},
      {"main 400 to the minutes", false, true, 400, "", {ApiErrorKind::Refused, std::string(server::kDefaultErrorMessage)}},
      {"batch without segments", false, false, 200, R"({"text":"x"})", {ApiErrorKind::Temporary, main_text}},
      {"batch segment without end", true, false, 200, R"({"segments":[{"speaker":"A","start":0,"text":"x"}]})",
       {ApiErrorKind::Temporary, swiss_text}},
      {"batch not JSON", false, false, 200, "segments", {ApiErrorKind::Temporary, main_text}},
      {"minutes not JSON", false, true, 200, "Protokoll", {ApiErrorKind::Temporary, main_text}},
      {"minutes of the wrong form", true, true, 200, R"({"title":3})", {ApiErrorKind::Temporary, swiss_text}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeTranscription& fake = c.swiss ? swiss_fake : main_fake;
    std::optional<std::string> node;
    if (c.swiss) node = swiss_node();
    if (c.minutes) {
      // The answer has to be queued before the call, on the same server that the node selects.
      fake.answer_next(test::kSummaryPath, json_answer(c.status, c.body));
      auto minutes = transcriber().summarize("Ich: Hallo", "de", "id", node, std::nullopt);
      ASSERT_FALSE(minutes);
      EXPECT_EQ(minutes.error(), c.expected) << server::describe(minutes.error());
    } else {
      fake.answer_next(test::kTranscribePath, json_answer(c.status, c.body));
      auto segments = transcriber().transcribe_meeting(some_audio(), batch_request(0.0, node));
      ASSERT_FALSE(segments);
      EXPECT_EQ(segments.error(), c.expected) << server::describe(segments.error());
    }
  }
}

TEST_F(TranscriberTest, MeetingRequestsWaitForANewSignIn) {
  // A stored install with relogin set makes both calls fail with SignInAgain, although it still
  // holds a token.
  ASSERT_TRUE(store::store_install(
      install_store, {.install_id = "old", .token = "t", .server = main_server.base(), .relogin = "a@b.ch"}));
  auto segments = transcriber().transcribe_meeting(some_audio(), batch_request(0.0));
  auto minutes = transcriber().summarize("Ich: Hallo", "de", "id", std::nullopt, std::nullopt);
  ASSERT_FALSE(segments);
  ASSERT_FALSE(minutes);
  EXPECT_EQ(segments.error().kind, ApiErrorKind::SignInAgain);
  EXPECT_EQ(minutes.error().kind, ApiErrorKind::SignInAgain);
  // Shows that the refusal happens before anything is sent, not in reply to a server's answer.
  EXPECT_TRUE(main_server.requests().empty());
}

TEST_F(TranscriberTest, MinutesBodyAndAnswer) {
  auto plain = transcriber().summarize("Ich: Hallo \"du\"", "de", "", std::nullopt, std::nullopt);
  ASSERT_TRUE(plain) << server::describe(plain.error());
  EXPECT_EQ(plain->template_, "standard");
  EXPECT_EQ(plain->title, "Besprechung");

  auto named = transcriber().summarize("Ich: Hallo", "fr", "r-1", swiss_node(), "Kurz");
  ASSERT_TRUE(named) << server::describe(named.error());
  EXPECT_EQ(named->template_, "Kurz");

  const auto sent_main = main_server.requests_to("POST", "/v1/meeting/summary");
  const auto sent_swiss = swiss_server.requests_to("POST", "/v1/meeting/summary");
  ASSERT_EQ(sent_main.size(), 1u);
  ASSERT_EQ(sent_swiss.size(), 1u);
  // Without a template the key is left out altogether, while an empty recording id is still sent
  // as "". The comparison is by exact text, so key order and the escaped quotes count too.
  EXPECT_EQ(sent_main[0].body, R"({"lang":"de","recordingId":"","transcript":"Ich: Hallo \"du\""})");
  EXPECT_EQ(sent_main[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent_swiss[0].body, R"({"lang":"fr","recordingId":"r-1","template":"Kurz","transcript":"Ich: Hallo"})");

  // The minutes come back as the server wrote them, sound tags and all.
  main_fake.set_minutes(R"j({"title":"[MUSIK] Plan","summary":"Sprecher 1 (Lachen)","todos":["a"]})j");
  auto raw = transcriber().summarize("x", "de", "r", std::nullopt, std::nullopt);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->title, "[MUSIK] Plan");
  EXPECT_EQ(raw->summary, "Sprecher 1 (Lachen)");
  EXPECT_EQ(raw->todos, std::vector<std::string>{"a"});
}

TEST_F(TranscriberTest, InvalidUtf8InATranscriptIsSentAsReplacementCharacters) {
  // The byte fc is "ü" in Latin-1 but can never occur in valid UTF-8.
  ASSERT_TRUE(transcriber().summarize(std::string("Ich: gr\xfc" "n"), "de", "r", std::nullopt, std::nullopt));
  const auto sent = main_server.requests_to("POST", "/v1/meeting/summary").back();
  // The bytes ef bf bd are U+FFFD in UTF-8: the one bad byte is replaced and the text around it
  // stays, so the request still goes out.
  EXPECT_EQ(sent.body, "{\"lang\":\"de\",\"recordingId\":\"r\",\"transcript\":\"Ich: gr\xef\xbf\xbdn\"}");
}

TEST_F(TranscriberTest, MinutesTemplateFallsBackToTheTeams) {
  struct Case {
    const char* own;
    std::optional<std::string> team;
    std::optional<std::string> expected;
  };
  // Only an empty own template falls back to the team's; a single space counts as a choice and is
  // returned untrimmed. The team's value is passed on as it is, so an empty string stays distinct
  // from no value.
  const std::vector<Case> cases = {
      {"Eigen", "Team", "Eigen"},
      {"", "Team", "Team"},
      {" ", "Team", " "},
      {"", "", ""},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    store::Settings settings;
    settings.meeting_template = c.own;
    EXPECT_EQ(transcriber(settings, c.team).minutes_template(), c.expected) << "own: '" << c.own << "'";
  }
}

}  // namespace
}  // namespace plappino::recordings
