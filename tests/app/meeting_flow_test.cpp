// One meeting of the whole program from the start to the minutes in the
// participants' hands: a calendar event with attendees of the moment, the
// person signed in with a team whose minutes may go to anyone, the meeting
// started by its command while the simulated microphone and the computer's
// own sound play two WAV files, paused and resumed from the bar between
// agenda items, its first batch transcribed while it still records, the
// bar's action ending it, the minutes and their notice, the
// automatic sending plan, the person's names for the speakers and "Jetzt
// schicken", and the handed-over minutes opened by the test alone.
#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <numbers>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core.h"
#include "app/slots.h"
#include "audio/capture.h"
#include "audio/levels.h"
#include "audio/segment_index.h"
#include "meetings/calendar_cache.h"
#include "meetings/share_plan.h"
#include "platform/sound_machine.h"
#include "recordings/meta.h"
#include "recordings/queue.h"
#include "recordings/unsaved_meta.h"
#include "store/install.h"
#include "store/paths.h"
#include "support/eventually.h"
#include "support/fake_account.h"
#include "support/fake_protocol.h"
#include "support/fake_server.h"
#include "support/fake_transcription.h"
#include "support/headless_program.h"
#include "support/private_modes.h"
#include "support/small_disk.h"
#include "support/speech_wav.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;
namespace sm = platform::sound_machine;
using namespace std::chrono_literals;
using test_support::eventually;

// The simulated devices play faster than real time, and the program's
// timers run on the fake clock: one second a tick, while a meeting records
// no faster than its audio. The mixer keeps at most a second of the
// computer's sound waiting for the microphone, so the faster the pace, the
// less of a busy machine's delay between the two inputs it bridges.
constexpr double kPace = 2;
constexpr auto kTimerTickWallTime = std::chrono::milliseconds(static_cast<int>(1000 / kPace));
// How far the clock may run ahead of the recorded audio while the meeting
// records.
constexpr double kClockLead = 1;
// How long a step may take before the test gives up: it only bounds a
// failure, and a loaded machine keeps the recording far below its pace.
constexpr auto kStepLimit = std::chrono::minutes(5);
constexpr float kTalkingDb = -40.0f;
// The microphone at the rate of the recording spares its resampling.
constexpr std::uint32_t kMicRate = 16000;
// One turn of the microphone: its WAV file of 8 s, as 100 ms level frames.
constexpr std::size_t kItemFrames = 80;

// 8 s: a tone over [`from`, `from` + 3 s), the faint noise of a
// room elsewhere.
std::vector<float> turn_of_three_seconds(double from, std::uint32_t rate) {
  std::vector<float> out(8 * rate);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < out.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    out[i] = float(noise >> 8) / float(1u << 24) * 0.001f - 0.0005f;
  }
  for (std::size_t i = std::size_t(from * rate); i < std::size_t((from + 3) * rate); ++i)
    out[i] = float(0.4 * std::sin(2 * std::numbers::pi * 300 * double(i) / rate));
  return out;
}

// The fake server's speaker separation, which cannot hear two voices in
// the mixed audio: where the meeting's level track has the microphone loud
// speaker "A" talks, where the computer's sound is loud speaker "B".
// Times are those of the batch's audio, which begins with the segment
// before the batch (its overlap), or at the start for the first batch.
std::vector<test::FakeSegment> segments_from_levels(const fs::path& folder, std::uint32_t batch, double seconds) {
  const std::uint32_t first = batch == 0 ? 0 : batch * recordings::kBatchSegments - 1;
  double offset = 0;
  for (const auto& segment : audio::read_segments(folder))
    if (segment.index < first) offset += segment.seconds;
  const auto levels = audio::read_levels(folder);
  const auto begin = std::size_t(std::lround(offset * 10));
  const auto end = std::min(levels.size(), std::size_t(std::lround((offset + seconds) * 10)));

  std::vector<test::FakeSegment> out;
  for (std::size_t k = begin; k < end; ++k) {
    const auto& level = levels[k];
    std::string speaker;
    if (level.microphone > kTalkingDb && level.microphone > level.system) speaker = "A";
    else if (level.system > kTalkingDb && level.system > level.microphone) speaker = "B";
    if (speaker.empty()) continue;
    const double at = double(k) / 10 - offset;
    if (!out.empty() && out.back().speaker == speaker && out.back().end >= at - 0.05) {
      out.back().end = at + 0.1;
      continue;
    }
    out.push_back({speaker, at, at + 0.1, speaker == "A" ? "Ich stelle den Plan vor." : "Wann geht es los?"});
  }
  return out;
}

