// Captures over the simulated sound system: the real microphone and
// system-audio threads, the resampler, the signal path and the segment files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <numbers>
#include <thread>

#include "audio/capture.h"
#include "audio/capture_fakes.h"
#include "audio/input_devices.h"
#include "audio/levels.h"
#include "audio/segment_index.h"
#include "audio/segment_loading.h"
#include "audio/test_inputs.h"
#include "base/clock.h"
#include "platform/screen_capture.h"
#include "platform/signal_source.h"
#include "platform/sound_machine.h"
#include "store/test_folder.h"
#include "support/eventually.h"
#include "support/speech_wav.h"

namespace plappino::audio {
namespace {

namespace sm = platform::sound_machine;
using namespace std::chrono_literals;
using store::TestFolder;

using test::alternating_speech;
using test::write_wav;

// Tests built on this fixture run the capture's own threads against a simulated machine. They set
// up the sound with play(), start a capture into `folder`, wait on the capture's own count of
// recorded seconds, stop it, and then check the result against the files left in `folder`.
// Signals, pace and permissions are set before the start.
class SimulatedCapture : public StartingSoundMachineTest {
 protected:
  // The machine's one microphone plays `signal` at `rate`.
  void play(const platform::Signal& signal, double rate = 48000) {
    // The id is kept so that a test can later kill this very device or ask how many frames it
    // still has to play.
    mic_id = test::use_microphone(signal, rate);
  }

  CaptureDeps deps() {
    CaptureDeps d;
    // Parts stay the .wav files the recording thread writes, which the exact directory listing
    // below relies on.
    d.convert_segments = false;
    d.keep_awake = [] { return platform::KeepAwake{}; };
    return d;
  }

  // Waits until the capture has written `seconds` of audio: a loaded
  // machine starts the devices and the thread late.
  static bool recorded(const CaptureHandle& handle, double seconds) {
    // This counts audio in the capture and not time on the wall, so a slow start lengthens the
    // wait but does not weaken later checks on the recorded length.
    return test_support::eventually([&] { return capture_status(handle).seconds >= seconds; });
  }

  // `folder` is built from `temp`, and members are initialised in the order they are declared, so
  // `temp` has to stay first.
  TestFolder temp;
  std::filesystem::path folder = temp / "rec";
  platform::AudioObjectId mic_id = 0;
};

platform::Signal tone(double amplitude = 0.4, double frequency = 440) {
  platform::Signal s;
  s.kind = platform::Signal::Kind::tone;
  s.amplitude = amplitude;
  s.frequency = frequency;
  return s;
}

// What a capture of alternating_speech(40, ...) gives: twenty seconds of tone,
// and the resampler's delay lets each burst touch one more window.
void expect_forty_seconds_of_alternating_speech(const CaptureResult& result) {
  // A hundredth of a second is 160 samples at 16 kHz, so a lost or doubled 250 ms cycle fails
  // here.
  EXPECT_NEAR(result.seconds, 40.0, 0.01);
  EXPECT_GE(result.speech_seconds, 20.0);
  // The two spare seconds, spread over twenty one-second bursts, leave 0.1 s for each.
  EXPECT_LE(result.speech_seconds, 22.0);
  EXPECT_NEAR(result.peak, 0.4, 0.05);
}

// Clock, sleep and microphone are all driven by hand here: the test pushes 250 ms of sound, lets
// the recording thread run one cycle, and repeats, so forty seconds of audio need no real waiting.
TEST(WavFedDictation, FortySecondsGiveTwoSegmentsTheirIndexAndTheResult) {
  TestFolder temp;
  const auto wav = temp / "speech.wav";
  write_wav(wav, alternating_speech(40, 48000), 48000);
  auto samples = platform::read_wav_first_channel(wav.string());
  ASSERT_TRUE(samples.has_value()) << samples.error();

  // The sleeper works on this clock, so the clock is declared first and destroyed last.
  ScopedFakeClock clock;
  fakes::SteppedSleeper sleeper(*clock);
  fakes::PushedInputs mic(48000);
  CaptureDeps d;
  d.start_mic = mic.starter();
  d.choose_mic = [] { return std::optional<std::string>(); };
  // A fixed 1 TiB keeps the free space of the machine running the test out of the result.
  d.free_disk_bytes = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(1ull << 40); };
  d.sleep = sleeper.sleeper();
  d.convert_segments = false;
  auto handle = start_capture(temp / "rec", false, d);
  ASSERT_TRUE(handle.has_value()) << handle.error();
  // The recording thread must have reached its sleep before the first push, or the steps would not
  // line up with its cycles.
  ASSERT_TRUE(sleeper.wait_parked());
  // Forty seconds at 48 kHz are 1,920,000 samples, which makes 160 steps; the min() keeps a
  // shorter last block inside the vector.
  for (std::size_t at = 0; at < samples->size(); at += 12000) {  // 250 ms a cycle
    mic.latest().push({samples->begin() + long(at), samples->begin() + long(std::min(at + 12000, samples->size()))});
    ASSERT_TRUE(sleeper.step());
  }
  // Stopping waits for the recording thread, so that thread must no longer depend on step() calls,
  // which end here.
  sleeper.run_free();
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result.has_value()) << result.error();

