// Rewriting a finished meeting's minutes through the application against
// the fake main and Swiss servers.
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/meeting_sharing.h"
#include "recordings/test_recordings.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"

namespace plappino::app {
namespace {

// Runs rewrite_protocol against a recording folder on disk and two scripted servers, then reads
// back meta.json and the requests received. One test follows the successful path, from the stored
// transcript through the request body to the new summary and template. The other walks through
// refusals and bad answers, which must leave the file byte for byte as it was. Both finish by
// taking the recording's claim, which works only if the rewrite has given it back.
struct Servers {
  test::FakeServer main;
  test::FakeTranscription main_minutes{main};
  test::FakeServer swiss;
  test::FakeTranscription swiss_minutes{swiss};
};

// Servers has to stay the first base: bases are built in the order listed, and the constructor
// hands main.base() to AppTest, so the fake server must already exist by then.
class RewriteTest : public Servers, public AppTest {
 protected:
  RewriteTest() : AppTest({}, main.base()) {}

  // Without a node the rewrite asks the main server; a node holding the Swiss server's address
  // sends it there. The old title and the template "standard" are there so that a changed record
  // can be told from an untouched one.
  std::filesystem::path add_meeting(const std::string& id, std::optional<std::string> node = std::nullopt) {
    auto meta = recordings::new_meta(id, recordings::RecordingKind::meeting, recordings::RecordingState::done);
    meta.created_at = 1'700'000'000'000;
    meta.node = std::move(node);
    meta.lines = {{"Sprecher 1", 0, 2, "Hallo"}};
    meta.summary = recordings::Summary{.title = "Alt"};
    meta.template_ = "standard";
    return recordings::add_recording(store::recordings_dir(), meta);
  }
  Result<void> rewrite(const std::string& id, std::optional<std::string> template_id = "kurz") {
    return rewrite_protocol(app, id, template_id);
  }
};

TEST_F(RewriteTest, StoresTheNewMinutesWithTheirTemplate) {
  const auto folder = add_meeting("1700000000000-00000001");
  main_minutes.set_minutes(R"({"title":"Neu","summary":"Kurz gesagt","template":""})");
  ASSERT_TRUE(rewrite("1700000000000-00000001"));
  const auto meta = recordings::read_meta(folder);
  EXPECT_EQ(meta->summary, (recordings::Summary{.title = "Neu", .summary = "Kurz gesagt"}));
  // The answer's template is the empty string, so the requested "kurz" is stored. In the second
  // rewrite the answer names "lang", and that wins.
  EXPECT_EQ(meta->template_, "kurz") << "an empty answer template keeps the requested one";
  EXPECT_NE(store::read_file(folder / "meta.json").find(R"("names": [])"), std::string::npos);

  main_minutes.set_minutes(R"({"title":"Anders","template":"lang"})");
  ASSERT_TRUE(rewrite("1700000000000-00000001", std::nullopt));
  EXPECT_EQ(recordings::read_meta(folder)->template_, "lang");
  const auto sent = main.requests_to("POST", std::string(test::kSummaryPath));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"lang":"de","recordingId":"1700000000000-00000001","template":"kurz",)"
                          R"("transcript":"Sprecher 1: Hallo"})");
  // With no template requested the field is left out of the body altogether, not sent empty.
  EXPECT_EQ(sent[1].body.find("template"), std::string::npos);
  EXPECT_TRUE(claim_recording(*core_, "1700000000000-00000001"));
}

TEST_F(RewriteTest, FailuresLeaveTheRecordAndFreeTheClaim) {
  const auto folder = add_meeting("1700000000000-00000002");
  // The slash and space after the address must not keep the meeting from reaching the Swiss
  // server, as the two Swiss cases below show.
  const auto swiss_folder = add_meeting("1700000000000-00000003", swiss.base() + "/ ");
  recordings::add_recording(store::recordings_dir(),
                            recordings::new_meta("1700000000000-00000004", recordings::RecordingKind::dictation,
                                                 recordings::RecordingState::done));
  const std::string before = store::read_file(folder / "meta.json");
  const std::string swiss_before = store::read_file(swiss_folder / "meta.json");

  struct Case {
    std::string name;
    std::string id;
    std::optional<test::FakeAnswer> main_answer;
    std::optional<test::FakeAnswer> swiss_answer;
    std::string text;
  };
  // An id that is no valid name, such as "../x", gets the same text as an unknown one. A 402
  // passes on the server's own message, while a 200 whose title is null counts as no connection.
  const std::vector<Case> cases = {
      {"unknown", "1700000000000-0000ffff", {}, {}, "Gibt es nicht."},
      {"malformed id", "../x", {}, {}, "Gibt es nicht."},
      {"dictation", "1700000000000-00000004", {}, {}, "Für dieses Meeting gibt es noch kein Transkript."},
      {"not supported", "1700000000000-00000002", test::json_answer(404, ""), {}, "Das kann der Server noch nicht."},
      {"quota", "1700000000000-00000002", test::json_answer(402, R"({"message":"Minuten aufgebraucht."})"), {},
       "Minuten aufgebraucht."},
      {"unreadable", "1700000000000-00000002", test::json_answer(200, R"({"title":null})"), {},
       "Keine Verbindung zum Plappino-Server."},
      {"swiss down", "1700000000000-00000003", {}, test::json_answer(502, ""), "Keine Verbindung zum Schweizer Server."},
      {"swiss not supported", "1700000000000-00000003", {}, test::json_answer(404, ""),
       "Das kann der Server noch nicht."},
  };
  for (const auto& c : cases) {
    main_minutes.replace_answer(test::kSummaryPath, c.main_answer);
    swiss_minutes.replace_answer(test::kSummaryPath, c.swiss_answer);
    EXPECT_EQ(rewrite(c.id), fail(c.text)) << c.name;
  }
  EXPECT_EQ(store::read_file(folder / "meta.json"), before);
  EXPECT_EQ(store::read_file(swiss_folder / "meta.json"), swiss_before);
  // These two claims are kept on purpose: they show the failures released theirs, and the first
  // one makes the rewrite below find its meeting busy.
  EXPECT_TRUE(claim_recording(*core_, "1700000000000-00000002"));
  EXPECT_TRUE(claim_recording(*core_, "1700000000000-00000003"));

  const auto asked = main.count("POST", std::string(test::kSummaryPath));
  EXPECT_EQ(rewrite("1700000000000-00000002"), fail("Wird gerade verarbeitet. Gleich nochmal."));
  EXPECT_EQ(main.count("POST", std::string(test::kSummaryPath)), asked) << "no request while claimed";
}

}  // namespace
}  // namespace plappino::app
