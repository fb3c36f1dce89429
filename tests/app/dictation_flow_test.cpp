// One dictation from the shortcut to the pasted text: the shortcut held
// while speech plays into the simulated microphone, a trusted mail
// application in front, the fake server transcribing, the text cleaned with
// an own word and pasted, the history kept, the bar gone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>

#include "app/job_worker.h"
#include "app/startup.h"
#include "base/clock.h"
#include "base/runtime.h"
#include "shell/headless_shell.h"
#include "store/test_folder.h"
#include "app/shortcut.h"
#include "platform/accessibility.h"
#include "platform/front_application.h"
#include "platform/key_events.h"
#include "platform/pasteboard.h"
#include "platform/sound_machine.h"
#include "store/history.h"
#include "store/paths.h"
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

// The program's own start-up and set-up on the headless shell, in a
// temporary HOME, against the fake server.
class DictationFlowTest : public ::testing::Test {
 protected:
  DictationFlowTest() {
    ::setenv("HOME", home_.path().c_str(), 1);
    set_clock(&clock_);
    platform::front_app_sim::reset();
    platform::accessibility_sim::reset();
    platform::pasteboard_sim::reset();
    platform::key_events_sim::reset();
    platform::front_app_sim::add_application({kMail, "com.apple.mail"});
    platform::front_app_sim::set_frontmost(kMail);
    platform::accessibility_sim::set_trusted(true);
    auto prepared = prepare_application();
    prepared.settings.fixups = "Tst => Test";
    core_ = new Core(std::move(prepared.install_store), server::build_api_client(server_.base()), prepared.settings);
    app = AppHandle{&shell_, core_, &runtime_};
    loop_ = std::async(std::launch::async, [this, first_run = prepared.first_run] {
      return run_application(app, first_run);
    });
    EXPECT_TRUE(test_support::eventually([&] { return shell_.window("overlay") != nullptr; }, 10s));
    EXPECT_TRUE(shell_.run_on_main_wait([] {}, 10s)) << "set-up has run";
  }
  ~DictationFlowTest() override {
    shell_.request_exit(0);
    loop_.wait();
    sm::reset();
    set_clock(nullptr);
  }
  std::string last_overlay() const {
    std::string last;
    for (const auto& e : shell_.emitted())
      if (e.window == "overlay" && e.event == "overlay") last = e.payload;
    return last;
  }
  static void drain_jobs() {
    std::promise<void> done;
    auto ran = done.get_future();
    post_job([&] { done.set_value(); });
    ran.wait();
  }

  // The microphone plays `seconds` of speech once, `pace` times faster than real time.
  platform::AudioObjectId play_speech_once(double seconds, double pace) {
    const auto wav = home_.path() / "speech.wav";
    test::write_wav(wav, test::alternating_speech(seconds, 48000), 48000);
    return test::use_microphone_playing_once(wav, 48000, pace);
  }

  // Kept past the test: threads the program started may still reach them.
  store::TestFolder home_;
  test::FakeServer& server_ = *new test::FakeServer;
  test::FakeTranscription& transcription_ = *new test::FakeTranscription(server_);
  FakeClock& clock_ = *new FakeClock;
  ManualRuntime& runtime_ = *new ManualRuntime(clock_);
  shell::HeadlessShell& shell_ = *new shell::HeadlessShell;
  Core* core_ = nullptr;
  AppHandle app;
  std::future<Result<int>> loop_;
};

TEST_F(DictationFlowTest, HeldShortcutSpeechInTextPastedIntoTheMailApplication) {
  transcription_.set_dictation({.text = "Das ist ein Tst.", .kind = {}, .original = {}, .used_seconds = 60.0,
                               .limit_seconds = 3600.0});
  ASSERT_EQ(core_->state.lock()->registered_shortcut, shell::parse_shortcut("Alt+Space")) << "set-up registered it";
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
  // The result task (upload, clean-up, paste) runs on the runtime's blocking side.
  ASSERT_TRUE(test_support::eventually(
      [&] {
        runtime_.run_pending();
        return core_->state.lock()->phase == DictationPhase::idle;
      },
      20s));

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
}

}  // namespace
}  // namespace plappino::app
