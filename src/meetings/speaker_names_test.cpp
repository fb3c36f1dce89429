/*
 * Checks how speaker names are cleaned, stored and suggested. The rename tests work on real files:
 * the fixture points HOME at a temporary folder, adds the meeting "m-1" there and collects the ids
 * passed to the callback, so a test can compare both the bytes on disk and the number of
 * notifications. The speaker list tests need no files and build their meetings in memory, with
 * events and hints set per case. The calendar address is tested against a store in a temporary
 * folder of its own.
 */
#include "meetings/speaker_names.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recordings/test_recordings.h"
#include "store/calendar_link.h"
#include "store/paths.h"
#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::meetings {
namespace {

using recordings::Line;
using recordings::Meta;
using recordings::SpeakerNames;

TEST(CleanSpeakerName, FoldsWhiteSpaceDropsControlsAndCuts) {
  struct Case {
    std::string typed;
    std::string cleaned;
  };
  // The em space case is split into two literals because "B" and "e" are hex digits and would
  // otherwise be read as part of the \x83 escape. The last two cases pin the cut at 40 characters,
  // not bytes: "ä" takes two bytes and still fits as the fortieth.
  const Case cases[] = {
      {"  Anna \t  Berg ", "Anna Berg"},
      {" \t \n", ""},
      {"Anna\xe2\x80\x83" "Berg", "Anna Berg"},  // em space
      {"An\x01na", "Anna"},
      {"An\xc2\x9cna", "Anna"},  // U+009C
      {std::string(45, 'x'), std::string(40, 'x')},
      {std::string(39, 'x') + "ää", std::string(39, 'x') + "ä"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_speaker_name(c.typed), c.cleaned) << c.typed;
}

// A meeting in the recordings folder of a temporary HOME.
class RenameSpeakerTest : public ::testing::Test {
 protected:
  // HOME has to be changed before recordings_dir() is asked, or the meeting would land in the real
  // home folder. `home_` is a member and so exists before this body runs.
  RenameSpeakerTest() {
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.path().c_str(), 1);
    auto meta = recordings::new_meta("m-1", recordings::RecordingKind::meeting, recordings::RecordingState::done);
    meta.lines = {{"Sprecher 2", 0, 4, "Hallo"}, {"Sprecher 1", 4, 9, "Guten Tag"}, {"Sprecher 12", 9, 12, "Ja"}};
    folder_ = recordings::add_recording(store::recordings_dir(), meta);
  }
  // Runs before the members are destroyed, so HOME no longer names the temporary folder when that
  // goes. A HOME that was unset is unset again, which differs from an empty one.
  ~RenameSpeakerTest() override {
    old_home_ ? ::setenv("HOME", old_home_->c_str(), 1) : ::unsetenv("HOME");
  }

  // The callback's view is copied into a string, as it need not outlive the call.
  Result<void> rename(std::string_view id, std::string_view label, std::string_view name) {
    return rename_speaker(id, label, name, [this](std::string_view renamed) { renamed_.emplace_back(renamed); });
  }
  // Gives the raw text, so that spacing and key order are compared too, not just the names.
  std::string names_file() const { return store::read_file(folder_ / "names.json"); }

  store::TestFolder home_;
  std::optional<std::string> old_home_;
  std::filesystem::path folder_;
  std::vector<std::string> renamed_;
};

TEST_F(RenameSpeakerTest, StoresTheNamesCompactAndSorted) {
  ASSERT_TRUE(rename("m-1", "Sprecher 2", "  Bea   Kurz "));
  ASSERT_TRUE(rename("m-1", "Sprecher 12", "Carl"));
  ASSERT_TRUE(rename("m-1", "Sprecher 1", "Anna"));
  // Labels sort as text, not by number: "Sprecher 12" comes before "Sprecher 2" because "1" is
  // less than "2". The order of the three renames leaves no trace.
  EXPECT_EQ(names_file(), R"({"Sprecher 1":"Anna","Sprecher 12":"Carl","Sprecher 2":"Bea Kurz"})");
  ASSERT_TRUE(rename("m-1", "Sprecher 12", " \t "));
  EXPECT_EQ(names_file(), R"({"Sprecher 1":"Anna","Sprecher 2":"Bea Kurz"})") << "a blank name removes the entry";
  // Three names and one removal make four calls: removing a name notifies as well.
  EXPECT_EQ(renamed_, (std::vector<std::string>(4, "m-1")));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "names.json.tmp"));
}

