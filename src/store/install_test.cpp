/*
 * Tests the installation record against a real folder and a simulated keychain. Most tests run a
 * table of cases: each plants a file, and where needed a keychain item or a failure, calls one
 * store function and then checks what is left behind. The file is checked with `read_install_file`
 * or as raw text, because `read_install` would fill in or move the token and so hide where it lay.
 * Counting writes through a hook shows which calls leave the file alone.
 */
#include "store/install.h"

#include <gtest/gtest.h>

#include "platform/keychain.h"
#include "store/test_folder.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;
namespace sim = platform::keychain_sim;

// Gives each test its own folder and store and an emptied keychain simulation. The hook set by
// `count_writes` captures `this`, so the destructor has to remove it before the fixture is gone.
class InstallStore : public ::testing::Test {
 protected:
  InstallStore() : store(open_store(folder.path())) { sim::reset(); }
  ~InstallStore() override {
    sim::reset();
    set_before_rename_hook(nullptr);
  }

  // The file behind the record name "install" that the tests pass to the file functions.
  fs::path file() const { return folder / "install.json"; }
  // Adds to `writes` without resetting it, so call it after the setup writes and set the counter
  // to zero when it is used repeatedly.
  void count_writes() {
    set_before_rename_hook([this](const fs::path&) { ++writes; });
  }

  // Declared before `store`, because members are initialised in this order and the store is opened
  // on this folder's path.
  TestFolder folder;
  StoreDescriptor store;
  int writes = 0;
};

Install sample() {
  return Install{.install_id = "inst-1", .token = "tok-1", .server = "https://api.example"};
}

// Any wrong type rejects the whole record, even in an optional key, and so do a duplicate key and
// trailing text. Null is accepted for `email`, `relogin` and `swiss`, but not for `swissOffered`.
// Unknown keys are ignored.
TEST_F(InstallStore, ReadsOnlyWholeValidFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::optional<Install> expected;
  };
  const Install minimal{.install_id = "i", .token = "t", .server = "s"};
  // Filled by position, so the values follow the order of the fields in `Install`.
  Install full{"i", "t", "s", "a@b.ch", "c@d.ch", "https://ch.example", true};
  const Case cases[] = {
      {"missing file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"not an object", R"(["i","t","s"])", std::nullopt},
      {"without server", R"({"installId":"i","token":"t"})", std::nullopt},
      {"installId null", R"({"installId":null,"token":"t","server":"s"})", std::nullopt},
      {"installId a number", R"({"installId":1,"token":"t","server":"s"})", std::nullopt},
      {"token a number", R"({"installId":"i","token":1,"server":"s"})", std::nullopt},
      {"server a list", R"({"installId":"i","token":"t","server":[]})", std::nullopt},
      {"email a number", R"({"installId":"i","token":"t","server":"s","email":1})", std::nullopt},
      {"swiss a bool", R"({"installId":"i","token":"t","server":"s","swiss":true})", std::nullopt},
      {"swissOffered a string", R"({"installId":"i","token":"t","server":"s","swissOffered":"true"})", std::nullopt},
      {"swissOffered null", R"({"installId":"i","token":"t","server":"s","swissOffered":null})", std::nullopt},
      {"duplicate key", R"({"installId":"i","token":"t","server":"s","token":"u"})", std::nullopt},
      {"trailing text", R"({"installId":"i","token":"t","server":"s"} x)", std::nullopt},
      {"minimal", R"({"installId":"i","token":"t","server":"s"})", minimal},
      {"optional keys null", R"({"installId":"i","token":"t","server":"s","email":null,"relogin":null,"swiss":null})",
       minimal},
      {"unknown key", R"({"installId":"i","token":"t","server":"s","future":{"x":1}})", minimal},
      {"all keys",
       R"({"installId":"i","token":"t","server":"s","email":"a@b.ch","relogin":"c@d.ch","swiss":"https://ch.example","swissOffered":true})",
       full},
  };
  for (const auto& c : cases) {
    // Clears the file of the case before, so that a case without text really finds none.
    fs::remove(file());
    if (c.text) write_file(file(), *c.text);
    EXPECT_EQ(read_install_file(store.files, "install"), c.expected) << c.name;
  }
}

TEST_F(InstallStore, WritesTheLayoutWithOptionalKeysOnlyWhenPresent) {
  Install install = sample();
  ASSERT_TRUE(write_install_file(store.files, "install", install));
  // Compares the exact text: two spaces of indent, keys in the order `install_to_json` sets them,
  // and no line break at the end.
  EXPECT_EQ(read_file(file()),
            "{\n  \"installId\": \"inst-1\",\n  \"token\": \"tok-1\",\n  \"server\": \"https://api.example\"\n}");

  install.email = "anna@example.ch";
  install.relogin = "bo@example.ch";
  install.swiss = "https://ch.example/";
  install.swiss_offered = true;
  ASSERT_TRUE(write_install_file(store.files, "install", install));
  EXPECT_EQ(read_file(file()),
            "{\n  \"installId\": \"inst-1\",\n  \"token\": \"tok-1\",\n  \"server\": \"https://api.example\",\n"
            "  \"email\": \"anna@example.ch\",\n  \"relogin\": \"bo@example.ch\",\n"
            "  \"swiss\": \"https://ch.example/\",\n  \"swissOffered\": true\n}");
  // Reading back gives an equal record, so no field is lost on the way through the file.
  EXPECT_EQ(read_install_file(store.files, "install"), install);
  // The file holds the token, so the group must have no rights on it.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::group_all, fs::perms::none);
}

