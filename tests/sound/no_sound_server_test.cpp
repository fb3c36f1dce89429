// The program started before its sound server, as a login's autostart may
// start it: it lists no microphone and says at a dictation's start that no
// sound server answers, and a server that comes up later serves the next
// device check and the next dictation without a restart. The server is a
// private PulseAudio daemon, not running yet at the program's start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/core.h"
#include "platform/front_application.h"
#include "platform/sound_backend.h"
#include "platform/sound_machine.h"
#include "shell/headless_shell.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/headless_program.h"
#include "support/pulse_daemon.h"
#include "support/speech_wav.h"

namespace plappino {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

const Json kNoMicrophones = Json::parse(R"({"list": [], "auto": null})");
// The daemon's microphone is one the server made up: it is no choice of its
// own in the menu, only what "Automatisch" uses.
const Json kTheDaemonsMicrophone = Json::parse(R"({"list": [], "auto": "Testmikrofon"})");

class NoSoundServerAtStart : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = test::PulseDaemon::prepare();
    if (!prepared) GTEST_SKIP() << "No private PulseAudio daemon on this machine: " << prepared.error();
    daemon = std::move(*prepared);
    ::unsetenv(platform::kSoundMachineEnv);
    // As the program's start chooses, before anything touches sound.
    backend = platform::choose_sound_backend();
    ASSERT_EQ(backend, platform::SoundBackend::pulse) << "the simulated machine must be asked for";
    program.emplace(server.base());
  }
  void TearDown() override {
    program.reset();
    platform::use_simulated_backend();
  }

  std::string overlay_label() {
    const Json overlay = Json::parse(program->last_overlay(), nullptr, false);
    return overlay.is_object() && overlay.contains("label") ? overlay["label"].get<std::string>() : "";
  }

  std::unique_ptr<test::PulseDaemon> daemon;
  platform::SoundBackend backend = platform::SoundBackend::simulated;
  // Kept past the test: threads the program started may still reach them.
  test::FakeServer& server = *new test::FakeServer;
  test::FakeTranscription& transcription = *new test::FakeTranscription(server);
  std::optional<test::HeadlessProgram> program;
  const shell::Shortcut hotkey = *shell::parse_shortcut("Alt+Space");
};

TEST_F(NoSoundServerAtStart, ADictationSaysWhyAndTheNextOneUsesTheServerStartedSince) {
  transcription.set_dictation({.text = "Der Tonserver kam später."});
  EXPECT_EQ(program->call("main", "list_mics"), kNoMicrophones);

  ASSERT_TRUE(program->shell.press_shortcut(hotkey));
  program->drain_jobs();
  EXPECT_EQ(program->core->state.lock()->phase, app::DictationPhase::idle);
  EXPECT_TRUE(eventually([&] { return overlay_label() == platform::kNoSoundServerText; })) << program->last_overlay();
  ASSERT_TRUE(program->shell.release_shortcut(hotkey));
  program->drain_jobs();

  // Started right after the failed attempt: the dictation's start looks
  // for the server again at once.
  ASSERT_TRUE(daemon->launch());
  const auto speech = daemon->folder() / "speech.wav";
  test::write_wav(speech, test::alternating_speech(3, 48000), 48000);
  ASSERT_TRUE(program->shell.press_shortcut(hotkey));
  program->drain_jobs();
  ASSERT_EQ(program->core->state.lock()->phase, app::DictationPhase::recording) << program->last_overlay();
  EXPECT_EQ(program->call("main", "list_mics"), kTheDaemonsMicrophone);
  auto player = daemon->start_tool({"paplay", "--latency-msec=300", "--device=mic_feed", speech.string()});
  ASSERT_TRUE(player) << player.error();
  EXPECT_TRUE(player->wait().success());

  program->clock.advance_ms(3000);  // held long enough: its release finishes
  ASSERT_TRUE(program->shell.release_shortcut(hotkey));
  program->drain_jobs();
  ASSERT_TRUE(program->finish_dictation(30s));
  const auto requests = server.requests_to("POST", test::kDictatePath);
  ASSERT_EQ(requests.size(), 1u);
  const auto audio = test::find_part(requests[0], "audio");
  ASSERT_TRUE(audio);
  EXPECT_GE(test::decoded_m4a_seconds(audio->content).value_or(0), 2.9) << "the whole played speech was recorded";
  EXPECT_EQ(platform::front_app_sim::pastes(test::kMailApplication),
            (std::vector<std::optional<std::string>>{"Der Tonserver kam später."}));
}

TEST_F(NoSoundServerAtStart, ADeviceCheckFindsTheServerStartedSince) {
  EXPECT_EQ(program->call("main", "list_mics"), kNoMicrophones);
  ASSERT_TRUE(daemon->launch());
  EXPECT_TRUE(eventually([&] { return program->call("main", "list_mics") == kTheDaemonsMicrophone; }, 20s))
      << program->call("main", "list_mics");
}

}  // namespace
}  // namespace plappino
