#pragma once
// The program's own sound on the sound server (its feedback tones), which
// the capture of the computer's sound leaves out.
#include <chrono>

namespace plappino::platform::pulse {

// Whether an output of this program plays now or stopped less than `tail` ago.
bool own_sound_recent(std::chrono::milliseconds tail);

}  // namespace plappino::platform::pulse