// Where the token ends up and what reading gives, for every combination of
// keychain flag, failing keychain, token in the file and keychain item.
TEST_F(InstallStore, ReadInstallFollowsTheKeychainFlag) {
  struct Case {
    const char* name;
    bool keychain;
    const char* file_token;
    std::optional<std::string> item;  // keychain item of "inst-1" before reading
    int write_status;                 // non-zero: keychain writes fail
    std::optional<std::string> read_back;  // keychain read gives other bytes
    std::optional<std::string> expected_token;  // none: no installation
    std::string file_token_after;
    std::optional<std::string> item_after;
  };
  // In the last case the keychain takes "tok" but reads back "other". The comparison fails, so the
  // file keeps its token, although the item now holds "tok" as well. In the case before, the write
  // itself fails and no item appears.
  const Case cases[] = {
      {"off, token in file", false, "tok", std::nullopt, 0, std::nullopt, "tok", "tok", std::nullopt},
      {"off, empty token, item ignored", false, "", "kc", 0, std::nullopt, std::nullopt, "", "kc"},
      {"on, empty token, no item", true, "", std::nullopt, 0, std::nullopt, std::nullopt, "", std::nullopt},
      {"on, empty token, item", true, "", "kc", 0, std::nullopt, "kc", "", "kc"},
      {"on, empty token, item not UTF-8", true, "", "\xFF", 0, std::nullopt, std::nullopt, "", "\xFF"},
      {"on, token moves to keychain", true, "tok", std::nullopt, 0, std::nullopt, "tok", "", "tok"},
      {"on, token replaces older item", true, "tok", "old", 0, std::nullopt, "tok", "", "tok"},
      {"on, keychain write fails", true, "tok", std::nullopt, -25308, std::nullopt, "tok", "tok", std::nullopt},
      {"on, keychain reads other bytes", true, "tok", std::nullopt, 0, "other", "tok", "tok", "tok"},
  };
  for (const auto& c : cases) {
    // Drops the items and failures of the previous case, which would otherwise carry over.
    sim::reset();
    store.keychain = c.keychain;
    Install install = sample();
    install.token = c.file_token;
    // Writes the file directly, so the token lies there whatever the keychain flag says.
    ASSERT_TRUE(write_install_file(store.files, "install", install));
    if (c.item) sim::put_item("inst-1", *c.item);
    sim::fail_writes(c.write_status);
    if (c.read_back) sim::override_read("inst-1", *c.read_back);

    auto read = load_install(store);
    // Asserted rather than expected, because the token is compared only when both sides have a
    // value.
    ASSERT_EQ(read.has_value(), c.expected_token.has_value()) << c.name;
    if (read) {
      EXPECT_EQ(read->token, *c.expected_token) << c.name;
      EXPECT_EQ(read->install_id, "inst-1") << c.name;
    }
    // This read shows the token as the file has it; an empty one means it moved or was never
    // there.
    EXPECT_EQ(read_install_file(store.files, "install")->token, c.file_token_after) << c.name;
    EXPECT_EQ(sim::item("inst-1"), c.item_after) << c.name;
  }
}

// The item of "inst-1" goes only when the keychain took the new token, the previous file was
// readable and its id differs from the new one. With the previous file "{" the old id is unknown,
// so the item stays.
TEST_F(InstallStore, SaveInstallFollowsTheKeychainFlag) {
  struct Case {
    const char* name;
    bool keychain;
    int write_status;
    std::optional<std::string> previous_file;  // what install.json held before
    std::string new_id;
    std::string file_token_after;
    bool old_item_kept;  // the keychain item of "inst-1" after the save
  };
  // An empty token is what a save leaves in the file when the keychain holds the real one.
  const std::string previous = R"({"installId":"inst-1","token":"","server":"s"})";
  const Case cases[] = {
      {"off: token in the file", false, 0, previous, "inst-1", "tok-new", true},
      {"on: token in the keychain", true, 0, previous, "inst-1", "", true},
      {"on: keychain write fails", true, -25308, previous, "inst-2", "tok-new", true},
      {"on: new id deletes old item", true, 0, previous, "inst-2", "", false},
      {"on: unreadable previous file", true, 0, "{", "inst-2", "", true},
      {"on: no previous file", true, 0, std::nullopt, "inst-2", "", true},
  };
  for (const auto& c : cases) {
    sim::reset();
    // Uses another token than the one saved, so a load that returned the old item would fail the
    // last check.
    sim::put_item("inst-1", "tok-old");
    store.keychain = c.keychain;
    fs::remove(file());
    if (c.previous_file) write_file(file(), *c.previous_file);
    sim::fail_writes(c.write_status);

    Install install{.install_id = c.new_id, .token = "tok-new", .server = "s"};
    ASSERT_TRUE(store_install(store, install)) << c.name;
    EXPECT_EQ(read_install_file(store.files, "install")->token, c.file_token_after) << c.name;
    EXPECT_EQ(sim::item("inst-1").has_value(), c.old_item_kept) << c.name;
    // Lets keychain writes succeed again. Wherever the save put the token, loading must give
    // "tok-new"; in the failed case it comes from the file.
    sim::fail_writes(0);
    EXPECT_EQ(load_install(store)->token, "tok-new") << c.name;
  }
}