TEST_F(RenameSpeakerTest, RefusalsLeaveTheNamesAsTheyWere) {
  // This label has a stored name but no line in the meeting, which lets the cases tell the two
  // apart.
  store::write_file(folder_ / "names.json", R"({"Sprecher 9":"Alt"})");
  struct Case {
    std::string id;
    std::string label;
    std::string error;
  };
  const Case cases[] = {
      {"", "Sprecher 1", "Gibt es nicht."},
      {"../m-1", "Sprecher 1", "Gibt es nicht."},
      {"m-2", "Sprecher 1", "Gibt es nicht."},
      {"m-1", "Sprecher 9", "Diesen Sprecher gibt es nicht."},  // named, but no line carries it
      {"m-1", "Sprecher 3", "Diesen Sprecher gibt es nicht."},
      {"m-1", "sprecher 1", "Diesen Sprecher gibt es nicht."},
  };
  for (const auto& c : cases) {
    const auto renamed = rename(c.id, c.label, "Neu");
    ASSERT_FALSE(renamed) << c.id << " " << c.label;
    EXPECT_EQ(renamed.error(), c.error) << c.id << " " << c.label;
  }
  // Here the folder exists, unlike that of "m-2", but holds no meta.json; both give the same
  // answer.
  std::filesystem::create_directories(store::recordings_dir() / "m-3");
  EXPECT_EQ(rename("m-3", "Sprecher 1", "Neu").error(), "Gibt es nicht.") << "no readable meta.json";
  EXPECT_EQ(names_file(), R"({"Sprecher 9":"Alt"})");
  EXPECT_TRUE(renamed_.empty());
}

TEST_F(RenameSpeakerTest, ADamagedFileIsKeptAsideBeforeTheNewNamesAndAFailedWriteKeepsTheOld) {
  // Two kinds of damage: valid JSON whose name is a number, and JSON cut off in the middle. In
  // both the new record holds only the new name, and the damaged text survives byte for byte
  // beside it.
  for (const char* damaged : {R"({"Sprecher 1":7})", R"({"Sprecher 1":"Anna","Sprech)"}) {
    SCOPED_TRACE(damaged);
    store::write_file(folder_ / "names.json", damaged);
    ASSERT_TRUE(rename("m-1", "Sprecher 2", "Bea"));
    EXPECT_EQ(names_file(), R"({"Sprecher 2":"Bea"})");
    EXPECT_EQ(store::read_file(folder_ / "names.json.broken"), damaged);
    // Clears the kept copy so that the next round has to make its own.
    std::filesystem::remove(folder_ / "names.json.broken");
  }

  // Without write permission on the folder the old names can still be read, but no temporary
  // sibling can be created, so it is the write that fails.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto refused = rename("m-1", "Sprecher 1", "Anna");
  // The permissions come back before any assertion, since a failing ASSERT leaves the test at once
  // and the folder could then not be emptied.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  // Root is not held back by permission bits, so the rename can succeed there and nothing is
  // checked.
  if (::geteuid() != 0) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Konnte nicht speichern.");
    EXPECT_EQ(names_file(), R"({"Sprecher 2":"Bea"})");
  }
}

// Names that cannot be read are never written over: the rename is refused
// with the reason, and the names the person gave are there once the file
// reads again.
TEST_F(RenameSpeakerTest, NamesThatCannotBeReadAreKeptAndTheRenameSaysWhy) {
  ASSERT_TRUE(rename("m-1", "Sprecher 1", "Anna"));
  ASSERT_TRUE(rename("m-1", "Sprecher 2", "Bea"));
  const std::string given = names_file();
  const std::string lead = "Die Namen der Sprecher lassen sich nicht lesen (";
  {
    // Lives only to the end of the block, before the file is moved aside for the second kind of
    // failure.
    const store::UnreadableFile unreadable(folder_ / "names.json");
    const auto refused = rename("m-1", "Sprecher 12", "Carl");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), lead + "keine Berechtigung).");
  }
  // Keeps the real names out of the way while something that opens but fails on reading stands in
  // their place.
  std::filesystem::rename(folder_ / "names.json", folder_ / "names.aside");
  store::make_read_fail(folder_ / "names.json");
  const auto refused = rename("m-1", "Sprecher 12", "Carl");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), lead + "Lesefehler).");
  // The link is still there, so the refused rename neither replaced it nor moved it aside.
  EXPECT_EQ(std::filesystem::read_symlink(folder_ / "names.json"), "/proc/self/mem");
  // Removes the link itself, not what it points to.
  std::filesystem::remove(folder_ / "names.json");
  std::filesystem::rename(folder_ / "names.aside", folder_ / "names.json");

  EXPECT_EQ(names_file(), given);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "names.json.broken"));
  // Only the two renames at the start count; neither refusal called back.
  EXPECT_EQ(renamed_.size(), 2u);
  EXPECT_EQ(recordings::read_speaker_names(folder_), (SpeakerNames{{"Sprecher 1", "Anna"}, {"Sprecher 2", "Bea"}}));
}