  expect_forty_seconds_of_alternating_speech(*result);
  const auto listed = read_segments(temp / "rec");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].index, 0u);
  EXPECT_EQ(listed[1].index, 1u);
  EXPECT_GE(listed[0].seconds, 30.0) << "a part is cut at a quiet window once it is 30 s long";
  // Tone and silence alternate every second, so a quiet window is close once 30 s are reached and
  // the cut cannot drift far.
  EXPECT_LT(listed[0].seconds, 32.0);
  EXPECT_NEAR(listed[0].seconds + listed[1].seconds, result->seconds, 0.002);
  EXPECT_TRUE(std::filesystem::exists(temp / "rec" / "seg-00000.wav"));
  EXPECT_TRUE(std::filesystem::exists(temp / "rec" / "seg-00001.wav"));
}

TEST_F(SimulatedCapture, FortySecondWavDictationGivesItsSegmentsIndexAndResult) {
  // A 44.1 kHz file, which the resampler cannot take in whole steps. The
  // microphone plays it once, 20 times faster than real time; the recording
  // thread keeps its 250 ms cycle and so takes about 5 s of audio a cycle.
  constexpr std::uint32_t kRate = 44100;
  const auto wav = temp / "speech.wav";
  write_wav(wav, alternating_speech(40, kRate), kRate);
  platform::Signal speech;
  speech.kind = platform::Signal::Kind::wav;
  speech.path = wav.string();
  // Without looping, the count of frames left reaches zero, which the wait below needs in order to
  // end.
  speech.once = true;
  play(speech, kRate);
  sm::set_pace(20);
  auto handle = start_capture(folder, false, deps());
  ASSERT_TRUE(handle.has_value()) << handle.error();
  // At this pace the file lasts about 2 s; the 6000 rounds of 10 ms allow at least a minute.
  for (int i = 0; i < 6000 && sm::input_frames_left(mic_id) != 0u; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(sm::input_frames_left(mic_id), 0u) << "the file has played out";
  // The last few seconds may still be waiting for the recording thread when the file ends. The
  // check for 40 s holds only if stopping takes them in too.
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result.has_value()) << result.error();

  expect_forty_seconds_of_alternating_speech(*result);
  // The file is silent from 29 s to 30 s, so the window that ends at 30 s is
  // quiet and cuts the first part there; the rest is the second part.
  const auto total = std::uint64_t(std::llround(result->seconds * 16000));
  // Parts are counted in samples at 16 kHz: 480,000 for the first, and about 160,000 remain of a
  // 640,000 sample recording.
  constexpr std::uint64_t kFirstPart = 30 * 16000;
  // The subtraction below is unsigned and would wrap round if the recording were shorter than the
  // first part.
  ASSERT_GT(total, kFirstPart);
  EXPECT_EQ(store::read_file(folder / "segments.txt"),
            segment_line(0, kFirstPart) + segment_line(1, total - kFirstPart));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{"seg-00000.wav", "seg-00001.wav", "segments.txt"}));
}

