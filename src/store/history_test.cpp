/*
 * Tests the history through its public functions on real files in temporary folders. Most tests
 * put a history.json in place, by hand or through earlier adds, call an add or a clear, and then
 * read the result back with `load_history` or compare the raw bytes. The helpers in the middle
 * build lists newest first, the order of the file, so expected results can be joined from pieces
 * of them. Other tests cover threads, forked processes, damaged and unreadable files, and links.
 */
#include "store/history.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

// One bad entry makes the whole list count as damaged: in "entry without text" the first entry is
// good and is still not returned. Unknown keys and a null `original` do no harm.
TEST(LoadHistory, AnythingButAWholeListOfEntriesIsEmpty) {
  struct Case {
    const char* name;
    // No value means that no file is written at all, which is a different case from an empty file.
    std::optional<std::string> text;
    std::vector<Entry> expected;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, {}},
      {"empty file", "", {}},
      {"empty object", "{}", {}},
      {"empty list", "[]", {}},
      {"entry without text", R"([{"at":1,"text":"a"},{"at":2}])", {}},
      {"entry without at", R"([{"text":"a"}])", {}},
      {"at negative", R"([{"at":-1,"text":"a"}])", {}},
      {"at as string", R"([{"at":"1","text":"a"}])", {}},
      {"text null", R"([{"at":1,"text":null}])", {}},
      {"original a number", R"([{"at":1,"text":"a","original":2}])", {}},
      {"entry not an object", R"(["a"])", {}},
      {"duplicate key", R"([{"at":1,"text":"a","text":"b"}])", {}},
      {"trailing text", R"([{"at":1,"text":"a"}] [])", {}},
      {"original null", R"([{"at":1,"text":"a","original":null}])", {Entry{1, "a"}}},
      {"unknown key", R"([{"at":1,"text":"a","app":"Mail"}])", {Entry{1, "a"}}},
      {"two entries", R"([{"at":2,"text":"b","original":"B"},{"at":1,"text":"a"}])",
       {Entry{2, "b", "B"}, Entry{1, "a"}}},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    if (c.text) write_file(folder / "history.json", *c.text);
    EXPECT_EQ(load_history(folder.path()), c.expected) << c.name;
  }
}

