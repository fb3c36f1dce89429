// Listing the recordings folder of someone who has used the program for a
// long time: 1,000 recordings, 100 of them one-hour meetings with their
// whole transcript and minutes in `meta.json`, 20 of the dictations still
// waiting for the server. The files sit in the operating system's cache;
// "cold" is a listing whose own cache of parsed records is empty (the
// first after start-up), "warm" one after a listing that saw the same
// files. Beside them, in the same run, the listing that reads and parses
// every record on every call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "audio/segment_index.h"
#include "recordings/record_cache.h"
#include "recordings/recordings_store.h"
#include "store/test_folder.h"

namespace {

using namespace plappino;
using namespace plappino::recordings;
namespace fs = std::filesystem;

constexpr int kRecordings = 1000;
constexpr int kMeetings = 100;
constexpr int kWaiting = 20;
constexpr int kLinesPerHour = 720;  // one line every five seconds

const char* const kSentences[] = {
    "Dann machen wir das so, ich schicke die Unterlagen bis Freitag an alle.",
    "Können wir kurz über die Zahlen aus dem dritten Quartal sprechen, bevor wir weitermachen?",
    "Das Angebot für die Straßenbeleuchtung liegt noch bei Frau Müller zur Prüfung.",
    "Ich würde vorschlagen, dass wir den Termin mit dem Kunden auf nächste Woche verschieben.",
    "Genau, und die Größe der neuen Räume passt auch für das ganze Team.",
    "Wer übernimmt die Abstimmung mit der Buchhaltung, bevor das Budget freigegeben wird?",
};

Meta dictation(int i) {
  Meta meta;
  meta.id = std::to_string(1'700'000'000'000 + i * 60'000) + "-0000abcd";
  meta.kind = RecordingKind::dictation;
  meta.state = i < kWaiting ? RecordingState::pending : RecordingState::done;
  meta.created_at = 1'700'000'000'000 + static_cast<std::uint64_t>(i) * 60'000;
  meta.ended_at = meta.created_at + 20'000;
  meta.language = "de";
  meta.smooth = true;
  meta.words = {"Plappino", "Müller-Lüdenscheidt", "Quartalsbericht"};
  if (i >= kWaiting) meta.text = std::string(kSentences[i % 6]) + " " + kSentences[(i + 1) % 6];
  if (i % 3 == 0 && meta.text) meta.original = "ähm " + *meta.text;
  if (i < kWaiting) meta.error = "Keine Verbindung zum Server. Wird später nachgeholt.";
  return meta;
}

Meta one_hour_meeting(int i) {
  Meta meta;
  meta.id = std::to_string(1'690'000'000'000 + i * 86'400'000) + "-0000beef";
  meta.kind = RecordingKind::meeting;
  meta.state = RecordingState::done;
  meta.created_at = 1'690'000'000'000 + static_cast<std::uint64_t>(i) * 86'400'000;
  meta.ended_at = meta.created_at + 3'600'000;
  meta.language = "de";
  meta.smooth = true;
  meta.transcribed = 103;
  for (int l = 0; l < kLinesPerHour; ++l) {
    meta.lines.push_back({"Sprecher " + std::to_string(l % 4 + 1), l * 5.0, l * 5.0 + 4.25,
                          std::string(kSentences[l % 6]) + " " + kSentences[(l + i) % 6]});
  }
  meta.last_speakers = {{"A", "Sprecher 1"}, {"B", "Sprecher 2"}, {"C", "Sprecher 3"}, {"D", "Sprecher 4"}};
  meta.speakers = 4;
  meta.me = "Sprecher 1";
  Summary summary;
  summary.title = "Quartalsplanung Vertrieb";
  for (int s = 0; s < 8; ++s) summary.summary += std::string(kSentences[s % 6]) + " ";
  for (int d = 0; d < 8; ++d) summary.decisions.push_back(kSentences[d % 6]);
  for (int t = 0; t < 10; ++t) summary.todos.push_back(kSentences[(t + 2) % 6]);
  summary.questions = {kSentences[5], kSentences[1]};
  summary.names = {{"Sprecher 2", "Anna", 0.9}, {"Sprecher 3", "Jonas", 0.75}};
  meta.summary = summary;
  Event event{"Quartalsplanung Vertrieb", {}};
  for (int a = 0; a < 6; ++a)
    event.attendees.push_back({"Person " + std::to_string(a), "person" + std::to_string(a) + "@firma.example"});
  meta.event = event;
  return meta;
}

// The folder, made once for all benchmarks. Its files are two seconds old
// before the first listing, as a listing's cache keeps only records whose
// files did not change in the last moments.
const fs::path& recordings_folder() {
  static store::TestFolder folder;
  static const bool made = [] {
    for (int i = 0; i < kRecordings; ++i) {
      const Meta meta = i < kMeetings ? one_hour_meeting(i) : dictation(i - kMeetings);
      const auto dir = folder / meta.id;
      fs::create_directories(dir);
      store::write_file(dir / kMetaFile, serialize_meta(meta));
      if (meta.state == RecordingState::pending)
        store::write_file(dir / "segments.txt", "0 35.000\n1 12.480\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    return true;
  }();
  (void)made;
  return folder.path();
}

void count_recordings(benchmark::State& state, std::size_t listed) {
  if (listed != kRecordings) state.SkipWithError("not every recording was listed");
  state.counters["recordings"] = static_cast<double>(listed);
}

// What the listing did before it kept anything: every record read whole.
void BM_ListReadingEveryRecord(benchmark::State& state) {
  const auto& dir = recordings_folder();
  std::size_t listed = 0;
  for (auto _ : state) {
    std::vector<Recording> recordings;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (is_discarded(entry.path())) continue;
      if (auto meta = read_meta(entry.path())) recordings.push_back({entry.path(), std::move(*meta)});
    }
    std::ranges::stable_sort(recordings, std::greater{}, [](const Recording& r) { return r.meta.created_at; });
    listed = recordings.size();
  }
  count_recordings(state, listed);
}
BENCHMARK(BM_ListReadingEveryRecord)->Unit(benchmark::kMillisecond);

void BM_ListCold(benchmark::State& state) {
  const auto& dir = recordings_folder();
  std::size_t listed = 0;
  for (auto _ : state) {
    RecordCache fresh;
    listed = fresh.list(dir).size();
  }
  count_recordings(state, listed);
}
BENCHMARK(BM_ListCold)->Unit(benchmark::kMillisecond);

// The records shared with the cache, as the main window's list takes them.
void BM_ListWarm(benchmark::State& state) {
  const auto& dir = recordings_folder();
  (void)list_recordings_shared(dir);
  std::size_t listed = 0;
  for (auto _ : state) listed = list_recordings_shared(dir).size();
  count_recordings(state, listed);
}
BENCHMARK(BM_ListWarm)->Unit(benchmark::kMillisecond);

// `list_recordings`, which hands every caller its own copy of each record.
void BM_ListWarmCopied(benchmark::State& state) {
  const auto& dir = recordings_folder();
  (void)list_recordings(dir);
  std::size_t listed = 0;
  for (auto _ : state) listed = list_recordings(dir).size();
  count_recordings(state, listed);
}
BENCHMARK(BM_ListWarmCopied)->Unit(benchmark::kMillisecond);

// The main window's list of dictations waiting for the server: the listing,
// then the segment index of each waiting dictation for its length.
void BM_WaitingDictations(benchmark::State& state) {
  const auto& dir = recordings_folder();
  (void)list_recordings_shared(dir);
  std::size_t waiting = 0;
  for (auto _ : state) {
    waiting = 0;
    for (const auto& r : list_recordings_shared(dir)) {
      if (r.meta->kind == RecordingKind::meeting) continue;
      if (r.meta->state && r.meta->state != RecordingState::pending) continue;
      double seconds = 0.0;
      for (const auto& segment : audio::read_segments(r.folder)) seconds += segment.seconds;
      benchmark::DoNotOptimize(seconds);
      ++waiting;
    }
  }
  if (waiting != kWaiting) state.SkipWithError("not every waiting dictation was found");
}
BENCHMARK(BM_WaitingDictations)->Unit(benchmark::kMillisecond);

}  // namespace
