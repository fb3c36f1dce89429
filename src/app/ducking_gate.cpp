#include "app/ducking_gate.h"

#include "audio/capture.h"

namespace plappino::app {

void CoreDuckingGate::run_if_dictation_wants_ducking(std::optional<std::uint64_t> expected_dictation,
                                                     const std::function<void()>& lower) {
  auto state = core_.state.lock();
  if (!state->settings.duck_music || state->meeting || !state->dictation) return;
  if (state->phase != DictationPhase::recording) return;
  if (expected_dictation && state->dictation_counter != *expected_dictation) return;
  const auto& capture = state->dictation->capture;
  if (capture && capture->pause && capture->pause->load()) return;
  lower();
}

}  // namespace plappino::app
