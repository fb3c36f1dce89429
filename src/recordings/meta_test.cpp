/*
 * Pins the format of the record file: the exact text written, what is accepted when reading, and
 * how files behave on disk. A record with all members set and a default one are compared with
 * literal texts in both directions, so a changed key, order or indent shows up here. Tables of
 * malformed inputs then fix the border between a tolerated and a rejected record. The file tests
 * run in temporary folders and cover permissions, failing reads, a missing folder and two threads
 * writing at once.
 */
#include "recordings/meta.h"

#include <sys/stat.h>

#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recordings/recordings_store.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::recordings {
namespace {

using store::TestFolder;

// Sets each member of `Meta` to something other than its default, so one forgotten by the writer
// or the reader breaks the round trip. Quotes, a backslash, a tab, a control character and
// non-ASCII letters exercise the escaping. A new member should be set here and added to
// `kFullText`.
Meta full_meta() {
  Meta m;
  m.id = "1700000000000-0a1b2c3d";
  m.kind = RecordingKind::meeting;
  m.state = RecordingState::done;
  m.created_at = 1700000000000;
  m.ended_at = 1700000360000;
  m.language = "de";
  m.smooth = true;
  m.words = {"Kollege", "Straße"};
  m.domains = {"medizin"};
  m.context = ContextFile{"mail", "Zitat \"a\\b\"\tü", true, "formal"};
  m.node = "https://ch.example";
  m.text = "Hallo";
  m.original = "hallo";
  m.transcribed = 3;
  m.lines = {{"Sprecher 1", 12.0, 13.25, "Guten Morgen"}};
  m.last_speakers = {{"A", "Sprecher 1"}};
  m.speakers = 1;
  m.me = "Sprecher 1";
  m.summary = Summary{"Titel", "Kurz", {"d"}, {}, {"q"}, {{"Sprecher 1", "Anna", 0.5}}, "standard",
                      {{"Extra", {"x"}}}};
  m.template_ = "standard";
  m.attempts = 2;
  m.next_try = 1700000005000;
  m.error = "Fehler\u0001";
  m.failed = true;
  m.audio_deleted = true;
  m.event = Event{"Planung", {{"Anna", "anna@example.com"}}};
  m.history_owed_at = 1700000361000;
  return m;
}

// As a raw string this holds the file's own escapes: `\"` and `\t` are two characters each. The
// start of 12.0 keeps its decimal place, the empty to-do list stays as `[]`, and no line break
// follows the last brace.
constexpr std::string_view kFullText = R"({
  "id": "1700000000000-0a1b2c3d",
  "kind": "meeting",
  "state": "done",
  "createdAt": 1700000000000,
  "endedAt": 1700000360000,
  "language": "de",
  "smooth": true,
  "words": [
    "Kollege",
    "Straße"
  ],
  "domains": [
    "medizin"
  ],
  "context": {
    "field": "mail",
    "material": "Zitat \"a\\b\"\tü",
    "formulate": true,
    "tone": "formal"
  },
  "node": "https://ch.example",
  "text": "Hallo",
  "original": "hallo",
  "transcribed": 3,
  "lines": [
    {
      "speaker": "Sprecher 1",
      "start": 12.0,
      "end": 13.25,
      "text": "Guten Morgen"
    }
  ],
  "lastSpeakers": [
    [
      "A",
      "Sprecher 1"
    ]
  ],
  "speakers": 1,
  "me": "Sprecher 1",
  "summary": {
    "title": "Titel",
    "summary": "Kurz",
    "decisions": [
      "d"
    ],
    "todos": [],
    "questions": [
      "q"
    ],
    "names": [
      {
        "speaker": "Sprecher 1",
        "name": "Anna",
        "confidence": 0.5
      }
    ],
    "template": "standard",
    "sections": [
      {
        "title": "Extra",
        "items": [
          "x"
        ]
      }
    ]
  },
  "template": "standard",
  "attempts": 2,
  "nextTry": 1700000005000,
  "error": "Fehler\u0001",
  "failed": true,
  "audioDeleted": true,
  "event": {
    "title": "Planung",
    "attendees": [
      {
        "name": "Anna",
        "email": "anna@example.com"
      }
    ]
  },
  "historyOwedAt": 1700000361000
})";