TEST(AddHistoryEntry, WritesNewestFirstInTheRecordLayout) {
  TestFolder folder;
  ASSERT_TRUE(add_history_entry(folder.path(), "Hallo Welt", std::nullopt, 1000));
  ASSERT_TRUE(add_history_entry(folder.path(), "Sehr geehrte Frau Meier", "sehr geehrte frau meier äh", 2000));
  ASSERT_TRUE(add_history_entry(folder.path(), "Danke", std::nullopt, 3000));
  // The bytes are compared, not the parsed entries, so this pins the indent of two spaces, the key
  // order, the missing line break at the end, and that an entry without `original` has no such key
  // instead of a null.
  EXPECT_EQ(read_file(folder / "history.json"),
            "[\n"
            "  {\n    \"at\": 3000,\n    \"text\": \"Danke\"\n  },\n"
            "  {\n    \"at\": 2000,\n    \"text\": \"Sehr geehrte Frau Meier\",\n"
            "    \"original\": \"sehr geehrte frau meier äh\"\n  },\n"
            "  {\n    \"at\": 1000,\n    \"text\": \"Hallo Welt\"\n  }\n"
            "]");
  // The mask leaves just the bits of group and others, and none may be set; the owner's bits are
  // not looked at.
  EXPECT_EQ(fs::status(folder / "history.json").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

TEST(AddHistoryEntry, KeepsTheNewest200) {
  TestFolder folder;
  // Fills the history exactly to the limit with times 1 to 200. The next add makes 201 entries,
  // and the cut at the end takes time 1, so 201 down to 2 remain.
  for (std::uint64_t at = 1; at <= 200; ++at) ASSERT_TRUE(add_history_entry(folder.path(), "t", std::nullopt, at));
  ASSERT_TRUE(add_history_entry(folder.path(), "new", std::nullopt, 201));
  auto entries = load_history(folder.path());
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front(), (Entry{201, "new"}));
  EXPECT_EQ(entries.back().at, 2u) << "the oldest entry is gone";
}

TEST(AddHistoryEntry, AnEntryWrittenLateTakesThePlaceOfItsTimeOnce) {
  TestFolder folder;
  // Stored newest first this gives 50, 30, 10. The late 40 goes before 30, the first time not
  // later than its own, and 5 goes after them all.
  for (const std::uint64_t at : {10, 30, 50}) ASSERT_TRUE(add_history_entry(folder.path(), "t", std::nullopt, at));
  const Entry late[] = {{40, "spät", "spaet"}, {5, "ältestes"}};
  ASSERT_TRUE(add_late_history_entries(folder.path(), late));
  // Time, text and `original` all match stored entries, so nothing is fresh and nothing is
  // written.
  ASSERT_TRUE(add_late_history_entries(folder.path(), late)) << "already there";
  // The time 30 is taken already but the text differs, so this is a new entry. Equal times put the
  // late entry before the stored one, which makes it index 2 after 50 and 40.
  ASSERT_TRUE(add_late_history_entries(folder.path(), std::vector<Entry>{{30, "gleich alt"}}));
  std::vector<std::uint64_t> times;
  for (const auto& entry : load_history(folder.path())) times.push_back(entry.at);
  EXPECT_EQ(times, (std::vector<std::uint64_t>{50, 40, 30, 30, 10, 5}));
  EXPECT_EQ(load_history(folder.path())[2].text, "gleich alt") << "the later add first among equal times";
}

// A clock that was ahead (before time sync, a mis-set date) leaves entries
// dated later than now.
std::vector<Entry> entries_an_hour_ahead(std::size_t count, std::uint64_t now) {
  std::vector<Entry> entries;
  // Times fall by 1 ms per entry to keep the list newest first. Even the last of 200 is 3,599,801
  // ms ahead, so the whole list is later than `now`.
  for (std::size_t i = 0; i < count; ++i) entries.push_back({now + 3'600'000 - i, "voraus " + std::to_string(i)});
  return entries;
}

// Writes the file directly, so a test can start from any list without the add functions having a
// say in it. Texts go in unescaped and must hold no quotes or backslashes, and `original` is not
// written, so entries that carry one would not come back equal.
void write_history(const TestFolder& folder, const std::vector<Entry>& entries) {
  std::string list = "[";
  for (const auto& e : entries)
    list += (list.size() > 1 ? "," : "") + std::string(R"({"at":)") + std::to_string(e.at) + R"(,"text":")" + e.text +
            "\"}";
  write_file(folder / "history.json", list + "]");
}

TEST(AddHistoryEntry, ANewDictationGoesToTheFrontAboveEntriesDatedAhead) {
  const ScopedFakeClock clock;
  const std::uint64_t now = now_ms();
  // Once with room to spare and once full: 5 stored entries become 7, while 200 stay 200 and the
  // last two go.
  for (const std::size_t stored : {std::size_t{5}, kHistoryLimit}) {
    SCOPED_TRACE(stored);
    TestFolder folder;
    write_history(folder, entries_an_hour_ahead(stored, now));
    ASSERT_TRUE(add_history_entry(folder.path(), "erstes", std::nullopt, now));
    ASSERT_TRUE(add_history_entry(folder.path(), "zweites", std::nullopt, now + 1));
    const auto entries = load_history(folder.path());
    ASSERT_EQ(entries.size(), std::min(stored + 2, kHistoryLimit));
    EXPECT_EQ(entries[0], (Entry{now + 1, "zweites"}));
    EXPECT_EQ(entries[1], (Entry{now, "erstes"}));
    // The stored entries keep their order below the new ones, although each is dated later than
    // both.
    EXPECT_EQ(entries[2].text, "voraus 0");
  }
}

