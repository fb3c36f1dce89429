#pragma once
// Which sound system serves the program: the machine's sound server
// (PulseAudio, or PipeWire through its PulseAudio service) or the simulated
// machine of sound_machine.h. Until a backend is chosen the simulated one
// serves, so tests that drive the simulated machine keep it.
#include <string>

#include "base/result.h"

namespace plappino::platform {

enum class SoundBackend { simulated, pulse };

// What a recording's start says when no sound server answers.
inline constexpr const char* kNoSoundServerText =
    "Kein Tonserver antwortet (PulseAudio oder PipeWire). Sobald er läuft, kannst du loslegen.";

// The choice at start: simulated when PLAPPINO_SOUND_MACHINE names a
// description file; the sound server otherwise, also when none answers yet
// (a login may start the program before its sound server): reading the
// devices and starting a recording look for it again.
SoundBackend choose_sound_backend();
SoundBackend sound_backend();

// Serves every call through the sound server (PULSE_SERVER or the
// session's) from now on and connects to it; the reason in German when none
// answers yet.
Result<void> use_pulse_backend();
// Back to the simulated machine (tests).
void use_simulated_backend();

// Whether the sound server answers now, without looking for it; true on the
// simulated machine.
bool sound_server_answers();
// Before a recording opens its microphone: looks for the sound server when
// there is no connection, also right after a failed attempt; always fine on
// the simulated machine.
Result<void> reach_sound_server();

}  // namespace plappino::platform