// A new dictation: the optional members are left out, the others null.
constexpr std::string_view kMinimalText = R"({
  "id": "",
  "kind": null,
  "state": null,
  "createdAt": 0,
  "endedAt": null,
  "language": "",
  "smooth": false,
  "words": [],
  "text": null,
  "original": null,
  "transcribed": 0,
  "lines": [],
  "lastSpeakers": [],
  "speakers": 0,
  "me": null,
  "summary": null,
  "attempts": 0,
  "nextTry": 0,
  "error": null,
  "failed": false,
  "audioDeleted": false
})";

// Checks writing and reading against the same literal separately. A plain round trip would miss a
// key misspelled alike on both sides.
TEST(Meta, FullRecordRoundTripsByteExact) {
  EXPECT_EQ(serialize_meta(full_meta()), kFullText);
  auto read = parse_meta(kFullText);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, full_meta());
}

// Missing members and their written defaults must mean the same: `{}` and the minimal text both
// read as `Meta{}`.
TEST(Meta, EmptyObjectReadsAsMinimalRecord) {
  auto read = parse_meta("{}");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, Meta{});
  EXPECT_EQ(serialize_meta(*read), kMinimalText);
  EXPECT_EQ(parse_meta(kMinimalText), Meta{});
}

// The searched text runs on to the closing brace right after `names`, so a stray template or
// sections key would break the match.
TEST(Meta, SummaryWithoutTemplateOrSectionsLeavesThemOut) {
  Meta m;
  m.summary = Summary{};
  std::string text = serialize_meta(m);
  EXPECT_NE(text.find("\"summary\": {\n    \"title\": \"\",\n    \"summary\": \"\",\n    \"decisions\": [],\n"
                      "    \"todos\": [],\n    \"questions\": [],\n    \"names\": []\n  },"),
            std::string::npos)
      << text;
  EXPECT_EQ(parse_meta(text)->summary, Summary{});
}

// Covers an unknown key at the top and one inside the minutes. Reading and writing back loses
// them, as `Meta` has no place to keep them.
TEST(Meta, UnknownKeysAreSkippedAndDroppedOnWrite) {
  auto read = parse_meta(R"({"id": "x", "extra": {"deep": [1, null]}, "summary": {"more": 1}})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "x");
  EXPECT_EQ(serialize_meta(*read).find("extra"), std::string::npos);
}

TEST(Meta, NullableMembersAcceptNullAndMissing) {
  auto read = parse_meta(R"({"summary": null, "context": null, "node": null, "event": null, "endedAt": null})");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->summary);
  EXPECT_FALSE(read->context);
  EXPECT_FALSE(read->node);
}

// Most cases break a single rule. 4294967296 is 2^32, one more than the 32-bit counter holds, and
// 1e3 is refused for its notation although its value is whole. Others cover repeated keys, null
// where a plain member is expected, text after the end, a byte order mark and a byte that is not
// UTF-8.
TEST(Meta, MalformedRecordsReadAsNone) {
  const char* cases[] = {
      R"({"kind": "Meeting"})",
      R"({"state": "finished"})",
      R"({"id": "a", "id": "b"})",
      R"({"summary": {"title": "a", "title": "b"}})",
      R"({"attempts": -1})",
      R"({"attempts": 4294967296})",
      R"({"nextTry": 1.5})",
      R"({"nextTry": 1e3})",
      R"({"createdAt": "5"})",
      R"({"context": {"material": null}})",
      R"({"context": "mail"})",
      R"({"smooth": null})",
      R"({"words": null})",
      R"({"words": ["a", 1]})",
      R"({"domains": null})",
      R"({"lines": [{"speaker": "S", "start": 1, "end": 2}]})",
      R"({"lines": [{"speaker": "S", "start": null, "end": 2, "text": ""}]})",
      R"({"lastSpeakers": [["a"]]})",
      R"({"lastSpeakers": [["a", "b", "c"]]})",
      R"({"lastSpeakers": [["a", 1]]})",
      R"({"summary": {"title": null}})",
      R"({"summary": {"names": [{"confidence": "hoch"}]}})",
      R"({"summary": []})",
      R"({"event": {"title": "x"}})",
      R"({"event": {"title": "x", "attendees": [{"name": "A"}]}})",
      R"({"text": 5})",
      R"({"id": "x"} x)",
      R"({"id": "x"}})",
      R"([])",
      "",
      "\xEF\xBB\xBF{}",
      "{\"id\": \"\xFF\"}",
  };
  // Prints the input on failure, since the loop would otherwise not tell which case was accepted.
  for (const char* text : cases) EXPECT_FALSE(parse_meta(text)) << text;
}

