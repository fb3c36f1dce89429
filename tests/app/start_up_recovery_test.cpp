// A start on a data folder that earlier runs filled, with a dictation left
// by a crash: the person presses the shortcut the moment it is registered,
// as at a busy login, and holds it while recovery is still going.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/core.h"
#include "audio/segment_index.h"
#include "platform/sound_machine.h"
#include "recordings/meta.h"
#include "recordings/test_recordings.h"
#include "shell/headless_shell.h"
#include "store/history.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/test_folder.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/headless_program.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;
namespace sm = platform::sound_machine;
using namespace std::chrono_literals;
using test_support::eventually;

constexpr int kEarlierRecordings = 3000;
constexpr std::uint32_t kLeftSegments = 80;
constexpr std::uint64_t kSegmentSamples = 8000;  // half a second
// The left segments and the open part after them, in seconds.
constexpr double kCrashedSeconds = (kLeftSegments + 1) * 0.5;

constexpr const char* kFreshText = "Gerade diktiert.";
constexpr const char* kRecoveredText = "Nachgeholt.";

// Finished dictations of earlier runs; written without the record store's
// flush to disk, slow for this many.
void add_earlier_recordings(const fs::path& recordings) {
  for (int i = 0; i < kEarlierRecordings; ++i) {
    auto meta = recordings::new_meta(std::to_string(1'700'000'000'000 + i) + "-0000beef",
                                     recordings::RecordingKind::dictation, recordings::RecordingState::done);
    meta.text = "Früher.";
    fs::create_directories(recordings / meta.id);
    store::write_file(recordings / meta.id / "meta.json", recordings::serialize_meta(meta));
  }
}

// A dictation a crash ended: half its segments listed, the rest written
// but never listed, and the part that was open.
fs::path add_crashed_dictation(const fs::path& recordings) {
  const auto folder = recordings::add_recording(
      recordings, recordings::new_meta("1700000009000-0000dead", recordings::RecordingKind::dictation,
                                       recordings::RecordingState::recording));
  for (std::uint32_t i = 0; i < kLeftSegments / 2; ++i) recordings::add_segment(folder, i, kSegmentSamples);
  const auto index = folder / "segments.txt";
  const std::string listed = store::read_file(index);
  for (std::uint32_t i = kLeftSegments / 2; i <= kLeftSegments; ++i)
    recordings::add_segment(folder, i, kSegmentSamples);
  store::write_file(index, listed);
  fs::rename(audio::segment_path(folder, kLeftSegments, ".wav"),
             audio::segment_path(folder, kLeftSegments, ".part.wav"));
  return folder;
}

// A recording of two closed segments and an open part, as a crash leaves it.
fs::path add_crashed(const fs::path& recordings, const std::string& id, recordings::RecordingKind kind) {
  const auto folder =
      recordings::add_recording(recordings, recordings::new_meta(id, kind, recordings::RecordingState::recording));
  for (std::uint32_t i = 0; i < 2; ++i) recordings::add_segment(folder, i, kSegmentSamples);
  recordings::add_open_part(folder, 2, kSegmentSamples);
  return folder;
}

double audio_seconds(const test::RecordedRequest& request) {
  const auto audio = test::find_part(request, "audio");
  const auto seconds = audio ? test::decoded_m4a_seconds(audio->content) : std::nullopt;
  return seconds.value_or(-1);
}

class StartUpRecoveryTest : public ::testing::Test {
 protected:
  StartUpRecoveryTest() {
    // The answer tells the two recordings apart by their length.
    transcription_.make_dictation_with([](const test::RecordedRequest& request) {
      test::FakeDictation answer;
      answer.text = audio_seconds(request) > 10 ? kRecoveredText : kFreshText;
      return std::expected<test::FakeDictation, test::FakeAnswer>(answer);
    });
  }

  // Kept past the test: threads the program started may still reach them.
  test::FakeServer& server_ = *new test::FakeServer;
  test::FakeTranscription& transcription_ = *new test::FakeTranscription(server_);
};

TEST_F(StartUpRecoveryTest, AShortcutHeldFromItsRegistrationIsOneWholeDictationAndTheCrashedOneIsSentOnce) {
  const auto hotkey = *shell::parse_shortcut("Alt+Space");
  fs::path crashed;
  platform::AudioObjectId mic{};
  std::thread hotkey_thread;
  test::HeadlessProgram program(server_.base(), {}, [&](test::HeadlessProgram& starting) {
    add_earlier_recordings(store::recordings_dir());
    crashed = add_crashed_dictation(store::recordings_dir());
    mic = starting.play_speech_once(3, 1);
    // As the desktop's hotkey thread: the first press that set-up lets through.
    hotkey_thread = std::thread([&starting, hotkey] {
      ASSERT_TRUE(eventually([&] { return starting.core->state.lock()->registered_shortcut == hotkey; }));
      ASSERT_TRUE(starting.shell.press_shortcut(hotkey));
    });
  });
  hotkey_thread.join();
  Core& core = *program.core;
  program.drain_jobs();
  ASSERT_EQ(core.state.lock()->phase, DictationPhase::recording);
  const fs::path fresh = core.state.lock()->dictation->folder;

  // Recovery and the worker's first pass while the shortcut is held.
  program.runtime.run_pending();
  EXPECT_EQ(recordings::read_meta(crashed)->state, recordings::RecordingState::done) << "recovered and sent";
  EXPECT_EQ(recordings::read_meta(fresh)->state, recordings::RecordingState::recording);
  ASSERT_EQ(core.state.lock()->phase, DictationPhase::recording);

  ASSERT_TRUE(eventually([&] { return sm::input_frames_left(mic) == 0u; })) << "the speech has played out";
  program.clock.advance_ms(3000);
  ASSERT_TRUE(program.shell.release_shortcut(hotkey));
  program.drain_jobs();
  ASSERT_TRUE(program.finish_dictation(60s));
  program.runtime.run_pending();

  const auto requests = server_.requests_to("POST", test::kDictatePath);
  std::vector<double> lengths;
  for (const auto& request : requests) lengths.push_back(audio_seconds(request));
  std::ranges::sort(lengths);
  ASSERT_EQ(lengths.size(), 2u) << "one upload each";
  EXPECT_NEAR(lengths[0], 3.0, 0.3) << "the whole dictation";
  EXPECT_NEAR(lengths[1], kCrashedSeconds, 0.1) << "every left segment";

  std::vector<std::string> history;
  for (const auto& entry : store::load_history(store::data_dir())) history.push_back(entry.text);
  std::ranges::sort(history);
  EXPECT_EQ(history, (std::vector<std::string>{kFreshText, kRecoveredText}));
  EXPECT_EQ(recordings::read_meta(fresh)->state, recordings::RecordingState::done);
}