// The cases without a write hold only while the store's keychain flag is off. With it on,
// `read_install` would itself rewrite the file to move the token, and the hook would count that.
TEST_F(InstallStore, SetInstallEmailWritesOnlyRealChanges) {
  struct Case {
    const char* name;
    std::optional<std::string> email_before;
    std::optional<std::string> relogin_before;
    std::string id;
    std::optional<std::string> email;
    bool written;
    std::optional<std::string> email_after;
    std::optional<std::string> relogin_after;
  };
  const Case cases[] = {
      {"sign-in sets address, clears relogin", std::nullopt, "old@x.ch", "inst-1", "a@x.ch", true, "a@x.ch",
       std::nullopt},
      {"same address, no relogin", "a@x.ch", std::nullopt, "inst-1", "a@x.ch", false, "a@x.ch", std::nullopt},
      {"same address with relogin", "a@x.ch", "a@x.ch", "inst-1", "a@x.ch", true, "a@x.ch", std::nullopt},
      {"sign-out clears address, keeps relogin", "a@x.ch", "r@x.ch", "inst-1", std::nullopt, true, std::nullopt,
       "r@x.ch"},
      {"sign-out without address", std::nullopt, "r@x.ch", "inst-1", std::nullopt, false, std::nullopt, "r@x.ch"},
      {"another installation", "a@x.ch", std::nullopt, "inst-9", "b@x.ch", false, "a@x.ch", std::nullopt},
  };
  for (const auto& c : cases) {
    Install install = sample();
    install.email = c.email_before;
    install.relogin = c.relogin_before;
    ASSERT_TRUE(write_install_file(store.files, "install", install));
    // The counter and hook are set after the setup write, so only writes made by
    // `set_install_email` count.
    writes = 0;
    count_writes();
    set_install_email(store, c.id, c.email);
    set_before_rename_hook(nullptr);
    // Asks only whether a write happened, not how many.
    EXPECT_EQ(writes > 0, c.written) << c.name;
    auto after = read_install_file(store.files, "install");
    EXPECT_EQ(after->email, c.email_after) << c.name;
    EXPECT_EQ(after->relogin, c.relogin_after) << c.name;
  }
}

TEST_F(InstallStore, UpdateInstallServerTrimsAndSkipsNoChange) {
  ASSERT_TRUE(write_install_file(store.files, "install", sample()));

  // The blanks around the address are cut before it is stored, which the next check shows.
  update_install_server(store, "inst-1", "  https://ch.example  ", true);
  auto after = read_install_file(store.files, "install");
  EXPECT_EQ(after->swiss, "https://ch.example");
  EXPECT_TRUE(after->swiss_offered);

  count_writes();
  update_install_server(store, "inst-1", "https://ch.example", true);
  // Both values differ from the stored ones, so only the id check can prevent a write here.
  update_install_server(store, "inst-9", std::nullopt, false);
  EXPECT_EQ(writes, 0);
  set_before_rename_hook(nullptr);

  // Blanks alone trim to nothing and clear the stored address, just as no address would.
  update_install_server(store, "inst-1", "   ", false);
  after = read_install_file(store.files, "install");
  EXPECT_EQ(after->swiss, std::nullopt);
  EXPECT_FALSE(after->swiss_offered);
  // Looks at the raw text, since reading cannot tell a missing key from a stored false.
  EXPECT_EQ(read_file(file()).find("swissOffered"), std::string::npos);
}

// An address counts only if it is not blank and the installation's server equals the given base
// exactly. It comes back as stored, with its final slash.
TEST_F(InstallStore, StoredSwissServerNeedsTheSameBaseAndAnAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> swiss;
    std::string server;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"same base", "https://ch.example/", "https://api.example", "https://ch.example/"},
      {"other base", "https://ch.example", "https://staging.example", std::nullopt},
      {"blank address", "  ", "https://api.example", std::nullopt},
      {"no address", std::nullopt, "https://api.example", std::nullopt},
  };
  for (const auto& c : cases) {
    Install install = sample();
    install.server = c.server;
    install.swiss = c.swiss;
    install.token = "";  // the token's place does not matter here
    ASSERT_TRUE(write_install_file(store.files, "install", install));
    EXPECT_EQ(stored_swiss_server(store, "https://api.example"), c.expected) << c.name;
  }
  // An unreadable file gives no address, the same as a missing one.
  write_file(file(), "{");
  EXPECT_EQ(stored_swiss_server(store, "https://api.example"), std::nullopt);
}

}  // namespace
}  // namespace plappino::store