// The mark is the person's text still to come into the history: a value
// this program never writes keeps the record and counts as owed at the
// recording's own time.
TEST(Meta, AMalformedHistoryMarkStillOwesTheEntryAtTheRecordingsTime) {
  // The marks are pasted unquoted into the JSON, so the first is the text "5" and not a number.
  // The last is 2^64, one above the largest 64-bit value.
  const char* marks[] = {R"("5")", "-1", "1.5", "true", "{}", "[]", "18446744073709551616"};
  for (const char* mark : marks) {
    SCOPED_TRACE(mark);
    const auto ended = parse_meta(std::string(R"({"createdAt": 10, "endedAt": 20, "historyOwedAt": )") + mark + "}");
    ASSERT_TRUE(ended);
    // The end, 20, is preferred to the creation time, 10. The second record has no end and falls
    // back to 10.
    EXPECT_EQ(ended->history_owed_at, 20u);
    const auto started = parse_meta(std::string(R"({"createdAt": 10, "historyOwedAt": )") + mark + "}");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->history_owed_at, 10u);
  }
  // Null means nothing is owed, unlike the malformed marks above, and a proper mark of 7 is kept
  // as it is.
  EXPECT_FALSE(parse_meta(R"({"historyOwedAt": null})")->history_owed_at);
  EXPECT_EQ(parse_meta(R"({"historyOwedAt": 7})")->history_owed_at, 7u);
}

TEST(Meta, WhiteSpaceAroundTokensIsAccepted) {
  auto read = parse_meta(" \r\n\t{ \"id\" :\t\"x\" , \"summary\" : { } } \n ");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "x");
  EXPECT_EQ(read->summary, Summary{});
}

// Writing has to mend what JSON cannot hold, or the record would be lost at its next read: the
// lone byte of a two-byte letter becomes the replacement character.
TEST(Meta, ValuesOutsideTheFileFormatStillWriteAReadableRecord) {
  Meta cut;
  cut.text = "abgeschnitten \xC3";  // half of an ü
  auto read_cut = parse_meta(serialize_meta(cut));
  ASSERT_TRUE(read_cut);
  EXPECT_EQ(read_cut->text, "abgeschnitten \uFFFD");

  Meta m;
  // JSON has no infinity or NaN, and a null in their place would be rejected by `read_line`. They
  // come back as 0, so the line and its text survive.
  m.lines = {{"S", std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), "x"}};
  m.summary = Summary{};
  m.summary->names = {{"S", "N", -std::numeric_limits<double>::infinity()}};
  auto read = parse_meta(serialize_meta(m));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->lines[0].start, 0.0);
  EXPECT_EQ(read->lines[0].end, 0.0);
  EXPECT_EQ(read->summary->names[0].confidence, 0.0);

  // Finite values are left alone, however odd: a negative start and 1e300 come back exactly.
  m.lines = {{"S", -3.5, 1e300, "x"}};
  EXPECT_EQ(parse_meta(serialize_meta(m))->lines, m.lines);
}

