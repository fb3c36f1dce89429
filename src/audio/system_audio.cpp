/*
 * Records the computer's sound through a capture session on the first display. The thread function
 * sets up the session, reports ready or one error text, and then sleeps until told to stop, while
 * `on_system_audio` mixes arriving buffers to mono and appends them to the shared buffer under its
 * lock.
 */
#include "audio/system_audio.h"

#include <bit>
#include <memory>
#include <vector>

namespace plappino::audio {

using namespace platform;

namespace {

float le_float(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  const std::size_t at = index * 4;
  // Built byte by byte, so neither alignment nor the machine's byte order matters: 00 00 00 3F
  // gives 0x3F000000, which is 0.5.
  const std::uint32_t u = std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                          std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
  return std::bit_cast<float>(u);
}

}  // namespace

CaptureConfiguration system_audio_configuration() {
  CaptureConfiguration config;
  config.width = 2;
  config.height = 2;
  config.captures_audio = true;
  config.excludes_current_process_audio = true;
  config.sample_rate = kSystemAudioRate;
  config.channel_count = 1;
  return config;
}

void on_system_audio(const AudioSampleBuffer& sample, CaptureBuffer& buffer) {
  if (!sample.buffers || sample.buffers->empty()) return;
  const auto& buffers = *sample.buffers;
  // Whole floats only; 7 bytes give one.
  const std::size_t length = buffers[0].size() / 4;
  const float count = float(buffers.size());
  std::lock_guard lock(buffer.m);
  for (std::size_t i = 0; i < length; ++i) {
    float sum = 0;
    for (const auto& b : buffers)
      if (i < b.size() / 4) sum += le_float(b, i);
    buffer.samples.push_back(sum / count);
  }
}

void system_audio_thread(InputThreadContext context) {
  auto content = get_shareable_content(false, false);
  if (!content) return context.ready.send(fail(kSystemAudioPermissionText));
  if (content->displays.empty()) return context.ready.send(fail(kNoDisplayText));
  const ContentFilter filter{content->displays.front(), {}};
  const CaptureConfiguration config = system_audio_configuration();
  // Stored before the ready message, so whoever waits for that message finds the right rate.
  context.rate->store(kSystemAudioRate);

  // The callbacks hold their own copies of the shared pointers and need nothing from `context`.
  auto error_flag = context.error;
  CaptureDelegate delegate{[error_flag](const std::string&) { error_flag->exchange(true); }};
  std::unique_ptr<CaptureSession> session = create_capture_session(filter, config, std::move(delegate));
  if (!session) return context.ready.send(fail(kSystemAudioUnavailableText));
  auto buffer = context.buffer;
  if (!session->add_audio_output([buffer](const AudioSampleBuffer& sample) { on_system_audio(sample, *buffer); }))
    return context.ready.send(fail(kSystemAudioUnavailableText));
  if (!session->start_capture()) return context.ready.send(fail(kSystemAudioPermissionText));

  // Sent only once capturing has started, so ready means sound can arrive.
  context.ready.send(std::optional<std::string>());
  context.ready.close();
  context.stop.wait();
  session->stop_capture();
}

}  // namespace plappino::audio
