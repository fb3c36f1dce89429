#include "app/ducking_gate.h"

#include "audio/capture.h"

namespace plappino::app {

void CoreDuckingGate::run_if_dictation_wants_ducking(std::optional<std::uint64_t> expected_dictation,
                                                     const std::function<void()>& lower) {
  auto state = core_.state.lock();
  // Defaults standing in for settings that cannot be read lower no sound of
  // others the person may have chosen to leave alone.
  if (!state->settings.duck_music || state->settings_stand_in || state->meeting || !state->dictation) return;
  if (state->phase != DictationPhase::recording) return;
  if (expected_dictation && state->dictation_counter != *expected_dictation) return;
  const auto& capture = state->dictation->capture;
  if (capture && capture->pause && capture->pause->load()) return;
  lower();
}

}  // namespace plappino::app
