/*
 * Runs a recording as a loop of cycles over one Recording. Each running cycle takes the inputs'
 * samples, replaces inputs that need it, passes the samples through process_chunk into the segment
 * writer and then publishes counters and warnings under the status lock. A pause switches to a
 * shorter cycle that first writes out and closes the open part. The loop ends after a stopping
 * cycle or a failed write, and finish() then releases the inputs and closes the segments.
 */
#include "audio/recording_thread.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "audio/mic_stream.h"
#include "base/clock.h"
#include "base/disk_full.h"

namespace plappino::audio {

namespace {

using std::chrono::milliseconds;

constexpr double kRate = 16000.0;
constexpr std::int64_t kDeviceCheckMs = 2000;
constexpr std::int64_t kMicRetryMs = 2000;
constexpr std::int64_t kMicSilentMs = 3000;
constexpr std::int64_t kSystemRetryMs = 15000;
constexpr std::int64_t kDiskCheckMs = 30000;
constexpr std::int64_t kZeroWarningMs = 5000;
constexpr std::int64_t kSilenceWarningMs = 180000;
// Both gaps are the time between the starts of two cycles. A gap of 60 s restarts the inputs; one
// of 600 s also pauses the recording.
constexpr std::int64_t kRestartGapMs = 10000;
constexpr std::int64_t kSleepGapMs = 300000;
constexpr std::uint64_t kLowDiskBytes = 524'288'000;   // 500 MiB
constexpr std::uint64_t kFullDiskBytes = 1'048'576;   // 1 MiB
constexpr std::uint64_t kBytesPerMinute = 1'920'000;  // 16 kHz, 16 bit, mono
// Compared with ten times the log of the mean square, so -60 means a mean square of 1e-6, or an
// RMS of 0.001.
constexpr double kSoundDb = -60.0;

constexpr const char* kPauseCloseError = "Die Aufnahme ließ sich nicht mehr speichern. Alles bis hierher ist gespeichert.";

// Intervals within the loop use this clock; wake_now serves only to notice that the computer slept
// between two cycles.
std::int64_t uptime_now() { return static_cast<std::int64_t>(uptime_ms()); }
std::int64_t wake_now() { return static_cast<std::int64_t>(boottime_ms()); }

// Elapsed time that would be negative counts as zero.
std::int64_t since(std::int64_t now, std::int64_t then) { return now > then ? now - then : 0; }

void append(std::vector<float>& to, const std::optional<std::vector<float>>& more) {
  if (more) to.insert(to.end(), more->begin(), more->end());
}

// A mean of zero is ruled out before the logarithm. A sine of amplitude 0.3 has a mean square of
// 0.045, about -13.5 dB, and is sound; a constant 0.0001 gives -80 dB and is not.
bool has_sound(const std::vector<float>& samples) {
  if (samples.empty()) return false;
  double sum = 0;
  for (float x : samples) sum += double(x) * double(x);
  const double mean = sum / double(samples.size());
  return mean > 0 && 10.0 * std::log10(mean) > kSoundDb;
}

class RecordingLoop {
 public:
  explicit RecordingLoop(Recording& r) : r_(r) {}

  Result<CaptureResult> run() {
    if (r_.meeting) keep_awake_ = r_.deps.keep_awake();
    const std::int64_t now = uptime_now();
    // The timers start at the present, so the first retry or silence warning waits its full
    // interval.
    last_device_check_ = last_mic_start_ = last_mic_data_ = last_system_start_ = last_sound_ = now;
    last_disk_check_ = now - 60000;  // the first cycle checks the disk
    previous_wake_ = wake_now();
    for (;;) {
      // Read once, so the cycle and the exit test agree. A stop that arrives during a cycle leads
      // to one more cycle, which collects what the inputs have delivered since.
      const bool stopping = r_.stop->load();
      if (!cycle(stopping) || stopping) break;
    }
    return finish();
  }

