/*
 * Starts an input through a StreamStarter and turns what it delivers into 16 kHz samples. The
 * start runs either on the caller's thread or on a detached helper, whose outcome travels back
 * through a shared PendingStart so that the caller can give up early. Afterwards the input thread
 * and the stream meet only in the shared buffer, rate and error flag.
 */
#include "audio/capture_streams.h"

#include <bit>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/guarded.h"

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
  // Braced initialisers run left to right: the rate is read after the starter has stored it and
  // before `shared` is moved away.
  CaptureStream stream{std::move(started.stop), design_lowpass(shared.rate->load()), std::move(started.device_name),
                       std::move(shared)};
  return stream;
}

namespace {

// The outcome of a start that runs on a helper thread.
struct PendingStart {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<CaptureStream>> result;

  void publish(Result<CaptureStream> r) {
    {
      std::lock_guard lock(m);
      // The first outcome wins; a later one is dropped.
      if (!result) result = std::move(r);
    }
    cv.notify_all();
  }
};

}  // namespace

Result<CaptureStream> start_stream_until(const StreamStarter& starter, const std::atomic<bool>& cancel) {
  // Shared with the helper, which may outlive this call after a cancel.
  auto pending = std::make_shared<PendingStart>();
  try {
    spawn_thread("input-start", [pending, starter] {
      // Also a start that panics ends the wait.
      struct Unwind {
        PendingStart& p;
        // After a normal start the result is already set, so this second publish changes nothing.
        ~Unwind() { p.publish(fail(kCaptureThreadText)); }
      } unwind{*pending};
      pending->publish(start_stream(starter));
    }).detach();
  } catch (const std::system_error&) {
    return fail(kCaptureThreadText);
  }
  std::unique_lock lock(pending->m);
  while (!pending->result) {
    // Returning gives up this side's share. The helper then holds the last one, and a late stream
    // is destroyed with it, which closes its stop channel.
    if (cancel.load()) return fail(kCaptureThreadText);
    // Setting `cancel` notifies nobody, so the wait wakes every 20 ms to look at it.
    pending->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  return std::move(*pending->result);
}

std::optional<std::vector<float>> take_resampled(CaptureStream& stream) {
  auto taken = stream.shared.buffer->take();
  if (taken.empty()) return std::nullopt;
  return resample(stream.resampler, taken);
}

std::vector<float> first_channel_samples(std::span<const std::uint8_t> bytes, std::size_t frame_size) {
  // Each frame must hold the four bytes read below; this also keeps a zero size out of the
  // division.
  if (frame_size < 4) return {};
  std::vector<float> out;
  out.reserve(bytes.size() / frame_size);
  // With 31 bytes and frames of 8, `at` takes 0, 8 and 16; 24 + 8 exceeds 31, so the last 7 bytes
  // are left out.
  for (std::size_t at = 0; at + frame_size <= bytes.size(); at += frame_size) {
    const std::uint32_t u = std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                            std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
    out.push_back(std::bit_cast<float>(u));
  }
  return out;
}

}  // namespace plappino::audio
