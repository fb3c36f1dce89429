// The capture, the device list, the tones and the ducking on a real sound
// server: a private PulseAudio daemon with a null output and a virtual
// microphone that records what the test plays into its feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <numbers>
#include <set>
#include <span>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "audio-device/properties.h"
#include "audio-device/property_listener.h"
#include "audio/capture.h"
#include "audio/ducking.h"
#include "audio/input_devices.h"
#include "audio/levels.h"
#include "audio/resampler.h"
#include "audio/segment_index.h"
#include "audio/segment_loading.h"
#include "audio/tones.h"
#include "platform/signal_source.h"
#include "platform/sound_backend.h"
#include "store/test_folder.h"
#include "support/eventually.h"
#include "support/pulse_daemon.h"
#include "support/speech_wav.h"

namespace plappino::audio {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;

class RealSound : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = test::PulseDaemon::start();
    if (!started) GTEST_SKIP() << "No private PulseAudio daemon on this machine: " << started.error();
    daemon = std::move(*started);
    auto used = platform::use_pulse_backend();
    ASSERT_TRUE(used) << used.error();
    set_preferred_mic("");
  }
  void TearDown() override {
    platform::use_simulated_backend();
    daemon.reset();
  }

  std::string pactl(std::vector<std::string> args) {
    args.insert(args.begin(), "pactl");
    auto out = daemon->run(std::move(args));
    EXPECT_TRUE(out) << out.error();
    return out.value_or("");
  }

  // The names in the second column of `pactl list short <what>`.
  std::set<std::string> server_names(const std::string& what) {
    std::set<std::string> names;
    std::istringstream lines(pactl({"list", "short", what}));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string index, name;
      if (fields >> index >> name && !name.ends_with(".monitor")) names.insert(name);
    }
    return names;
  }

  std::string add_microphone(const std::string& name, const std::string& description) {
    auto module = daemon->add_microphone(name, description);
    EXPECT_TRUE(module) << module.error();
    return module.value_or("");
  }

  Child play(const std::filesystem::path& wav, const std::string& sink) {
    // Room for a busy machine: a feed that runs dry leaves gaps in what is heard.
    auto child = daemon->start_tool({"paplay", "--latency-msec=300", "--device=" + sink, wav.string()});
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
  }

  std::filesystem::path tone_wav(const std::string& name, double frequency, double seconds) {
    std::vector<float> samples(std::size_t(seconds * 48000));
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = float(0.4 * std::sin(2 * std::numbers::pi * frequency * double(i) / 48000));
    const auto path = temp / (name + ".wav");
    test::write_wav(path, samples, 48000);
    return path;
  }

  std::unique_ptr<test::PulseDaemon> daemon;
  store::TestFolder temp;
  std::filesystem::path folder = temp / "rec";
};

std::vector<float> recorded(const std::filesystem::path& folder) {
  auto samples = load_segments(folder, 0, UINT32_MAX);
  EXPECT_TRUE(samples) << samples.error();
  return samples.value_or(std::vector<float>{});
}

