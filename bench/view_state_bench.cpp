// get_state over a recordings folder of 1,000 recordings: the main window
// asks for it at every focus and every `changed` event.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/command_fixture.h"
#include "app/view_state.h"
#include "recordings/meta.h"

namespace {

using namespace plappino;

void fill(const std::filesystem::path& recordings, int count) {
  for (int i = 0; i < count; ++i) {
    // The counter is part of the number, so every recording gets a folder of its own although the
    // ending is the same: i = 5 gives 1700000000005-0000abcd.
    const std::string id = std::to_string(1'700'000'000'000 + i) + "-0000abcd";
    const auto folder = recordings / id;
    std::filesystem::create_directories(folder);
    recordings::Meta meta;
    meta.id = id;
    // Kind and state follow different steps, so they mix: of 1,000 recordings 100 are meetings and
    // 334 are pending, 34 of them both.
    meta.kind = i % 10 == 0 ? recordings::RecordingKind::meeting : recordings::RecordingKind::dictation;
    meta.state = i % 3 == 0 ? recordings::RecordingState::pending : recordings::RecordingState::done;
    meta.created_at = 1'700'000'000'000 + static_cast<std::uint64_t>(i);
    (void)recordings::write_meta(folder, meta);
    store::write_file(folder / "segments.txt", "0 30.000\n1 12.500\n");
  }
}

void BM_GetStateThousandRecordings(benchmark::State& state) {
  ::setenv("VOXHAFEN_API", "http://127.0.0.1:9", 1);
  app::CommandFixture fixture;
  // The folders are written before the loop, so each iteration reads the same 1,000 recordings and
  // none of the writing is timed.
  fill(fixture.home_.recordings(), 1000);
  const app::AppHandle handle = fixture.app();
  for (auto _ : state) benchmark::DoNotOptimize(app::get_state(handle));
}
BENCHMARK(BM_GetStateThousandRecordings)->Unit(benchmark::kMillisecond);

}  // namespace
