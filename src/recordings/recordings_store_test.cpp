/*
 * Runs the folder functions against temporary directories and checks what is left on disk as well
 * as what is returned. Ids are tested first from fixed parts and then from the real clock; folder
 * creation takes a scripted id source to force collisions. The remaining tests cover listing,
 * markers, audio removal, the separate event file and the choice of a title, each with missing or
 * malformed input where that applies.
 */
#include "recordings/recordings_store.h"

#include <unistd.h>

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::recordings {
namespace {

using store::TestFolder;
using store::write_file;
namespace fs = std::filesystem;

// The id defaults to the folder's name, so a listed record can be traced to its folder.
void put_meta(const fs::path& folder, std::uint64_t created_at, std::string id = "") {
  fs::create_directories(folder);
  Meta meta;
  meta.id = id.empty() ? folder.filename().string() : id;
  meta.created_at = created_at;
  ASSERT_TRUE(write_meta(folder, meta));
}

// With 0 for the nanoseconds the process id shows unchanged, padded to eight digits.
TEST(RecordingId, Form) {
  EXPECT_EQ(recording_id(1700000000000, 0, 0x1234), "1700000000000-00001234");
  EXPECT_EQ(recording_id(5, 0xFFFFFFFF, 0x0F0F0F0F), "5-f0f0f0f0");
  const std::regex form("1700000000000-[0-9a-f]{8}");
  // Both ids share the millisecond and the process id, so only the clock's nanoseconds can tell
  // them apart.
  std::string a = new_recording_id(1700000000000), b = new_recording_id(1700000000000);
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

TEST(CreateRecordingFolder, MakesParentsAndTheFolder) {
  TestFolder root;
  auto made = create_recording_folder(root / "a/recordings", 42);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(made->id.starts_with("42-"));
  EXPECT_EQ(made->folder, root / "a/recordings" / made->id);
  EXPECT_TRUE(fs::is_directory(made->folder));
}

// A plain file takes a name just as a folder does. The first two ids collide and the third is
// free, so the list is used up exactly; a fourth call would read past its end.
TEST(CreateRecordingFolder, TakenNamesGetANewId) {
  TestFolder root;
  fs::create_directories(root / "taken-dir");
  write_file(root / "taken-file", "");
  write_file(root / "taken-dir/meta.json", "{}");
  std::vector<std::string> ids = {"taken-dir", "taken-file", "free"};
  std::size_t next = 0;
  auto made = create_recording_folder(root.path(), 1, [&](std::uint64_t) { return ids[next++]; });
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id, "free");
  EXPECT_EQ(store::read_file(root / "taken-dir/meta.json"), "{}");  // the earlier recording is untouched
}

// The parent is a plain file, so no folder can be made below it. This is not a name collision and
// must end at once with the system's text.
TEST(CreateRecordingFolder, UnusableDirectoryFailsWithText) {
  TestFolder root;
  write_file(root / "file", "");
  auto made = create_recording_folder(root / "file", 1);
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().empty());
}

// Each entry that must not appear is left out for its own reason: a marker, no record file, a
// record that does not parse, and a plain file that cannot contain a record.
TEST(ListRecordings, NewestFirstSkippingDiscardedAndUnreadable) {
  TestFolder dir;
  put_meta(dir / "a", 5);
  put_meta(dir / "b", 9);
  put_meta(dir / "c", 5);
  put_meta(dir / "gone", 100);
  mark_discarded(dir / "gone");
  fs::create_directories(dir / "no-meta");
  fs::create_directories(dir / "broken");
  // Valid JSON, but not a valid record.
  write_file(dir / "broken/meta.json", "{\"kind\": \"Meeting\"}");
  write_file(dir / "plain-file", "{}");

  std::vector<std::string> fives;  // the directory's own order of the two equal times
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename() == "a" || entry.path().filename() == "c") fives.push_back(entry.path().filename());

  // `b` with time 9 comes first. `a` and `c` share time 5, so the stable sort must leave them in
  // the order the directory gave.
  auto listed = list_recordings(dir.path());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].folder, dir / "b");
  EXPECT_EQ(listed[1].meta.id, fives[0]);
  EXPECT_EQ(listed[2].meta.id, fives[1]);
  EXPECT_EQ(listed[0].meta.created_at, 9u);
}