class MeetingFlowTest : public ::testing::Test {
 protected:
  MeetingFlowTest() {
    team_setting().set(std::nullopt);
    meetings::clear_calendar_cache();
    account_.set_email("anna@firma.de");
    Json team = test::FakeAccount::company_team();
    team["protocol"] = {{"to", "all"}};
    account_.set_team(team);
    transcription_.set_minutes(Json{{"title", "Planung mit Sprecher 2"},
                                    {"summary", "Sprecher 1 stellt den Plan vor, Sprecher 2 fragt nach."},
                                    {"decisions", Json::array({"Start am Montag."})},
                                    {"todos", Json::array({"Sprecher 2 bucht den Raum."})},
                                    {"questions", Json::array()},
                                    {"names", Json::array()},
                                    {"template", "standard"},
                                    {"sections", Json::array()}}
                                   .dump());
  }
  ~MeetingFlowTest() override {
    meetings::clear_calendar_cache();
    team_setting().set(std::nullopt);
  }

  void sign_in() {
    ASSERT_TRUE(store::store_install(program_.core->store, {.install_id = "install-1",
                                                            .token = "token-1",
                                                            .server = server_.base(),
                                                            .email = "anna@firma.de"}));
  }

  // "Planung", running now with a video link, as the calendar fetched it a moment ago.
  void planning_in_the_calendar() {
    const std::uint64_t now = now_ms();
    meetings::calendar_cache().with([&](meetings::CalendarCache& cache) {
      cache.events = {{.title = "Planung",
                       .start = now - 60'000,
                       .end = now + 3'600'000,
                       .attendees = {{"Anna", "anna@firma.de", true},
                                     {"Bea", "bea@firma.de", false},
                                     {"Carl", "carl@extern.ch", false}},
                       .has_video = true}};
      cache.last_success = now;
    });
  }

  // Both voices from WAV files of 8 s, each played once per turn, so that
  // how much is recorded never depends on how fast the machine keeps up:
  // the person at the microphone talks in the first three seconds, the far
  // end in the computer's sound from the fifth to the seventh.
  void two_voices() {
    const auto far = program_.home.path() / "gegenseite.wav";
    test::write_wav(program_.home.path() / "mikrofon.wav", turn_of_three_seconds(0, kMicRate), kMicRate);
    test::write_wav(far, turn_of_three_seconds(4, 48000), 48000);
    sm::reset();
    sm::clear();
    platform::DeviceSpec mic;
    mic.name = u"Testmikrofon";
    mic.uid = "test-mic";
    mic.input_channels = 1;
    mic.nominal_rate = kMicRate;
    mic.buffer_frames = 4096;
    mic_ = sm::add_device(mic);
    sm::set_default_input(mic_);
    speak_from_the_top();
    platform::SystemAudioSpec computer;
    computer.signal.kind = platform::Signal::Kind::wav;
    computer.signal.path = far.string();
    computer.signal.once = true;
    sm::set_system_audio(computer);
    sm::set_pace(kPace);
  }

  // The microphone's turn: its WAV once from the start. The computer's
  // sound plays its own once with every capture of it, which a resume
  // starts anew.
  void speak_from_the_top() {
    platform::Signal near;
    near.kind = platform::Signal::Kind::wav;
    near.path = (program_.home.path() / "mikrofon.wav").string();
    near.once = true;
    sm::set_input_signal(mic_, near);
    recorded_at_last_turn_ = recorded_at_last_tick_.value_or(0);
  }

  bool microphone_played_out() const { return sm::input_frames_left(mic_) == 0u; }

