// One dictation from the shortcut to the pasted text: the shortcut held
// while speech plays into the simulated microphone, a trusted mail
// application in front, the fake server transcribing, the text cleaned with
// an own word and pasted, the history kept, the bar gone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/shortcut.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "platform/sound_machine.h"
#include "store/history.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/speech_wav.h"

namespace plappino::app {
namespace {

namespace sm = platform::sound_machine;
using namespace std::chrono_literals;
using test_support::eventually;

constexpr std::int32_t kMail = 4242;

struct WithServer {
  test::FakeServer server;
  test::FakeTranscription transcription{server};
};

class DictationFlowTest : public WithServer, public AppTest {
 protected:
  DictationFlowTest() : AppTest({}, server.base()) {
    platform::front_app_sim::reset();
    platform::accessibility_sim::reset();
    platform::pasteboard_sim::reset();
    platform::key_events_sim::reset();
    platform::front_app_sim::add_application({kMail, "com.apple.mail"});
    platform::front_app_sim::set_frontmost(kMail);
    platform::accessibility_sim::set_trusted(true);
    shell_.set_shortcut_handler(
        [app = app](const shell::Shortcut& shortcut, shell::ShortcutEvent event) { on_shortcut(app, shortcut, event); });
  }
  ~DictationFlowTest() override { sm::reset(); }

  // The microphone plays `seconds` of speech once, `pace` times faster than real time.
  platform::AudioObjectId play_speech_once(double seconds, double pace) {
    const auto wav = home_.path() / "speech.wav";
    test::write_wav(wav, test::alternating_speech(seconds, 48000), 48000);
    return test::use_microphone_playing_once(wav, 48000, pace);
  }
};

TEST_F(DictationFlowTest, HeldShortcutSpeechInTextPastedIntoTheMailApplication) {
  core_->state.lock()->settings.fixups = "Tst => Test";
  transcription.set_dictation({.text = "Das ist ein Tst.", .kind = {}, .original = {}, .used_seconds = 60.0,
                               .limit_seconds = 3600.0});
  bool registered = false;
  on_main([&] { registered = register_hotkey(app, "Alt+Space").has_value(); });
  ASSERT_TRUE(registered);
  const auto mic = play_speech_once(3, 4);

  const auto hotkey = *shell::parse_shortcut("Alt+Space");
  ASSERT_TRUE(shell_.press_shortcut(hotkey));
  drain_jobs();
  ASSERT_EQ(core_->state.lock()->phase, DictationPhase::recording);
  EXPECT_TRUE(eventually([&] { return last_overlay().find(R"("label":"Hört zu · Mail")") != std::string::npos; }))
      << last_overlay();
  ASSERT_TRUE(eventually([&] { return sm::input_frames_left(mic) == 0u; }, 10s)) << "the speech has played out";

  clock_.advance_ms(3000);  // held long enough: its release finishes
  ASSERT_TRUE(shell_.release_shortcut(hotkey));
  drain_jobs();
  EXPECT_EQ(core_->state.lock()->phase, DictationPhase::finishing);
  EXPECT_NE(last_overlay().find(R"("kind":"work","label":"Schreibt …")"), std::string::npos);
  runtime.run_pending();  // the result task: upload, clean-up, paste

  const auto requests = server.requests_to("POST", test::kDictatePath);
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
  settle_main();
  EXPECT_FALSE(bar_window().visible);
  EXPECT_FALSE(shell_.is_shortcut_registered(kEscapeShortcut));
}

}  // namespace
}  // namespace plappino::app
