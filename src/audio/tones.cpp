/*
 * Renders a short sequence of notes into one mono buffer and plays it through an output stream
 * opened for that call alone. tone_thread picks the device and its format, has synthesize_tone
 * compute all samples up front, then hands the buffer to a callback that runs fill_tone for each
 * block the device asks for. The TonePlayback they share is guarded by its mutex and carries the
 * read position from one block to the next.
 */
#include "audio/tones.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "audio-device/audio_stream.h"
#include "audio-device/properties.h"
#include "audio-device/stream_config.h"

namespace plappino::audio {

using namespace audio_device;

std::vector<float> synthesize_tone(std::span<const ToneNote> notes, std::uint32_t rate, float volume) {
  const float r = float(rate);
  const float attack = 0.004f * r;
  const float release = 0.01f * r;
  std::vector<float> out;
  for (const ToneNote& note : notes) {
    const float length = float(note.duration) * r / 1000.0f;
    if (!(length >= 1.0f)) continue;  // not positive once truncated
    const auto n = std::int64_t(length);
    // The main sine decays to e^-4 by the note's end, its octave three times as fast. At 48 kHz a
    // 90 ms note has n = 4320 and tau = 1080.
    const float tau = float(n) * 0.25f;
    for (std::int64_t i = 0; i < n; ++i) {
      const float t = float(i);
      const float phi = note.frequency * t * 6.2831855f / r;
      // Dividing by 1.25, the sum of both peak amplitudes, keeps v within [-1, 1], so no sample
      // exceeds volume.
      const float v = (std::sin(2.0f * phi) * 0.25f * std::exp(t * -3.0f / tau) + std::sin(phi)) / 1.25f;
      const float rise = std::min(t / attack, 1.0f);
      // Reaches 0 at i = n - 1, as rise does at i = 0, so neighbouring notes meet at zero without
      // a jump.
      const float fall = std::min((float(n) - 1.0f - t) / release, 1.0f);
      out.push_back(std::exp(-t / tau) * v * rise * fall * volume);
    }
  }
  return out;
}

void fill_tone(TonePlayback& playback, SampleSlots& slots) {
  const std::size_t channels = std::max<std::uint32_t>(playback.channels, 1);
  std::lock_guard lock(playback.m);
  std::size_t slot = 0;
  while (slot < slots.count) {
    const float value = playback.position < playback.samples.size() ? playback.samples[playback.position] : 0.0f;
    // Moves on once per frame, also past the end and for a frame the buffer cuts short.
    ++playback.position;
    for (std::size_t c = 0; c < channels && slot < slots.count; ++c) slots.set(slot++, value);
  }
}

void tone_thread(std::span<const ToneNote> notes, float volume) {
  const auto device = system_default_output();
  if (!device) return;
  auto config = default_stream_config(*device, Scope::output);
  if (!config) return;
  if (config->sample_format != SampleFormat::F32 && config->sample_format != SampleFormat::I16) return;
  auto playback = std::make_shared<TonePlayback>();
  playback->samples = synthesize_tone(notes, config->sample_rate, volume);
  playback->channels = config->channels;
  StreamConfig wanted = *config;
  wanted.buffer_frames.reset();  // the device keeps its own buffer size
  // The callback holds its own shared_ptr, so the samples live as long as the stream can call it.
  auto stream = open_output_stream(
      *device, wanted, config->sample_format, [playback](SampleSlots& slots) { fill_tone(*playback, slots); },
      std::make_shared<StreamErrorHandler>(nullptr));
  if (!stream || !stream->run()) return;
  std::uint32_t total_ms = kToneTailMs;
  for (const ToneNote& note : notes) total_ms += note.duration;
  // The stream is a local, so the sleep keeps it open while the callback plays: 90 + 180 + 120 =
  // 390 ms for start_tone.
  std::this_thread::sleep_for(std::chrono::milliseconds(total_ms));
}

}  // namespace plappino::audio