Meta meeting(std::vector<Line> lines, std::optional<std::string> me = std::nullopt) {
  Meta meta;
  meta.kind = recordings::RecordingKind::meeting;
  meta.lines = std::move(lines);
  meta.me = std::move(me);
  return meta;
}

recordings::Summary hints(std::vector<recordings::NameHint> names) {
  recordings::Summary summary;
  summary.names = std::move(names);
  return summary;
}

TEST(SpeakerList, RowsInFirstLineOrderWithTimesAndNames) {
  // "Sprecher 2" sums 4.5 and 1 to 5.5 seconds over two separate lines but gets one row, at the
  // place of its first. The line from 9 to 8 adds 0 instead of -1 and still makes a row.
  const Meta meta = meeting({{"Sprecher 2", 0, 4.5, "a"},
                             {"Sprecher 1", 4.5, 6, "b"},
                             {"Sprecher 2", 6, 7, "c"},
                             {"Sprecher 3", 9, 8, "end before start"}},
                            "Sprecher 1");
  const SpeakerNames names = {{"Sprecher 3", "Carl"}};
  const auto list = speaker_list(meta, names, std::nullopt);
  const std::vector<SpeakerView> expected = {
      {"Sprecher 2", "Sprecher 2", false, false, 5.5, std::nullopt, false},
      {"Sprecher 1", "Ich", true, false, 1.5, std::nullopt, false},
      {"Sprecher 3", "Carl", false, true, 0, std::nullopt, false},
  };
  EXPECT_EQ(list.speakers, expected);
  // The keys appear in the order speakers_json sets them, which is not alphabetical, and a time of
  // zero prints as 0.0.
  EXPECT_EQ(speakers_json(list.speakers).dump(),
            R"([{"label":"Sprecher 2","name":"Sprecher 2","me":false,"named":false,"seconds":5.5,"suggestion":null,"fromCalendar":false},)"
            R"({"label":"Sprecher 1","name":"Ich","me":true,"named":false,"seconds":1.5,"suggestion":null,"fromCalendar":false},)"
            R"({"label":"Sprecher 3","name":"Carl","me":false,"named":true,"seconds":0.0,"suggestion":null,"fromCalendar":false}])");
}

TEST(SpeakerList, SuggestionsFromTheMinutesAndTheCalendar) {
  // Six guests leave three names: the own account goes although its address is in another case,
  // the blank name goes, and the second "Anna Berg" has another address but the same name.
  const store::Event two_annas{"Planung",
                               {{"Ich Selbst", "ICH@firma.de"}, {"Anna Berg", "anna.berg@firma.de"},
                                {"Anna Lang", "anna.lang@firma.de"}, {"  ", "leer@firma.de"},
                                {"Bea Kurz", "bea@firma.de"}, {"Anna Berg", "anna2@firma.de"}}};
  // Once the own account is dropped a single guest is left, which the guess without a hint needs.
  const store::Event one_guest{"Planung", {{"Ich Selbst", "ich@firma.de"}, {"Bea Kurz", "bea@firma.de"}}};
  struct Case {
    std::string name;
    std::optional<store::Event> event;
    std::vector<recordings::NameHint> hints;
    SpeakerNames names;
    std::optional<std::string> suggestion;
    bool from_calendar;
    std::vector<std::string> attendees;
  };
  // With three calendar names the guess from a single guest cannot step in, so the `two_annas`
  // cases show the hint alone: 0.5 is enough, 0.49 is not. With `one_guest` a blank hint falls
  // through to that guess. The name "bea KURZ" belongs to the own label, yet it takes "Bea Kurz"
  // from both the suggestion and the attendees.
  const std::vector<Case> cases = {
      {"hint matches one first word", two_annas, {{"Sprecher 2", " bea ", 0.9}}, {}, "Bea Kurz", true,
       {"Anna Berg", "Anna Lang", "Bea Kurz"}},
      {"hint matches a whole name in another case", two_annas, {{"Sprecher 2", "anna lang", 0.5}}, {}, "Anna Lang",
       true, {"Anna Berg", "Anna Lang", "Bea Kurz"}},
      {"hint matches two first words", two_annas, {{"Sprecher 2", "Anna", 0.8}}, {}, "Anna", false,
       {"Anna Berg", "Anna Lang", "Bea Kurz"}},
      {"hint without a match", two_annas, {{"Sprecher 2", "Dora", 0.8}}, {}, "Dora", false,
       {"Anna Berg", "Anna Lang", "Bea Kurz"}},
      {"unsure hint", two_annas, {{"Sprecher 2", "Bea", 0.49}}, {}, std::nullopt, false,
       {"Anna Berg", "Anna Lang", "Bea Kurz"}},
      {"hint of another label", two_annas, {{"Sprecher 3", "Bea", 0.9}}, {}, std::nullopt, false,
       {"Anna Berg", "Anna Lang", "Bea Kurz"}},
      {"blank hint, one guest", one_guest, {{"Sprecher 2", "  ", 0.9}}, {}, "Bea Kurz", true, {"Bea Kurz"}},
      {"one guest, one other label", one_guest, {}, {}, "Bea Kurz", true, {"Bea Kurz"}},
      {"the guest's name already given", one_guest, {}, {{"Sprecher 1", "bea KURZ"}}, std::nullopt, false, {}},
      {"no event", std::nullopt, {}, {}, std::nullopt, false, {}},
  };
  for (const auto& c : cases) {
    // "Sprecher 1" is the person's own label, so exactly one other label remains and the single
    // guest may be guessed.
    Meta meta = meeting({{"Sprecher 1", 0, 1, "a"}, {"Sprecher 2", 1, 2, "b"}}, "Sprecher 1");
    meta.event = c.event;
    meta.summary = hints(c.hints);
    const auto list = speaker_list(meta, c.names, "ich@firma.de");
    // Rows follow the first lines, so index 1 is "Sprecher 2".
    const auto& row = list.speakers.at(1);
    EXPECT_EQ(row.suggestion, c.suggestion) << c.name;
    EXPECT_EQ(row.from_calendar, c.from_calendar) << c.name;
    EXPECT_EQ(list.attendees, c.attendees) << c.name;
  }
}

