#pragma once
// Capture control: one recording (a dictation or a meeting) is written by one
// recording thread. `start_capture` opens the inputs and the segment writer
// and starts the thread; `capture_status` gives a copy of what the thread
// last published; pausing stores into `pause`; `stop_capture` ends the thread
// and returns how much was recorded.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/capture_streams.h"
#include "base/guarded.h"
#include "base/result.h"
#include "platform/keep_awake.h"

namespace plappino::audio {

inline constexpr const char* kCaptureAbortedText = "Aufnahme abgebrochen.";

struct CaptureStatus {
  std::optional<std::string> warning;  // low disk, zeros only, long silence
  std::optional<std::string> error;    // the write failure that stopped the recording
  double seconds = 0;                  // audio written by this capture
  std::uint32_t next_segment = 0;      // index of the segment being written
  bool paused = false;
  bool slept = false;                  // paused by the thread after a long sleep of the computer
  bool system_missing = false;         // a meeting records without system audio
};

struct CaptureResult {
  double seconds = 0;         // samples written by this capture / 16000
  double speech_seconds = 0;  // 100 ms windows at or above -42 dB / 10
  float peak = 0;             // largest absolute sample written
};

struct SharedStatus {
  std::mutex m;
  CaptureStatus status;
};

// The recording thread and what it leaves behind; taken once by stop_capture.
struct RecordingJoin {
  std::mutex m;
  std::optional<GuardedThread> thread;
  std::shared_ptr<std::optional<Result<CaptureResult>>> result;
};

// Ends the recording thread's rest between cycles once the capture stops, so
// the last part closes right after the stop, not up to a cycle later.
struct StopWake {
  std::mutex m;
  std::condition_variable cv;

  // Called after `stop` is set.
  void notify() {
    { std::lock_guard lock(m); }
    cv.notify_all();
  }
  // Rests for `d`, or until `stop` is set.
  void rest(std::chrono::milliseconds d, const std::atomic<bool>& stop) {
    std::unique_lock lock(m);
    cv.wait_for(lock, d, [&] { return stop.load(); });
  }
};

// Copies share the capture; it ends with stop_capture.
struct CaptureHandle {
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> pause;
  std::shared_ptr<SharedStatus> status;
  std::shared_ptr<RecordingJoin> join;
  std::shared_ptr<StopWake> wake;  // none for a handle without a thread
};

// What the recording thread needs from outside; tests replace parts of it.
struct CaptureDeps {
  StreamStarter start_mic = start_mic_stream;
  StreamStarter start_system = start_system_stream;
  std::function<std::optional<std::string>()> choose_mic;  // empty: the microphone choice
  std::function<platform::KeepAwake()> keep_awake = [] { return platform::keep_awake(); };
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_disk_bytes;  // empty: the file system's
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: rest until the next cycle or the stop
  std::function<GuardedThread(std::string, std::move_only_function<void()>)> spawn = spawn_thread;
  bool convert_segments = true;  // closed parts become AAC
};

// Starts a capture into `folder` (created when missing); a meeting also
// records the computer's own sound, mixed, with a level track.
Result<CaptureHandle> start_capture(const std::filesystem::path& folder, bool meeting);
Result<CaptureHandle> start_capture(const std::filesystem::path& folder, bool meeting, CaptureDeps deps);

CaptureStatus capture_status(const CaptureHandle& handle);

// Waits 120 ms, tells the thread to stop and waits for its end. Blocks: never
// on the main thread.
Result<CaptureResult> stop_capture(CaptureHandle& handle);

// Bytes available to the user on the folder's file system; none when unknown.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& folder);

}  // namespace plappino::audio
