#include "audio/mic_stream.h"

#include <algorithm>

#include "audio-device/audio_stream.h"
#include "audio-device/stream_config.h"
#include "audio/input_devices.h"
#include "platform/sound_backend.h"

namespace plappino::audio {

using namespace audio_device;

std::optional<AudioDevice> resolve_mic_device() {
  if (auto name = choose_mic()) {
    for (std::uint32_t id : read_object_list(platform::kAudioHardwarePropertyDevices)) {
      const AudioDevice device{id, false};
      if (!has_input_configs(device)) continue;
      auto device_text = device_name(device);
      if (device_text && *device_text == *name) return device;
    }
  }
  // A default of id 0 is the system saying there is no input device at all.
  auto fallback = system_default_input();
  if (fallback && fallback->id == 0) return std::nullopt;
  return fallback;
}

void append_mono_frames(const SampleView& samples, std::uint32_t channels, CaptureBuffer& buffer) {
  const std::size_t per_frame = std::max<std::uint32_t>(channels, 1);
  std::lock_guard lock(buffer.m);
  for (std::size_t start = 0; start < samples.count; start += per_frame) {
    const std::size_t n = std::min(per_frame, samples.count - start);
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += samples.at(start + i);
    buffer.samples.push_back(sum / float(n));
  }
}

void mic_thread(InputThreadContext context, const MicResolver& resolve) {
  // Without a sound server there is no microphone to look for, and the
  // person is told why instead.
  if (auto server = platform::reach_sound_server(); !server) return context.ready.send(fail(server.error()));
  const auto device = resolve();
  if (!device) return context.ready.send(fail(kNoMicText));
  const auto config = default_stream_config(*device, Scope::input);
  if (!config) return context.ready.send(fail(kMicOpenText));
  context.rate->store(config->sample_rate);

  StreamConfig wanted = *config;
  wanted.buffer_frames.reset();  // the device keeps its own buffer size
  const std::uint32_t channels = config->channels;
  auto buffer = context.buffer;
  auto data_handler = [buffer, channels](const SampleView& samples) {
    append_mono_frames(samples, channels, *buffer);
  };
  auto error_flag = context.error;
  auto error_handler = std::make_shared<StreamErrorHandler>([error_flag] { error_flag->exchange(true); });
  // Every SampleFormat is one the stream can run, so no format is refused here.
  auto stream = open_input_stream(*device, wanted, config->sample_format, data_handler, error_handler);
  if (!stream) return context.ready.send(fail(kMicOpenText));
  if (!stream->run()) return context.ready.send(fail(kMicStartText));

  auto name = device_name(*device);
  context.ready.send(name ? std::optional<std::string>(*name) : std::nullopt);
  context.ready.close();
  context.stop.wait();
  // Dropping the stream halts and disposes of the unit and removes its listener.
}

}  // namespace plappino::audio
