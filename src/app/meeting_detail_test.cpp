/*
 * Checks get_meeting against recordings written into the test's folder: once with readable speaker
 * names, then with names that are damaged or no file at all. The second case must still answer,
 * and must leave what is on the disk alone.
 */
#include "app/meeting_detail.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/slots.h"
#include "recordings/test_recordings.h"
#include "store/test_folder.h"

namespace plappino::app {
namespace {

class MeetingDetailTest : public AppTest {};

TEST_F(MeetingDetailTest, ShowsTheMeetingWithTheSpeakersNames) {
  auto meta = recordings::new_meta("1700000000000-0000cafe", recordings::RecordingKind::meeting,
                                   recordings::RecordingState::done);
  meta.created_at = 1'700'000'000'000;
  meta.lines = {{"Sprecher 1", 0, 2, "Hallo"}, {"Sprecher 2", 2, 5, "Guten Tag"}};
  meta.me = "Sprecher 1";
  // Labels are placed in the title and inside a to-do, so replacement within a sentence is covered
  // as well as whole speaker fields.
  meta.summary = recordings::Summary{.title = "Sprecher 2 stellt vor", .todos = {"Sprecher 1 ruft Sprecher 2 an"}};
  const auto folder = recordings::add_recording(store::recordings_dir(), meta);
  store::write_file(folder / "names.json", R"({"Sprecher 2":"Anna"})");
  // Fetched "now", so the share status finds a fresh rule and has no reason to refresh it.
  team_setting().set(TeamSetting{now_ms(), server::Setting{"all", std::nullopt}});

  const auto detail = get_meeting(app, "1700000000000-0000cafe");
  ASSERT_TRUE(detail) << detail.error();
  std::vector<std::string> members;
  for (const auto& [key, value] : detail->items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"view", "share", "summary", "lines", "speakers", "markdown",
                                               "attendees"}));
  EXPECT_EQ((*detail)["view"]["status"], "done");
  EXPECT_EQ((*detail)["share"]["canSend"], true);
  EXPECT_EQ((*detail)["summary"]["title"], "Anna stellt vor");
  // The label equal to `me` becomes "Ich" and the other takes its name from names.json; the words
  // around them stay, grammar included.
  EXPECT_EQ((*detail)["summary"]["todos"], Json::array({"Ich ruft Anna an"}));
  EXPECT_EQ((*detail)["lines"][1]["speaker"], "Anna");
  EXPECT_EQ((*detail)["lines"][0]["speaker"], "Ich");
  EXPECT_EQ((*detail)["speakers"].size(), 2u);

  // A well-formed id with no folder behind it gets the same answer as a missing record.
  EXPECT_EQ(get_meeting(app, "1700000000000-0000beef"), fail("Gibt es nicht."));
  // The slot is not part of the fixture, so it is emptied for the tests that follow.
  team_setting().set(std::nullopt);
}

// The page only shows the names: while they cannot be read it shows the
// labels and leaves the file as it is.
TEST_F(MeetingDetailTest, NamesThatCannotBeReadShowTheLabelsAndStayAsTheyAre) {
  auto meta = recordings::new_meta("1700000000000-0000cafe", recordings::RecordingKind::meeting,
                                   recordings::RecordingState::done);
  meta.lines = {{"Sprecher 2", 0, 2, "Hallo"}};
  const auto folder = recordings::add_recording(store::recordings_dir(), meta);
  // An empty file and JSON cut off inside a string: neither parses.
  for (const char* damaged : {"", R"({"Sprecher 2":"An)"}) {
    store::write_file(folder / "names.json", damaged);
    const auto detail = get_meeting(app, "1700000000000-0000cafe");
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_EQ((*detail)["lines"][0]["speaker"], "Sprecher 2");
    EXPECT_EQ(store::read_file(folder / "names.json"), damaged);
  }
  std::filesystem::remove(folder / "names.json");
  // A folder in the file's place makes the reading itself fail, not the parsing.
  std::filesystem::create_directories(folder / "names.json" / "inside");
  const auto detail = get_meeting(app, "1700000000000-0000cafe");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ((*detail)["lines"][0]["speaker"], "Sprecher 2");
  EXPECT_TRUE(std::filesystem::exists(folder / "names.json" / "inside"));
  // Showing a meeting must not move unreadable names aside.
  EXPECT_FALSE(std::filesystem::exists(folder / "names.json.broken"));
}

}  // namespace
}  // namespace plappino::app