// Energy of `frequency` in 16 kHz samples (Goertzel).
double energy_at(std::span<const float> samples, double frequency) {
  const double k = 2 * std::cos(2 * std::numbers::pi * frequency / 16000);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

double correlation(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

constexpr std::size_t kFrame = 160;  // 10 ms at 16 kHz

// Loudness per 10 ms frame.
std::vector<float> loudness_frames(std::span<const float> x) {
  std::vector<float> out(x.size() / kFrame);
  for (std::size_t f = 0; f < out.size(); ++f)
    for (std::size_t i = 0; i < kFrame; ++i) out[f] += std::abs(x[f * kFrame + i]);
  return out;
}

// Where `piece` starts in `recording` (in samples), looked for from frame
// `from` to frame `to`, and how well it matches there: a coarse search on
// loudness frames, then sample by sample around the best frame.
std::pair<std::size_t, double> locate(std::span<const float> recording, std::span<const float> recording_frames,
                                      std::span<const float> piece, std::size_t from, std::size_t to) {
  const auto piece_frames = loudness_frames(piece);
  std::size_t coarse = from;
  double best = -2;
  for (std::size_t f = from; f < to && f + piece_frames.size() / 2 < recording_frames.size(); ++f) {
    const double c = correlation(recording_frames.subspan(f), piece_frames);
    if (c > best) best = c, coarse = f;
  }
  std::size_t at_best = coarse * kFrame;
  best = -2;
  for (std::size_t at = coarse > 0 ? (coarse - 1) * kFrame : 0; at < (coarse + 1) * kFrame && at < recording.size();
       ++at) {
    const double c = correlation(recording.subspan(at), piece);
    if (c > best) best = c, at_best = at;
  }
  return {at_best, best};
}

struct Alignment {
  std::size_t start = 0;  // samples of `recording` before the source
  std::size_t end = 0;    // where the source's last sample was heard
  double match = 0;       // the median of the pieces' matches
  std::string pieces;     // where each piece was heard and how well it matched
};

// Where `source` lies in `recording`, and how well the recording holds it
// sample by sample. The feed may start late on a busy machine (up to 5 s),
// and a starved player leaves gaps that shift what follows: the source is
// found piece by piece (two seconds each), every piece up to a second after
// the one before. Lost samples would move a piece earlier; more than 50 ms
// of them is not looked for, so they still fail the match.
Alignment align(std::span<const float> recording, std::span<const float> source) {
  constexpr std::size_t kPiece = 2 * 16000;
  const auto recording_frames = loudness_frames(recording);
  const std::size_t pieces = std::max<std::size_t>(1, source.size() / kPiece);
  Alignment found;
  std::vector<double> matches;
  std::size_t from = 0, to = 500;
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::size_t offset = k * kPiece;
    const auto piece = source.subspan(offset, k + 1 < pieces ? kPiece : source.size() - offset);
    const auto [at, match] = locate(recording, recording_frames, piece, from, to);
    if (k == 0) found.start = at;
    found.end = at + piece.size();
    matches.push_back(match);
    found.pieces += std::to_string(double(at) / 16000).substr(0, 6) + " s: " + std::to_string(match).substr(0, 4);
    found.pieces += "; ";
    const std::size_t next = found.end / kFrame;
    from = next > 5 ? next - 5 : 0;
    to = next + 100;
  }
  std::ranges::nth_element(matches, matches.begin() + matches.size() / 2);
  found.match = matches[matches.size() / 2];
  return found;
}

TEST_F(RealSound, DeviceListAndDefaultsMatchWhatTheServerReports) {
  using namespace audio_device;
  std::atomic<int> list_changes{0};
  auto listener = PropertyListener::add(platform::kAudioObjectSystemObject,
                                        {platform::kAudioHardwarePropertyDevices}, [&] { ++list_changes; });
  ASSERT_TRUE(listener) << listener.error();
  add_microphone("headset", "Headset");
  ASSERT_TRUE(eventually([&] { return list_changes.load() >= 2; }, 5s)) << "a new sink and a new source were told";

  std::set<std::string> inputs, outputs;
  for (std::uint32_t id : read_object_list(platform::kAudioHardwarePropertyDevices)) {
    const auto uid = read_string_property(id, platform::kAudioDevicePropertyDeviceUID);
    ASSERT_TRUE(uid);
    const platform::PropertyAddress streams{platform::kAudioDevicePropertyStreams,
                                            platform::kAudioObjectPropertyScopeInput};
    std::uint32_t size = 0;
    ASSERT_EQ(platform::object_get_property_data_size(id, streams, &size), platform::kNoErr);
    (size > 0 ? inputs : outputs).insert(*uid);
  }
  EXPECT_EQ(inputs, server_names("sources"));
  EXPECT_EQ(outputs, server_names("sinks"));

  const auto list = list_input_devices();
  EXPECT_EQ(list.default_name, "Testmikrofon");
  std::vector<std::string> names;
  for (const auto& d : list.devices) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Testmikrofon", "Headset"}));
  EXPECT_EQ(list.devices[0].kind, MicKind::virtual_device) << "the server made the microphone up";

  const auto output = system_default_output();
  ASSERT_TRUE(output);
  EXPECT_EQ(read_string_property(output->id, platform::kAudioDevicePropertyDeviceUID), "plappino_out");

  pactl({"set-default-source", "headset"});
  EXPECT_TRUE(eventually([] { return list_input_devices().default_name == "Headset"; }, 5s));
}

TEST_F(RealSound, TwentySecondDictationFromTheVirtualMicrophone) {
  constexpr double kSeconds = 20;
  auto wav = test::make_speech_wav(temp.path(), kSeconds);
  if (!wav) GTEST_SKIP() << "No speech to play: " << wav.error();
  auto source48 = platform::read_wav_first_channel(wav->string());
  ASSERT_TRUE(source48) << source48.error();
  auto down = design_lowpass(48000);
  const auto source = resample(down, *source48);

  auto handle = start_capture(folder, false);
  ASSERT_TRUE(handle) << handle.error();
  const auto started = std::chrono::steady_clock::now();
  auto feed = play(*wav, "mic_feed");
  EXPECT_TRUE(feed.wait().success());
  // stop_capture waits 120 ms before it tells the thread to stop.
  const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() + 0.12;
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result) << result.error();

  const auto audio = recorded(folder);
  EXPECT_NEAR(double(audio.size()) / 16000, result->seconds, 0.01);
  // A loaded machine delays the stop by a fraction of a second; a wrong rate
  // would be off by whole seconds.
  EXPECT_NEAR(result->seconds, ran, 1.0) << "the microphone delivered at the device's pace";
  const auto found = align(audio, source);
  EXPECT_GT(found.match, 0.5) << "the recording is the spoken file; pieces at " << found.pieces;
  // How much comes after the file depends on when the player's end is seen
  // and on a player starved by a loaded machine, not on the recording: that
  // it ends at the stop is the pace check above.
  EXPECT_GE(result->seconds - double(found.start) / 16000, kSeconds - 0.25)
      << "all of the file is in the recording: from " << double(found.start) / 16000 << " s to "
      << double(found.end) / 16000 << " s";
  EXPECT_GT(result->speech_seconds, 5.0);
}