 private:
  // One cycle; false when the loop must finish.
  bool cycle(bool stopping) {
    const std::int64_t now = uptime_now();
    const std::int64_t wake = wake_now();
    const std::int64_t gap = since(wake, previous_wake_);
    previous_wake_ = wake;
    bool restart_all = false;
    // A stopping cycle ignores pause and sleep gaps, so samples still held by running inputs are
    // written.
    if (!stopping) {
      restart_all = gap >= kRestartGapMs;
      // exchange returns the previous value, so slept_ is set only when this loop did the pausing
      // and not when a pause was already requested. The load below then sees the new pause in the
      // same cycle.
      if (gap >= kSleepGapMs && !r_.pause->load() && !r_.pause->exchange(true)) slept_ = true;
      if (r_.pause->load()) return paused_cycle();
    }

    // The pause dropped both inputs, hence the full restart. The zero run and the sound and data
    // times start afresh so that paused time does not count as silence.
    if (was_paused_) {
      restart_all = true;
      zero_run_.reset();
      slept_ = false;
      // A stop right after a pause needs no child that would only be killed.
      if (r_.meeting && !keep_awake_.child && !stopping) keep_awake_ = r_.deps.keep_awake();
      last_sound_ = last_mic_data_ = now;
      was_paused_ = false;
    }

    const bool device_check = !stopping && since(now, last_device_check_) >= kDeviceCheckMs;
    if (device_check) last_device_check_ = now;

    std::vector<float> mic_samples;
    if (r_.mic) {
      if (auto taken = take_resampled(*r_.mic)) {
        mic_samples = std::move(*taken);
        last_mic_data_ = now;
      }
    }
    const bool mic_bad = !r_.mic || r_.mic->failed();
    bool device_changed = false;
    // An input that is missing or has no known name counts as changed once a microphone is chosen.
    // With no choice the current one stays.
    if (device_check) {
      if (auto chosen = r_.deps.choose_mic())
        device_changed = !r_.mic || !r_.mic->device_name || *r_.mic->device_name != *chosen;
    }
    // A general restart or a changed choice acts at once. Otherwise two seconds must have passed
    // since the last attempt, so a silent microphone whose restarts fail is tried after 3 s, 5 s
    // and 7 s.
    if (!stopping && (restart_all || device_changed ||
                      (since(now, last_mic_start_) >= kMicRetryMs &&
                       (mic_bad || since(now, last_mic_data_) >= kMicSilentMs)))) {
      restart_mic(now, mic_bad, mic_samples);
    }

    std::optional<std::vector<float>> system_samples;
    if (r_.meeting) system_samples = take_system(stopping, restart_all, now);

    // Looks at the raw microphone samples and must come before process_chunk, which takes the
    // vector away.
    update_zero_run(mic_samples, now);

    auto processed = process_chunk(r_.pipeline, std::move(mic_samples), std::move(system_samples), *r_.status,
                                   r_.folder, r_.deps);
    if (!processed) return false;
    // In a meeting this is the mixer's output, not the microphone alone.
    if (has_sound(*processed)) last_sound_ = now;

    if (since(now, last_disk_check_) > kDiskCheckMs) check_disk(now);
    publish_running(now);
    if (!stopping) rest(milliseconds(250));
    return true;
  }

  // A stop ends the rest at once: the stopping cycle follows the stop within
  // the input's own delivery, not a cycle later.
  void rest(milliseconds d) {
    if (r_.deps.sleep) r_.deps.sleep(d);
    else r_.wake->rest(d, *r_.stop);
  }

