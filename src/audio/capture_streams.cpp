#include "audio/capture_streams.h"

#include <bit>
#include <system_error>
#include <utility>

namespace plappino::audio {

Result<CaptureStream> start_stream(const StreamStarter& starter) {
  StreamShared shared;
  Result<StartedInput> attempt = fail(kCaptureThreadText);
  try {
    attempt = starter(shared.buffer, shared.rate, shared.error);
  } catch (const std::system_error&) {
    return fail(kCaptureThreadText);
  }
  auto started = PLAPPINO_TRY(std::move(attempt));
  CaptureStream stream{std::move(started.stop), design_lowpass(shared.rate->load()), std::move(started.device_name),
                       std::move(shared)};
  return stream;
}

std::optional<std::vector<float>> take_resampled(CaptureStream& stream) {
  auto taken = stream.shared.buffer->take();
  if (taken.empty()) return std::nullopt;
  return resample(stream.resampler, taken);
}

std::vector<float> first_channel_samples(std::span<const std::uint8_t> bytes, std::size_t frame_size) {
  if (frame_size < 4) return {};
  std::vector<float> out;
  out.reserve(bytes.size() / frame_size);
  for (std::size_t at = 0; at + frame_size <= bytes.size(); at += frame_size) {
    const std::uint32_t u = std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                            std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
    out.push_back(std::bit_cast<float>(u));
  }
  return out;
}

}  // namespace plappino::audio