TEST_F(RealSound, MeetingRecordsTheMicrophoneAndTheOutputsMonitor) {
  const auto voice = tone_wav("voice", 300, 3);
  const auto far_end = tone_wav("far-end", 700, 3);
  auto handle = start_capture(folder, true);
  ASSERT_TRUE(handle) << handle.error();
  EXPECT_FALSE(capture_status(*handle).system_missing);
  auto mic = play(voice, "mic_feed");
  auto out = play(far_end, "plappino_out");
  mic.wait();
  out.wait();
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result) << result.error();

  const auto levels = read_levels(folder);
  ASSERT_FALSE(levels.empty());
  const auto loud = [](float db) { return db > -30; };
  EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [&](const LevelPair& p) { return loud(p.microphone); }));
  EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [&](const LevelPair& p) { return loud(p.system); }));
  const auto mix = recorded(folder);
  EXPECT_GT(energy_at(mix, 300), 1000.0) << "the microphone is in the mix";
  EXPECT_GT(energy_at(mix, 700), 1000.0) << "the computer's sound is in the mix";
}

TEST_F(RealSound, OwnTonesAreLeftOutOfTheComputersSound) {
  // What reaches the output's monitor, recorded beside the meeting.
  auto monitor = daemon->start_tool(
      {"parec", "--latency-msec=20", "--device=plappino_out.monitor", "--format=s16le", "--rate=16000",
       "--channels=1", "--raw"},
      Output::capture);
  ASSERT_TRUE(monitor) << monitor.error();
  auto handle = start_capture(folder, true);
  ASSERT_TRUE(handle) << handle.error();
  for (int i = 0; i < 3; ++i) {
    tone_thread(start_tone, 0.5f);
    std::this_thread::sleep_for(300ms);
  }
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result) << result.error();
  monitor->kill(SIGTERM);
  monitor->wait();

  float heard = 0;
  const std::string& raw = monitor->out();
  for (std::size_t at = 0; at + 1 < raw.size(); at += 2)
    heard = std::max(heard, std::abs(float(std::int16_t(std::uint8_t(raw[at]) | std::uint8_t(raw[at + 1]) << 8))) / 32768);
  EXPECT_GT(heard, 0.2f) << "the tones played on the output; monitor bytes " << raw.size();
  const auto levels = read_levels(folder);
  ASSERT_FALSE(levels.empty());
  const auto loudest = std::max_element(levels.begin(), levels.end(),
                                        [](const LevelPair& a, const LevelPair& b) { return a.system < b.system; });
  EXPECT_LT(loudest->system, -60) << "a tone came through the computer's sound";
}

struct AlwaysDuck : DuckingGate {
  void run_if_dictation_wants_ducking(std::optional<std::uint64_t>, const std::function<void()>& lower) override {
    lower();
  }
};

TEST_F(RealSound, DuckingLowersAndRestoresTheDefaultOutputsVolume) {
  pactl({"set-sink-volume", "plappino_out", "80%"});
  const auto output = audio_device::system_default_output();
  ASSERT_TRUE(output);
  ASSERT_TRUE(eventually([&] { return std::abs(audio_device::read_volume(output->id).value_or(0) - 0.8f) < 0.001f; }, 5s));
  auto server_volume = [&] { return pactl({"get-sink-volume", "plappino_out"}); };

  VolumeDucker ducker;
  ducker.restore_at_start(temp.path());
  AlwaysDuck gate;
  ducker.duck(gate, std::nullopt);
  ASSERT_TRUE(ducker.is_ducked());
  EXPECT_NE(server_volume().find(" 24% "), std::string::npos) << server_volume();
  EXPECT_NEAR(*audio_device::read_volume(output->id), 0.24f, 0.001f);

  ducker.restore();
  EXPECT_NE(server_volume().find(" 80% "), std::string::npos) << server_volume();
  EXPECT_FALSE(std::filesystem::exists(temp / "volume.json"));
}

