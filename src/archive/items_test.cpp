/*
 * Checks the choice of recordings, the exact archive documents, the Slack notice and the webhook
 * check. Small builders make finished recordings that qualify by default, and each test then takes
 * away or adds one thing. Documents are partly compared as whole strings, which fixes the member
 * order and the compact form along with the content.
 */
#include "archive/items.h"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "recordings/test_recordings.h"

namespace plappino::archive {
namespace {

using recordings::Line;
using recordings::Meta;
using recordings::Recording;
using recordings::RecordingKind;
using recordings::RecordingState;
using recordings::Summary;

// Has one line, which is what lets it count as a meeting with content.
Meta done_meeting(std::string id, std::uint64_t created) {
  auto meta = recordings::new_meta(id, RecordingKind::meeting, RecordingState::done);
  meta.created_at = created;
  meta.lines = {Line{"Sprecher 1", 0, 1, "Hallo"}};
  return meta;
}

Meta done_dictation(std::string id, std::uint64_t created, std::optional<std::string> text) {
  auto meta = recordings::new_meta(id, RecordingKind::dictation, RecordingState::done);
  meta.created_at = created;
  meta.text = std::move(text);
  return meta;
}

// Sets only the three fields the tests vary; decisions, questions and sections keep their
// defaults.
Summary minutes(std::string title, std::string summary = "", std::vector<std::string> todos = {}) {
  Summary s;
  s.title = std::move(title);
  s.summary = std::move(summary);
  s.todos = std::move(todos);
  return s;
}

TEST(Candidates, FollowTheRecordsSwitchesAndLists) {
  Meta without_content = done_meeting("empty", 2000);
  without_content.lines.clear();
  // A copy of the meeting without lines, so the minutes alone decide that it is taken.
  Meta only_minutes = without_content;
  only_minutes.id = "minutes";
  only_minutes.summary = minutes("T");
  Meta pending = done_meeting("pending", 2000);
  pending.state = RecordingState::pending;
  // 999 and 1000 lie on either side of the device's since value; the remaining cases use 2000 so
  // that the date cannot be what excludes them. U+00A0 in "d-blank" counts as white space, so that
  // text is empty after trimming.
  const std::vector<Meta> metas = {
      done_meeting("before", 999),       done_meeting("at-since", 1000), done_meeting("sent", 2000),
      done_meeting("resent", 2000),      done_meeting("only-resend", 2000), without_content, only_minutes, pending,
      done_dictation("d-text", 2000, "Hallo"), done_dictation("d-blank", 2000, " \u00a0\n"),
      done_dictation("d-none", 2000, std::nullopt),
  };
  std::vector<Recording> listed;
  for (const auto& meta : metas) listed.push_back(Recording{.folder = "/r/" + meta.id, .meta = meta});

  // The dictation switch is not set here and starts off, as the first expectation shows.
  store::Device device{.team_id = "t", .key = "", .since = 1000, .sent = {"sent", "resent"},
                      .resend = {"resent", "only-resend"}};
  // Captures the device by reference, so the second call sees the changed switch.
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& r : archive_candidates(listed, device)) out.push_back(r.meta.id);
    return out;
  };
  // "sent" is out and "resent" is back in through the resend list, while "only-resend" was never
  // sent and needs no mark. The order is that of the listing.
  EXPECT_EQ(ids(), (std::vector<std::string>{"at-since", "resent", "only-resend", "minutes"}));
  device.dictations = true;
  EXPECT_EQ(ids(), (std::vector<std::string>{"at-since", "resent", "only-resend", "minutes", "d-text"}));
}

