#pragma once
// The feedback tones of dictations and meetings, played on a short-lived
// thread of their own when the setting `sounds` is on.
#include <functional>
#include <span>

#include "app/app_handle.h"
#include "audio/tones.h"

namespace plappino::app {

inline constexpr float kToneVolume = 0.1f;

using TonePlayer = std::function<void(std::span<const audio::ToneNote> notes, float volume)>;

// Starts the notes and returns at once; the thread is never joined.
void play_tone(const AppHandle& app, std::span<const audio::ToneNote> notes);

// What plays the notes (the tone thread of the sound output); tests put a
// recorder in its place. Returns the player that was in place.
TonePlayer set_tone_player(TonePlayer player);

}  // namespace plappino::app
