// The end of a dictation through the program on its headless shell, the
// simulated microphone and a fake server that answers at once: from the
// press that stops the dictation to its request at the server, and from the
// server's answer to the text pasted into the application in front.
//
// Stopping waits 120 ms for the last words still on their way from the
// microphone, and pasting waits 60 ms before the paste key: these fixed
// waits are part of both figures, and the counters give what the program
// takes beyond them. The speech plays faster than real time, and the stop
// comes once the recording has written all of it, as after a real dictation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/core.h"
#include "audio/capture.h"
#include "platform/front_application.h"
#include "platform/sound_machine.h"
#include "shell/shortcut.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/headless_program.h"

namespace {

using namespace plappino;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kStopWaitMs = 120.0;
constexpr double kPasteWaitsMs = 60.0;

struct Times {
  std::atomic<Clock::rep> request{0};
  std::atomic<Clock::rep> answer{0};
};

double ms_between(Clock::rep from, Clock::rep to) {
  return std::chrono::duration<double, std::milli>(Clock::duration(to - from)).count();
}

void BM_DictationEnd(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  // Kept past the run: threads the program started may still reach them.
  auto& server = *new test::FakeServer;
  auto& transcription = *new test::FakeTranscription(server);
  auto& times = *new Times;
  transcription.set_dictation({});
  server.set_gate([&](const test::RecordedRequest& request) -> std::optional<test::FakeAnswer> {
    if (request.path == test::kDictatePath) times.request = Clock::now().time_since_epoch().count();
    return std::nullopt;
  });
  server.set_observer([&](const test::RecordedRequest& request, const test::FakeAnswer&) {
    if (request.path == test::kDictatePath) times.answer = Clock::now().time_since_epoch().count();
  });
  test::HeadlessProgram program(server.base());
  const auto hotkey = *shell::parse_shortcut("Alt+Space");
  // The speech plays out within a few seconds whatever its length.
  const double pace = std::max(1.0, seconds / 4.0);

  double to_request = 0, to_paste = 0;
  std::size_t pasted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto mic = program.play_speech_once(seconds, pace);
    program.shell.press_shortcut(hotkey);
    program.drain_jobs();
    const auto capture = program.core->state.lock()->dictation->capture;
    const auto written = [&] {
      return platform::sound_machine::input_frames_left(mic) == 0u &&
             audio::capture_status(*capture).seconds >= seconds - 0.3;
    };
    if (!test_support::eventually(written, std::chrono::seconds(static_cast<int>(seconds) + 60))) {
      state.SkipWithError("the speech was not recorded");
      return;
    }
    times.request = 0;
    times.answer = 0;
    program.clock.advance_ms(3000);  // held long enough: its release finishes
    state.ResumeTiming();

    // The paste is seen from a thread of its own: the blocking jobs, the
    // paste among them, run on this one.
    std::atomic<Clock::rep> pasted_at{0};
    std::jthread watch([&](std::stop_token stop) {
      while (!stop.stop_requested() && !pasted_at) {
        if (platform::front_app_sim::pastes(test::kMailApplication).size() > pasted)
          pasted_at = Clock::now().time_since_epoch().count();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const auto stop = Clock::now().time_since_epoch().count();
    program.shell.release_shortcut(hotkey);
    // The result task runs here, on the manual runtime's blocking side.
    const bool done = test_support::eventually(
        [&] {
          program.runtime.run_pending();
          return pasted_at != 0 && program.core->state.lock()->phase == app::DictationPhase::idle;
        },
        60s);
    watch.request_stop();
    watch.join();
    if (!done || !times.request || !times.answer) {
      state.SkipWithError("the dictation did not end with a paste");
      return;
    }
    pasted = platform::front_app_sim::pastes(test::kMailApplication).size();
    to_request = ms_between(stop, times.request);
    to_paste = ms_between(times.answer, pasted_at.load());
    state.SetIterationTime(to_request / 1000.0);
  }
  state.counters["stop_to_request_ms"] = to_request;
  state.counters["beyond_stop_wait_ms"] = to_request - kStopWaitMs;
  state.counters["answer_to_paste_ms"] = to_paste;
  state.counters["beyond_paste_waits_ms"] = to_paste - kPasteWaitsMs;
}
BENCHMARK(BM_DictationEnd)->Arg(5)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictationEnd)->Arg(60)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictationEnd)->Arg(600)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
