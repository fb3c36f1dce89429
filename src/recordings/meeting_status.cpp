/*
 * Builds the list entry of a meeting from its metadata and from files in its folder, and decides
 * on automatic sending from the metadata alone. Length and status each come from a chain of
 * sources in which the first that applies wins, so the order of the checks carries the meaning.
 * The JSON step only converts a finished entry and writes absent texts as null.
 */
#include "recordings/meeting_status.h"

#include <nlohmann/json.hpp>

#include "audio/segment_index.h"
#include "base/whole_file.h"
#include "recordings/recordings_store.h"

namespace plappino::recordings {
namespace {

// Segments win over the transcript, and the transcript over the clock times. Without segment time
// and without an end the result is 0. The comparison before subtracting keeps an end before the
// start from wrapping around as unsigned.
double meeting_seconds(const std::filesystem::path& folder, const Meta& meta) {
  double seconds = 0;
  for (const auto& segment : audio::read_segments(folder)) seconds += segment.seconds;
  if (seconds != 0 || !meta.ended_at) return seconds;
  if (!meta.lines.empty()) return meta.lines.back().end;
  return *meta.ended_at > meta.created_at ? static_cast<double>(*meta.ended_at - meta.created_at) / 1000.0 : 0.0;
}

std::string status_of(const std::filesystem::path& folder, const Meta& meta) {
  if (meta.state == RecordingState::done) return "done";
  std::error_code ec;
  // The error-code overload does not throw; if the check fails, the marker counts as absent.
  const bool ended = std::filesystem::exists(folder / kEndedMarker, ec);
  // Once the marker exists, a state still at recording no longer reads as running, so the gap
  // before the state is updated shows as "working".
  if (!ended && meta.state == RecordingState::recording) return "running";
  // Must come before the error check, since a failed recording may carry an error text too and
  // would otherwise show as "waiting".
  if (meta.failed) return "failed";
  if (meta.error) return "waiting";
  return "working";
}

}  // namespace

MeetingEntry meeting_status(const std::filesystem::path& folder, const Meta& meta) {
  MeetingEntry entry;
  entry.id = meta.id;
  const std::optional<std::string_view> minutes_title =
      meta.summary ? std::optional<std::string_view>(meta.summary->title) : std::nullopt;
  entry.title = meeting_title(meta, minutes_title);
  entry.created_at = meta.created_at;
  entry.seconds = meeting_seconds(folder, meta);
  entry.status = status_of(folder, meta);
  entry.error = meta.error;
  entry.audio_deleted = meta.audio_deleted;
  const auto stopped = read_whole_file(folder / kStoppedMarker);
  entry.stopped = stopped ? std::optional(*stopped) : std::nullopt;
  return entry;
}

Json meeting_entry_json(const MeetingEntry& entry) {
  return {{"id", entry.id},
          {"title", entry.title},
          {"createdAt", entry.created_at},
          {"seconds", entry.seconds},
          {"status", entry.status},
          {"error", entry.error ? Json(*entry.error) : Json(nullptr)},
          {"audioDeleted", entry.audio_deleted},
          {"stopped", entry.stopped ? Json(*entry.stopped) : Json(nullptr)}};
}

bool auto_share_eligible(const Meta& meta, std::uint64_t now_ms) {
  if (meta.kind != RecordingKind::meeting || meta.state != RecordingState::done || !meta.summary) return false;
  if (!meta.event || meta.event->attendees.empty()) return false;
  const std::uint64_t end = meta.ended_at.value_or(meta.created_at);
  // An end later than now gives age 0 instead of a huge unsigned difference that would block
  // sending.
  const std::uint64_t age = now_ms > end ? now_ms - end : 0;
  return age < kAutoShareWindowMs;
}

}  // namespace plappino::recordings