TEST_F(StartUpRecoveryTest, AMeetingStartedBeforeRecoveryRanKeepsRecordingAndIsSentOnceAfterItsEnd) {
  fs::path crashed;
  test::HeadlessProgram program(server_.base(), {}, [&](test::HeadlessProgram&) {
    crashed = add_crashed_dictation(store::recordings_dir());
  });
  Core& core = *program.core;
  program.shell.choose_menu_item("meeting");
  ASSERT_TRUE(eventually([&] { return core.state.lock()->meeting.has_value(); }));
  const fs::path meeting = core.state.lock()->meeting->folder;

  program.runtime.run_pending();
  EXPECT_EQ(recordings::read_meta(crashed)->state, recordings::RecordingState::done) << "recovered and sent";
  EXPECT_EQ(recordings::read_meta(meeting)->state, recordings::RecordingState::recording);
  EXPECT_FALSE(fs::exists(meeting / "ended"));
  EXPECT_TRUE(core.state.lock()->meeting.has_value());

  program.shell.choose_menu_item("meeting");
  ASSERT_TRUE(eventually([&] {
    program.runtime.run_pending();
    return recordings::read_meta(meeting)->state == recordings::RecordingState::done;
  }));
  EXPECT_EQ(server_.count("POST", test::kTranscribePath), 1u);
  EXPECT_EQ(server_.count("POST", test::kSummaryPath), 1u);
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 1u) << "the crashed dictation, once";
}

// Another task holds the crashed meeting's claim for longer than recovery
// waits: recovery takes it later in the run, and until then the worker
// leaves it alone rather than send it as a meeting that records now.
TEST_F(StartUpRecoveryTest, ACrashedMeetingRecoverySkippedIsTakenLaterAndNeverSentAsLive) {
  fs::path crashed;
  test::HeadlessProgram program(server_.base(), {}, [&](test::HeadlessProgram& starting) {
    crashed = add_crashed(store::recordings_dir(), "1700000009500-0000feed", recordings::RecordingKind::meeting);
    ASSERT_TRUE(starting.core->busy.claim(crashed.filename().string()));
  });
  // Recovery's wait for the claim, then the worker's passes.
  program.runtime.run_pending();
  for (int pass = 0; pass < 3; ++pass) program.runtime.advance(std::chrono::milliseconds(5000));
  EXPECT_EQ(server_.count("POST", test::kTranscribePath), 0u) << "not sent as a live meeting";
  EXPECT_EQ(recordings::read_meta(crashed)->state, recordings::RecordingState::recording);

  program.core->busy.release(crashed.filename().string());
  ASSERT_TRUE(eventually([&] {
    program.runtime.advance(std::chrono::milliseconds(5000));
    return recordings::read_meta(crashed)->state == recordings::RecordingState::done;
  }));
  EXPECT_TRUE(recordings::read_meta(crashed)->ended_at) << "ended by recovery";
  EXPECT_EQ(server_.count("POST", test::kTranscribePath), 1u) << "all of it at once";
  EXPECT_EQ(server_.count("POST", test::kSummaryPath), 1u);
}

// Recovery dies on one recording: the others are recovered, and the worker
// runs all the same.
TEST_F(StartUpRecoveryTest, ARecoveryThatDiesOnOneRecordingStillStartsTheWorker) {
  fs::path dying;
  fs::path crashed;
  test::HeadlessProgram program(server_.base(), {}, [&](test::HeadlessProgram&) {
    dying = add_crashed(store::recordings_dir(), "1700000009100-0000dead", recordings::RecordingKind::dictation);
    crashed = add_crashed(store::recordings_dir(), "1700000009200-0000beef", recordings::RecordingKind::dictation);
    store::set_before_rename_hook([dying](const fs::path& temp) {
      if (temp.parent_path() == dying) throw std::runtime_error("Testfehler");
    });
  });
  program.runtime.run_pending();
  store::set_before_rename_hook(nullptr);
  EXPECT_EQ(recordings::read_meta(crashed)->state, recordings::RecordingState::done) << "recovered and sent";
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 1u);

  for (int pass = 0; pass < 3; ++pass) program.runtime.advance(std::chrono::milliseconds(5000));
  EXPECT_EQ(recordings::read_meta(dying)->state, recordings::RecordingState::recording) << "left for the next start";
  EXPECT_EQ(server_.count("POST", test::kDictatePath), 1u);
}

}  // namespace
}  // namespace plappino::app
