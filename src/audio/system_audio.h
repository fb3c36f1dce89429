#pragma once
// The system-audio thread: captures the computer's own sound (without this
// program's own) as 48 kHz mono floats into a CaptureBuffer, like the
// microphone thread does for the microphone.
#include <cstdint>

#include "audio/capture_buffer.h"
#include "audio/mic_stream.h"
#include "platform/system_audio_capture.h"

namespace plappino::audio {

inline constexpr const char* kSystemAudioPermissionText = "Keine Erlaubnis für Systemaudio.";
inline constexpr const char* kNoDisplayText = "Kein Bildschirm.";
inline constexpr const char* kSystemAudioUnavailableText = "Systemaudio nicht verfügbar.";
inline constexpr std::uint32_t kSystemAudioRate = 48000;

// What the capture service is asked for: audio only, the video kept tiny.
platform::CaptureConfiguration system_audio_configuration();

// The thread body; sends exactly one ready message (ok without a device name).
void system_audio_thread(InputThreadContext context);

// The audio output handler: appends, per index of the first buffer, the mean
// over all buffers of their little-endian float at that index (0 where a
// buffer ends early).
void on_system_audio(const platform::AudioSampleBuffer& sample, CaptureBuffer& buffer);

}  // namespace plappino::audio