TEST_F(SimulatedCapture, DictationRecordsTheMicrophone) {
  play(tone());
  auto handle = start_capture(folder, false, deps());
  ASSERT_TRUE(handle.has_value()) << handle.error();
  ASSERT_TRUE(recorded(*handle, 1.0));
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_GT(result->seconds, 0.5);
  EXPECT_GT(result->speech_seconds, 0.3);
  EXPECT_NEAR(result->peak, 0.4, 0.05);
  const auto listed = read_segments(folder);
  // The recording is far below the 30 s at which a part may be cut, and it was never paused.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NEAR(listed[0].seconds, result->seconds, 0.001);
}

// One NaN from the device in the first second must not silence the rest.
TEST_F(SimulatedCapture, ANaNSampleEarlyInADictationKeepsTheRestOfItsAudio) {
  platform::Signal faulty;
  faulty.kind = platform::Signal::Kind::frames;
  faulty.frames.resize(3 * 48000);
  for (std::size_t i = 0; i < faulty.frames.size(); ++i)
    faulty.frames[i] = float(0.4 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
  // Sample 4800 at 48 kHz lies 0.1 s into the tone.
  faulty.frames[4800] = std::nanf("");
  play(faulty);
  auto handle = start_capture(folder, false, deps());
  ASSERT_TRUE(handle.has_value()) << handle.error();
  ASSERT_TRUE(recorded(*handle, 1.5));
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto samples = load_segments(folder, 0, 100);
  ASSERT_TRUE(samples) << samples.error();
  // This also keeps the loop and the division below meaningful, since both leave out the first
  // 8000 samples.
  ASSERT_GT(samples->size(), 16000u);
  for (float x : *samples) ASSERT_TRUE(std::isfinite(x));
  double sum = 0;
  // Skipping 8000 samples at 16 kHz starts the sum at 0.5 s, well after the bad sample at 0.1 s.
  for (std::size_t i = 8000; i < samples->size(); ++i) sum += double((*samples)[i]) * (*samples)[i];
  // A sine's RMS is its amplitude divided by the root of two, here about 0.283; audio silenced by
  // the NaN would give a value near zero.
  EXPECT_NEAR(std::sqrt(sum / double(samples->size() - 8000)), 0.4 / std::numbers::sqrt2, 0.03)
      << "the tone goes on after the bad sample";
}

TEST_F(SimulatedCapture, MeetingMixesMicrophoneAndSystemAudioWithALevelTrack) {
  play(tone(0.2, 300));
  platform::SystemAudioSpec system;
  system.signal = tone(0.3, 1000);
  sm::set_system_audio(system);
  auto handle = start_capture(folder, true, deps());
  ASSERT_TRUE(handle.has_value()) << handle.error();
  EXPECT_FALSE(capture_status(*handle).system_missing);
  ASSERT_TRUE(recorded(*handle, 1.0));
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto levels = read_levels(folder);
  // There are ten level pairs a second and an unfinished tenth gets none: 1.27 s give 12. The
  // small addend stops a product such as 12.9999999999 from being floored to 12.
  EXPECT_EQ(double(levels.size()), std::floor(result->seconds * 10 + 1e-9));
  float loudest_system = -100, loudest_mic = -100;
  for (const auto& pair : levels) {
    loudest_system = std::max(loudest_system, pair.system);
    loudest_mic = std::max(loudest_mic, pair.microphone);
  }
  // Sines of amplitude 0.3 and 0.2 have an RMS near -13.5 and -17 dB, so each source passes -20
  // with some room, while a silent one stays at the bottom.
  EXPECT_GT(loudest_system, -20.0f);
  EXPECT_GT(loudest_mic, -20.0f);
}

TEST_F(SimulatedCapture, MeetingWithoutScreenRecordingPermissionRecordsTheMicrophoneAlone) {
  play(tone());
  platform::screen_capture_sim::set_allowed(false);
  auto handle = start_capture(folder, true, deps());
  ASSERT_TRUE(handle.has_value()) << handle.error();
  // The refused permission is reported in the status and does not fail the start.
  EXPECT_TRUE(capture_status(*handle).system_missing);
  ASSERT_TRUE(recorded(*handle, 0.5));
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result.has_value());
  EXPECT_GT(result->seconds, 0.2);
}

