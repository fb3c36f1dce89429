/*
 * Starts an input on its own detached thread and blocks until that thread reports ready, fails or
 * ends. The microphone and system-audio starters share this path and differ in thread name, body
 * and fallback text. On success the caller receives the stop sender and so decides how long the
 * input lives.
 */
#include "audio/input_starters.h"

#include "audio/system_audio.h"
#include "base/guarded.h"

namespace plappino::audio {

Result<StartedInput> start_input_thread(const char* thread_name, InputThreadBody body,
                                        std::shared_ptr<CaptureBuffer> buffer,
                                        std::shared_ptr<std::atomic<std::uint32_t>> rate,
                                        std::shared_ptr<std::atomic<bool>> error, const char* ended_early_text) {
  auto [stop_tx, stop_rx] = make_stop_channel();
  auto [ready_tx, ready_rx] = make_ready_channel();
  // Owned by the thread alone: when it ends, however it ends, the ready
  // sender goes with it and the wait below learns of it.
  auto context = std::make_shared<InputThreadContext>(
      InputThreadContext{std::move(ready_tx), std::move(stop_rx), std::move(buffer), std::move(rate), std::move(error)});
  spawn_thread(thread_name, [context, body = std::move(body)]() mutable {
    // Moves the parts onto the thread's stack, so they are released when the body returns or
    // throws.
    InputThreadContext owned = std::move(*context);
    context.reset();
    body(std::move(owned));
  }).detach();
  // Gives up this side's reference before waiting; while it was held, a thread that ended early
  // could leave the ready sender alive and the wait would not return.
  context.reset();
  auto message = ready_rx.wait();
  if (!message) return fail(ended_early_text);
  // The thread did report, but with a failure. Returning here also drops the stop sender.
  if (!*message) return fail(message->error());
  return StartedInput{std::move(stop_tx), std::move(**message)};
}

Result<StartedInput> start_mic_stream(std::shared_ptr<CaptureBuffer> buffer,
                                      std::shared_ptr<std::atomic<std::uint32_t>> rate,
                                      std::shared_ptr<std::atomic<bool>> error) {
  return start_input_thread(
      "mic", [](InputThreadContext context) { mic_thread(std::move(context)); }, std::move(buffer), std::move(rate),
      std::move(error), kMicStartText);
}

Result<StartedInput> start_system_stream(std::shared_ptr<CaptureBuffer> buffer,
                                         std::shared_ptr<std::atomic<std::uint32_t>> rate,
                                         std::shared_ptr<std::atomic<bool>> error) {
  return start_input_thread("system-audio", system_audio_thread, std::move(buffer), std::move(rate),
                            std::move(error), kSystemAudioUnavailableText);
}

}  // namespace plappino::audio