TEST(SpeakerList, NoGuessWithoutExactlyOneOtherLabelAndNoneForOwnOrNamedRows) {
  const store::Event one_guest{"Planung", {{"Ich Selbst", "ich@firma.de"}, {"Bea Kurz", "bea@firma.de"}}};
  Meta meta = meeting({{"Sprecher 1", 0, 1, "a"}, {"Sprecher 2", 1, 2, "b"}, {"Sprecher 3", 2, 3, "c"}}, "Sprecher 1");
  meta.event = one_guest;
  // Both hints are confident enough to be used, so their rows stay empty only because one is the
  // own row and the other has a name.
  meta.summary = hints({{"Sprecher 1", "Anna", 0.9}, {"Sprecher 3", "Carl", 0.9}});
  // "Carl Otto" differs from the hinted "Carl": the missing suggestion comes from the row being
  // named, not from the name being taken.
  const auto list = speaker_list(meta, {{"Sprecher 3", "Carl Otto"}}, "ich@firma.de");
  EXPECT_EQ(list.speakers.at(0).suggestion, std::nullopt) << "own row";
  EXPECT_EQ(list.speakers.at(1).suggestion, std::nullopt) << "two other labels";
  EXPECT_EQ(list.speakers.at(2).suggestion, std::nullopt) << "named row";

  // Now two labels are left and neither is the own one. Leaving out the address also turns the own
  // account into a second calendar name, so neither condition of the guess holds.
  meta.me.reset();
  meta.lines.pop_back();
  const auto without_me = speaker_list(meta, {}, std::nullopt);
  EXPECT_EQ(without_me.speakers.at(1).suggestion, std::nullopt) << "without an own label both labels count";
  EXPECT_EQ(without_me.attendees, (std::vector<std::string>{"Ich Selbst", "Bea Kurz"}))
      << "without a calendar address the own account is a name like any other";
}

TEST(CalendarEmail, OnlyAStoredNonEmptyAddress) {
  store::TestFolder folder;
  const auto store = store::open_store(folder.path());
  EXPECT_EQ(calendar_email(store), std::nullopt);
  // A link with an empty address is stored successfully but gives the same answer as no link; the
  // next save replaces it.
  ASSERT_TRUE(store::save_calendar_link(store, {"google", "", "rt", false}));
  EXPECT_EQ(calendar_email(store), std::nullopt);
  ASSERT_TRUE(store::save_calendar_link(store, {"google", "anna@firma.de", "rt", true}));
  EXPECT_EQ(calendar_email(store), "anna@firma.de");
}

}  // namespace
}  // namespace plappino::meetings
