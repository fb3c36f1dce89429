#pragma once
// The recording thread of one capture: every 250 ms (100 ms while paused) it
// takes what the inputs delivered, filters a dictation or mixes a meeting,
// writes segments (and a meeting's level track), restarts inputs that failed,
// vanished or changed, handles pause and a sleeping computer, and publishes
// the capture status.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio/capture.h"
#include "audio/capture_streams.h"
#include "audio/high_pass.h"
#include "audio/levels.h"
#include "audio/meeting_mixer.h"
#include "audio/segment_writer.h"
#include "base/result.h"

namespace plappino::audio {

// A dictation has a high-pass; a meeting has a mixer and a level track.
struct Pipeline {
  SegmentWriter writer;
  std::optional<HighPass> high_pass;
  std::optional<MeetingMixer> mixer;
  std::optional<LevelsWriter> levels;
};

// Everything the thread owns; no other thread touches it.
struct Recording {
  std::filesystem::path folder;
  bool meeting = false;
  std::optional<CaptureStream> mic;
  std::optional<CaptureStream> system;
  Pipeline pipeline;
  CaptureDeps deps;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> pause;
  std::shared_ptr<SharedStatus> status;
  std::shared_ptr<StopWake> wake;
};

// One cycle's processing: filters or mixes, writes the level track and the
// segments. A write failure puts its German text into the status' `error`
// and fails.
Result<std::vector<float>> process_chunk(Pipeline& pipeline, std::vector<float> microphone,
                                         std::optional<std::vector<float>> system, SharedStatus& status,
                                         const std::filesystem::path& folder, const CaptureDeps& deps);

// Runs the cycles until a stopping cycle or a failure, then finishes.
Result<CaptureResult> run_recording(Recording& recording);

}  // namespace plappino::audio
