// Key → text on the desktop: the program on an X display of the benchmark's
// own against the tests' fake server, a window of the tests' own in front,
// the clipboard holding a short text or a 4000×3000 image copied as GTK
// programs copy one (every image format, each encoded on request). From the
// key that ends a dictation to its text in the window.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "desktop_dictation.h"

namespace {

using namespace desktop_bench;

constexpr char kText[] = "Schnell eingefügt.";

// Seconds from the key that ends a dictation to its text in the window in
// front; none when something on the way did not happen.
std::optional<double> key_to_text(bool image_on_clipboard) {
  Desktop desktop(kText);
  auto& x = desktop.x();
  if (!desktop.open_target_window()) return std::nullopt;

  std::optional<Child> image_owner;
  if (image_on_clipboard) {
    SpawnOptions owner;
    owner.argv = {IMAGE_OWNER_EXECUTABLE, "4000", "3000"};
    owner.env = {x.display_env(), "HOME=" + desktop.home().string()};
    owner.out = plappino::Output::capture;
    auto started = Child::start(owner);
    if (!started || !started->wait_for_output(60s)) return std::nullopt;
    image_owner = std::move(*started);
  } else if (!x.run({"sh", "-c", "printf vorher | xclip -selection clipboard"})) {
    return std::nullopt;
  }

  auto child = desktop.start_program();
  if (!child) return std::nullopt;
  std::optional<double> seconds;
  if (desktop.start_recording()) {
    // A dictation of a few seconds, as people speak them.
    std::this_thread::sleep_for(3s);
    const auto pressed = Clock::now();
    if (x.key("ctrl+alt+d") && wait_until([&] { return desktop.typed() == kText; }, 120s, 5ms))
      seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
  }
  end_program(*child);
  return seconds;
}

void BM_KeyToText(benchmark::State& state, bool image_on_clipboard) {
  if (!fs::exists(program()) || !plappino::test::XSession::missing_tools().empty()) {
    state.SkipWithError("no program or no X11 desktop for the benchmark");
    return;
  }
  for (auto _ : state) {
    const auto seconds = key_to_text(image_on_clipboard);
    if (!seconds) {
      state.SkipWithError("the dictation did not reach the window");
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetLabel(image_on_clipboard ? "clipboard: 4000x3000 image copied by GTK" : "clipboard: a short text");
}
BENCHMARK_CAPTURE(BM_KeyToText, text_on_clipboard, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_KeyToText, gtk_image_on_clipboard, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
