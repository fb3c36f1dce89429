/*
 * Checks the meeting entry against real temporary folders and the sending rule against metadata
 * alone. The tests start from one small meeting and change the fields under test, so each
 * expectation can be traced to a single source or condition. Sources are added from the weakest to
 * the strongest to show which one takes over.
 */
#include "recordings/meeting_status.h"

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

// The end, error and summary stay unset, so a test sets just what it needs. The start of 1'000'000
// ms is the base for the lengths and ages below.
Meta meeting(RecordingState state) {
  Meta meta;
  meta.id = "1-00000001";
  meta.kind = RecordingKind::meeting;
  meta.state = state;
  meta.created_at = 1'000'000;
  return meta;
}

TEST(MeetingStatusTest, SecondsFromSegmentsElseTheTranscriptElseTheRecordingsLength) {
  store::TestFolder folder;
  Meta meta = meeting(RecordingState::pending);
  meta.ended_at = 1'095'000;
  // With neither segments nor lines the clock times count: 1'095'000 - 1'000'000 ms is 95 s.
  EXPECT_EQ(meeting_status(folder.path(), meta).seconds, 95.0);
  meta.lines = {{"Sprecher 1", 0, 40.5, "Hallo"}, {"Sprecher 2", 40.5, 61.25, "Ja"}};
  // The end of the last line replaces the 95 s, although the recording's end is still set.
  EXPECT_EQ(meeting_status(folder.path(), meta).seconds, 61.25);
  store::write_file(folder / "segments.txt", "0 30.000\n1 12.500\n");
  // The segment file now wins over both other sources: 30 + 12.5 s.
  EXPECT_EQ(meeting_status(folder.path(), meta).seconds, 42.5);

  // The end lies before the start and the folder is missing; both must lead to 0, not to an
  // exception or a wrapped difference.
  Meta backwards = meeting(RecordingState::pending);
  backwards.ended_at = 1;
  EXPECT_EQ(meeting_status(folder / "fehlt", backwards).seconds, 0.0);
}

TEST(MeetingStatusTest, StatusInItsOrder) {
  store::TestFolder data;
  struct Case {
    const char* what;
    RecordingState state;
    bool ended;
    bool failed;
    std::optional<std::string> error;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"done wins over a failure", RecordingState::done, true, true, "x", "done"},
      {"recording without the marker", RecordingState::recording, false, false, std::nullopt, "running"},
      {"the marker written, the state not yet", RecordingState::recording, true, false, std::nullopt, "working"},
      {"refused", RecordingState::pending, true, true, "Abgelehnt", "failed"},
      {"an attempt failed", RecordingState::pending, true, false, "Keine Verbindung", "waiting"},
      {"queued", RecordingState::pending, true, false, std::nullopt, "working"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case keeps the marker of one from changing the status of the next.
    const auto folder = data / std::to_string(++n);
    std::filesystem::create_directories(folder);
    if (c.ended) store::write_file(folder / "ended", "5");
    Meta meta = meeting(c.state);
    meta.failed = c.failed;
    meta.error = c.error;
    EXPECT_EQ(meeting_status(folder, meta).status, c.status);
  }
}

TEST(MeetingStatusTest, AutomaticSendingOnlyForFreshFinishedMeetingsWithAttendees) {
  Meta ready = meeting(RecordingState::done);
  ready.summary.emplace();
  ready.summary->title = "Planung";
  ready.event = Event{.title = "Planung", .attendees = {{.name = "Anna", .email = "anna@example.com"}}};
  ready.ended_at = 10'000'000;
  const std::uint64_t end = 10'000'000;

  // The window is half open: one millisecond before its end still counts, the end itself does not.
  EXPECT_TRUE(auto_share_eligible(ready, end + kAutoShareWindowMs - 1));
  EXPECT_FALSE(auto_share_eligible(ready, end + kAutoShareWindowMs));
  EXPECT_TRUE(auto_share_eligible(ready, end - 5)) << "an end in the future counts as now";

  // Each copy breaks exactly one condition of the eligible meeting, so every refusal has a single
  // cause.
  Meta no_attendees = ready;
  no_attendees.event->attendees.clear();
  Meta no_minutes = ready;
  no_minutes.summary.reset();
  Meta pending = ready;
  pending.state = RecordingState::pending;
  Meta dictation = ready;
  dictation.kind = RecordingKind::dictation;
  for (const Meta* meta : {&no_attendees, &no_minutes, &pending, &dictation}) {
    EXPECT_FALSE(auto_share_eligible(*meta, end + 1));
  }
  // Without an end the age is counted from the start, so the window closes 72 hours after that.
  Meta without_end = ready;
  without_end.ended_at.reset();
  EXPECT_FALSE(auto_share_eligible(without_end, without_end.created_at + kAutoShareWindowMs));
}

}  // namespace
}  // namespace plappino::recordings