TEST(AddHistoryEntry, ALateEntryDatedAheadCountsAsNowAndIsNeverCutOff) {
  const ScopedFakeClock clock;
  const std::uint64_t now = now_ms();
  // The largest possible time: taken as it stands, it would sort above everything that could
  // follow.
  const Entry far_ahead{UINT64_MAX, "spät"};
  for (const std::size_t stored : {std::size_t{5}, kHistoryLimit}) {
    SCOPED_TRACE(stored);
    TestFolder folder;
    write_history(folder, entries_an_hour_ahead(stored, now));
    // Goes to the front with a time just before `now`. The late entry, cut down to `now`, is
    // placed before it, because the search from the front stops at the first entry that is not
    // later.
    ASSERT_TRUE(add_history_entry(folder.path(), "neu", std::nullopt, now - 1));
    // With 200 stored this makes 201. The walk from the end meets an entry dated ahead first and
    // drops that one, so the late entry stays.
    ASSERT_TRUE(add_late_history_entries(folder.path(), std::vector<Entry>{far_ahead}));
    ASSERT_TRUE(add_history_entry(folder.path(), "danach", std::nullopt, now));
    const auto entries = load_history(folder.path());
    ASSERT_EQ(entries.size(), std::min(stored + 3, kHistoryLimit));
    EXPECT_EQ(entries[0].text, "danach") << "not pinned above what follows";
    const auto late = std::ranges::find(entries, std::string("spät"), &Entry::text);
    ASSERT_NE(late, entries.end()) << "the entry added is not the one the limit drops";
    EXPECT_EQ(late->at, now) << "stored as now";
    // `danach` is at index 0, so the late entry can be at index 1 at best.
    EXPECT_GE(late - entries.begin(), 1) << "no higher than a new dictation's entry";
  }
}

// `count` entries a second apart, the newest `newest` ms since 1970, newest first.
std::vector<Entry> entries_from(std::uint64_t newest, std::size_t count, const std::string& name) {
  std::vector<Entry> entries;
  // The times are unsigned: `newest` must be at least 1000 times the last index, or they wrap
  // round to huge values.
  for (std::size_t i = 0; i < count; ++i) entries.push_back({newest - i * 1000, name + " " + std::to_string(i)});
  return entries;
}

