/*
 * Tests the small records kept one file each in the data folder: review counts, team snippets and
 * a version text. Each test works in a temporary folder of its own, puts files there by hand or
 * through the save functions, and checks what the load functions make of them. Some tests also
 * compare the raw bytes, so file names, key order and indentation are fixed here along with the
 * values.
 */
#include <gtest/gtest.h>

#include "store/record_store.h"
#include "store/review_stats.h"
#include "store/seen_version.h"
#include "store/team_snippets.h"
#include "store/test_folder.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

TEST(ReviewStats, ReadsMissingKeysAsDefaultsAndBadFilesAsZero) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    ReviewStats expected;
  };
  // Expected values stand in the order firstOkAt, ok, lastErrorAt, lastOk. Absent keys keep their
  // defaults, but one bad value discards the whole record: several bad rows carry a valid
  // firstOkAt of 7 and still expect 0. 4294967296 is 2^32, one more than an unsigned 32-bit count
  // can hold.
  const Case cases[] = {
      {"missing file", std::nullopt, {}},
      {"empty file", "", {}},
      {"empty object", "{}", {}},
      {"only ok", R"({"ok":5})", {0, 5, 0, false}},
      {"all keys", R"({"firstOkAt":7,"ok":3,"lastErrorAt":9,"lastOk":true})", {7, 3, 9, true}},
      {"unknown key", R"({"ok":5,"stars":4})", {0, 5, 0, false}},
      {"ok too large", R"({"firstOkAt":7,"ok":4294967296})", {}},
      {"ok negative", R"({"firstOkAt":7,"ok":-1})", {}},
      {"lastOk as number", R"({"firstOkAt":7,"lastOk":1})", {}},
      {"firstOkAt null", R"({"ok":5,"firstOkAt":null})", {}},
      {"not an object", "[5]", {}},
      {"duplicate key", R"({"ok":5,"ok":6})", {}},
      {"trailing text", R"({"ok":5},)", {}},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    // A row without text creates no file at all, which is a different case from the empty file.
    if (c.text) write_file(folder / "review.json", *c.text);
    EXPECT_EQ(load_review_stats(folder.path()), c.expected) << c.name;
  }
}

TEST(ReviewStats, CountsSuccessesAndFailures) {
  TestFolder folder;
  update_review_stats(folder.path(), true, 1000);
  EXPECT_EQ(read_file(folder / "review.json"),
            "{\n  \"firstOkAt\": 1000,\n  \"ok\": 1,\n  \"lastErrorAt\": 0,\n  \"lastOk\": true\n}");
  update_review_stats(folder.path(), false, 2000);
  EXPECT_EQ(load_review_stats(folder.path()), (ReviewStats{1000, 1, 2000, false}));
  // The first success stays at 1000 and the last failure at 2000; only the count and lastOk move.
  update_review_stats(folder.path(), true, 3000);
  EXPECT_EQ(load_review_stats(folder.path()), (ReviewStats{1000, 2, 2000, true}));

  // One more success on the largest 32-bit count must not wrap round to 0.
  write_file(folder / "review.json", R"({"firstOkAt":5,"ok":4294967295})");
  update_review_stats(folder.path(), true, 4000);
  EXPECT_EQ(load_review_stats(folder.path()).ok, 4294967295u) << "stays at the largest count";
}

TEST(TeamSnippets, ReadsOnlyAWholeListOfSnippets) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::vector<Snippet> expected;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, {}},
      {"empty file", "", {}},
      {"empty object", "{}", {}},
      {"snippet without text", R"([{"cue":"a"}])", {}},
      {"text a number", R"([{"cue":"a","text":1}])", {}},
      {"cue null", R"([{"cue":null,"text":"b"}])", {}},
      {"duplicate key", R"([{"cue":"a","text":"b","cue":"c"}])", {}},
      {"trailing text", R"([{"cue":"a","text":"b"}]])", {}},
      {"unknown key", R"([{"cue":"a","text":"b","id":7}])", {{"a", "b"}}},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    if (c.text) write_file(folder / "team-snippets.json", *c.text);
    EXPECT_EQ(load_team_snippets(folder.path()), c.expected) << c.name;
  }
}

TEST(TeamSnippets, RewritesOnlyAChangedList) {
  TestFolder folder;
  const std::vector<Snippet> list{{"mfg", "Mit freundlichen Grüßen"}, {"adr", "Lindenstr. 1"}};
  save_team_snippets(folder.path(), list);
  EXPECT_EQ(read_file(folder / "team-snippets.json"),
            "[\n  {\n    \"cue\": \"mfg\",\n    \"text\": \"Mit freundlichen Grüßen\"\n  },\n"
            "  {\n    \"cue\": \"adr\",\n    \"text\": \"Lindenstr. 1\"\n  }\n]");

  int writes = 0;
  // Set after the first save, so that only the two saves below are counted.
  set_before_rename_hook([&](const fs::path&) { ++writes; });
  save_team_snippets(folder.path(), list);
  EXPECT_EQ(writes, 0) << "the same list leaves the file alone";
  save_team_snippets(folder.path(), {list[1], list[0]});
  EXPECT_EQ(writes, 1) << "another order is another list";
  // The hook refers to the local `writes`, so it has to go before the test returns.
  set_before_rename_hook(nullptr);
  EXPECT_EQ(load_team_snippets(folder.path()), (std::vector<Snippet>{list[1], list[0]}));

  save_team_snippets(folder.path(), {});
  EXPECT_FALSE(fs::exists(folder / "team-snippets.json"));
  // Removing a file that is already gone must pass quietly.
  save_team_snippets(folder.path(), {});
}

TEST(SeenVersion, WritesTheTextAloneAndReadsItTrimmed) {
  TestFolder folder;
  EXPECT_EQ(read_seen_version(folder.path()), std::nullopt);
  write_seen_version(folder.path(), "1.3.10");
  // The second text is one character shorter; writing over the old bytes without truncating would
  // leave 1.3.40.
  write_seen_version(folder.path(), "1.3.4");
  EXPECT_EQ(read_file(folder / "seen-version.txt"), "1.3.4");
  write_file(folder / "seen-version.txt", " 1.3.4\n");
  EXPECT_EQ(read_seen_version(folder.path()), "1.3.4");
  // The folder does not exist; the call only has to return without throwing.
  write_seen_version(folder / "missing", "1.3.4");
}

}  // namespace
}  // namespace plappino::store