TEST_F(RealSound, ChangingTheDefaultInputWhileRecordingMovesTheRecordingThere) {
  add_microphone("zweitmikro", "Zweitmikrofon");
  auto low = play(tone_wav("low", 300, 9), "mic_feed");
  auto high = play(tone_wav("high", 1000, 9), "zweitmikro_feed");
  auto handle = start_capture(folder, false);
  ASSERT_TRUE(handle) << handle.error();
  std::this_thread::sleep_for(2s);
  pactl({"set-default-source", "zweitmikro"});
  // The recording thread looks at the choice every 2 s and restarts on a change.
  std::this_thread::sleep_for(4500ms);
  auto result = stop_capture(*handle);
  ASSERT_TRUE(result) << result.error();

  const auto audio = recorded(folder);
  ASSERT_GT(audio.size(), 16000u * 5);
  const auto first = std::span(audio).subspan(8000, 16000);
  const auto last = std::span(audio).subspan(audio.size() - 16000);
  EXPECT_GT(energy_at(first, 300), 10 * energy_at(first, 1000)) << "first the default microphone";
  EXPECT_GT(energy_at(last, 1000), 10 * energy_at(last, 300)) << "then the new default";
}

TEST_F(RealSound, AChosenMicrophoneUnpluggedWhileRecordingGivesWayToTheDefault) {
  const std::string headset = add_microphone("headset", "Headset");
  set_preferred_mic("Headset");
  auto low = play(tone_wav("low", 300, 9), "mic_feed");
  auto high = play(tone_wav("high", 1000, 9), "headset_feed");
  auto handle = start_capture(folder, false);
  ASSERT_TRUE(handle) << handle.error();
  std::this_thread::sleep_for(2s);
  pactl({"unload-module", headset});
  std::this_thread::sleep_for(3500ms);
  auto result = stop_capture(*handle);
  set_preferred_mic("");
  ASSERT_TRUE(result) << result.error();

  const auto audio = recorded(folder);
  ASSERT_GT(audio.size(), 16000u * 4);
  const auto first = std::span(audio).subspan(8000, 16000);
  const auto last = std::span(audio).subspan(audio.size() - 16000);
  EXPECT_GT(energy_at(first, 1000), 10 * energy_at(first, 300)) << "first the chosen microphone";
  EXPECT_GT(energy_at(last, 300), 10 * energy_at(last, 1000)) << "then the default one";
}

TEST_F(RealSound, ProgramsThatRecordAreProcessObjects) {
  using namespace audio_device;
  auto recorder = daemon->start_tool({"parec", "--device=virtual_mic", "--raw"});
  ASSERT_TRUE(recorder) << recorder.error();
  std::optional<std::uint32_t> found;
  ASSERT_TRUE(eventually(
      [&] {
        for (std::uint32_t process : read_object_list(platform::kAudioHardwarePropertyProcessObjectList))
          if (read_u32_property(process, platform::kAudioProcessPropertyPID) == std::uint32_t(recorder->pid()))
            found = process;
        return found.has_value();
      },
      5s));
  EXPECT_EQ(read_u32_property(*found, platform::kAudioProcessPropertyIsRunningInput), 1u);
  std::optional<std::u16string> name;
  ASSERT_EQ(platform::object_get_text_property(*found, {platform::kAudioProcessPropertyBundleID}, &name),
            platform::kNoErr);
  EXPECT_EQ(name, u"pacat") << "the program file's name (parec is pacat)";

  recorder->kill();
  recorder->wait();
  EXPECT_TRUE(eventually(
      [&] {
        const auto list = read_object_list(platform::kAudioHardwarePropertyProcessObjectList);
        return std::find(list.begin(), list.end(), *found) == list.end();
      },
      5s));
}

TEST_F(RealSound, ServerGoneWhileRecordingKeepsWhatWasWritten) {
  auto feed = play(tone_wav("voice", 300, 10), "mic_feed");
  auto handle = start_capture(folder, false);
  ASSERT_TRUE(handle) << handle.error();
  std::this_thread::sleep_for(3s);
  daemon->kill();
  std::this_thread::sleep_for(1s);
  auto stopping = std::async(std::launch::async, [&] { return stop_capture(*handle); });
  ASSERT_EQ(stopping.wait_for(20s), std::future_status::ready) << "stop_capture hangs";
  auto result = stopping.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_GT(result->seconds, 2.5);
  const auto audio = recorded(folder);
  EXPECT_NEAR(double(audio.size()) / 16000, result->seconds, 0.01) << "every segment written is readable";
  EXPECT_GT(energy_at(std::span(audio).subspan(8000, 16000), 300), 1000.0);

  auto again = start_capture(temp / "again", false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), platform::kNoSoundServerText) << "the start says why there is no microphone";
}

}  // namespace
}  // namespace plappino::audio
