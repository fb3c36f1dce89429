/*
 * Pins the exact results of speaker labelling, transcript joining, renaming and Markdown output on
 * small hand-made meetings. Records are built in memory, with no server or disk involved. The
 * labelling tests pass segments timed from the start of the batch's audio and expect lines timed
 * from the start of the meeting, along with the updated counter and label pairs. The output tests
 * share one meeting with minutes, which they change in place before rendering it.
 */
#include "recordings/meeting_text.h"

#include <gtest/gtest.h>

namespace plappino::recordings {
namespace {

using server::Seg;

// Reduces lines to their labels, for tests where the numbering matters and texts and times do not.
std::vector<std::string> labels(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.speaker);
  return out;
}

// An offset of 30 moves the segment at 0 to 2 seconds to 30 to 32, and " eins " loses its outer
// blanks. The blank segment of C gives no line, yet C keeps its label for matching in the next
// batch.
TEST(AssignSpeakers, FirstBatchNumbersEveryServerLabel) {
  Meta meta;
  meta.speakers = 0;
  const std::vector<Seg> segs = {{"A", 0, 2, " eins "}, {"B", 2, 4, "zwei"}, {"C", 4, 5, "  "}, {"A", 5, 6, "drei"}};
  const auto lines = assign_speakers(meta, segs, 30.0, 0.0);
  EXPECT_EQ(lines, (std::vector<Line>{{"Sprecher 1", 30, 32, "eins"}, {"Sprecher 2", 32, 34, "zwei"},
                                      {"Sprecher 1", 35, 36, "drei"}}));
  EXPECT_EQ(meta.speakers, 3u);  // the blank segment still used a number
  EXPECT_EQ(meta.last_speakers, (std::vector<std::pair<std::string, std::string>>{
                                    {"A", "Sprecher 1"}, {"B", "Sprecher 2"}, {"C", "Sprecher 3"}}));
}

// At offset 100, X covers 100 to 103 and shares 3 seconds with "Sprecher 1". Y shares 2 seconds
// with "Sprecher 2" in both of its first segments, 4 in total, so its pair comes first. Z meets no
// earlier line and takes the next number, 2 + 1 = 3.
TEST(AssignSpeakers, LaterBatchMatchesLabelsAcrossTheOverlap) {
  Meta meta;
  meta.speakers = 2;
  meta.lines = {{"Sprecher 1", 100, 103, "a"}, {"Sprecher 2", 103, 105, "b"}};
  const double overlap = 5.0;
  const std::vector<Seg> segs = {
      {"X", 0, 3, "a wieder"},               // repeats Sprecher 1: skipped
      {"Y", 3, overlap + 0.05, "b wieder"},  // ends at the tolerance: skipped
      {"Y", 3, overlap + 0.06, "b weiter"},  // just past it: a line
      {"Z", 8, 9, "neu"},
  };
  const auto lines = assign_speakers(meta, segs, 100.0, overlap);
  EXPECT_EQ(labels(lines), (std::vector<std::string>{"Sprecher 2", "Sprecher 3"}));
  EXPECT_EQ(meta.speakers, 3u);
  // The two old lines stay alone: appending the result is the caller's step.
  EXPECT_EQ(meta.lines.size(), 2u);
  // Matched pairs by overlap, largest first (Y overlaps twice), then new ones.
  EXPECT_EQ(meta.last_speakers, (std::vector<std::pair<std::string, std::string>>{
                                    {"Y", "Sprecher 2"}, {"X", "Sprecher 1"}, {"Z", "Sprecher 3"}}));
}

// P shares 10 to 11 with the old line, 1 second, and Q shares 11 to 14, 3 seconds. Q therefore
// keeps "Sprecher 1" although P spoke first, and P gets a new number. Both opening segments end
// within the overlap, so the two later ones make the lines.
TEST(AssignSpeakers, LargerOverlapWinsAContestedLabel) {
  Meta meta;
  meta.speakers = 1;
  meta.lines = {{"Sprecher 1", 10, 14, "a"}};
  const std::vector<Seg> segs = {{"P", 0, 1, "kurz"}, {"Q", 1, 4, "lang"}, {"P", 4.5, 6, "weiter"},
                                 {"Q", 6, 7, "auch"}};
  const auto lines = assign_speakers(meta, segs, 10.0, 4.0);
  EXPECT_EQ(labels(lines), (std::vector<std::string>{"Sprecher 2", "Sprecher 1"}));
}

// Texts of one run are joined by a single space and blocks by a blank line, with no line break at
// the end.
TEST(TranscriptText, JoinsRunsAndCallsTheOwnLabelIch) {
  Meta meta;
  meta.me = "Sprecher 2";
  meta.lines = {{"Sprecher 1", 0, 1, "Hallo"}, {"Sprecher 1", 1, 2, "zusammen."}, {"Sprecher 2", 2, 3, "Hi."}};
  EXPECT_EQ(transcript_text(meta), "Sprecher 1: Hallo zusammen.\n\nIch: Hi.");
  EXPECT_EQ(transcript_text(Meta{}), "");
}

// The times are picked for the clock format: 3599.9 must be cut to 59:59 and not rounded up, 3600
// is the first with an hour, and 3729 = 3600 + 2 * 60 + 9 needs padded minutes and seconds.
Meta meeting_with_minutes() {
  Meta meta;
  meta.kind = RecordingKind::meeting;
  meta.me = "Sprecher 2";
  Summary s;
  s.title = "Planung mit Sprecher 1";
  s.summary = "Sprecher 1 stellt vor, Sprecher 2 fragt.";
  s.decisions = {"Sprecher 1 macht es"};
  s.questions = {"Wann?"};
  s.names = {{"Sprecher 1", "Anna", 0.9}};
  meta.summary = s;
  meta.lines = {{"Sprecher 1", 0, 5, "Guten Morgen."},
                {"Sprecher 1", 65, 70, "Weiter."},
                {"Sprecher 2", 3599.9, 3600, "Ja."},
                {"Sprecher 3", 3600, 3700, "Tschüss."},
                {"Sprecher 2", 3729, 3730, "Bis bald."}};
  return meta;
}

// The line at 65 seconds joins the run begun at 0, so no 1:05 appears. The empty to-do list gets
// no heading, and the two blanks after a time are a Markdown line break.
TEST(MinutesMarkdown, Golden) {
  const SpeakerNames names{{"Sprecher 1", "Anna"}};
  EXPECT_EQ(minutes_markdown(meeting_with_minutes(), names, "05.03.2026"),
            "# Planung mit Anna\n"
            "\n"
            "05.03.2026\n"
            "\n"
            "## Zusammenfassung\n"
            "\n"
            "Anna stellt vor, Ich fragt.\n"
            "\n"
            "## Entscheidungen\n"
            "\n"
            "- Anna macht es\n"
            "\n"
            "## Offene Fragen\n"
            "\n"
            "- Wann?\n"
            "\n"
            "## Transkript\n"
            "\n"
            "**Anna** (0:00)  \n"
            "Guten Morgen. Weiter.\n"
            "\n"
            "**Ich** (59:59)  \n"
            "Ja.\n"
            "\n"
            "**Sprecher 3** (1:00:00)  \n"
            "Tschüss.\n"
            "\n"
            "**Ich** (1:02:09)  \n"
            "Bis bald.\n");
}

// Once the minutes have sections, the decisions and questions still set here are not printed, and
// a section without items loses its heading too. A start of -3 shows as 0:00. Without minutes the
// event's title heads the document.
TEST(MinutesMarkdown, SectionsWithoutItemsAndMeetingsWithoutMinutes) {
  Meta meta = meeting_with_minutes();
  meta.summary->summary.clear();
  meta.summary->sections = {{"Leer", {}}};
  meta.lines = {{"Sprecher 2", -3, 1, "Ich bin's."}};
  // A name for the own label wins over "Ich".
  EXPECT_EQ(minutes_markdown(meta, {{"Sprecher 2", "Eva"}}, "01.01.2026"),
            "# Planung mit Sprecher 1\n\n01.01.2026\n\n## Transkript\n\n**Eva** (0:00)  \nIch bin's.\n");
  meta.summary.reset();
  meta.event = Event{"Jour fixe", {}};
  meta.lines.clear();
  EXPECT_EQ(minutes_markdown(meta, {}, "01.01.2026"), "# Jour fixe\n\n01.01.2026\n\n## Transkript\n");
}

// The label is replaced in the item but not in the section's title. The hint keeps "Sprecher 1" as
// well, since that label is what ties the suggested name to a speaker.
TEST(RenameSpeakersInSummary, KeepsSectionTitlesHintsAndTemplate) {
  Meta meta = meeting_with_minutes();
  meta.summary->sections = {{"Sprecher 1 berichtet", {"Sprecher 1: fertig"}}};
  meta.summary->template_ = "standard";
  const auto renamed = rename_speakers_in_summary(meta, {{"Sprecher 1", "Anna"}});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->sections, (std::vector<Section>{{"Sprecher 1 berichtet", {"Anna: fertig"}}}));
  EXPECT_EQ(renamed->names, meta.summary->names);
  EXPECT_EQ(renamed->template_, "standard");
  EXPECT_EQ(rename_speakers_in_summary(Meta{}, {}), std::nullopt);
}

}  // namespace
}  // namespace plappino::recordings
