#pragma once
// Starting an input thread (microphone or system audio) and waiting for its
// ready message. The thread is detached; it ends once its stop sender is
// dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_buffer.h"
#include "audio/input_channels.h"
#include "audio/mic_stream.h"
#include "audio/system_audio.h"
#include "base/result.h"

namespace plappino::audio {

struct StartedInput {
  StopSender stop;
  std::optional<std::string> device_name;
};

using InputThreadBody = std::function<void(InputThreadContext)>;

// Runs `body` on a new guarded thread and blocks until its ready message;
// a thread that ends without one (also by a panic) gives `ended_early_text`.
Result<StartedInput> start_input_thread(const char* thread_name, InputThreadBody body,
                                        std::shared_ptr<CaptureBuffer> buffer,
                                        std::shared_ptr<std::atomic<std::uint32_t>> rate,
                                        std::shared_ptr<std::atomic<bool>> error, const char* ended_early_text);

Result<StartedInput> start_mic_stream(std::shared_ptr<CaptureBuffer> buffer,
                                      std::shared_ptr<std::atomic<std::uint32_t>> rate,
                                      std::shared_ptr<std::atomic<bool>> error);
Result<StartedInput> start_system_stream(std::shared_ptr<CaptureBuffer> buffer,
                                         std::shared_ptr<std::atomic<std::uint32_t>> rate,
                                         std::shared_ptr<std::atomic<bool>> error);

}  // namespace plappino::audio