// `first` is taken by value, so the caller's list stays as it was and can be used for further
// pieces.
std::vector<Entry> joined(std::vector<Entry> first, const std::vector<Entry>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::vector<Entry> first(const std::vector<Entry>& entries, std::size_t count) {
  // The count is capped at the size, so a shorter list comes back whole instead of being read past
  // its end.
  return {entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(std::min(count, entries.size()))};
}

// At a full history the entries added late keep the places they would have
// kept had they come in their time; a clock that was ahead gives entries no
// claim to stay above them.
TEST(AddLateHistoryEntries, AtTheLimitKeepWhatWouldHaveStayedHadTheyComeInTheirTime) {
  const ScopedFakeClock clock;
  const std::uint64_t now = now_ms();
  const auto ahead = entries_an_hour_ahead(kHistoryLimit, now);
  // Reaches from 1,000,000 to 1,199,000 ms before `now`. The other lists are placed against this
  // span: `recent` is newer than all of it, `older` is older than all of it.
  const auto past = entries_from(now - 1'000'000, kHistoryLimit, "früher");
  const auto recent = entries_from(now - 1000, 5, "spät");
  const auto older = entries_from(now - 2'000'000, 5, "älter");
  // Between the stored ones: each at its place, the oldest stored go.
  const std::vector<Entry> among = {{now - 1'000'500, "dazwischen"}, {now - 1'050'000, "weiter unten"}};
  // The first late time, 1,000,500 ms back, lies between `past[0]` at 1,000,000 and `past[1]` at
  // 1,001,000, so one stored entry stays above it.
  std::vector<Entry> among_kept = first(past, 1);
  among_kept.push_back(among[0]);
  // The second late time, 1,050,000 ms back, equals that of `past[50]` and goes before it, so the
  // 49 entries from `past[1]` to `past[49]` come in between.
  among_kept = joined(among_kept, first({past.begin() + 1, past.end()}, 49));
  among_kept.push_back(among[1]);
  // By now 52 places are taken: 50 stored entries and 2 late ones. The 148 left go to `past[50]`
  // up to `past[197]`, and the last two stored entries fall out.
  among_kept = joined(among_kept, first({past.begin() + 50, past.end()}, kHistoryLimit - 52));
  // A full history of entries dated ahead among ordinary ones: a late entry
  // older than every ordinary one goes before any of those.
  const auto mixed = joined(first(ahead, 10), first(past, kHistoryLimit - 10));
  // These lie between the two groups of `mixed`: older than the 10 entries dated ahead, newer than
  // the ordinary ones.
  const auto newer_late = entries_from(now - 500'000, 5, "neuer");
  // The room for the 5 late entries comes from the end of the ordinary ones, so 185 of those 190
  // remain below the 10 dated ahead and the 5 late.
  const auto mixed_with_newer = joined(joined(first(ahead, 10), newer_late), first(past, kHistoryLimit - 15));
  // More than the limit at once, in no order.
  auto many = entries_from(now - 1000, 3000, "viele");
  // Reversing and rotating changes the order and not the content, so the result is right only if
  // the late entries are sorted before they are placed.
  std::ranges::reverse(many);
  std::ranges::rotate(many, many.begin() + 1234);
  const auto many_newest = entries_from(now - 1000, kHistoryLimit, "viele");

  struct Case {
    const char* name;
    std::vector<Entry> stored;
    std::vector<Entry> late;
    std::vector<Entry> expected;
    std::size_t dropped;
  };
  // `dropped` counts late entries alone. In the first case 5 stored entries go and it is 0. In the
  // last, 200 stored and 3000 late entries are 3000 too many: all 200 dated ahead go, then the
  // 2800 oldest late ones.
  const Case cases[] = {
      {"entries dated ahead", ahead, recent, joined(first(ahead, kHistoryLimit - 5), recent), 0},
      {"older than a full history", past, older, past, 5},
      {"among a full history", past, among, among_kept, 0},
      {"older than a full history with entries dated ahead", mixed, older, mixed, 5},
      {"newer than a full history with entries dated ahead", mixed, newer_late, mixed_with_newer, 0},
      {"more than the limit at once", {}, many, many_newest, 3000 - kHistoryLimit},
      {"more than the limit over entries dated ahead", ahead, many, many_newest, 3000 - kHistoryLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    // An empty `stored` leaves the folder without a history.json, so that case also covers the
    // making of the file.
    if (!c.stored.empty()) write_history(folder, c.stored);
    const std::string before = c.stored.empty() ? "" : read_file(folder / "history.json");
    const auto dropped = add_late_history_entries(folder.path(), c.late);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, c.dropped);
    EXPECT_EQ(load_history(folder.path()), c.expected);
    // When every late entry was dropped again, the add must leave the file alone. The bytes can
    // show this: `write_history` puts all on one line, and a rewrite would bring in the indented
    // layout.
    if (c.expected == c.stored) {
      EXPECT_EQ(read_file(folder / "history.json"), before) << "not written";
    }
    // The count is the same the second time: entries kept before are known now and not fresh,
    // while those dropped before are not in the file, come in as fresh and are dropped once more.
    EXPECT_EQ(add_late_history_entries(folder.path(), c.late), c.dropped) << "again";
    EXPECT_EQ(load_history(folder.path()), c.expected) << "each once";
  }
}

// An add reads the list, changes it and writes it back. If two threads read the same list, the
// later write would lose the other's entry and fewer than 40 would remain. 40 is far below the
// limit, so no entry goes for that reason.
TEST(AddHistoryEntry, KeepsEveryEntryAddedAtTheSameMoment) {
  TestFolder folder;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(add_history_entry(folder.path(), "text", std::nullopt, std::uint64_t(t * 100 + i)));
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(load_history(folder.path()).size(), 40u);
}

// A forked child has its own copy of the mutex, so that cannot keep the children apart; the lock
// file has to.
TEST(AddHistoryEntry, KeepsEveryEntryAddedByOtherProcessesAtTheSameMoment) {
  TestFolder folder;
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A failed expectation in a child would not reach the parent's test result, so success is
      // gathered here and handed over as the exit status.
      bool ok = true;
      for (int i = 0; i < 10; ++i)
        ok = ok && add_history_entry(folder.path(), "text", std::nullopt, std::uint64_t(p * 100 + i)).has_value();
      // Ends the child at once. It must not go on with the rest of the test, nor run the
      // destructors of objects it shares by copy with the parent, such as `folder`.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status has a meaning only if the child ended by itself and not by a signal, so that
    // is checked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(load_history(folder.path()).size(), 40u);
}

TEST(AddHistoryEntry, KeepsADamagedFileAsideInsteadOfDroppingIt) {
  TestFolder folder;
  // Valid JSON but not a valid history, as the second entry has no text. The first entry is not
  // rescued into the new list; it lives on in the copy kept aside.
  const std::string damaged = R"([{"at":1,"text":"Mein wichtiger Text"},{"at":2}])";
  write_file(folder / "history.json", damaged);
  ASSERT_TRUE(add_history_entry(folder.path(), "neu", std::nullopt, 3));
  EXPECT_EQ(read_file(folder / "history.json.broken"), damaged);
  EXPECT_EQ(load_history(folder.path()), std::vector<Entry>{(Entry{3, "neu"})});

  // A second damaged file keeps the first copy and gets one of its own.
  const std::string again = R"([{"at":5,"text":"Noch ein Text"},7])";
  write_file(folder / "history.json", again);
  ASSERT_TRUE(add_history_entry(folder.path(), "neu", std::nullopt, 4));
  EXPECT_EQ(read_file(folder / "history.json.broken"), damaged);
  // The name `.broken` is taken, so the second copy gets a number and both texts survive.
  EXPECT_EQ(read_file(folder / "history.json.broken-2"), again);
}

// Files of at most `bytes` bytes while this lives: a longer write fails.
class FileSizeLimit {
 public:
  // The limit holds for the whole process. A write beyond it raises SIGXFSZ, which would end the
  // process by default; ignored, it lets the write fail with an error that the code under test can
  // report.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays, because a process without privileges
    // could not raise it again afterwards.
    const rlimit limit{bytes, before_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Puts back the limits read at construction, so later tests can write files of normal size.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, SIG_DFL);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
};

TEST(AddHistoryEntry, WritesNothingWhenTheDamagedFileCannotBeKeptAside) {
  TestFolder folder;
  // 322 bytes long and damaged by the bare number at the end, so a copy cannot fit under the limit
  // of 200 set below.
  const std::string damaged = "[{\"at\":1,\"text\":\"" + std::string(300, 'x') + "\"},2]";
  write_file(folder / "history.json", damaged);
  {
    // Too small a room for the copy, room enough for the short new history.
    const FileSizeLimit limit(200);
    // The new history alone would fit, so an add that ignored the failed copy would succeed here
    // and destroy the damaged file.
    EXPECT_FALSE(add_history_entry(folder.path(), "neu", std::nullopt, 4));
    EXPECT_FALSE(add_late_history_entries(folder.path(), std::vector<Entry>{{4, "spät"}}));
  }
  EXPECT_EQ(read_file(folder / "history.json"), damaged);
}

// A history that is there but cannot be read is never replaced, and the
// failure says why.
TEST(AddHistoryEntry, NeverReplacesAHistoryItCannotRead) {
  const std::string stored = R"([{"at":1,"text":"Was ich hatte"}])";
  using Add = std::function<Result<void>(const fs::path&)>;
  // Both ways of adding must keep the same rule. The late add gives a count, so the second lambda
  // turns its result into the type of the first and passes the error text on unchanged.
  const Add adds[] = {
      [](const fs::path& data) { return add_history_entry(data, "neu", std::nullopt, 2); },
      [](const fs::path& data) -> Result<void> {
        const auto added = add_late_history_entries(data, std::vector<Entry>{{2, "spät"}});
        if (!added) return fail(added.error());
        return {};
      },
  };
  for (const auto& add : adds) {
    {
      TestFolder folder;
      write_file(folder / "history.json", stored);
      UnreadableFile unreadable(folder / "history.json");
      const auto added = add(folder.path());
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error(), "Der Verlauf lässt sich nicht lesen (keine Berechtigung).");
      EXPECT_TRUE(is_history_unreadable_text(added.error()));
      EXPECT_EQ(read_history_or_why(folder.path()).error(), added.error());
      // Access comes back before the test itself reads the file to compare its bytes.
      unreadable.readable_again();
      EXPECT_EQ(read_file(folder / "history.json"), stored);
      // A copy is set aside only for a file that was read and did not parse; this one was never
      // read.
      EXPECT_FALSE(fs::exists(folder / "history.json.broken"));
    }
    {
      TestFolder folder;
      // The inner folder shows later that the one in the way was neither removed nor replaced.
      fs::create_directories(folder / "history.json" / "inside");
      const auto added = add(folder.path());
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error(), "Der Verlauf lässt sich nicht lesen (an seiner Stelle liegt ein Ordner).");
      EXPECT_TRUE(fs::exists(folder / "history.json" / "inside"));
      EXPECT_FALSE(fs::exists(folder / "history.json.broken"));
    }
    {
      TestFolder folder;
      // Makes history.json a link to `/proc/self/mem`, as the check below shows. That opens, but
      // reading from its start fails, which gives a read error in place of a refused permission.
      make_read_fail(folder / "history.json");
      const auto added = add(folder.path());
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error(), "Der Verlauf lässt sich nicht lesen (Lesefehler).");
      EXPECT_TRUE(is_history_unreadable_text(added.error()));
      EXPECT_EQ(read_history_or_why(folder.path()).error(), added.error());
      EXPECT_EQ(fs::read_symlink(folder / "history.json"), "/proc/self/mem");
    }
    {
      TestFolder folder;
      // The target's folder does not exist either, so an add that wrote through the link by making
      // folders would leave `elsewhere` behind.
      fs::create_symlink(folder / "elsewhere" / "history.json", folder / "history.json");
      const auto added = add(folder.path());
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error(), "Der Verlauf lässt sich nicht lesen (die Verknüpfung zeigt auf eine fehlende Datei).");
      EXPECT_EQ(read_history_or_why(folder.path()).error(), added.error());
      EXPECT_TRUE(fs::is_symlink(folder / "history.json"));
      EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    }
  }
  TestFolder missing;
  // No file at all is no failure: the history is simply empty.
  EXPECT_EQ(read_history_or_why(missing.path()), std::vector<Entry>{});
}

