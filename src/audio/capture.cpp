/*
 * Starts and ends a recording whose work runs on a thread of its own. `start_capture` builds a
 * `Recording` completely, shares flags, status and a result slot with the returned handle, then
 * moves the recording into the thread. From then on the two sides meet only through those shared
 * objects, and `stop_capture` collects the result after joining.
 */
#include "audio/capture.h"

#include <exception>
#include <system_error>
#include <thread>

#include "audio/input_devices.h"
#include "audio/recording_thread.h"

namespace plappino::audio {

namespace {

// Fills what the caller left empty with the real services.
CaptureDeps complete(CaptureDeps deps) {
  if (!deps.choose_mic) deps.choose_mic = [] { return choose_mic(); };
  if (!deps.free_disk_bytes) deps.free_disk_bytes = [](const std::filesystem::path& f) { return free_disk_bytes(f); };
  return deps;
}

}  // namespace

std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto space = std::filesystem::space(folder, ec);
  if (ec) return std::nullopt;
  // `available` leaves out blocks reserved for privileged processes, unlike `free`.
  return static_cast<std::uint64_t>(space.available);
}

Result<CaptureHandle> start_capture(const std::filesystem::path& folder, bool meeting) {
  return start_capture(folder, meeting, CaptureDeps{});
}

Result<CaptureHandle> start_capture(const std::filesystem::path& folder, bool meeting, CaptureDeps deps) {
  deps = complete(std::move(deps));
  auto recording = std::make_unique<Recording>();
  recording->folder = folder;
  recording->meeting = meeting;
  recording->mic = PLAPPINO_TRY(start_stream(deps.start_mic));
  if (meeting) {
    // Without system audio a meeting still records; the thread retries it.
    if (auto system = start_stream(deps.start_system)) recording->system = std::move(*system);
  }
  auto writer = PLAPPINO_TRY(open_segment_writer(folder));
  // Set before the check below, which reads it.
  writer.convert = deps.convert_segments;
  // A dictation is uploaded whole as soon as it ends.
  if (!meeting && writer.convert) encode_whole_capture(writer);
  recording->pipeline.writer = std::move(writer);
  if (meeting) {
    recording->pipeline.mixer.emplace();
    recording->pipeline.levels = create_levels_file(folder);
  } else {
    recording->pipeline.high_pass.emplace();
  }

  CaptureHandle handle{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false),
                       std::make_shared<SharedStatus>(), std::make_shared<RecordingJoin>(),
                       std::make_shared<StopWake>()};
  // Written without the lock, as no thread shares the status yet.
  handle.status->status.system_missing = meeting && !recording->system;
  handle.status->status.next_segment = recording->pipeline.writer.next_index;
  recording->stop = handle.stop;
  recording->pause = handle.pause;
  recording->status = handle.status;
  recording->wake = handle.wake;
  // Copied, not moved: `deps.spawn` is still called below, after `recording` has gone into the
  // thread's body.
  recording->deps = deps;
  // Stays empty until the body returns, which is how `stop_capture` tells a finished recording
  // from an aborted one.
  auto result = std::make_shared<std::optional<Result<CaptureResult>>>();
  handle.join->result = result;
  try {
    handle.join->thread = deps.spawn("recording", [recording = std::move(recording), result]() mutable {
      *result = run_recording(*recording);
    });
  } catch (const std::exception&) {
    // The body, and with it the inputs and the writer, is gone: nothing runs on.
    return fail(kCaptureThreadText);
  }
  return handle;
}

CaptureStatus capture_status(const CaptureHandle& handle) {
  std::lock_guard lock(handle.status->m);
  return handle.status->status;
}

Result<CaptureResult> stop_capture(CaptureHandle& handle) {
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // Set before the wake-up, since `rest` checks this flag when woken and would otherwise sleep on.
  handle.stop->store(true);
  if (handle.wake) handle.wake->notify();
  std::optional<GuardedThread> thread;
  {
    std::lock_guard lock(handle.join->m);
    // The swap leaves the slot empty, so a second stop, even through a copy of the handle, fails
    // with `kCaptureAbortedText` instead of joining twice. The join itself runs outside the lock.
    thread.swap(handle.join->thread);
  }
  if (!thread) return fail(kCaptureAbortedText);
  if (!thread->join() || !*handle.join->result) return fail(kCaptureAbortedText);
  return **handle.join->result;
}

}  // namespace plappino::audio