  // The new stream is started before the old one is dropped, and the old one's last samples are
  // appended first, so they are not lost. If the start fails, a stream that has not failed is
  // kept. The attempt time moves either way, which spaces the retries.
  void restart_mic(std::int64_t now, bool mic_bad, std::vector<float>& mic_samples) {
    if (auto fresh = start_stream_until(r_.deps.start_mic, *r_.stop)) {
      if (r_.mic) append(mic_samples, take_resampled(*r_.mic));
      r_.mic = std::move(*fresh);  // the old stream stops as it is dropped
      last_mic_data_ = now;
    } else if (mic_bad) {
      r_.mic.reset();
    }
    last_mic_start_ = now;
  }

  // No value means there is no system input; an empty vector means there is one that delivered
  // nothing. The mixer is handed that difference. A failed input is replaced at once, a missing
  // one every 15 s.
  std::optional<std::vector<float>> take_system(bool stopping, bool restart_all, std::int64_t now) {
    std::optional<std::vector<float>> samples;
    if (r_.system) samples = take_resampled(*r_.system).value_or(std::vector<float>{});
    const bool failed = r_.system && r_.system->failed();
    if (stopping ||
        !(restart_all || failed || (!r_.system && since(now, last_system_start_) >= kSystemRetryMs)))
      return samples;
    if (auto fresh = start_stream_until(r_.deps.start_system, *r_.stop)) {
      if (!samples) samples.emplace();
      if (r_.system) append(*samples, take_resampled(*r_.system));
      r_.system = std::move(*fresh);
    } else if (failed) {
      r_.system.reset();
    }
    last_system_start_ = now;
    return samples;
  }

  void update_zero_run(const std::vector<float>& samples, std::int64_t now) {
    for (float x : samples) {
      if (!(x == 0.0f)) {  // NaN counts as sound
        zero_run_.reset();
        return;
      }
    }
    // The start time stays at the first block of zeros. An empty block neither starts nor ends a
    // run.
    if (!samples.empty() && !zero_run_) zero_run_ = now;
  }

  // Unknown free space clears the warning. The minutes are rounded down: 104857600 / 1920000 gives
  // 54.
  void check_disk(std::int64_t now) {
    const auto free = r_.deps.free_disk_bytes(r_.folder);
    if (free && *free < kLowDiskBytes)
      disk_warning_ = "Speicher fast voll: noch Platz für etwa " + std::to_string(*free / kBytesPerMinute) + " Minuten";
    else
      disk_warning_.reset();
    last_disk_check_ = now;
  }

  std::optional<std::string> warning(std::int64_t now) const {
    if (disk_warning_) return disk_warning_;
    if (zero_run_ && since(now, *zero_run_) >= kZeroWarningMs) return std::string(kSilentMicText);
    if (since(now, last_sound_) > kSilenceWarningMs)
      return "Seit " + std::to_string(since(now, last_sound_) / 60000) + " Minuten kein Ton vom Mikrofon";
    return std::nullopt;
  }

  void publish_running(std::int64_t now) {
    auto text = warning(now);
    std::lock_guard lock(r_.status->m);
    auto& s = r_.status->status;
    s.paused = false;
    s.slept = false;
    s.seconds = double(r_.pipeline.writer.total_samples) / kRate;
    s.next_segment = r_.pipeline.writer.next_index;
    s.system_missing = r_.meeting && !r_.system;
    s.warning = std::move(text);
  }

