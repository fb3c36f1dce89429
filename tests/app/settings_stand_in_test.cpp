// Settings that cannot be read at start, on the program's own start-up and
// set-up: the bar says so without the main window, and once the file reads,
// the background worker puts the person's settings in force by itself, with
// their shortcut and their words, and says so once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/stored_settings.h"
#include "platform/front_application.h"
#include "platform/sound_machine.h"
#include "shell/headless_shell.h"
#include "store/paths.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/headless_program.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;
namespace sm = platform::sound_machine;
using namespace std::chrono_literals;
using test_support::eventually;

// How often the bar showed `label`.
std::size_t times_on_bar(const test::HeadlessProgram& program, std::string_view label) {
  std::size_t count = 0;
  for (const auto& e : program.shell.emitted())
    if (e.window == "overlay" && e.event == "overlay" && nlohmann::json::parse(e.payload).value("label", "") == label)
      ++count;
  return count;
}

TEST(SettingsStandInTest, TheWorkerPutsThePersonsSettingsInForceOnceTheyRead) {
  // Kept past the test: threads the program started may still reach them.
  auto& server = *new test::FakeServer;
  auto& transcription = *new test::FakeTranscription(server);
  transcription.set_dictation({.text = "Das ist ein Tst.", .kind = {}, .original = {}, .used_seconds = 60.0,
                               .limit_seconds = 3600.0});
  store::Settings mine;
  mine.hotkey = "Control+Alt+KeyK";
  mine.fixups = "Tst => Test";
  fs::path file;
  test::HeadlessProgram program(server.base(), {}, {}, [&](const fs::path& data_dir) {
    file = data_dir / "settings.json";
    fs::create_directories(file / "inside");
  });
  ASSERT_TRUE(program.core->state.lock()->settings_stand_in);

  const std::string why =
      "Deine Einstellungen lassen sich nicht lesen (settings.json ist ein Ordner). Bis sie wieder lesbar sind, gelten "
      "die Standardwerte, und Plappino speichert keine Änderungen.";
  ASSERT_TRUE(program.shell.run_on_main_wait([] {}, 10s));
  EXPECT_EQ(times_on_bar(program, why), 1u);
  EXPECT_FALSE(program.shell.headless_window("main")->state().visible);

  fs::remove_all(file);
  ASSERT_TRUE(store::write_settings(store::data_dir(), mine));
  const auto own = *shell::parse_shortcut(mine.hotkey);
  // No page asks: the worker's first pass (after recovery) looks again.
  ASSERT_TRUE(eventually(
      [&] {
        program.runtime.run_pending();
        return program.shell.registered_shortcuts() == std::vector<shell::Shortcut>{own};
      },
      20s));
  EXPECT_FALSE(program.core->state.lock()->settings_stand_in);
  EXPECT_EQ(program.core->state.lock()->settings, mine);
  program.runtime.advance(std::chrono::milliseconds(15'000));  // three more passes
  ASSERT_TRUE(program.shell.run_on_main_wait([] {}, 10s));
  EXPECT_EQ(times_on_bar(program, kSettingsBackText), 1u);

  const auto mic = program.play_speech_once(3, 4);
  ASSERT_TRUE(program.shell.press_shortcut(own));
  program.drain_jobs();
  ASSERT_EQ(program.core->state.lock()->phase, DictationPhase::recording);
  ASSERT_TRUE(eventually([&] { return sm::input_frames_left(mic) == 0u; }, 10s)) << "the speech has played out";
  program.clock.advance_ms(3000);
  ASSERT_TRUE(program.shell.release_shortcut(own));
  program.drain_jobs();
  ASSERT_TRUE(program.finish_dictation(20s));
  EXPECT_EQ(platform::front_app_sim::pastes(test::kMailApplication),
            (std::vector<std::optional<std::string>>{"Das ist ein Test."}));
}

}  // namespace
}  // namespace plappino::app