// The answer may lack members, carry unknown ones and end in white space. Further text after the
// object, a member of the wrong type and a bare JSON text are failures.
TEST(ParseSummary, ReadsServerAnswers) {
  auto s = parse_summary(R"({"title": "T", "names": [{"speaker": "Sprecher 2"}], "x": 1} )");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title, "T");
  EXPECT_EQ(s->names, (std::vector<NameHint>{{"Sprecher 2", "", 0.0}}));
  EXPECT_FALSE(parse_summary(R"({"title": "T"} trailing)"));
  EXPECT_FALSE(parse_summary(R"({"todos": "a"})"));
  EXPECT_FALSE(parse_summary(R"("text")"));
}

TEST(MetaFile, WriteAndReadBack) {
  TestFolder dir;
  ASSERT_TRUE(write_meta(dir.path(), full_meta()));
  EXPECT_EQ(store::read_file(dir / "meta.json"), kFullText);
  EXPECT_EQ(read_meta(dir.path()), full_meta());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "meta.json").c_str(), &st), 0);
  // The mask strips the file type bits. 0600 leaves the record readable and writable by its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing is left beside the record.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Three ways to get none: no file, a file with an unknown kind, and no folder at all.
TEST(MetaFile, MissingOrBrokenFilesReadAsNone) {
  TestFolder dir;
  EXPECT_FALSE(read_meta(dir.path()));
  store::write_file(dir / "meta.json", "{\"kind\": \"Meeting\"}");
  EXPECT_FALSE(read_meta(dir.path()));
  EXPECT_FALSE(read_meta(dir / "missing"));
}

// A record whose read fails (a failing disk) is none to work on, and stays.
TEST(MetaFile, ARecordWhoseReadFailsReadsAsNoneAndStays) {
  TestFolder dir;
  std::filesystem::create_directories(dir / "recordings" / "1");
  // The last check shows how this works: the record is a link to `/proc/self/mem`, which exists
  // and can be opened but fails when read from its start.
  store::make_read_fail(dir / "recordings" / "1" / "meta.json");
  EXPECT_FALSE(read_meta(dir / "recordings" / "1"));
  // The store still tells a failed read from a missing file, although `read_meta` returns none for
  // both.
  EXPECT_EQ(store::read_json_file(dir / "recordings" / "1" / "meta.json").error(), store::ReadFailure::unreadable);
  EXPECT_TRUE(list_recordings(dir / "recordings").empty());
  // The link is still in place, so neither reading nor listing removed or replaced a record that
  // could not be read.
  EXPECT_EQ(std::filesystem::read_symlink(dir / "recordings" / "1" / "meta.json"), "/proc/self/mem");
}

// The folder is not created on the way, so a late write cannot bring back the folder of a deleted
// recording.
TEST(MetaFile, WriteIntoMissingFolderFails) {
  TestFolder dir;
  auto written = write_meta(dir / "missing", Meta{});
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The two records differ in length and content, so a mix of both could equal neither. Reading runs
// alongside the writers, and each record read must be exactly one of the two.
TEST(MetaFile, ConcurrentWritersNeverLeaveATornRecord) {
  TestFolder dir;
  Meta a = full_meta();
  Meta b;
  b.id = "b";
  b.lines.assign(5, Line{"Sprecher 2", 1.5, 2.5, std::string(100, 'x')});
  auto writer = [&](const Meta& m) {
    // The assertion leaves just this lambda when it fails; the other writer and the reading loop
    // go on.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(write_meta(dir.path(), m));
  };
  // `std::thread` copies its arguments, so `std::cref` passes the records by reference. Both
  // outlive the threads, which are joined below.
  std::thread first(writer, std::cref(a)), second(writer, std::cref(b));
  int reads = 0;
  while (reads < 200) {
    // Only successful reads count towards the 200, because the file may not exist yet when the
    // loop starts. If the writers finish early, the last record stays and the loop still ends.
    if (auto m = read_meta(dir.path())) {
      EXPECT_TRUE(*m == a || *m == b);
      ++reads;
    }
  }
  first.join();
  second.join();
  auto last = read_meta(dir.path());
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == a || *last == b);
  // After 2000 writes the record is the sole entry, so no temporary file was left behind by either
  // writer.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace plappino::recordings