  // The first paused cycle writes what the inputs still hold, resets the filter state and closes
  // the part, in that order, so audio from before the pause does not mix with what follows. Later
  // paused cycles only publish the status and rest.
  bool paused_cycle() {
    if (!was_paused_) {
      std::vector<float> mic_samples;
      if (r_.mic) mic_samples = take_resampled(*r_.mic).value_or(std::vector<float>{});
      std::optional<std::vector<float>> system_samples;
      if (r_.system) system_samples = take_resampled(*r_.system).value_or(std::vector<float>{});
      if (!process_chunk(r_.pipeline, std::move(mic_samples), std::move(system_samples), *r_.status, r_.folder,
                         r_.deps))
        return false;
      auto& p = r_.pipeline;
      if (p.mixer) p.mixer->pause();
      if (p.high_pass) p.high_pass->reset();
      p.writer.reset_window();
      // With no samples in the part and none pending there is nothing to close.
      if (p.writer.part_samples > 0 || !p.writer.pending.empty()) {
        if (!close_part(p.writer)) {
          std::lock_guard lock(r_.status->m);
          r_.status->status.error = kPauseCloseError;
          return false;
        }
      }
      r_.mic.reset();
      r_.system.reset();
      platform::stop_keep_awake(keep_awake_);
    }
    {
      std::lock_guard lock(r_.status->m);
      auto& s = r_.status->status;
      s.paused = true;
      s.slept = slept_;
      s.seconds = double(r_.pipeline.writer.total_samples) / kRate;
      s.next_segment = r_.pipeline.writer.next_index;
      s.warning.reset();
    }
    was_paused_ = true;
    rest(milliseconds(100));
    return true;
  }

  Result<CaptureResult> finish() {
    r_.mic.reset();
    r_.system.reset();
    platform::stop_keep_awake(keep_awake_);
    const auto& w = r_.pipeline.writer;
    // The counters are read before the writer is moved away below. Ten speech windows make one
    // second.
    const CaptureResult result{double(w.total_samples) / kRate, double(w.speech_windows) / 10.0, w.peak};
    bool error_set = false;
    {
      std::lock_guard lock(r_.status->m);
      error_set = r_.status->status.error.has_value();
    }
    auto finished = finish_segments(std::move(r_.pipeline.writer));
    // If an error is already in the status, the caller still gets the counts; a failure to finish
    // is returned only when none was reported before.
    if (!finished && !error_set) return fail(finished.error());
    return result;
  }

  Recording& r_;
  platform::KeepAwake keep_awake_;
  std::int64_t last_device_check_ = 0;
  std::int64_t last_mic_start_ = 0;
  std::int64_t last_mic_data_ = 0;
  std::int64_t last_system_start_ = 0;
  std::int64_t last_sound_ = 0;
  std::int64_t last_disk_check_ = 0;
  std::optional<std::int64_t> zero_run_;
  std::int64_t previous_wake_ = 0;
  std::optional<std::string> disk_warning_;
  bool slept_ = false;
  bool was_paused_ = false;
};

}  // namespace

// The samples come back so the caller can judge them for sound. On a failed write, less than 1 MiB
// of free space selects the disk-full text; unknown free space gives the general one.
Result<std::vector<float>> process_chunk(Pipeline& pipeline, std::vector<float> microphone,
                                         std::optional<std::vector<float>> system, SharedStatus& status,
                                         const std::filesystem::path& folder, const CaptureDeps& deps) {
  std::vector<float> processed;
  if (!pipeline.mixer) {
    if (pipeline.high_pass && !microphone.empty()) pipeline.high_pass->filter(microphone);
    processed = std::move(microphone);
  } else {
    std::optional<std::span<const float>> system_view;
    if (system) system_view = std::span<const float>(*system);
    auto mixed = mix_meeting_audio(*pipeline.mixer, std::move(microphone), system_view);
    if (pipeline.levels) write_levels(*pipeline.levels, mixed.microphone, mixed.system);
    processed = std::move(mixed.output);
  }
  if (!write_segment_samples(pipeline.writer, processed)) {
    const auto free = deps.free_disk_bytes(folder);
    const std::string reason = free && *free < kFullDiskBytes ? std::string(kDiskFullText)
                                                              : "Die Aufnahme ließ sich nicht mehr speichern.";
    std::lock_guard lock(status.m);
    status.status.error = reason + " Die Aufnahme wurde gestoppt, alles bis hierher ist gespeichert.";
    return fail(*status.status.error);
  }
  return processed;
}

Result<CaptureResult> run_recording(Recording& recording) { return RecordingLoop(recording).run(); }

}  // namespace plappino::audio