TEST(ArchiveItem, MeetingDocumentNamesSpeakersButNeverCallsThemIch) {
  Meta meta = done_meeting("m", 1700000000000);
  meta.ended_at = 1700000060000;
  meta.language = "de";
  // Marks the first speaker as the user; the document still has to say "Sprecher 1".
  meta.me = "Sprecher 1";
  // The first text mentions a label and must come out unchanged. The infinite end becomes null.
  meta.lines = {Line{"Sprecher 1", 0.5, 2, "Hallo Sprecher 2"},
                Line{"Sprecher 2", 2, std::numeric_limits<double>::infinity(), "Ja"}};
  // The blanks around the title survive in the summary's own "title", while the document's
  // top-level title is trimmed.
  meta.summary = minutes(" Plan mit Sprecher 2 ", "Sprecher 1 fragt", {"Sprecher 2 schreibt"});
  meta.summary->decisions = {"D"};
  // These suggested names and the template below are not written to the document. The replacement
  // comes from the map passed in, not from here.
  meta.summary->names = {{"Sprecher 2", "Eva", 0.9}};
  meta.summary->template_ = "standard";
  meta.summary->sections = {{.title = "Sprecher 2", .items = {"x Sprecher 1"}}};
  const recordings::SpeakerNames names{{"Sprecher 2", "Eva"}};
  EXPECT_EQ(*archive_item_bytes(meta, names),
            R"({"endedAt":1700000060000,"kind":"meeting","language":"de","lines":[)"
            R"({"end":2.0,"speaker":"Sprecher 1","start":0.5,"text":"Hallo Sprecher 2"},)"
            R"({"end":null,"speaker":"Eva","start":2.0,"text":"Ja"}],"startedAt":1700000000000,)"
            R"("summary":{"decisions":["D"],"questions":[],"sections":[{"items":["x Sprecher 1"],"title":"Eva"}],)"
            R"("summary":"Sprecher 1 fragt","title":" Plan mit Eva ","todos":["Eva schreibt"]},)"
            R"("title":"Plan mit Eva","v":1})");

  meta.summary.reset();
  meta.ended_at.reset();
  // An empty name map together with absent minutes and end: both are written as null instead of
  // being left out.
  const Json plain = archive_item_json(meta, {});
  EXPECT_EQ(plain["summary"], nullptr);
  EXPECT_EQ(plain["endedAt"], nullptr);
  EXPECT_EQ(plain["title"], "Meeting");
  meta.summary = minutes("T");
  EXPECT_FALSE(archive_item_json(meta, {})["summary"].contains("sections"));
}

TEST(ArchiveItem, DictationDocumentAndTitle) {
  // The tab, the double space and the line break stay in "text" and are folded in "title" only.
  Meta meta = done_dictation("d", 5, "Lieber\tHerr  M\u00fcller,\n");
  meta.language = "de-CH";
  EXPECT_EQ(*archive_item_bytes(meta, {}),
            R"({"kind":"dictation","language":"de-CH","original":null,"startedAt":5,)"
            "\"text\":\"Lieber\\tHerr  M\u00fcller,\\n\",\"title\":\"Lieber Herr M\u00fcller,\",\"v\":1}");

  // 58 letters, one space and one "ä" make 60 characters, so the cut falls inside the second word.
  // Counted in bytes it would be 61.
  const std::string long_text = std::string(58, 'a') + " \u00e4\u00e4\u00e4 bbb";
  meta.text = long_text;
  meta.original = "vorher";
  const Json doc = archive_item_json(meta, {});
  EXPECT_EQ(doc["title"], std::string(58, 'a') + " \u00e4") << "60 characters, even inside a word";
  EXPECT_EQ(doc["original"], "vorher");
  // Text of only white space leaves nothing after folding, so the fallback title is used.
  meta.text = " \n";
  EXPECT_EQ(archive_item_json(meta, {})["title"], "Diktat");
  meta.text.reset();
  EXPECT_EQ(archive_item_json(meta, {})["text"], "");
}

TEST(SlackText, EscapesMarkupAndNamesThePersonAsTheTeamKnowsThem) {
  Meta meta = done_meeting("m", 1);
  meta.me = "Sprecher 1";
  EXPECT_EQ(slack_meeting_text(meta, {}), "") << "no minutes, no notice";

  // The blank title falls back to "Meeting" and the body is trimmed. "<@channel>" would notify the
  // whole channel if it reached Slack unescaped.
  meta.summary = minutes("  ", " Sprecher 1 & Sprecher 2 <@channel> ", {"A > B", "Sprecher 1 ruft an"});
  EXPECT_EQ(slack_meeting_text(meta, {{"Sprecher 2", "Eva"}}),
            "*Meeting*\nSprecher 1 &amp; Eva &lt;@channel&gt;\n\n*To-dos*\n\u2022 A &gt; B\n\u2022 Sprecher 1 ruft an\n");
  // Without a body and to-dos the notice is the title line alone, with no empty heading.
  meta.summary = minutes("Plan");
  EXPECT_EQ(slack_meeting_text(meta, {{"Sprecher 1", "Jan"}}), "*Plan*\n");
}

TEST(SlackWebhook, AcceptsOnlySlacksAddresses) {
  const std::string prefix(kSlackWebhookPrefix);
  // The two padded addresses are 249 and 250 bytes long, the last one accepted and the first one
  // refused. The others fail on white space, on "http", on the missing final slash and on being
  // empty.
  const std::pair<std::string, bool> cases[] = {
      {prefix, true},
      {prefix + "T000/B000/XXXX", true},
      {prefix + std::string(249 - prefix.size(), 'a'), true},
      {prefix + std::string(250 - prefix.size(), 'a'), false},
      {prefix + "T000\n", false},
      {prefix + "T0\u00a000", false},
      {"http://hooks.slack.com/services/T000", false},
      {"https://hooks.slack.com/services", false},
      {"", false},
  };
  for (const auto& [address, accepted] : cases) EXPECT_EQ(check_slack_webhook(address), accepted) << address;
}

}  // namespace
}  // namespace plappino::archive
