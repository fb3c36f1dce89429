#pragma once
// The upload queue: brings one recording as far as the server lets it in
// one call. A dictation is uploaded once and gets its text; a meeting sends
// every batch of ten segments that is due and, once it has ended and all is
// transcribed, asks for its minutes. All progress and the retry state live
// in the recording's `meta.json` (or, while the disk has no room for it, in
// the record kept in memory, see unsaved_meta.h), so a later call resumes
// where this one stopped. Blocks (converter, HTTP): run it on the blocking
// side.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/runtime.h"
#include "recordings/transcriber.h"
#include "server/api_error.h"

namespace plappino::recordings {

enum class QueueOutcome {
  Idle,      // nothing was sent
  Progress,  // one meeting batch was transcribed and saved
  Finished,  // the dictation has its text, or the meeting is done
};

using QueueResult = std::expected<QueueOutcome, server::ApiError>;

// Segments per meeting batch.
inline constexpr std::uint32_t kBatchSegments = 10;

QueueResult process_queue(const std::filesystem::path& folder, Transcriber& transcriber);

// The end time written in an `ended` marker: decimal ms, an optional "+"
// in front, blanks around; none for anything else.
std::optional<std::uint64_t> parse_ended_marker(std::string_view text);

// Makes every waiting recording due at once (keeping its retry count and
// error) and wakes the worker. Uploads nothing itself.
void retry_pending_now(const std::filesystem::path& recordings, Notifier& wake);

}  // namespace plappino::recordings
