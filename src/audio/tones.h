#pragma once
// Short two-note feedback tones, synthesised in full and played on the
// system default output on a thread of their own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "audio-device/sample_format.h"

namespace plappino::audio {

struct ToneNote {
  float frequency;        // Hz
  std::uint32_t duration;  // ms
};

inline constexpr std::array<ToneNote, 2> start_tone{{{659.3f, 90}, {880.0f, 180}}};
inline constexpr std::array<ToneNote, 2> stop_tone{{{880.0f, 90}, {659.3f, 180}}};
inline constexpr std::array<ToneNote, 2> error_tone{{{329.6f, 90}, {246.9f, 200}}};

// How long the output stays open after the notes' durations.
inline constexpr std::uint32_t kToneTailMs = 120;

// Mono samples of the notes at `rate`, one after the other: each a sine with
// its octave at a quarter amplitude, both decaying, with a 4 ms rise and a
// 10 ms fall.
std::vector<float> synthesize_tone(std::span<const ToneNote> notes, std::uint32_t rate, float volume);

// The play position of a tone, shared with the output callback.
struct TonePlayback {
  std::vector<float> samples;
  std::uint32_t channels = 1;
  std::mutex m;
  std::size_t position = 0;
};

// Fills the output slots frame by frame with the next tone sample on every
// channel; silence once the tone is over.
void fill_tone(TonePlayback& playback, audio_device::SampleSlots& slots);

// Plays the notes and returns once they are over; every failure is silence.
void tone_thread(std::span<const ToneNote> notes, float volume);

}  // namespace plappino::audio
