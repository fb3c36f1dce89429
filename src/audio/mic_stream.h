#pragma once
// The microphone thread: opens the chosen microphone, feeds its samples as
// mono floats into a CaptureBuffer and keeps the stream until told to stop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "audio-device/properties.h"
#include "audio-device/sample_format.h"
#include "audio/capture_buffer.h"
#include "audio/input_channels.h"

namespace plappino::audio {

inline constexpr const char* kNoMicText = "Kein Mikrofon gefunden.";
inline constexpr const char* kMicOpenText = "Mikrofon ließ sich nicht öffnen.";
inline constexpr const char* kMicStartText = "Mikrofon ließ sich nicht starten.";
// A microphone that delivers only zeros is muted or not the one meant.
inline constexpr const char* kSilentMicText = "Kein Ton vom Mikrofon. Ist es stumm geschaltet oder das falsche gewählt?";

// What an input thread shares with the recording that started it.
struct InputThreadContext {
  ReadySender ready;
  StopReceiver stop;
  std::shared_ptr<CaptureBuffer> buffer;
  std::shared_ptr<std::atomic<std::uint32_t>> rate;  // the input's rate, stored before the ready message
  std::shared_ptr<std::atomic<bool>> error;          // set when the stream fails or its device goes away
};

using MicResolver = std::function<std::optional<audio_device::AudioDevice>()>;

// The device of the chosen microphone (found by name), else the system default.
std::optional<audio_device::AudioDevice> resolve_mic_device();

// The thread body; sends exactly one ready message. `resolve` is
// resolve_mic_device outside tests.
void mic_thread(InputThreadContext context, const MicResolver& resolve = resolve_mic_device);

// Appends the mean of each frame of `channels` samples (a last, shorter
// frame is averaged over what it has; 0 channels count as one).
void append_mono_frames(const audio_device::SampleView& samples, std::uint32_t channels, CaptureBuffer& buffer);

}  // namespace plappino::audio
