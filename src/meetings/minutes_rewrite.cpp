/*
 * Replaces the minutes of a finished meeting in two stages. The outer function finds the
 * recording, checks it and claims it; the inner one makes the request and writes the result while
 * the claim is held. Only after a successful write is the archived copy marked and the host woken.
 */
#include "meetings/minutes_rewrite.h"

#include "recordings/meeting_text.h"
#include "recordings/meta.h"
#include "server/api_error.h"
#include "store/paths.h"

namespace plappino::meetings {
namespace {

constexpr std::string_view kNotThere = "Gibt es nicht.";

bool has_transcript(const recordings::Meta& meta) {
  return meta.kind == recordings::RecordingKind::meeting && meta.state == recordings::RecordingState::done &&
         !meta.lines.empty();
}

// The request and the write, while the recording is claimed.
Result<void> rewrite_claimed(recordings::RecordingsHost& host, const std::filesystem::path& folder,
                             const recordings::Meta& meta, const std::optional<std::string>& template_id) {
  auto minutes = host.make_transcriber()->summarize(recordings::transcript_text(meta), meta.language, meta.id,
                                                    meta.node, template_id);
  if (!minutes) return fail(server::error_text(minutes.error()));

  // Read again: the record may have changed during the long request.
  auto current = recordings::read_meta(folder);
  if (!current) return fail(std::string(kNotThere));
  // Without a template named in the answer the requested id is kept, which may itself be absent.
  // This has to precede the next line, which moves `minutes` away.
  current->template_ = minutes->template_.empty() ? template_id : std::optional(minutes->template_);
  current->summary = std::move(*minutes);
  if (!recordings::write_meta(folder, *current)) return fail(std::string(server::kSaveFailedText));
  return {};
}

}  // namespace

Result<void> rewrite_protocol(recordings::RecordingsHost& host, const archive::ArchiveStore& archive,
                              std::string_view id, const std::optional<std::string>& template_id) {
  const auto folder = PLAPPINO_TRY(store::find_recording_dir(host.recordings_folder(), id));
  const auto meta = recordings::read_meta(folder);
  if (!meta) return fail(std::string(kNotThere));
  if (!has_transcript(*meta)) return fail(std::string(kNoTranscriptText));
  if (!host.claim(id)) return fail(std::string(kBusyText));

  // Failures come back as a value, so the release below runs before the result is looked at. An
  // early return between claim and release would leave the recording claimed.
  auto written = rewrite_claimed(host, folder, *meta, template_id);
  host.release(id);
  if (!written) return written;
  if (archive::mark_archive_resend(archive, id)) host.wake().notify();
  return {};
}

}  // namespace plappino::meetings
