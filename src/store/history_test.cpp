#include "store/history.h"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "store/test_folder.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

TEST(LoadHistory, AnythingButAWholeListOfEntriesIsEmpty) {
  struct Case {
    const char* name;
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
  EXPECT_EQ(read_file(folder / "history.json"),
            "[\n"
            "  {\n    \"at\": 3000,\n    \"text\": \"Danke\"\n  },\n"
            "  {\n    \"at\": 2000,\n    \"text\": \"Sehr geehrte Frau Meier\",\n"
            "    \"original\": \"sehr geehrte frau meier äh\"\n  },\n"
            "  {\n    \"at\": 1000,\n    \"text\": \"Hallo Welt\"\n  }\n"
            "]");
  EXPECT_EQ(fs::status(folder / "history.json").permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
}

TEST(AddHistoryEntry, KeepsTheNewest200) {
  TestFolder folder;
  for (std::uint64_t at = 1; at <= 200; ++at) ASSERT_TRUE(add_history_entry(folder.path(), "t", std::nullopt, at));
  ASSERT_TRUE(add_history_entry(folder.path(), "new", std::nullopt, 201));
  auto entries = load_history(folder.path());
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front(), (Entry{201, "new"}));
  EXPECT_EQ(entries.back().at, 2u) << "the oldest entry is gone";
}

TEST(AddHistoryEntry, AnEntryWrittenLateTakesThePlaceOfItsTimeOnce) {
  TestFolder folder;
  for (const std::uint64_t at : {10, 30, 50}) ASSERT_TRUE(add_history_entry(folder.path(), "t", std::nullopt, at));
  ASSERT_TRUE(add_late_history_entry(folder.path(), Entry{40, "spät", "spaet"}));
  ASSERT_TRUE(add_late_history_entry(folder.path(), Entry{5, "ältestes"}));
  ASSERT_TRUE(add_late_history_entry(folder.path(), Entry{40, "spät", "spaet"})) << "already there";
  ASSERT_TRUE(add_history_entry(folder.path(), "gleich alt", std::nullopt, 30));
  std::vector<std::uint64_t> times;
  for (const auto& entry : load_history(folder.path())) times.push_back(entry.at);
  EXPECT_EQ(times, (std::vector<std::uint64_t>{50, 40, 30, 30, 10, 5}));
  EXPECT_EQ(load_history(folder.path())[2].text, "gleich alt") << "the newer add first among equal times";
}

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

TEST(AddHistoryEntry, KeepsEveryEntryAddedByOtherProcessesAtTheSameMoment) {
  TestFolder folder;
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 10; ++i)
        ok = ok && add_history_entry(folder.path(), "text", std::nullopt, std::uint64_t(p * 100 + i)).has_value();
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(load_history(folder.path()).size(), 40u);
}

TEST(AddHistoryEntry, KeepsADamagedFileAsideInsteadOfDroppingIt) {
  TestFolder folder;
  const std::string damaged = R"([{"at":1,"text":"Mein wichtiger Text"},{"at":2}])";
  write_file(folder / "history.json", damaged);
  ASSERT_TRUE(add_history_entry(folder.path(), "neu", std::nullopt, 3));
  EXPECT_EQ(read_file(folder / "history.json.broken"), damaged);
  EXPECT_EQ(load_history(folder.path()), std::vector<Entry>{(Entry{3, "neu"})});
}

TEST(ClearHistory, RemovesTheFileAndReportsOnlyAFailedRemoval) {
  TestFolder folder;
  EXPECT_TRUE(clear_history(folder.path()));
  ASSERT_TRUE(add_history_entry(folder.path(), "a", std::nullopt, 1));
  EXPECT_TRUE(clear_history(folder.path()));
  EXPECT_FALSE(fs::exists(folder / "history.json"));
  EXPECT_TRUE(load_history(folder.path()).empty());

  // A folder of that name cannot be removed as a file.
  fs::create_directories(folder / "history.json" / "inside");
  auto result = clear_history(folder.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Konnte nicht löschen.");
}

}  // namespace
}  // namespace plappino::store
