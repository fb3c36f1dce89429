/*
 * Runs the starters on real threads against the simulated sound machine. It covers a successful
 * start, a refused permission and bodies that end without a ready message.
 */
#include "audio/input_starters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "audio/input_devices.h"
#include "audio/test_inputs.h"
#include "platform/screen_capture.h"
#include "platform/sound_machine.h"
#include "tests/support/eventually.h"

namespace plappino::audio {
namespace {

namespace sm = platform::sound_machine;
using namespace std::chrono_literals;

using test_support::eventually;

class InputStarters : public StartingSoundMachineTest {};

TEST_F(InputStarters, MicrophoneStartsWithItsNameAndRate) {
  SharedInputParts s;
  auto started = start_mic_stream(s.buffer, s.rate, s.error);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->device_name, "MacBook Pro-Mikrofon");
  // Read without polling, so the thread must store the rate before it sends its ready message.
  // Samples may come later and are polled for.
  EXPECT_EQ(s.rate->load(), 48000u);
  EXPECT_TRUE(eventually([&] { return s.buffered() > 0; }));
}

TEST_F(InputStarters, SystemAudioStartsWithoutANameOrReportsWhy) {
  SharedInputParts s;
  auto started = start_system_stream(s.buffer, s.rate, s.error);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->device_name, std::nullopt);
  EXPECT_EQ(s.rate->load(), 48000u);

  // The first stream is still running, so the refused start gets its own buffer, rate and error
  // flag.
  platform::screen_capture_sim::set_allowed(false);
  SharedInputParts refused;
  auto denied = start_system_stream(refused.buffer, refused.rate, refused.error);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "Keine Erlaubnis für Systemaudio.");
}

TEST_F(InputStarters, ThreadEndingWithoutAMessageGivesTheStartersText) {
  // The throwing body also relies on the guarded thread: an exception leaving a plain thread would
  // terminate the program.
  const struct Case {
    const char* name;
    InputThreadBody body;
  } cases[] = {
      {"returns early", [](InputThreadContext) {}},
      {"panics", [](InputThreadContext) { throw std::runtime_error("kaputt"); }},
  };
  for (const auto& c : cases) {
    SharedInputParts s;
    auto mic = start_input_thread("test-mic", c.body, s.buffer, s.rate, s.error, kMicStartText);
    // A start that wrongly succeeds becomes an empty string and fails the comparison, without
    // asking a success for its error.
    EXPECT_EQ(mic ? std::string() : mic.error(), "Mikrofon ließ sich nicht starten.") << c.name;
    auto system = start_input_thread("test-sys", c.body, s.buffer, s.rate, s.error, kSystemAudioUnavailableText);
    EXPECT_EQ(system ? std::string() : system.error(), "Systemaudio nicht verfügbar.") << c.name;
  }
}

}  // namespace
}  // namespace plappino::audio