  // Whether the level track from `frame` on has the person's voice and the
  // far end's, each louder than the other.
  static bool both_voices_since(const fs::path& folder, std::size_t frame) {
    bool near = false, far = false;
    const auto levels = audio::read_levels(folder);
    for (std::size_t k = frame; k < levels.size(); ++k) {
      near = near || (levels[k].microphone > kTalkingDb && levels[k].microphone > levels[k].system);
      far = far || (levels[k].system > kTalkingDb && levels[k].system > levels[k].microphone);
    }
    return near && far;
  }

  // One agenda item recorded, then the bar's pause, which closes a part of
  // the recording; the pause takes what the inputs delivered until then.
  // Ten parts make a batch after some 80 s of audio, where a meeting
  // without pauses needs ten parts of 30 s.
  void record_item_and_pause(const fs::path& folder) {
    const std::size_t frames = audio::read_levels(folder).size();
    const std::size_t parts = audio::read_segments(folder).size();
    ASSERT_TRUE(run_until([&] { return microphone_played_out() && both_voices_since(folder, frames); }, kStepLimit))
        << what_the_folder_holds(folder);
    ASSERT_EQ(program_.call("overlay", "bar_control", {{"action", "pause"}}), nullptr);
    ASSERT_TRUE(run_until([&] { return audio::read_segments(folder).size() >= parts + 1; }, kStepLimit));
  }

  void resume() {
    speak_from_the_top();
    ASSERT_EQ(program_.call("overlay", "bar_control", {{"action", "resume"}}), nullptr);
  }

  // Moves the program's timers on while the devices play, until `done`.
  // While the meeting records, the clock follows the recording: a second
  // only after the recording thread wrote more, and never more than
  // kClockLead beyond the audio it wrote. A clock that ran on by the wall
  // clock alone would, on a loaded machine, show the lagging recording
  // thread a long gap between two of its cycles and make it restart its
  // inputs or pause as if the computer had slept.
  template <class Pred>
  bool run_until(Pred done, std::chrono::seconds limit) {
    auto next_tick = std::chrono::steady_clock::now();
    return eventually(
        [&] {
          if (std::chrono::steady_clock::now() < next_tick) return false;
          next_tick = std::chrono::steady_clock::now() + kTimerTickWallTime;
          tick_the_clock();
          return done();
        },
        limit);
  }

  // One second a tick, while recording only once per new reading of the
  // capture: the thread's cycle reads the clock before it publishes, so it
  // sees at most two seconds pass between two of its cycles. Between the
  // agenda items the person keeps talking, a turn more each time the
  // recording took some of the last one, so the clock moves on.
  void tick_the_clock() {
    const auto recorded = seconds_while_recording();
    if (!recorded) {
      program_.runtime.advance(1000ms);
      return;
    }
    if (keep_talking_ && microphone_played_out() && *recorded > recorded_at_last_turn_) speak_from_the_top();
    if (*recorded == recorded_at_last_tick_ || clock_while_recording_ + 1 > *recorded + kClockLead) return;
    recorded_at_last_tick_ = *recorded;
    clock_while_recording_ += 1;
    program_.runtime.advance(1000ms);
  }

  // The seconds the meeting's capture wrote, while it records; none while
  // it is paused, stopped by an error, or no meeting runs.
  std::optional<double> seconds_while_recording() const {
    std::shared_ptr<audio::CaptureHandle> capture;
    {
      auto state = program_.core->state.lock();
      if (state->meeting) capture = state->meeting->capture;
    }
    if (!capture || (capture->pause && capture->pause->load())) return std::nullopt;
    const auto status = audio::capture_status(*capture);
    if (status.error) return std::nullopt;
    return status.seconds;
  }

