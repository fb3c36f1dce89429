// The program's memory while the person copies photographs: a PNG of 20 MB
// on the clipboard, kept and put back by each of 21 dictations on an X
// display of the benchmark's own. Reports the program's resident memory
// after the first dictation and after twenty more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>

#include "desktop_dictation.h"

namespace {

using namespace desktop_bench;

constexpr char kText[] = "Foto bleibt.";
constexpr int kDictations = 21;

// Resident memory of the process, in MB.
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return static_cast<double>(std::stoull(line.substr(6))) / 1024.0;
  return 0;
}

// What the process keeps, rather than the copy of a paste still in passing:
// the lowest of its resident memory over a second.
double settled_resident_mb(pid_t pid) {
  double lowest = resident_mb(pid);
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);
    lowest = std::min(lowest, resident_mb(pid));
  }
  return lowest;
}

struct Memory {
  double after_first = 0;
  double after_last = 0;
};

std::optional<Memory> dictations_with_a_photo() {
  Desktop desktop(kText);
  auto& x = desktop.x();
  if (!desktop.open_target_window()) return std::nullopt;

  const fs::path png = desktop.home() / "foto.png";
  if (!x.run({"sh", "-c", "head -c 20000000 /dev/urandom | rawtopgm 4000 5000 | pnmtopng -compression 0 > '" +
                              png.string() + "'"}) ||
      !x.run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png.string()}))
    return std::nullopt;

  auto child = desktop.start_program();
  if (!child) return std::nullopt;

  std::optional<Memory> memory = Memory{};
  std::string expected;
  for (int i = 0; memory && i < kDictations; ++i) {
    const bool recording = desktop.start_recording();
    // A dictation of a few seconds: time to read the photo ahead.
    std::this_thread::sleep_for(3s);
    expected += kText;
    const bool pasted = recording && x.key("ctrl+alt+d") &&
                        wait_until([&] { return desktop.typed() == expected; }, 120s, 20ms) &&
                        // Given back: the clipboard offers the photo again.
                        wait_until(
                            [&] {
                              const auto forms = x.run({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
                              return forms && forms->find("image/png") != std::string::npos;
                            },
                            60s, 50ms);
    if (!pasted) {
      memory.reset();
      break;
    }
    const double rss = settled_resident_mb(child->pid());
    if (i == 0) memory->after_first = rss;
    if (i == kDictations - 1) memory->after_last = rss;
  }
  end_program(*child);
  return memory;
}

void BM_DictationsWithAPhotoOnTheClipboard(benchmark::State& state) {
  if (!fs::exists(program()) || !plappino::test::XSession::missing_tools().empty()) {
    state.SkipWithError("no program or no X11 desktop for the benchmark");
    return;
  }
  for (auto _ : state) {
    const auto memory = dictations_with_a_photo();
    if (!memory) {
      state.SkipWithError("a dictation did not reach the window");
      return;
    }
    state.counters["rss_after_first_mb"] = memory->after_first;
    state.counters["rss_after_21_mb"] = memory->after_last;
  }
  state.SetLabel("clipboard: 20 MB PNG copied by xclip");
}
BENCHMARK(BM_DictationsWithAPhotoOnTheClipboard)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
