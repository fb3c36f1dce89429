#include "app/tones.h"

#include <utility>
#include <vector>

#include "app/locked.h"
#include "base/guarded.h"

namespace plappino::app {
namespace {

Locked<TonePlayer>& tone_player() {
  static auto& player = *new Locked<TonePlayer>(TonePlayer(audio::tone_thread));
  return player;
}

}  // namespace

void play_tone(const AppHandle& app, std::span<const audio::ToneNote> notes) {
  {
    // Defaults standing in for settings that cannot be read switch on no
    // sound the person may have switched off.
    auto state = app.core->state.lock();
    if (!state->settings.sounds || state->settings_stand_in) return;
  }
  TonePlayer player = tone_player().copy();
  if (!player) return;
  spawn_thread("tone", [player = std::move(player), notes = std::vector(notes.begin(), notes.end())] {
    player(notes, kToneVolume);
  }).detach();
}

TonePlayer set_tone_player(TonePlayer player) {
  auto slot = tone_player().lock();
  return std::exchange(*slot, std::move(player));
}

}  // namespace plappino::app