  fs::path only_recording() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(store::recordings_dir())) folders.push_back(entry.path());
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? fs::path() : folders.front();
  }

  // What the queue made of the recording so far, for a failed wait.
  std::string queue_state(const fs::path& folder) const {
    const auto meta = recordings::read_meta(folder);
    if (!meta) return "no record";
    return "state " + std::to_string(meta->state ? static_cast<int>(*meta->state) : -1) + ", parts " +
           std::to_string(audio::read_segments(folder).size()) + ", transcribed " +
           std::to_string(meta->transcribed) + ", attempts " + std::to_string(meta->attempts) + ", next try in " +
           std::to_string(static_cast<std::int64_t>(meta->next_try) - static_cast<std::int64_t>(now_ms())) +
           " ms, error " + meta->error.value_or("none") + ", batches sent " +
           std::to_string(server_.count("POST", test::kTranscribePath));
  }

  // Each file's name and size, and what the bar said, for a failed wait.
  std::string what_the_folder_holds(const fs::path& folder) const {
    std::string out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code size_error;
      const auto size = fs::file_size(it->path(), size_error);
      out += it->path().filename().string() + " " + (size_error ? "?" : std::to_string(size)) + "\n";
    }
    for (const auto& e : program_.shell.emitted())
      if (e.window == "overlay") out += e.payload + "\n";
    return out;
  }

  bool bar_said(std::string_view text) const {
    for (const auto& e : program_.shell.emitted())
      if (e.window == "overlay" && e.event == "overlay" && e.payload.find(text) != std::string::npos) return true;
    return false;
  }

  // Kept past the test: threads the program started may still reach them.
  test::FakeServer& server_ = *new test::FakeServer;
  test::FakeAccount& account_ = *new test::FakeAccount(server_);
  test::FakeProtocol& protocol_ = *new test::FakeProtocol(server_);
  test::FakeTranscription& transcription_ = *new test::FakeTranscription(server_);
  test::HeadlessProgram program_{server_.base()};
  platform::AudioObjectId mic_ = 0;
  // The clock's seconds while the meeting recorded, and the capture's
  // seconds when it last moved then.
  double clock_while_recording_ = 0;
  std::optional<double> recorded_at_last_tick_;
  // Whether the microphone talks on after each turn, and the capture's
  // seconds last seen when its last turn began.
  bool keep_talking_ = false;
  double recorded_at_last_turn_ = 0;
};

