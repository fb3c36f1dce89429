/*
 * Checks how the calendar link is read, written, saved and removed, with a temporary folder for
 * the file and a simulated keychain for the token. The table tests set up file and keychain afresh
 * for each row, then compare what the two readers return and where the token lies. Each row
 * carries a name that is printed on failure.
 */
#include "store/calendar_link.h"

#include <gtest/gtest.h>

#include "platform/keychain.h"
#include "store/test_folder.h"

namespace plappino::store {
namespace {

namespace fs = std::filesystem;
namespace sim = platform::keychain_sim;

// The simulated keychain is shared by the tests, so it is reset before and after each one.
class CalendarStore : public ::testing::Test {
 protected:
  CalendarStore() : store(open_store(folder.path())) {
    sim::reset();
    store.name = "install";  // the link's file name does not follow the store's name
  }
  ~CalendarStore() override { sim::reset(); }

  fs::path file() const { return folder / "calendar.json"; }

  // Must be declared before store, because members are initialised in this order and store is
  // opened on the folder's path.
  TestFolder folder;
  StoreDescriptor store;
};

TEST_F(CalendarStore, ReadsWholeValidFilesWithDefaultsForMissingKeys) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::optional<CalendarLink> expected;
  };
  // An empty object is valid and gives all defaults, and an unknown key is passed over. A wrong
  // type, a repeated key or text after the object makes the reading fail as a whole.
  const Case cases[] = {
      {"missing file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"empty object", "{}", CalendarLink{}},
      {"not an object", "[]", std::nullopt},
      {"provider a number", R"({"provider":1})", std::nullopt},
      {"email null", R"({"email":null})", std::nullopt},
      {"refreshToken a list", R"({"refreshToken":[]})", std::nullopt},
      {"broken as string", R"({"provider":"google","broken":"true"})", std::nullopt},
      {"duplicate key", R"({"provider":"google","provider":"google"})", std::nullopt},
      {"trailing text", R"({"provider":"google"}x)", std::nullopt},
      {"unknown key", R"({"provider":"google","scope":"x"})", CalendarLink{.provider = "google"}},
      {"all keys", R"({"provider":"google","email":"a@b.ch","refreshToken":"r","broken":true})",
       CalendarLink{"google", "a@b.ch", "r", true}},
  };
  for (const auto& c : cases) {
    // Without this, the file of an earlier row would still be there for a row that expects it to
    // be missing.
    fs::remove(file());
    if (c.text) write_file(file(), *c.text);
    EXPECT_EQ(read_calendar_file(store.files), c.expected) << c.name;
  }
}

TEST_F(CalendarStore, WritesAllFourKeysPrivately) {
  CalendarLink link{"google", "anna@example.ch", "1//refresh", false};
  ASSERT_TRUE(write_calendar_file(store.files, link));
  // The comparison of the full text fixes the key order, the indentation by two spaces and the
  // absence of a final line break.
  EXPECT_EQ(read_file(file()),
            "{\n  \"provider\": \"google\",\n  \"email\": \"anna@example.ch\",\n"
            "  \"refreshToken\": \"1//refresh\",\n  \"broken\": false\n}");
  EXPECT_EQ(read_calendar_file(store.files), link);
  EXPECT_EQ(fs::status(file()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// Both readings for every combination of keychain flag, token in the file
// and keychain item.
TEST_F(CalendarStore, ReadingsFollowTheKeychainFlag) {
  struct Case {
    const char* name;
    bool keychain;
    std::string file_text;
    std::optional<std::string> item;
    std::optional<std::string> loaded_token;  // none: load_calendar_link gives none
    bool shown;                               // calendar_link gives a link
  };
  // The rows where the two readers differ have the keychain on and no usable item: loading gives
  // nothing, while the link is still shown. An empty item counts as no token. A token in the file
  // wins over the item and is used even with the keychain off.
  const Case cases[] = {
      {"on, empty object, item", true, "{}", "kc", "kc", true},
      {"on, empty object, no item", true, "{}", std::nullopt, std::nullopt, true},
      {"on, empty object, empty item", true, "{}", "", std::nullopt, true},
      {"off, empty object, item", false, "{}", "kc", std::nullopt, false},
      {"on, token in file wins", true, R"({"refreshToken":"file"})", "kc", "file", true},
      {"off, token in file", false, R"({"refreshToken":"file"})", std::nullopt, "file", true},
  };
  for (const auto& c : cases) {
    sim::reset();
    store.keychain = c.keychain;
    write_file(file(), c.file_text);
    if (c.item) sim::put_item("calendar", *c.item);

    auto loaded = load_calendar_link(store);
    ASSERT_EQ(loaded.has_value(), c.loaded_token.has_value()) << c.name;
    if (loaded) {
      EXPECT_EQ(loaded->refresh_token, *c.loaded_token) << c.name;
    }
    auto shown = calendar_link(store);
    ASSERT_EQ(shown.has_value(), c.shown) << c.name;
    if (shown) {
      EXPECT_EQ(shown->refresh_token, "") << c.name;
    }
    // This includes the row with the keychain on and the token still in the file: loading uses
    // that token but leaves moving it to the next save.
    EXPECT_EQ(read_file(file()), c.file_text) << c.name << ": reading never writes";
  }
}

TEST_F(CalendarStore, SaveMovesTheTokenIntoTheKeychainOrKeepsItInTheFile) {
  struct Case {
    const char* name;
    bool keychain;
    int write_status;
    std::string file_token_after;
    std::optional<std::string> item_after;
  };
  // A status other than 0 makes the simulated keychain refuse the write. The save must still
  // succeed then, with the token kept in the file and no item created.
  const Case cases[] = {
      {"off", false, 0, "tok", std::nullopt},
      {"on", true, 0, "", "tok"},
      {"on, keychain write fails", true, -25308, "tok", std::nullopt},
  };
  for (const auto& c : cases) {
    sim::reset();
    store.keychain = c.keychain;
    sim::fail_writes(c.write_status);
    CalendarLink link{"google", "a@b.ch", "tok", false};
    ASSERT_TRUE(save_calendar_link(store, link)) << c.name;
    EXPECT_EQ(read_calendar_file(store.files)->refresh_token, c.file_token_after) << c.name;
    EXPECT_EQ(sim::item("calendar"), c.item_after) << c.name;
    // In all three rows the loaded link equals the saved one, so a caller cannot tell where the
    // token was kept.
    EXPECT_EQ(load_calendar_link(store), link) << c.name;
    EXPECT_EQ(calendar_link(store)->email, "a@b.ch") << c.name;
  }
}

TEST_F(CalendarStore, RemovingForgetsFileAndKeychainItem) {
  store.keychain = true;
  ASSERT_TRUE(save_calendar_link(store, CalendarLink{"google", "a@b.ch", "tok", false}));
  remove_calendar_link(store);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(sim::item("calendar"), std::nullopt);
  EXPECT_EQ(calendar_link(store), std::nullopt);
  // Removing a second time finds neither file nor item and must simply return.
  remove_calendar_link(store);
}

}  // namespace
}  // namespace plappino::store
