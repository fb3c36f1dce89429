/*
 * Runs the system-audio thread against a simulated sound machine and checks the samples, the
 * capture request, the error texts and the number of captures left running. `RunningSystemAudio`
 * starts the thread and waits for its ready message, so tests can look at `ready` at once; its
 * destructor stops and joins the thread. The last test needs no thread and passes hand-made byte
 * buffers straight to `on_system_audio`.
 */
#include "audio/system_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "audio/test_inputs.h"
#include "platform/screen_capture.h"
#include "platform/sound_machine.h"
#include "tests/support/eventually.h"

namespace plappino::audio {
namespace {

namespace sm = platform::sound_machine;
using namespace platform;
using namespace std::chrono_literals;

using test_support::eventually;

struct RunningSystemAudio : RunningInput {
  RunningSystemAudio() : RunningInput(system_audio_thread) {}
};

class SystemAudio : public StartingSoundMachineTest {};

TEST_F(SystemAudio, CapturesTheFirstDisplaysSoundAsMonoFloatsAt48k) {
  SystemAudioSpec spec;
  spec.displays = 2;
  spec.signal.kind = Signal::Kind::frames;
  spec.signal.frames = {0.25f, -0.5f};
  sm::set_system_audio(spec);
  RunningSystemAudio capture;
  ASSERT_TRUE(capture.ready) << capture.ready.error();
  EXPECT_EQ(*capture.ready, std::nullopt);
  EXPECT_EQ(capture.rate->load(), 48000u);
  // Ready says nothing about samples having arrived, so the test polls. Four samples are two
  // rounds of the repeating two-frame signal.
  ASSERT_TRUE(eventually([&] { return capture.buffered() >= 4; }));
  const auto got = capture.buffer->take();
  EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + 4), (std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f}));

  const auto request = last_capture_request();
  ASSERT_TRUE(request);
  // Asked again to learn which of the two displays is first; the request must name that one.
  const auto content = get_shareable_content(false, false);
  EXPECT_EQ(request->first.display, content->displays.front());
  EXPECT_TRUE(request->first.excluded_windows.empty());
  const CaptureConfiguration& c = request->second;
  EXPECT_EQ(c.width, 2u);
  EXPECT_EQ(c.height, 2u);
  EXPECT_TRUE(c.captures_audio);
  EXPECT_TRUE(c.excludes_current_process_audio);
  EXPECT_EQ(c.sample_rate, 48000u);
  EXPECT_EQ(c.channel_count, 1u);
}

TEST_F(SystemAudio, FailuresBeforeCapturingAreOneSentenceEach) {
  auto spec = [](auto change) {
    SystemAudioSpec s;
    change(s);
    return s;
  };
  const struct Case {
    const char* name;
    SystemAudioSpec spec;
    std::string want;
  } cases[] = {
      {"no display", spec([](auto& s) { s.displays = 0; }), "Kein Bildschirm."},
      {"no stream", spec([](auto& s) { s.refuse_stream = true; }), "Systemaudio nicht verfügbar."},
      {"audio output refused", spec([](auto& s) { s.refuse_audio_output = true; }), "Systemaudio nicht verfügbar."},
  };
  // None of these cases gets as far as starting the capture, so the running count has to stay at
  // zero.
  for (const auto& c : cases) {
    sm::set_system_audio(c.spec);
    RunningSystemAudio capture;
    // An empty string stands for a successful start, so a capture that starts unexpectedly fails
    // the comparison.
    EXPECT_EQ(capture.ready ? std::string() : capture.ready.error(), c.want) << c.name;
    EXPECT_EQ(sm::running_system_audio_captures(), 0) << c.name;
  }
}

TEST_F(SystemAudio, MissingScreenRecordingPermissionIsReported) {
  platform::screen_capture_sim::set_allowed(false);
  RunningSystemAudio capture;
  EXPECT_EQ(capture.ready ? std::string() : capture.ready.error(), "Keine Erlaubnis für Systemaudio.");
  EXPECT_EQ(sm::running_system_audio_captures(), 0);
}

TEST_F(SystemAudio, CaptureStoppedByTheSystemSetsTheErrorFlagAndStoppingEndsIt) {
  // Held by pointer so that `reset` can stop and join the thread before the last count is taken.
  auto capture = std::make_unique<RunningSystemAudio>();
  ASSERT_TRUE(capture->ready);
  EXPECT_EQ(sm::running_system_audio_captures(), 1);
  // The failure only raises the flag; the thread keeps waiting for its stop signal.
  sm::fail_system_audio_capture();
  EXPECT_TRUE(eventually([&] { return capture->error->load(); }));
  capture.reset();
  EXPECT_EQ(sm::running_system_audio_captures(), 0);
}

std::vector<std::uint8_t> floats(std::initializer_list<float> values, std::size_t extra_bytes = 0) {
  // Extra bytes keep the filler 0xAB, so reading them as sound would show up in the result.
  std::vector<std::uint8_t> out(values.size() * 4 + extra_bytes, 0xAB);
  std::size_t at = 0;
  for (float v : values) {
    std::memcpy(out.data() + at, &v, 4);  // this machine is little-endian
    at += 4;
  }
  return out;
}

TEST(SystemAudioBuffers, BuffersAreAveragedOverTheFirstBuffersLength) {
  const struct Case {
    const char* name;
    AudioSampleBuffer sample;
    std::vector<float> want;
  } cases[] = {
      {"one buffer", {{{floats({0.5f, -0.25f})}}}, {0.5f, -0.25f}},
      {"trailing bytes ignored", {{{floats({0.5f}, 3)}}}, {0.5f}},
      {"second buffer shorter", {{{floats({0.5f, 0.5f, 0.5f}), floats({0.25f})}}}, {0.375f, 0.25f, 0.25f}},
      {"second buffer longer", {{{floats({1.0f}), floats({0.5f, 0.5f})}}}, {0.75f}},
      {"empty buffer", {{{std::vector<std::uint8_t>{}}}}, {}},
      {"no buffer list", {std::nullopt}, {}},
      {"no buffers", {std::vector<std::vector<std::uint8_t>>{}}, {}},
  };
  for (const auto& c : cases) {
    CaptureBuffer buffer;
    on_system_audio(c.sample, buffer);
    EXPECT_EQ(buffer.samples, c.want) << c.name;
  }
}

}  // namespace
}  // namespace plappino::audio