TEST_F(MeetingFlowTest, FromTheCalendarEventToEncryptedMinutesWithTheSpeakersNames) {
  sign_in();
  planning_in_the_calendar();
  two_voices();

  ASSERT_EQ(program_.call("main", "toggle_meeting"), true);
  const fs::path folder = only_recording();
  const std::string id = folder.filename().string();
  transcription_.make_batches_with(
      [folder](const test::RecordedRequest& request,
               std::uint32_t batch) -> std::expected<std::vector<test::FakeSegment>, test::FakeAnswer> {
        const auto audio = test::find_part(request, "audio");
        const auto seconds = audio ? test::decoded_m4a_seconds(audio->content) : std::nullopt;
        if (!seconds) return std::unexpected(test::json_answer(400, R"({"message":"Kein Ton."})"));
        return segments_from_levels(folder, batch, *seconds);
      });

  for (std::uint32_t item = 0; item < recordings::kBatchSegments; ++item) {
    ASSERT_NO_FATAL_FAILURE(record_item_and_pause(folder)) << "item " << item;
    ASSERT_NO_FATAL_FAILURE(resume());
  }
  keep_talking_ = true;
  // At least the first batch: how many more parts the recording cut while
  // the batch was on its way depends on how fast the server answered.
  ASSERT_TRUE(run_until(
      [&] {
        const auto meta = recordings::read_meta(folder);
        return meta && meta->transcribed >= recordings::kBatchSegments;
      },
      kStepLimit))
      << queue_state(folder);
  EXPECT_EQ(recordings::read_meta(folder)->state, recordings::RecordingState::recording) << "sent while it runs";
  const std::size_t frames = audio::read_levels(folder).size();
  ASSERT_TRUE(run_until([&] { return audio::read_levels(folder).size() >= frames + kItemFrames; }, kStepLimit));

  const std::size_t batches_while_recording = server_.count("POST", test::kTranscribePath);
  ASSERT_EQ(program_.call("overlay", "bar_control", {{"action", "finish"}}), nullptr);
  ASSERT_TRUE(run_until(
      [&] {
        const auto meta = recordings::read_meta(folder);
        return meta && meta->state == recordings::RecordingState::done;
      },
      kStepLimit))
      << queue_state(folder);
  const auto meta = recordings::read_meta(folder);
  EXPECT_GT(server_.count("POST", test::kTranscribePath), batches_while_recording) << "the rest after the end";
  EXPECT_EQ(meta->transcribed, audio::read_segments(folder).size()) << "every part transcribed";
  EXPECT_EQ(meta->me, "Sprecher 1") << "the microphone's voice is the person's";
  EXPECT_EQ(meta->speakers, 2u);
  ASSERT_TRUE(meta->summary);
  EXPECT_EQ(meta->summary->title, "Planung mit Sprecher 2");
  const auto minutes_requests = server_.requests_to("POST", test::kSummaryPath);
  ASSERT_EQ(minutes_requests.size(), 1u);
  const auto transcript = Json::parse(minutes_requests[0].body)["transcript"].get<std::string>();
  EXPECT_TRUE(transcript.starts_with("Ich: Ich stelle den Plan vor.")) << transcript.substr(0, 200);
  EXPECT_NE(transcript.find("Sprecher 2: Wann geht es los?"), std::string::npos);
  EXPECT_TRUE(bar_said("Das Meeting-Protokoll ist fertig"));

  ASSERT_TRUE(run_until([&] { return meetings::load_share(folder).has_value(); }, kStepLimit));
  const auto planned = *meetings::load_share(folder);
  EXPECT_TRUE(planned.auto_);
  EXPECT_EQ(planned.pending, (std::vector<std::string>{"bea@firma.de", "carl@extern.ch"}));
  EXPECT_GT(planned.due, now_ms()) << "not sent at once";
  EXPECT_LE(planned.due, now_ms() + 600'000);
  EXPECT_GE(planned.due + 5'000, now_ms() + 600'000) << "due ten minutes after it was planned";
  EXPECT_TRUE(protocol_.handed_over().empty());

  ASSERT_EQ(program_.call("main", "rename_speaker", {{"id", id}, {"label", "Sprecher 1"}, {"name", "Anna"}}), nullptr);
  ASSERT_EQ(program_.call("main", "rename_speaker", {{"id", id}, {"label", "Sprecher 2"}, {"name", "Bea"}}), nullptr);
  ASSERT_EQ(program_.call("main", "share_protocol_now", {{"id", id}}), nullptr);
  ASSERT_TRUE(run_until([&] { return !protocol_.handed_over().empty(); }, kStepLimit));

  const auto handed = protocol_.handed_over();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].meeting, id);
  EXPECT_EQ(handed[0].attendees, planned.pending);
  EXPECT_EQ(handed[0].key, planned.key);
  const auto opened = test::open_minutes(handed[0].key, handed[0].data, "plappino-protocol-v1");
  ASSERT_TRUE(opened);
  const Json document = Json::parse(*opened);
  EXPECT_EQ(document["from"], "anna@firma.de");
  EXPECT_EQ(document["title"], "Planung mit Bea");
  EXPECT_EQ(document["summary"], "Anna stellt den Plan vor, Bea fragt nach.");
  EXPECT_EQ(document["todos"], Json::array({"Bea bucht den Raum."}));
  EXPECT_EQ(document["startedAt"], meta->created_at);

  ASSERT_TRUE(run_until([&] { return meetings::load_share(folder)->pending.empty(); }, kStepLimit));
  EXPECT_EQ(meetings::load_share(folder)->sent, planned.pending);
  // The meeting's audio, levels, segment list, names and sending plan are the person's alone.
  EXPECT_TRUE(fs::exists(folder / "levels.bin"));
  EXPECT_EQ(test_support::entries_not_private(store::data_dir()), std::vector<std::string>{});
}

