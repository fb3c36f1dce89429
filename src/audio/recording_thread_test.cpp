/*
 * Drives whole captures through start_capture and stop_capture with fake inputs, a fake clock and
 * a sleeper that holds the recording thread between cycles. A test pushes samples, lets one cycle
 * run and then reads the status, the segment list or the counters of the fakes. Time passes in
 * steps of 250 ms, so the limits in the recording loop are checked to the exact cycle. The last
 * test needs no capture and checks, on a thread of its own, that a stop ends a rest.
 */
#include "audio/recording_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "audio/capture.h"
#include "audio/capture_fakes.h"
#include "audio/test_signals.h"
#include "base/clock.h"
#include "store/test_folder.h"
#include "tests/support/eventually.h"

namespace plappino::audio {
namespace {

using store::read_file;
using store::TestFolder;
using store::write_file;

constexpr std::size_t kCycleSamples = 4000;  // 250 ms at 16 kHz

// With amplitude 0.3 the sine lies at about -13.5 dB, well above the -60 dB that count as sound.
std::vector<float> speech(std::size_t count = kCycleSamples) { return test_signals::sine(440, 0.3, 16000, count); }

// A capture whose inputs, clock, sleeps, disk and keep-awake children the
// test drives: every step runs one cycle, 250 ms later on the fake clock.
class RecordingCycles : public ::testing::Test {
 protected:
  // The order of these members matters: the sleeper is built from the clock and the folder path
  // from temp.
  ScopedFakeClock clock;
  fakes::SteppedSleeper sleeper{*clock};
  fakes::PushedInputs mic;
  fakes::PushedInputs system{16000, std::nullopt};
  fakes::CountedKeepAwake keep;
  TestFolder temp;
  std::filesystem::path folder = temp / "rec";
  std::shared_ptr<std::atomic<std::uint64_t>> free_bytes = std::make_shared<std::atomic<std::uint64_t>>(1ull << 40);
  std::shared_ptr<std::optional<std::string>> chosen = std::make_shared<std::optional<std::string>>();

  CaptureDeps deps() {
    CaptureDeps d;
    d.start_mic = mic.starter();
    d.start_system = system.starter();
    // The closures hold their own shared pointers, so a test can change the choice or the free
    // space while the capture runs.
    d.choose_mic = [chosen = chosen] { return *chosen; };
    d.keep_awake = keep.starter();
    d.free_disk_bytes = [free = free_bytes](const std::filesystem::path&) { return std::optional(free->load()); };
    d.sleep = sleeper.sleeper();
    d.convert_segments = false;
    return d;
  }

  CaptureHandle start(bool meeting = false) {
    auto handle = start_capture(folder, meeting, deps());
    EXPECT_TRUE(handle.has_value()) << handle.error();
    // Once the sleeper is parked, the first cycle is over: it has checked the disk and published a
    // status. Samples pushed from here on belong to the next cycle.
    EXPECT_TRUE(sleeper.wait_parked());
    return *handle;
  }

  // Runs `cycles` cycles, each carrying `samples` from the current microphone.
  void record(int cycles, const std::vector<float>& samples = speech()) {
    for (int i = 0; i < cycles; ++i) {
      // The push comes before the step, so the released cycle finds the samples. latest() is asked
      // for again in each round because a cycle may have replaced the input.
      mic.latest().push(samples);
      ASSERT_TRUE(sleeper.step());
    }
  }

  Result<CaptureResult> stop(CaptureHandle& handle) {
    // The injected sleep takes the place of the rest that a stop can end, so the sleeper has to
    // let the thread go before stop_capture waits for its result.
    sleeper.run_free();
    return stop_capture(handle);
  }

