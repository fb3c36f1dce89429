#include "recordings/queue.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <system_error>

#include "audio/levels.h"
#include "audio/segment_index.h"
#include "audio/segment_repair.h"
#include "base/clock.h"
#include "base/disk_full.h"
#include "base/unicode.h"
#include "base/whole_file.h"
#include "recordings/meeting_text.h"
#include "recordings/recordings_store.h"
#include "recordings/speakers.h"
#include "recordings/unsaved_meta.h"
#include "recordings/upload_audio.h"
#include "recordings/upload_errors.h"

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;
using server::ApiError;
using StepResult = std::expected<QueueOutcome, ApiError>;

StepResult not_saved() { return std::unexpected(server::temporary_error(server::kSaveFailedText)); }

// Closes and lists what a capture stopped by a full disk (or a crash) left.
// Until that succeeds the list lacks audio of the recording: sending then
// would send too little, or find nothing and call the recording complete,
// so the step fails for now and is tried again.
std::optional<ApiError> settle_failure(const fs::path& folder) {
  const auto settled = audio::settle_segment_files(folder);
  if (settled) return std::nullopt;
  return server::temporary_error(file_error_text(settled.error(), server::kSaveFailedText));
}

bool is_pending(const Meta& meta) { return !meta.state || *meta.state == RecordingState::pending; }

// A meeting that was still recording takes its end from the marker.
void take_end_marker(const fs::path& folder, Meta& meta, std::uint64_t now) {
  std::error_code ec;
  const fs::path marker = folder / kEndedMarker;
  if (!fs::exists(marker, ec) || ec) return;
  meta.state = RecordingState::pending;
  const auto text = read_whole_file(marker);
  meta.ended_at = (text ? parse_ended_marker(*text) : std::nullopt).value_or(now);
}

StepResult meeting_step(const fs::path& folder, Meta& meta, Transcriber& transcriber) {
  const bool pending = is_pending(meta);
  if (pending) {
    if (auto failure = settle_failure(folder)) return std::unexpected(std::move(*failure));
  }
  const auto segments = audio::read_segments(folder);
  const std::uint32_t total = segments.empty() ? 0 : segments.back().index + 1;
  const std::uint32_t done = meta.transcribed;

  if (done < total && (total - done >= kBatchSegments || pending)) {
    const std::uint32_t end = std::min(total, done + kBatchSegments);
    const std::uint32_t start = done > 0 ? done - 1 : 0;
    double overlap = 0;
    double offset = 0;
    for (const auto& s : segments) {
      if (s.index < start) offset += s.seconds;
      else if (s.index < done) overlap += s.seconds;
    }
    const auto audio = build_upload_audio(folder, start, end);
    if (!audio) return std::unexpected(audio.error());
    const BatchRequest request{meta.id, done / kBatchSegments, meta.language, meta.words, overlap, meta.node};
    const auto answer = transcriber.transcribe_meeting(*audio, request);
    if (!answer) return std::unexpected(answer.error());
    auto lines = assign_speakers(meta, *answer, offset, overlap);
    meta.lines.insert(meta.lines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    meta.transcribed = end;
    meta.me = detect_own_speaker(meta.lines, audio::read_levels(folder));
    return QueueOutcome::Progress;
  }
  if (done >= total && pending) {
    if (!meta.summary && !meta.lines.empty()) {
      const auto asked = meta.template_ ? meta.template_ : transcriber.minutes_template();
      auto minutes = transcriber.summarize(transcript_text(meta), meta.language, meta.id, meta.node, asked);
      if (!minutes) return std::unexpected(minutes.error());
      meta.template_ = !minutes->template_.empty() ? std::optional<std::string>(minutes->template_) : asked;
      meta.summary = std::move(*minutes);
    }
    meta.state = RecordingState::done;
    return QueueOutcome::Finished;
  }
  return QueueOutcome::Idle;
}

StepResult dictation_step(const fs::path& folder, Meta& meta, Transcriber& transcriber) {
  if (!is_pending(meta)) return QueueOutcome::Idle;
  // A capture stopped by a full disk may have left its last part open or
  // unlisted; what it holds is part of the dictation.
  if (auto failure = settle_failure(folder)) return std::unexpected(std::move(*failure));
  const auto segments = audio::read_segments(folder);
  const std::uint32_t total = segments.empty() ? 0 : segments.back().index + 1;
  const auto audio = build_upload_audio(folder, 0, total);
  if (!audio) return std::unexpected(audio.error());
  auto answer = transcriber.dictate(*audio, meta);
  if (!answer) return std::unexpected(answer.error());
  meta.text = std::move(answer->text);
  meta.original = std::move(answer->original);
  // The field text and material are not kept after the upload.
  meta.context.reset();
  meta.state = RecordingState::done;
  return QueueOutcome::Finished;
}

StepResult one_step(const fs::path& folder, Transcriber& transcriber) {
  const std::uint64_t now = now_ms();
  if (is_discarded(folder)) return QueueOutcome::Idle;
  // A record the disk had no room for is the latest state: what it holds is
  // never sent again.
  const bool unsaved = unsaved_meta(folder).has_value();
  const auto read = current_meta(folder);
  if (!read) return QueueOutcome::Idle;
  if (read->state == RecordingState::done || read->failed) {
    if (unsaved && !save_meta(folder, *read)) return not_saved();
    return read->state == RecordingState::done ? QueueOutcome::Finished : QueueOutcome::Idle;
  }

  Meta meta = *read;
  const bool meeting = meta.kind == RecordingKind::meeting;
  if (meeting && meta.state == RecordingState::recording) take_end_marker(folder, meta, now);
  read_event(folder, meta);

  StepResult result = meeting ? meeting_step(folder, meta, transcriber) : dictation_step(folder, meta, transcriber);
  if (!result) {
    const ApiError& error = result.error();
    meta.attempts += 1;
    meta.error = upload_error_text(error);
    meta.failed = error.kind == server::ApiErrorKind::Refused;
    meta.next_try = now + retry_delay_ms(error.kind, meta.attempts);
  } else {
    meta.attempts = 0;
    meta.error.reset();
    meta.next_try = 0;
    meta.failed = false;
  }
  // An idle step that changed nothing leaves the file alone. A record that
  // cannot be written is kept, so an answer is not paid for twice and a
  // failure still waits its retry time.
  if ((unsaved || meta != *read) && !save_meta(folder, meta)) return not_saved();
  return result;
}

}  // namespace

std::optional<std::uint64_t> parse_ended_marker(std::string_view text) {
  const std::string trimmed = trim_unicode(text);
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

QueueResult process_queue(const fs::path& folder, Transcriber& transcriber) {
  while (true) {
    auto result = one_step(folder, transcriber);
    if (!result || *result != QueueOutcome::Progress) return result;
  }
}

void retry_pending_now(const fs::path& recordings, Notifier& wake) {
  for (const auto& rec : list_recordings(recordings)) {
    auto meta = unsaved_meta(rec.folder).value_or(rec.meta);
    if (meta.state == RecordingState::done || meta.next_try == 0) continue;
    meta.next_try = 0;
    (void)save_meta(rec.folder, meta);
  }
  wake.notify();
}

}  // namespace plappino::recordings