TEST_F(MeetingFlowTest, AMeetingThatFillsTheDiskIsTranscribedOnceThereIsRoom) {
  const test_support::SmallDisk disk(store::recordings_dir());
  if (!disk.mounted()) GTEST_SKIP() << "Ein eigenes kleines Dateisystem braucht Root-Rechte.";
  sign_in();
  two_voices();
  // The person talks on until the disk is full.
  keep_talking_ = true;
  ASSERT_EQ(program_.call("main", "toggle_meeting"), true);
  const fs::path folder = only_recording();

  // Some seconds of audio recorded, then the disk is full to the last byte.
  // Counted over the listed segments and the parts on the disk besides: a
  // pause may close a part at any moment, so no single part is sure to be
  // seen at a size; and a loaded machine may record until the small disk is
  // full before the test looks, when the part closed then cannot be listed.
  const auto recorded_seconds = [&] {
    double seconds = 0;
    std::set<std::string> listed;
    for (const auto& segment : audio::read_segments(folder)) {
      seconds += segment.seconds;
      listed.insert(audio::segment_file_name(segment.index, ".wav"));
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.ends_with(".wav") || listed.contains(name)) continue;
      std::error_code size_error;
      const auto size = fs::file_size(it->path(), size_error);
      if (!size_error && size > 44) seconds += static_cast<double>(size - 44) / (2 * 16000);
    }
    return seconds;
  };
  ASSERT_TRUE(run_until([&] { return recorded_seconds() >= 3; }, kStepLimit)) << what_the_folder_holds(folder);
  disk.fill();
  ASSERT_TRUE(run_until(
      [&] {
        return bar_said("Kein Speicherplatz mehr. Die Aufnahme wurde gestoppt, alles bis hierher ist gespeichert.");
      },
      kStepLimit));
  // The queue tries again and again while there is no room; what it keeps
  // of the meeting waits, it never ends it.
  ASSERT_TRUE(run_until(
      [&] {
        const auto kept = recordings::unsaved_meta(folder);
        return kept && kept->attempts >= 2;
      },
      kStepLimit))
      << queue_state(folder);
  EXPECT_EQ(recordings::unsaved_meta(folder)->state, recordings::RecordingState::pending);
  EXPECT_EQ(recordings::unsaved_meta(folder)->error, "Kein Speicherplatz mehr. Wird nachgeholt.");
  EXPECT_EQ(server_.count("POST", test::kTranscribePath), 0u);
  EXPECT_EQ(server_.count("POST", test::kSummaryPath), 0u);

  // Room comes back, also where a loaded machine let the recording fill the
  // small disk itself before the test took the rest.
  ASSERT_TRUE(disk.grow());
  ASSERT_TRUE(run_until([&] { return recordings::read_meta(folder)->state == recordings::RecordingState::done; },
                        kStepLimit))
      << queue_state(folder) << "\n" << what_the_folder_holds(folder);
  double listed = 0;
  for (const auto& segment : audio::read_segments(folder)) listed += segment.seconds;
  EXPECT_GT(listed, 3.0) << "what was recorded until the disk was full";
  const auto batches = server_.requests_to("POST", test::kTranscribePath);
  ASSERT_EQ(batches.size(), 1u);
  const auto audio = test::find_part(batches[0], "audio");
  ASSERT_TRUE(audio);
  EXPECT_NEAR(test::decoded_m4a_seconds(audio->content).value_or(0), listed, 0.05) << "all of it is sent";
  const auto meta = recordings::read_meta(folder);
  EXPECT_FALSE(meta->lines.empty());
  ASSERT_TRUE(meta->summary);
  EXPECT_EQ(meta->summary->title, "Planung mit Sprecher 2");
  EXPECT_EQ(server_.count("POST", test::kSummaryPath), 1u);
  EXPECT_TRUE(bar_said("Das Meeting-Protokoll ist fertig"));
  EXPECT_FALSE(recordings::unsaved_meta(folder));

  // Once: the worker's later passes send nothing more.
  for (int pass = 0; pass < 12; ++pass) program_.runtime.advance(5s);
  EXPECT_EQ(server_.count("POST", test::kTranscribePath), 1u);
  EXPECT_EQ(server_.count("POST", test::kSummaryPath), 1u);
}

}  // namespace
}  // namespace plappino::app
