// One dictation from the shortcut to the pasted text: the shortcut held
// while speech plays into the simulated microphone, a trusted mail
// application in front, the fake server transcribing, the text cleaned with
// an own word and pasted, the history kept, the bar gone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shortcut.h"
#include "platform/front_application.h"
#include "platform/sound_machine.h"
#include "shell/headless_shell.h"
#include "store/history.h"
#include "store/paths.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/headless_program.h"
#include "support/private_modes.h"
#include "support/speech_wav.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;
namespace sm = platform::sound_machine;
using namespace std::chrono_literals;
using test_support::eventually;

constexpr std::int32_t kMail = test::kMailApplication;

class DictationFlowTest : public ::testing::Test {
 protected:
  // Kept past the test: threads the program started may still reach them.
  test::FakeServer& server_ = *new test::FakeServer;
  test::FakeTranscription& transcription_ = *new test::FakeTranscription(server_);
  test::HeadlessProgram program_{server_.base(), [](store::Settings& s) { s.fixups = "Tst => Test"; }};
  shell::HeadlessShell& shell_ = program_.shell;
  Core* core_ = program_.core;
};

TEST_F(DictationFlowTest, HeldShortcutSpeechInTextPastedIntoTheMailApplication) {
  transcription_.set_dictation({.text = "Das ist ein Tst.", .kind = {}, .original = {}, .used_seconds = 60.0,
                               .limit_seconds = 3600.0});
  ASSERT_EQ(core_->state.lock()->registered_shortcut, shell::parse_shortcut("Alt+Space")) << "set-up registered it";
  const auto mic = program_.play_speech_once(3, 4);

  const auto hotkey = *shell::parse_shortcut("Alt+Space");
  ASSERT_TRUE(shell_.press_shortcut(hotkey));
  program_.drain_jobs();
  ASSERT_EQ(core_->state.lock()->phase, DictationPhase::recording);
  EXPECT_TRUE(eventually([&] {
    return program_.last_overlay().find(R"("label":"Hört zu · Mail")") != std::string::npos;
  })) << program_.last_overlay();
  ASSERT_TRUE(eventually([&] { return sm::input_frames_left(mic) == 0u; }, 10s)) << "the speech has played out";

  program_.clock.advance_ms(3000);  // held long enough: its release finishes
  ASSERT_TRUE(shell_.release_shortcut(hotkey));
  program_.drain_jobs();
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::finishing);
  EXPECT_NE(program_.last_overlay().find(R"("kind":"work","label":"Schreibt …")"), std::string::npos);
  // The result task (upload, clean-up, paste) runs on the runtime's blocking side.
  ASSERT_TRUE(program_.finish_dictation(20s));

  const auto requests = server_.requests_to("POST", test::kDictatePath);
  ASSERT_EQ(requests.size(), 1u);
  const auto audio = test::find_part(requests[0], "audio");
  ASSERT_TRUE(audio);
  const auto seconds = test::decoded_m4a_seconds(audio->content);
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(*seconds, 3.0, 0.3);
  const auto context = test::find_part(requests[0], "context");
  ASSERT_TRUE(context);
  EXPECT_EQ(nlohmann::json::parse(context->content).at("field"), "mail");

  EXPECT_EQ(platform::front_app_sim::pastes(kMail), (std::vector<std::optional<std::string>>{"Das ist ein Test."}));
  const auto history = store::load_history(store::data_dir());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, "Das ist ein Test.");
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::idle);
  ASSERT_TRUE(shell_.run_on_main_wait([] {}, 5s));
  EXPECT_FALSE(shell_.headless_window("overlay")->state().visible);
  EXPECT_FALSE(shell_.is_shortcut_registered(kEscapeShortcut));
  // The audio, its segment list, the history and the settings are the person's alone.
  EXPECT_TRUE(fs::exists(store::data_dir() / "recordings"));
  EXPECT_EQ(test_support::entries_not_private(store::data_dir()), std::vector<std::string>{});
}

}  // namespace
}  // namespace plappino::app
