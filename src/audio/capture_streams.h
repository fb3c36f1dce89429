#pragma once
// One running input of a recording (the microphone or the computer's own
// sound): its input thread fills a CaptureBuffer at the input's own rate, and
// the recording thread takes the samples every cycle, resampled to 16 kHz.
// Dropping a CaptureStream closes its stop channel; the input thread then
// ends its device stream by itself (input threads are never joined).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/capture_buffer.h"
#include "audio/input_channels.h"
#include "audio/input_starters.h"
#include "audio/resampler.h"
#include "base/result.h"

namespace plappino::audio {

// What an input shares with the recording: the samples, the input's rate
// (16000 until the input stores its own) and the error flag.
struct StreamShared {
  std::shared_ptr<CaptureBuffer> buffer = std::make_shared<CaptureBuffer>();
  std::shared_ptr<std::atomic<std::uint32_t>> rate = std::make_shared<std::atomic<std::uint32_t>>(16000);
  std::shared_ptr<std::atomic<bool>> error = std::make_shared<std::atomic<bool>>(false);
};

// Starts an input over the shared parts and blocks until it is ready:
// start_mic_stream or start_system_stream outside tests.
using StreamStarter = std::function<Result<StartedInput>(std::shared_ptr<CaptureBuffer>,
                                                         std::shared_ptr<std::atomic<std::uint32_t>>,
                                                         std::shared_ptr<std::atomic<bool>>)>;

// The text of a capture whose input or recording thread could not be created.
inline constexpr const char* kCaptureThreadText = "Aufnahme ließ sich nicht starten.";

struct CaptureStream {
  StopSender stop;
  Resampler16k resampler;
  std::optional<std::string> device_name;
  StreamShared shared;

  bool failed() const { return shared.error->load(); }
};

// Starts an input and designs its resampler for the rate the input reported.
// A thread that cannot be created fails the start; it never ends the program.
Result<CaptureStream> start_stream(const StreamStarter& starter);

// As start_stream, but stops waiting for the input once `cancel` is set (the
// start then fails); an input that becomes ready afterwards is stopped at
// once. The recording thread restarts inputs this way, so a hanging device
// never keeps a stop waiting.
Result<CaptureStream> start_stream_until(const StreamStarter& starter, const std::atomic<bool>& cancel);

// The samples that arrived since the last call, at 16 kHz; none when nothing
// arrived (the result may still be empty while the resampler fills).
std::optional<std::vector<float>> take_resampled(CaptureStream& stream);

// One sample per frame: the first four bytes of each frame as a
// little-endian float (a remainder shorter than a frame is ignored).
std::vector<float> first_channel_samples(std::span<const std::uint8_t> bytes, std::size_t frame_size);

}  // namespace plappino::audio
