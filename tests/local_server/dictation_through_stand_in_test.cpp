// One dictation of the whole program against the local stand-in server as
// its own process: the shortcut held while speech plays into the simulated
// microphone, and the stand-in's sentence naming the audio's length pasted
// into the application in front and kept in the history.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/front_application.h"
#include "platform/sound_machine.h"
#include "shell/shortcut.h"
#include "stand_in_process.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/test_folder.h"
#include "support/eventually.h"
#include "support/headless_program.h"

namespace plappino {
namespace {

using namespace std::chrono_literals;

// The seconds a sentence "Probediktat von 2,9 Sekunden." names, or a
// negative number when it is not such a sentence.
double named_seconds(const std::string& sentence) {
  const std::string head = "Probediktat von ", tail = " Sekunden.";
  if (!sentence.starts_with(head) || !sentence.ends_with(tail)) return -1;
  std::string number = sentence.substr(head.size(), sentence.size() - head.size() - tail.size());
  const auto comma = number.find(',');
  if (comma == std::string::npos || comma + 2 != number.size()) return -1;
  number[comma] = '.';
  return std::strtod(number.c_str(), nullptr);
}

TEST(DictationThroughTheStandIn, TheStandInsSentenceEndsInTheHistory) {
  store::TestFolder state;
  test::StandIn stand_in(state.path());
  test::HeadlessProgram program(stand_in.base());
  const auto mic = program.play_speech_once(3, 4);

  const auto hotkey = *shell::parse_shortcut("Alt+Space");
  ASSERT_TRUE(program.shell.press_shortcut(hotkey));
  program.drain_jobs();
  ASSERT_TRUE(test_support::eventually([&] { return platform::sound_machine::input_frames_left(mic) == 0u; }, 10s));
  program.clock.advance_ms(3000);
  ASSERT_TRUE(program.shell.release_shortcut(hotkey));
  program.drain_jobs();
  ASSERT_TRUE(program.finish_dictation(30s));

  const auto history = store::load_history(store::data_dir());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_NEAR(named_seconds(history[0].text), 3.0, 0.3) << history[0].text;
  EXPECT_EQ(platform::front_app_sim::pastes(test::kMailApplication),
            (std::vector<std::optional<std::string>>{history[0].text}));
}

}  // namespace
}  // namespace plappino
