#pragma once
// Which sound system serves the program: the machine's sound server
// (PulseAudio, or PipeWire through its PulseAudio service) or the simulated
// machine of sound_machine.h. Until a backend is chosen the simulated one
// serves, so tests that drive the simulated machine keep it.
#include <string>

#include "base/result.h"

namespace plappino::platform {

enum class SoundBackend { simulated, pulse };

// The choice at start: simulated when PLAPPINO_SOUND_MACHINE names a
// description file or no sound server answers; the sound server otherwise.
SoundBackend choose_sound_backend();
SoundBackend sound_backend();

// Connects to the sound server (PULSE_SERVER or the session's) and serves
// every call through it from now on; the reason in German when none answers.
Result<void> use_pulse_backend();
// Back to the simulated machine (tests).
void use_simulated_backend();

}  // namespace plappino::platform