// The directory iterator reports its error through the error code, so the loop never starts.
TEST(ListRecordings, MissingDirectoryListsEmpty) {
  TestFolder dir;
  EXPECT_TRUE(list_recordings(dir / "missing").empty());
}

TEST(Markers, DiscardedMarker) {
  TestFolder dir;
  EXPECT_FALSE(is_discarded(dir.path()));
  mark_discarded(dir.path());
  EXPECT_TRUE(is_discarded(dir.path()));
  // Only the marker's existence matters; it stays empty.
  EXPECT_EQ(store::read_file(dir / "discarded"), "");
  mark_discarded(dir / "missing");  // ignored
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The names include near misses: "seg-" is the shortest name that is removed, "seg" lacks the
// hyphen and stays, and `part.wav` stays although it holds audio.
TEST(DeleteAudio, RemovesSegmentsIndexAndLevelsOnly) {
  TestFolder dir;
  for (const char* name : {"seg-00001.m4a", "seg-00002.wav", "seg-", "seg", "part.wav", "levels.bin",
                           "segments.txt", "ended", "meta.json", "event.json"})
    write_file(dir / name, "x");
  delete_audio(dir.path());
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"seg", "part.wav", "ended", "meta.json", "event.json"}));
  delete_audio(dir / "missing");  // ignored
}

// The same folder serves all three records, so the differences come from the record alone: its
// kind and whether it has an event already.
TEST(ReadEvent, FillsOnlyAMeetingWithoutEvent) {
  TestFolder dir;
  write_file(dir / "event.json", R"({"title":"Planung","attendees":[{"name":"Anna","email":"a@x.de"}]})");
  const Event planung{"Planung", {{"Anna", "a@x.de"}}};

  Meta meeting;
  meeting.kind = RecordingKind::meeting;
  read_event(dir.path(), meeting);
  EXPECT_EQ(meeting.event, planung);

  Meta dictation;
  dictation.kind = RecordingKind::dictation;
  read_event(dir.path(), dictation);
  EXPECT_FALSE(dictation.event);

  // The file says "Planung", yet the event set beforehand must survive.
  Meta with_event;
  with_event.kind = RecordingKind::meeting;
  with_event.event = Event{"Alt", {}};
  read_event(dir.path(), with_event);
  EXPECT_EQ(with_event.event->title, "Alt");
}

// In order: an attendee without an email, no attendee list, text after the end of the JSON, and a
// repeated key. None may yield a partly filled event.
TEST(ReadEvent, MalformedOrMissingFileLeavesNone) {
  const char* files[] = {
      R"({"title":"x","attendees":[{"name":"Anna"}]})",
      R"({"title":"x"})",
      R"({"title":"x","attendees":[]} x)",
      R"({"title":"x","title":"y","attendees":[]})",
  };
  for (const char* text : files) {
    TestFolder dir;
    write_file(dir / "event.json", text);
    Meta meeting;
    meeting.kind = RecordingKind::meeting;
    read_event(dir.path(), meeting);
    EXPECT_FALSE(meeting.event) << text;
  }
  TestFolder empty;
  Meta meeting;
  meeting.kind = RecordingKind::meeting;
  read_event(empty.path(), meeting);
  EXPECT_FALSE(meeting.event);
}

// The no-break space and the ideographic space check that trimming follows Unicode and not just
// ASCII. In the last case both sources are blank, so the fixed title is used.
TEST(MeetingTitle, Cases) {
  Meta with_event;
  with_event.event = Event{"  Planung\u00A0", {}};
  Meta blank_event;
  blank_event.event = Event{" \t", {}};
  struct Case { const Meta* meta; std::optional<std::string_view> first; std::string title; };
  const Meta none;
  const Case cases[] = {
      {&none, std::nullopt, "Meeting"},
      {&none, "  Protokoll  ", "Protokoll"},
      {&with_event, "Protokoll", "Protokoll"},
      {&with_event, "   ", "Planung"},
      {&with_event, std::nullopt, "Planung"},
      {&blank_event, "\u3000", "Meeting"},
  };
  for (const auto& c : cases) EXPECT_EQ(meeting_title(*c.meta, c.first), c.title);
}

}  // namespace
}  // namespace plappino::recordings