TEST_F(SimulatedCapture, NoMicrophoneMeansNoCapture) {
  // With no device left, start_capture answers an error instead of a handle, so there is nothing
  // to stop.
  sm::clear();
  auto handle = start_capture(folder, false, deps());
  ASSERT_FALSE(handle.has_value());
  EXPECT_EQ(handle.error(), "Kein Mikrofon gefunden.");
}

TEST_F(SimulatedCapture, PauseAndResumeKeepTheTimeline) {
  play(tone());
  auto handle = *start_capture(folder, false, deps());
  ASSERT_TRUE(recorded(handle, 0.6));
  // The flag is shared with the recording thread, which acts on it in its own time; the loop
  // therefore waits for the status to confirm the pause before the seconds are read.
  handle.pause->store(true);
  for (int i = 0; i < 1000 && !capture_status(handle).paused; ++i) std::this_thread::sleep_for(5ms);
  const auto early = capture_status(handle);
  // This is longer than one 250 ms cycle, so a thread that went on recording would have changed
  // the count.
  std::this_thread::sleep_for(300ms);
  const auto paused = capture_status(handle);
  EXPECT_TRUE(paused.paused);
  EXPECT_EQ(paused.seconds, early.seconds) << "the paused stretch is not recorded";
  EXPECT_EQ(read_segments(folder).size(), 1u) << "a pause closes the part";
  handle.pause->store(false);
  ASSERT_TRUE(recorded(handle, paused.seconds + 0.6));
  auto result = stop_capture(handle);
  ASSERT_TRUE(result.has_value());
  const auto listed = read_segments(folder);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_NEAR(listed[0].seconds, paused.seconds, 0.001) << "nothing was added while paused";
  EXPECT_NEAR(listed[0].seconds + listed[1].seconds, result->seconds, 0.002);
}

TEST_F(SimulatedCapture, AMicrophoneThatDiesIsReplacedByTheNextOne) {
  platform::Signal silence;
  // A default signal is silent, so the first microphone cannot contribute to the peak checked at
  // the end.
  play(silence);
  platform::DeviceSpec usb;
  usb.name = u"USB-Mikrofon";
  usb.uid = "usb-mic";
  usb.transport = platform::kAudioDeviceTransportTypeUSB;
  usb.input_channels = 1;
  usb.input = tone(0.5);
  const auto usb_id = sm::add_device(usb);
  auto handle = *start_capture(folder, false, deps());
  std::this_thread::sleep_for(300ms);
  // The default changes before the old device dies, so a restart finds the USB microphone however
  // early it comes.
  sm::set_default_input(usb_id);
  sm::kill_device(mic_id);
  std::this_thread::sleep_for(3s);  // restarts of a failed microphone come 2 s after the last attempt
  auto result = stop_capture(handle);
  ASSERT_TRUE(result.has_value());
  EXPECT_GT(result->peak, 0.3) << "only the second microphone plays sound";
}

TEST_F(SimulatedCapture, ASleepOfTheComputerIsNoticedAndPausesTheRecording) {
  play(tone());
  ScopedFakeClock clock;
  auto handle = *start_capture(folder, false, deps());
  // The recording thread gets some cycles on the clock before the jump, so that it has an earlier
  // time to compare with.
  std::this_thread::sleep_for(400ms);
  clock->sleep_machine_ms(10 * 60 * 1000);
  for (int i = 0; i < 400 && !capture_status(handle).slept; ++i) std::this_thread::sleep_for(5ms);
  const auto status = capture_status(handle);
  EXPECT_TRUE(status.paused);
  EXPECT_TRUE(status.slept);
  // The capture has set the same flag that a caller uses to pause; the test never touches it.
  EXPECT_TRUE(handle.pause->load());
  ASSERT_TRUE(stop_capture(handle).has_value());
}