// A history.json that links elsewhere is read and written there.
TEST(AddHistoryEntry, WritesThroughALinkToWhereItPoints) {
  TestFolder folder;
  fs::create_directories(folder / "elsewhere");
  write_file(folder / "elsewhere" / "history.json", R"([{"at":1,"text":"dort"}])");
  fs::create_symlink(folder / "elsewhere" / "history.json", folder / "history.json");
  // The new file has to take the place of the target. Put in place of history.json itself, it
  // would replace the link and leave the old texts behind in `elsewhere`.
  ASSERT_TRUE(add_history_entry(folder.path(), "neu", std::nullopt, 3));
  ASSERT_TRUE(add_late_history_entries(folder.path(), std::vector<Entry>{{2, "spät"}}));
  EXPECT_TRUE(fs::is_symlink(folder / "history.json"));
  // The late entry with time 2 lands between 3 and 1, so both kinds of add have worked on the one
  // list.
  const std::vector<Entry> expected = {{3, "neu"}, {2, "spät"}, {1, "dort"}};
  EXPECT_EQ(load_history(folder / "elsewhere"), expected);
  EXPECT_EQ(load_history(folder.path()), expected);
}

TEST(ClearHistory, RemovesTheFileAndReportsOnlyAFailedRemoval) {
  TestFolder folder;
  // There is no file yet; removing what is not there counts as success.
  EXPECT_TRUE(clear_history(folder.path()));
  ASSERT_TRUE(add_history_entry(folder.path(), "a", std::nullopt, 1));
  EXPECT_TRUE(clear_history(folder.path()));
  EXPECT_FALSE(fs::exists(folder / "history.json"));
  EXPECT_TRUE(load_history(folder.path()).empty());

  // A folder of that name cannot be removed as a file.
  fs::create_directories(folder / "history.json" / "inside");
  // `inside` matters here: an empty folder would be removed without an error, and the clear would
  // succeed.
  auto result = clear_history(folder.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Konnte nicht löschen.");
}

// Through a link the texts are where it points: they are cleared there, and
// the link stays in use. A link to a missing file leaves them out of reach.
TEST(ClearHistory, ClearsWhereALinkPointsAndKeepsTheLink) {
  TestFolder folder;
  fs::create_directories(folder / "elsewhere");
  write_file(folder / "elsewhere" / "history.json", R"([{"at":1,"text":"dort"}])");
  fs::create_symlink(folder / "elsewhere" / "history.json", folder / "history.json");
  ASSERT_TRUE(clear_history(folder.path()));
  EXPECT_TRUE(fs::is_symlink(folder / "history.json"));
  EXPECT_TRUE(load_history(folder / "elsewhere").empty());
  // Clearing writes an empty list to the target and does not delete it. With the target gone the
  // link would lead nowhere, and this read and the next add would fail.
  ASSERT_TRUE(read_history_or_why(folder.path()));
  ASSERT_TRUE(add_history_entry(folder.path(), "neu", std::nullopt, 2));
  EXPECT_EQ(load_history(folder / "elsewhere"), std::vector<Entry>{(Entry{2, "neu"})});

  // Now the link points to nothing. Clearing reports a failure instead of removing the link or
  // making a new file at its target.
  fs::remove(folder / "elsewhere" / "history.json");
  const auto cleared = clear_history(folder.path());
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), "Konnte nicht löschen.");
  EXPECT_TRUE(fs::is_symlink(folder / "history.json"));
}

}  // namespace
}  // namespace plappino::store
