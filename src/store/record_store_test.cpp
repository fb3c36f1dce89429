/*
 * Exercises the record files on a real disk: the atomic write, the three kinds of read failure and
 * the copies kept of damaged records. Most tests work in a temporary folder and compare file
 * contents, modes and folder listings afterwards. Temporary files are normally gone once a write
 * returns, so the hook before the rename is used to note their names or to kill a child process at
 * that point. The counter behind those names is shared by the whole process, so tests compare
 * counters with each other and not with fixed numbers.
 */
#include "store/record_store.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "store/test_folder.h"
#include "store/test_unreadable.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;

mode_t current_umask() {
  // The mask can only be read by setting it, so it is 0 for an instant; a file created by another
  // thread just then would get the wrong mode.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // The directory iterator promises no order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Records the temporary path of every write while it lives.
class TempPathRecorder {
 public:
  TempPathRecorder() {
    // The hook keeps a pointer to this object, so the recorder must not be copied or moved while
    // the hook is set.
    set_before_rename_hook([this](const fs::path& temp) { temps.push_back(temp); });
  }
  // Without this, the next write would call a hook that points to a destroyed recorder.
  ~TempPathRecorder() { set_before_rename_hook(nullptr); }
  std::vector<fs::path> temps;
};

std::uint64_t counter_of(const fs::path& temp) {
  auto text = temp.extension().string();
  // Takes the digits after the last "-": ".tmp4711-12" gives 12.
  return std::stoull(text.substr(text.rfind('-') + 1));
}

TEST(WriteAtomic, WritesTheBytesWholeThroughAUniqueSibling) {
  TestFolder folder;
  TempPathRecorder recorder;
  ASSERT_TRUE(write_atomic(folder / "settings.json", "{\n  \"a\": 1\n}", false));
  ASSERT_TRUE(write_atomic(folder / "history.json", "[]", true));

  EXPECT_EQ(read_file(folder / "settings.json"), "{\n  \"a\": 1\n}");
  ASSERT_EQ(recorder.temps.size(), 2u);
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(recorder.temps[0].parent_path(), folder.path());
  EXPECT_EQ(recorder.temps[0].stem(), "settings");
  EXPECT_TRUE(recorder.temps[0].extension().string().starts_with(".tmp" + pid + "-"));
  EXPECT_EQ(counter_of(recorder.temps[1]), counter_of(recorder.temps[0]) + 1) << "one counter for all records";
  // The listing also proves that no temporary is left behind.
  EXPECT_EQ(folder_entries(folder.path()), (std::vector<fs::path>{"history.json", "settings.json"}));
}

TEST(WriteAtomic, GivesTheRecordsModeWhateverTheFileHadBefore) {
  TestFolder folder;
  // The expected modes follow the umask of the run: with 022, 0666 becomes 0644 and 0600 stays
  // 0600. The files start with the opposite modes, so a mode carried over from the old file would
  // fail the test.
  const mode_t mask = current_umask();
  write_file(folder / "settings.json", "{}");
  fs::permissions(folder / "settings.json", fs::perms(0600));
  write_file(folder / "install.json", "{}");
  fs::permissions(folder / "install.json", fs::perms(0644));

  ASSERT_TRUE(write_atomic(folder / "settings.json", "{}", false));
  ASSERT_TRUE(write_atomic(folder / "install.json", "{}", true));

  EXPECT_EQ(mode_of(folder / "settings.json"), 0666 & ~mask);
  EXPECT_EQ(mode_of(folder / "install.json"), 0600 & ~mask);
}

// A temporary of an earlier process that had the same pid may still lie
// in the folder; the write takes the next name and leaves that file alone.
TEST(WriteAtomic, ATemporaryLeftWithTheSameNameIsPassedOver) {
  TestFolder folder;
  const auto target = folder / "review.json";
  write_file(target, "old");
  TempPathRecorder recorder;
  ASSERT_TRUE(write_atomic(folder / "probe.json", "x", false));
  // The probe write shows where the shared counter stands. If it used 7, `next` is 8 and the names
  // for 8 and 9 are occupied below, so the write to the target fails twice with EEXIST and
  // succeeds with 10.
  const std::uint64_t next = counter_of(recorder.temps.back()) + 1;
  for (std::uint64_t c : {next, next + 1}) write_file(atomic_temp_path(target, c), "someone else's");

  ASSERT_TRUE(write_atomic(target, "new", false));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(counter_of(recorder.temps.back()), next + 2);
  EXPECT_EQ(read_file(atomic_temp_path(target, next)), "someone else's") << "not ours to remove";
}

TEST(WriteAtomic, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TestFolder folder;
  const auto target = folder / "review.json";
  write_file(target, "old");

  // The rename cannot replace a folder.
  fs::create_directory(folder / "meta.json");
  // This fails late: the temporary is complete when the rename is refused, so the listing at the
  // end shows whether it was removed.
  EXPECT_FALSE(write_atomic(folder / "meta.json", "new", false));

  // A folder that does not exist.
  EXPECT_FALSE(write_atomic(folder / "missing" / "settings.json", "new", false));
  EXPECT_FALSE(fs::exists(folder / "missing"));

  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(folder_entries(folder.path()), (std::vector<fs::path>{"meta.json", "review.json"}));
}

// A process killed after its temporary file is complete but before the
// rename must leave the previous record whole; once renamed, the new one.
TEST(WriteAtomic, AProcessKilledBeforeTheRenameLeavesTheOldRecord) {
  TestFolder folder;
  const auto target = folder / "settings.json";
  const std::string old_record = "{\n  \"hotkey\": \"Alt+Space\"\n}";
  const std::string new_record = "{\n  \"hotkey\": \"Ctrl+Shift+D\"\n}";
  ASSERT_TRUE(write_atomic(target, old_record, false));

  auto run_child = [&](bool killed_before_rename) {
    // The write runs in a child, so the kill does not take the test program with it. The hook set
    // there exists only in the child's copy of memory.
    pid_t pid = ::fork();
    if (pid == 0) {
      // SIGKILL cannot be caught, so no cleanup code runs, much as in a real crash.
      if (killed_before_rename) set_before_rename_hook([](const fs::path&) { ::raise(SIGKILL); });
      ::_exit(write_atomic(target, new_record, false) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };

  int status = run_child(true);
  // Confirms that the child really died in the hook; otherwise the old record could have survived
  // for another reason, such as a failed write.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(read_file(target), old_record);
  auto old_read = read_json_file(target);
  ASSERT_TRUE(old_read);
  EXPECT_EQ((*old_read)["hotkey"], "Alt+Space");
  // The killed writer's complete temporary file is all that is left of it.
  auto entries = folder_entries(folder.path());
  ASSERT_EQ(entries.size(), 2u);
  // In sorted order "settings.json" comes before "settings.tmp...", so the second entry is the
  // temporary.
  EXPECT_EQ(read_file(folder / entries[1].string()), new_record);

  // The leftover temporary does not get in the way: the second child has its own pid in the name,
  // and a name already taken would be passed over.
  status = run_child(false);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(target), new_record);
}

TEST(ReadRecord, TellsAMissingFileFromAnUnreadableAndADamagedOne) {
  TestFolder folder;
  RecordFiles files{.folder = folder.path()};
  write_file(folder / "good.json", " {\"a\": [1, 2]}\n");
  // A complete value followed by more text: strict parsing refuses it instead of taking the first
  // part.
  write_file(folder / "bad.json", "{\"a\": 1} x");
  // An empty file is there and can be read, so it counts as damaged, not as missing.
  write_file(folder / "empty.json", "");
  fs::create_directory(folder / "folder.json");

  auto good = read_record(files, "good");
  ASSERT_TRUE(good);
  EXPECT_EQ((*good)["a"].size(), 2u);
  EXPECT_EQ(read_record(files, "missing").error(), ReadFailure::missing);
  EXPECT_EQ(read_record(files, "bad").error(), ReadFailure::damaged);
  EXPECT_EQ(read_record(files, "empty").error(), ReadFailure::damaged);
  EXPECT_EQ(read_record(files, "folder").error(), ReadFailure::unreadable);
  // This file can be opened, and only reading it fails, so the message falls back to the general
  // "Lesefehler".
  make_read_fail(folder / "failing.json");
  EXPECT_EQ(read_record(files, "failing").error(), ReadFailure::unreadable);
  EXPECT_EQ(unreadable_record_text("Lässt sich nicht lesen", folder / "failing.json"),
            "Lässt sich nicht lesen (Lesefehler).");
  // What a link points to may come back: it is no missing record.
  fs::create_symlink(folder / "elsewhere" / "linked.json", folder / "linked.json");
  EXPECT_EQ(read_record(files, "linked").error(), ReadFailure::unreadable);
  EXPECT_EQ(unreadable_record_text("Lässt sich nicht lesen", folder / "linked.json"),
            "Lässt sich nicht lesen (die Verknüpfung zeigt auf eine fehlende Datei).");
  write_file(folder / "closed.json", "{}");
  const UnreadableFile closed(folder / "closed.json");
  EXPECT_EQ(read_record(files, "closed").error(), ReadFailure::unreadable);
}

TEST(MakeWayForRecord, NeverReplacesAFileThatCannotBeReadAndKeepsADamagedOneAside) {
  TestFolder folder;
  // Stands for a caller's own check: JSON that parses but is no object is not a valid record.
  const auto valid = [](const Json& json) { return json.is_object(); };
  make_read_fail(folder / "failing.json");
  const auto refused = make_way_for_record(folder / "failing.json", read_json_file(folder / "failing.json"), valid,
                                           "Lässt sich nicht lesen");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Lässt sich nicht lesen (Lesefehler).");
  // The entry is still the same link, so the refusal neither replaced it nor wrote a copy.
  EXPECT_EQ(fs::read_symlink(folder / "failing.json"), "/proc/self/mem");
  EXPECT_FALSE(fs::exists(folder / "failing.json.broken"));

  // A list parses well but fails `valid`, so it is copied aside just as a damaged file would be.
  write_file(folder / "list.json", "[1]");
  EXPECT_TRUE(make_way_for_record(folder / "list.json", read_json_file(folder / "list.json"), valid, "-"));
  EXPECT_EQ(read_file(folder / "list.json.broken"), "[1]");
  // Nothing was there, so the way is free and no copy is made.
  EXPECT_TRUE(make_way_for_record(folder / "new.json", read_json_file(folder / "new.json"), valid, "-"));
  EXPECT_FALSE(fs::exists(folder / "new.json.broken"));
}

TEST(RecordStore, StoreFileNamesTheRecordWithItsExtension) {
  RecordFiles files{.folder = "/data"};
  EXPECT_EQ(store_file(files, "install"), fs::path("/data/install.json"));
  // The extension is given without its dot; `store_file` adds it.
  files.extension = "bin";
  EXPECT_EQ(store_file(files, "archive-cli"), fs::path("/data/archive-cli.bin"));
}

TEST(RecordStore, OpenStoreCreatesTheDataFolderOrStillDescribesIt) {
  TestFolder folder;
  auto store = open_store(folder / "a" / "b");
  EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
  EXPECT_EQ(store.name, "install");
  EXPECT_FALSE(store.keychain);
  EXPECT_EQ(cli_install_store(folder.path()).name, "install-cli");

  // A plain file in the parent's place makes creating the folder impossible. The store is
  // described all the same, and the failure shows at the first write.
  write_file(folder / "plain", "x");
  auto impossible = open_store(folder / "plain" / "data");
  EXPECT_EQ(impossible.files.folder, folder / "plain" / "data");
  EXPECT_FALSE(write_atomic(store_file(impossible.files, impossible.name), "{}", true));
}

TEST(RecordStore, RemoveRecordIgnoresAMissingFile) {
  TestFolder folder;
  RecordFiles files{.folder = folder.path()};
  write_file(folder / "calendar.json", "{}");
  remove_record(files, "calendar");
  // The second call finds no file and must return quietly.
  remove_record(files, "calendar");
  EXPECT_FALSE(fs::exists(folder / "calendar.json"));
}

TEST(RecordStore, KeepBrokenRecordCopiesTheFileAsideWithItsMode) {
  TestFolder folder;
  // Cut off in the middle of a string, as an incomplete write might leave it.
  write_file(folder / "history.json", "[{\"text\": \"Meier");
  fs::permissions(folder / "history.json", fs::perms(0600));
  keep_broken_record(folder / "history.json");
  // The record must still be in place: it is copied, not renamed.
  EXPECT_EQ(read_file(folder / "history.json"), "[{\"text\": \"Meier");
  EXPECT_EQ(read_file(folder / "history.json.broken"), "[{\"text\": \"Meier");
  EXPECT_EQ(mode_of(folder / "history.json.broken"), 0600u);
}

// Each damaged record is kept: an earlier copy may be the only one of what
// the person had. A link planted at a copy's name is never written through.
TEST(RecordStore, KeepBrokenRecordKeepsEveryCopyAndFollowsNoLink) {
  TestFolder folder;
  const auto record = folder / "settings.json";
  fs::create_directories(folder / "elsewhere");
  write_file(folder / "elsewhere" / "target", "fremd");
  // Both kinds of link occupy a copy name: one with a target that could be overwritten, one whose
  // missing target a careless open would create.
  fs::create_symlink(folder / "elsewhere" / "target", folder / "settings.json.broken-2");
  fs::create_symlink(folder / "elsewhere" / "missing", folder / "settings.json.broken-3");
  // The first copy takes ".broken". The second finds that name and the links at "-2" and "-3"
  // taken and becomes "-4"; the third becomes "-5".
  for (const char* damaged : {"{eins", "{zwei", "{drei"}) {
    write_file(record, damaged);
    // 0640 tells a restored mode from a masked one: under a umask of 077, creation alone would
    // give 0600.
    fs::permissions(record, fs::perms(0640));
    ASSERT_TRUE(keep_broken_record(record));
  }
  EXPECT_EQ(read_file(folder / "settings.json.broken"), "{eins");
  EXPECT_EQ(read_file(folder / "settings.json.broken-4"), "{zwei");
  EXPECT_EQ(read_file(folder / "settings.json.broken-5"), "{drei");
  EXPECT_EQ(mode_of(folder / "settings.json.broken-5"), 0640u);
  EXPECT_EQ(read_file(folder / "elsewhere" / "target"), "fremd");
  EXPECT_FALSE(fs::exists(folder / "elsewhere" / "missing"));
  EXPECT_EQ(read_file(record), "{drei");
}

}  // namespace
}  // namespace plappino::store
