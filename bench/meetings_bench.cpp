// The meeting-side work that grows with a meeting's length: telling the
// person's own voice on a two-hour level track (72,000 frames) with a line
// every few seconds, and reading one calendar answer of 50 events.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "meetings/calendar_events.h"
#include "recordings/speakers.h"

namespace {

using namespace plappino;

constexpr std::size_t kTwoHoursFrames = 72'000;

// Three speakers taking turns of 4 s; the first is the person at this computer.
struct Meeting {
  std::vector<audio::LevelPair> levels;
  std::vector<recordings::Line> lines;
};

Meeting two_hour_meeting() {
  Meeting m;
  m.levels.reserve(kTwoHoursFrames);
  for (std::size_t k = 0; k < kTwoHoursFrames; ++k) {
    const std::size_t turn = k / 40;
    const bool own = turn % 3 == 0;
    const float wobble = static_cast<float>(k % 7);
    m.levels.push_back(own ? audio::LevelPair{-25.0f + wobble, -80.0f} : audio::LevelPair{-70.0f, -30.0f + wobble});
  }
  for (std::size_t turn = 0; turn * 40 < kTwoHoursFrames; ++turn)
    m.lines.push_back({"Sprecher " + std::to_string(turn % 3 + 1), turn * 4.0, turn * 4.0 + 4.0, "Text"});
  return m;
}

void BM_DetectOwnSpeakerTwoHours(benchmark::State& state) {
  const Meeting m = two_hour_meeting();
  for (auto _ : state) benchmark::DoNotOptimize(recordings::detect_own_speaker(m.lines, m.levels));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTwoHoursFrames));
}
BENCHMARK(BM_DetectOwnSpeakerTwoHours)->Unit(benchmark::kMillisecond);

void BM_ParseFiftyEvents(benchmark::State& state) {
  Json items = Json::array();
  for (int i = 0; i < 50; ++i) {
    Json attendees = Json::array();
    for (int a = 0; a < 20; ++a)
      attendees.push_back({{"email", "person.nummer" + std::to_string(a) + "@firma.de"}, {"responseStatus", "accepted"}});
    items.push_back({{"summary", "Termin " + std::to_string(i)},
                     {"start", {{"dateTime", "2024-05-06T10:00:00+02:00"}}},
                     {"end", {{"dateTime", "2024-05-06T11:00:00+02:00"}}},
                     {"description", "Einwahl unter https://zoom.us/j/123 oder per Telefon"},
                     {"attendees", attendees}});
  }
  const Json answer = {{"items", items}};
  for (auto _ : state) benchmark::DoNotOptimize(meetings::parse_calendar_events(answer));
}
BENCHMARK(BM_ParseFiftyEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