  std::string segments() { return read_file(folder / "segments.txt"); }
};

template <class Pred>
bool eventually(Pred pred) {
  return test_support::eventually(pred, std::chrono::seconds(10));
}

TEST_F(RecordingCycles, DictationOf40SecondsIsCutAt35SecondsAndCountsOnlyWhatItWrote) {
  auto handle = start();
  // 160 cycles of 4000 samples are 640000 samples, or 40 s at 16 kHz. The cut at 35 s leaves 5 s
  // for the second segment.
  record(160);
  EXPECT_DOUBLE_EQ(capture_status(handle).seconds, 40.0);
  EXPECT_EQ(capture_status(handle).next_segment, 1u);
  auto result = stop(handle);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_DOUBLE_EQ(result->seconds, 40.0);
  EXPECT_DOUBLE_EQ(result->speech_seconds, 40.0);
  EXPECT_NEAR(result->peak, 0.3, 0.05);  // the high-pass overshoots a little
  EXPECT_EQ(segments(), "0 35.000\n1 5.000\n");
  EXPECT_TRUE(std::filesystem::exists(folder / "seg-00000.wav"));
  EXPECT_TRUE(std::filesystem::exists(folder / "seg-00001.wav"));
  EXPECT_FALSE(std::filesystem::exists(folder / "levels.bin"));
  EXPECT_EQ(keep.started(), 0) << "a dictation keeps no keep-awake child";
}

TEST_F(RecordingCycles, ASecondCaptureInTheFolderContinuesTheRowAndCountsOnlyItsOwnAudio) {
  auto first = start();
  record(4);
  ASSERT_TRUE(stop(first).has_value());

  // The first sleeper has been set to run freely, so the second capture needs one of its own to be
  // stepped.
  fakes::SteppedSleeper second_sleeper(*clock);
  auto d = deps();
  d.sleep = second_sleeper.sleeper();
  auto second = *start_capture(folder, false, d);
  ASSERT_TRUE(second_sleeper.wait_parked());
  EXPECT_EQ(capture_status(second).next_segment, 1u);
  for (int i = 0; i < 8; ++i) {
    mic.latest().push(speech());
    ASSERT_TRUE(second_sleeper.step());
  }
  second_sleeper.run_free();
  auto result = stop_capture(second);
  ASSERT_TRUE(result.has_value());
  // Eight cycles are 2 s. The second from the first capture stays in the segment list but is not
  // part of this result.
  EXPECT_DOUBLE_EQ(result->seconds, 2.0);
  EXPECT_EQ(segments(), "0 1.000\n1 2.000\n");
}

TEST_F(RecordingCycles, PauseClosesThePartAndResumeStartsANewOneWithFreshInputs) {
  auto handle = start();
  record(4);
  handle.pause->store(true);
  // The empty block adds no audio; this cycle sees the pause and closes the part of 4 x 250 ms.
  record(1, {});
  auto paused = capture_status(handle);
  EXPECT_TRUE(paused.paused);
  EXPECT_FALSE(paused.slept);
  EXPECT_EQ(sleeper.last_sleep(), std::chrono::milliseconds(100));
  EXPECT_EQ(segments(), "0 1.000\n");
  EXPECT_TRUE(eventually([&] { return mic.running() == 0; }));

  record(10);  // pushed into a stopped input: nothing of it is written
  EXPECT_DOUBLE_EQ(capture_status(handle).seconds, 1.0);

  handle.pause->store(false);
  // This cycle starts the new input. Samples pushed before it would go to the stopped one, so it
  // runs without a push.
  ASSERT_TRUE(sleeper.step());
  EXPECT_EQ(mic.started(), 2);
  EXPECT_FALSE(capture_status(handle).paused);
  EXPECT_EQ(sleeper.last_sleep(), std::chrono::milliseconds(250));
  record(8);
  auto result = stop(handle);
  ASSERT_TRUE(result.has_value());
  EXPECT_DOUBLE_EQ(result->seconds, 3.0);
  EXPECT_EQ(segments(), "0 1.000\n1 2.000\n");
}

TEST_F(RecordingCycles, StopWhilePausedKeepsTheAudioBeforeThePauseAndStartsNoKeepAwakeChild) {
  auto handle = start(true);
  for (int i = 0; i < 4; ++i) system.latest().push(speech());
  record(4);
  EXPECT_EQ(keep.started(), 1);
  EXPECT_EQ(keep.running(), 1);
  handle.pause->store(true);
  record(2, {});
  EXPECT_EQ(keep.running(), 0) << "a pause ends the keep-awake child";

  // The pause flag is still set here. A stopping cycle passes over it and publishes a running
  // status, which is why paused reads false below.
  auto result = stop(handle);
  ASSERT_TRUE(result.has_value());
  EXPECT_DOUBLE_EQ(result->seconds, 1.0);
  EXPECT_FALSE(capture_status(handle).paused);
  EXPECT_EQ(keep.started(), 1) << "stopping after a pause starts no child only to kill it";
  EXPECT_EQ(mic.started(), 1) << "the stopping cycle restarts nothing";
  EXPECT_EQ(segments(), "0 1.000\n");
}

TEST_F(RecordingCycles, MeetingKeepsOneKeepAwakeChildPerRunningStretch) {
  auto handle = start(true);
  record(2);
  handle.pause->store(true);
  record(2);
  handle.pause->store(false);
  record(2);
  // One child from the start and one from the resume; the pause ended the first.
  EXPECT_EQ(keep.started(), 2);
  EXPECT_EQ(keep.running(), 1);
  ASSERT_TRUE(stop(handle).has_value());
  EXPECT_EQ(keep.running(), 0);
}

TEST_F(RecordingCycles, MeetingMixesBothInputsAndWritesTwoLevelBytesPer100Ms) {
  auto handle = start(true);
  EXPECT_FALSE(capture_status(handle).system_missing);
  for (int i = 0; i < 8; ++i) {
    system.latest().push(test_signals::sine(1000, 0.2, 16000, kCycleSamples));
    record(1);
  }
  auto result = stop(handle);
  ASSERT_TRUE(result.has_value());
  EXPECT_DOUBLE_EQ(result->seconds, 2.0);
  const auto levels = read_levels(folder);
  // Eight cycles are 2 s, which makes 20 entries of 100 ms. A sine of amplitude 0.2 has an RMS
  // level of about -17 dB, so both inputs should lie above the -20 dB asked for below.
  ASSERT_EQ(levels.size(), 20u);
  EXPECT_GT(levels.back().system, -20.0f);
  EXPECT_GT(levels.back().microphone, -20.0f);
}

TEST_F(RecordingCycles, MeetingWithoutSystemAudioRetriesItEvery15Seconds) {
  system.set_failing(true, "Keine Erlaubnis für Systemaudio.");
  auto handle = start(true);
  EXPECT_TRUE(capture_status(handle).system_missing);
  EXPECT_EQ(system.attempts(), 1);
  // 59 cycles are 14.75 s, one cycle short of the retry. The attempt counted before them was made
  // when the capture started.
  record(59);
  EXPECT_EQ(system.attempts(), 1);
  record(1);  // 15 s after the last attempt
  EXPECT_EQ(system.attempts(), 2);
  EXPECT_TRUE(capture_status(handle).system_missing);
  system.set_failing(false);
  record(60);
  EXPECT_EQ(system.attempts(), 3);
  EXPECT_FALSE(capture_status(handle).system_missing);
  ASSERT_TRUE(stop(handle).has_value());
}

TEST_F(RecordingCycles, SilentMicrophoneIsRetried3SecondsAfterItsLastDataThenEvery2Seconds) {
  auto handle = start();
  mic.set_failing(true);
  const std::vector<float> nothing;
  // An empty push does not count as data, so the time of the last data stays at the start. Eleven
  // cycles are 2.75 s, just under the limit of 3 s.
  record(11, nothing);
  EXPECT_EQ(mic.attempts(), 1);
  record(1, nothing);  // 3 s
  EXPECT_EQ(mic.attempts(), 2);
  record(7, nothing);
  EXPECT_EQ(mic.attempts(), 2);
  record(1, nothing);  // 5 s
  EXPECT_EQ(mic.attempts(), 3);
  // A failed restart leaves the data time alone, so from here only the 2 s between attempts
  // matter: eight cycles.
  record(8, nothing);  // 7 s
  EXPECT_EQ(mic.attempts(), 4);
  EXPECT_EQ(capture_status(handle).warning, std::nullopt) << "empty takes start no zero run";
  EXPECT_EQ(mic.running(), 1) << "a failed restart keeps a stream that has not failed";
  ASSERT_TRUE(stop(handle).has_value());
}

TEST_F(RecordingCycles, FailedMicrophoneIsReplacedAndAChangedChoiceRestartsIt) {
  auto handle = start();
  record(2);
  mic.latest().error->store(true);
  mic.set_failing(true);
  // Two cycles ran before the error, so these six complete the 2 s since the start. The error
  // alone does not shorten that wait.
  record(6);  // 2 s after the start attempt
  EXPECT_EQ(mic.attempts(), 2);
  EXPECT_TRUE(eventually([&] { return mic.running() == 0; })) << "a failed stream goes when its restart fails";
  mic.set_failing(false);
  record(8);
  EXPECT_EQ(mic.started(), 2);

  *chosen = "Anderes Mikrofon";
  // Eight cycles contain exactly one device check, so the changed choice causes one restart.
  record(8);
  EXPECT_EQ(mic.started(), 3);
  EXPECT_TRUE(eventually([&] { return mic.running() == 1; }));
  ASSERT_TRUE(stop(handle).has_value());
}

TEST_F(RecordingCycles, ZerosFromTheMicrophoneWarnAfter5SecondsUntilTheFirstOtherSample) {
  auto handle = start();
  const std::vector<float> zeros(kCycleSamples, 0.0f);
  // The run begins with the first block, in the cycle at 0.25 s. After 20 cycles it is 4.75 s old,
  // and one more brings it to the 5 s that warn.
  record(20, zeros);
  EXPECT_EQ(capture_status(handle).warning, std::nullopt);
  record(1, zeros);
  EXPECT_EQ(capture_status(handle).warning, "Kein Ton vom Mikrofon. Ist es stumm geschaltet oder das falsche gewählt?");
  // One sample other than zero is enough to end the run, even though the block is far too quiet to
  // count as sound.
  record(1, {0.0f, 0.001f});
  EXPECT_EQ(capture_status(handle).warning, std::nullopt);
  ASSERT_TRUE(stop(handle).has_value());
}

TEST_F(RecordingCycles, LongSilenceWarnsWithTheWholeMinutes) {
  auto handle = start();
  const std::vector<float> hum(kCycleSamples, 1e-4f);  // non-zero, far below -60 dB
  // 720 cycles are exactly 180 s, and the warning needs more than that. The next cycle makes it
  // 180250 ms, which is 3 whole minutes.
  record(720, hum);
  EXPECT_EQ(capture_status(handle).warning, std::nullopt);
  record(1, hum);
  EXPECT_EQ(capture_status(handle).warning, "Seit 3 Minuten kein Ton vom Mikrofon");
  record(1);
  EXPECT_EQ(capture_status(handle).warning, std::nullopt);
  ASSERT_TRUE(stop(handle).has_value());
}

TEST_F(RecordingCycles, DiskWarningWinsOverOtherWarningsAndIsCheckedEvery30Seconds) {
  *free_bytes = 100ull * 1024 * 1024;
  // The low value is set before the start because the first cycle already checks the disk. 100 MiB
  // at 1920000 bytes a minute last 54.6 minutes, shown as 54.
  auto handle = start();
  EXPECT_EQ(capture_status(handle).warning, "Speicher fast voll: noch Platz für etwa 54 Minuten");
  const std::vector<float> zeros(kCycleSamples, 0.0f);
  *free_bytes = 1ull << 40;
  record(120, zeros);  // 30 s: not yet checked again, and zeros for long
  EXPECT_EQ(capture_status(handle).warning, "Speicher fast voll: noch Platz für etwa 54 Minuten");
  record(1, zeros);
  EXPECT_EQ(capture_status(handle).warning, "Kein Ton vom Mikrofon. Ist es stumm geschaltet oder das falsche gewählt?");
  ASSERT_TRUE(stop(handle).has_value());
}

TEST_F(RecordingCycles, ShortSleepOfTheComputerRestartsBothInputsWithoutPausing) {
  auto handle = start(true);
  record(2);
  // 60 s lies between the 10 s that restart the inputs and the 300 s that pause.
  clock->sleep_machine_ms(60'000);
  record(1);
  EXPECT_EQ(mic.started(), 2);
  EXPECT_EQ(system.started(), 2);
  EXPECT_FALSE(handle.pause->load());
  EXPECT_FALSE(capture_status(handle).paused);
  ASSERT_TRUE(stop(handle).has_value());
}

TEST_F(RecordingCycles, LongSleepOfTheComputerPausesAndMarksTheStatus) {
  auto handle = start(true);
  record(4);
  clock->sleep_machine_ms(600'000);
  record(1, {});
  // The loop sets the same flag that the handle carries, so the recording is resumed just as after
  // a pause by hand.
  EXPECT_TRUE(handle.pause->load());
  auto status = capture_status(handle);
  EXPECT_TRUE(status.paused);
  EXPECT_TRUE(status.slept);
  EXPECT_EQ(segments(), "0 1.000\n");
  EXPECT_EQ(keep.running(), 0);
  record(4);
  EXPECT_DOUBLE_EQ(capture_status(handle).seconds, 1.0) << "nothing is written while paused";

  handle.pause->store(false);
  record(1);
  status = capture_status(handle);
  EXPECT_FALSE(status.paused);
  EXPECT_FALSE(status.slept);
  EXPECT_EQ(keep.started(), 2);
  ASSERT_TRUE(stop(handle).has_value());
}

// Both cases fail in the same write and differ only in the free space reported afterwards: 500
// bytes are under the 1 MiB limit, the other value is far above it. The reason goes into the
// status, while stop_capture still returns a result, here with no seconds written.
TEST_F(RecordingCycles, AFailedWriteStopsTheRecordingButStillGivesAResult) {
  struct Case {
    std::uint64_t free;
    const char* error;
  };
  for (const Case& c : {Case{500, "Kein Speicherplatz mehr. Die Aufnahme wurde gestoppt, alles bis hierher ist gespeichert."},
                        Case{1ull << 40, "Die Aufnahme ließ sich nicht mehr speichern. Die Aufnahme wurde gestoppt, alles "
                                         "bis hierher ist gespeichert."}}) {
    fakes::SteppedSleeper own_sleeper(*clock);
    auto d = deps();
    d.sleep = own_sleeper.sleeper();
    auto handle = *start_capture(folder, false, d);
    ASSERT_TRUE(own_sleeper.wait_parked());
    *free_bytes = c.free;
    std::filesystem::remove_all(folder);  // the next part cannot be created
    mic.latest().push(speech());
    // The failed write ends the loop, so the thread does not park again. The cycle is therefore
    // granted without waiting for its end, as record() would.
    own_sleeper.grant();
    own_sleeper.run_free();
    auto result = stop_capture(handle);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(capture_status(handle).error, c.error);
    EXPECT_EQ(result->seconds, 0.0);
  }
}

TEST_F(RecordingCycles, AFailedCloseAtAPauseStopsTheRecording) {
  auto handle = start();
  record(4);
  // With its file gone the open part cannot be closed. The pause reports this in the status, and
  // the second already counted stays in the result.
  std::filesystem::remove(folder / "seg-00000.part.wav");
  handle.pause->store(true);
  sleeper.grant();
  sleeper.run_free();
  auto result = stop_capture(handle);
  ASSERT_TRUE(result.has_value());
  EXPECT_DOUBLE_EQ(result->seconds, 1.0);
  EXPECT_EQ(capture_status(handle).error,
            "Die Aufnahme ließ sich nicht mehr speichern. Alles bis hierher ist gespeichert.");
}

TEST_F(RecordingCycles, StartFailuresLeaveNothingRunning) {
  mic.set_failing(true, "Kein Mikrofon gefunden.");
  auto no_mic = start_capture(folder, false, deps());
  ASSERT_FALSE(no_mic.has_value());
  EXPECT_EQ(no_mic.error(), "Kein Mikrofon gefunden.");

  mic.set_failing(false);
  auto d = deps();
  // The inputs are running by the time the thread is to be started, so a failure here has to stop
  // them again. The keep-awake child is begun by the recording thread itself and so does not exist
  // yet.
  d.spawn = [](std::string, std::move_only_function<void()>) -> GuardedThread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto no_thread = start_capture(folder, true, d);
  ASSERT_FALSE(no_thread.has_value());
  EXPECT_EQ(no_thread.error(), "Aufnahme ließ sich nicht starten.");
  EXPECT_TRUE(eventually([&] { return mic.running() == 0 && system.running() == 0; }));
  EXPECT_EQ(keep.started(), 0);
}

TEST_F(RecordingCycles, StoppingTwiceOrAfterAPanicGivesTheAbortText) {
  auto handle = start();
  ASSERT_TRUE(stop(handle).has_value());
  auto again = stop_capture(handle);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Aufnahme abgebrochen.");

  auto d = deps();
  // Only a meeting asks for a keep-awake child, hence the `true` below. The exception ends the
  // recording thread before its first cycle, and the stop reports the abort.
  d.keep_awake = []() -> platform::KeepAwake { throw std::runtime_error("keep-awake broke"); };
  auto broken = *start_capture(folder, true, d);
  auto died = stop_capture(broken);
  ASSERT_FALSE(died.has_value());
  EXPECT_EQ(died.error(), "Aufnahme abgebrochen.");
}

// The recording thread's rest between cycles ends at the stop, so the last
// part closes right after it. An hour's rest on a thread of its own; true
// once the stop has ended it. A rest the stop does not end is left behind
// (detached) so the test fails instead of hanging for the hour.
bool stop_ends_an_hours_rest(bool stop_before_the_rest) {
  struct Shared {
    StopWake wake;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
  };
  // The thread holds its own reference, so a rest left behind does not use freed memory after this
  // function returns.
  auto shared = std::make_shared<Shared>();
  if (stop_before_the_rest) shared->stop = true;
  std::thread resting([shared] {
    shared->wake.rest(std::chrono::hours(1), shared->stop);
    shared->ended = true;
  });
  // The flag is set before the notification, so a rest that wakes up finds the stop. The thread
  // may not have begun its rest yet; the flag has to end it in that case too.
  shared->stop = true;
  shared->wake.notify();
  const bool ended = test_support::eventually([&] { return shared->ended.load(); }, std::chrono::minutes(1));
  if (ended) {
    resting.join();
  } else {
    resting.detach();
  }
  return ended;
}

TEST(StopWake, TheStopEndsTheRest) {
  EXPECT_TRUE(stop_ends_an_hours_rest(false)) << "a stop while resting did not end the rest";
  EXPECT_TRUE(stop_ends_an_hours_rest(true)) << "a stop before the rest did not prevent it";
}

}  // namespace
}  // namespace plappino::audio