TEST_F(SimulatedCapture, LowDiskSpaceWarnsWhileRecording) {
  play(tone());
  auto d = deps();
  // Ten minutes are 600 s, and 19,200,000 bytes over 600 s are 32,000 a second: 16,000 samples of
  // two bytes each.
  d.free_disk_bytes = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(19'200'000); };
  auto handle = *start_capture(folder, false, d);
  for (int i = 0; i < 400 && !capture_status(handle).warning; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(capture_status(handle).warning, "Speicher fast voll: noch Platz für etwa 10 Minuten");
  ASSERT_TRUE(stop_capture(handle).has_value());
}

TEST_F(SimulatedCapture, StopReturnsPromptlyWhileAnInputHangs) {
  play(tone());
  auto d = deps();
  // An input that never delivers and never ends, whatever it is told.
  d.start_mic = [](std::shared_ptr<CaptureBuffer>, std::shared_ptr<std::atomic<std::uint32_t>>,
                   std::shared_ptr<std::atomic<bool>>) -> Result<StartedInput> {
    auto [stop, ignored] = make_stop_channel();
    // The thread holds the receiving end for 30 s without looking at it, so a request to stop gets
    // no response. It is detached and owns what it uses, so it may outlive the test.
    std::thread([ignored = std::move(ignored)]() mutable { std::this_thread::sleep_for(30s); }).detach();
    return StartedInput{std::move(stop), "Hängendes Mikrofon"};
  };
  auto handle = *start_capture(folder, false, d);
  std::this_thread::sleep_for(300ms);
  // Stopping runs on another thread so that a hang shows as a missed time limit; 5 s is well under
  // the 30 s the input holds out.
  auto stopping = std::async(std::launch::async, [&] { return stop_capture(handle); });
  ASSERT_EQ(stopping.wait_for(5s), std::future_status::ready) << "stop waits for the recording thread only";
  EXPECT_TRUE(stopping.get().has_value());
}

TEST_F(SimulatedCapture, StopReturnsPromptlyWhileARestartHangs) {
  play(tone());
  // The first start opens the microphone; every later one hangs until released.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // Copies of the starter share this count, and it stays alive for a start that is still hanging
  // when the test body ends.
  auto starts = std::make_shared<std::atomic<int>>(0);
  auto d = deps();
  d.start_mic = [starts, released](std::shared_ptr<CaptureBuffer> buffer,
                                   std::shared_ptr<std::atomic<std::uint32_t>> rate,
                                   std::shared_ptr<std::atomic<bool>> error) -> Result<StartedInput> {
    // fetch_add returns the count before adding, so the first call sees 0 and opens the real
    // stream, and the second sees 1 and hangs.
    if (starts->fetch_add(1) == 0) return start_mic_stream(buffer, rate, error);
    released.wait();
    return fail("Mikrofon ließ sich nicht starten.");
  };
  auto handle = *start_capture(folder, false, d);
  sm::kill_device(mic_id);
  // The count rises before the hanging wait, so reaching 2 means the restart is under way when
  // stop is called.
  for (int i = 0; i < 1000 && starts->load() < 2; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(starts->load(), 2) << "the failed microphone is restarted";
  auto stopping = std::async(std::launch::async, [&] { return stop_capture(handle); });
  // Declared after `stopping`, this is destroyed before it. The future's destructor waits for
  // stop_capture, so if stop did wait for the hanging start, releasing in the other order would
  // block the test for good.
  struct ReleaseAtEnd {
    std::shared_ptr<std::promise<void>> p;
    ~ReleaseAtEnd() { p->set_value(); }
  } release_at_end{release};
  ASSERT_EQ(stopping.wait_for(5s), std::future_status::ready) << "stop does not wait for a hanging start";
  EXPECT_TRUE(stopping.get().has_value());
}

}  // namespace
}  // namespace plappino::audio
