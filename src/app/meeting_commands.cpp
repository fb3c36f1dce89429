#include "app/meeting_commands.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "app/app_context.h"
#include "audio/segment_loading.h"
#include "audio/wav.h"
#include "base/disk_full.h"
#include "platform/downloads.h"
#include "recordings/meeting_status.h"
#include "recordings/meeting_text.h"
#include "recordings/meta.h"
#include "recordings/recordings_store.h"
#include "recordings/speakers.h"
#include "recordings/unsaved_meta.h"
#include "store/civil_date.h"
#include "store/paths.h"

namespace plappino::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotThere = "Gibt es nicht.";
constexpr const char* kNotSaved = "Konnte nicht speichern.";

Result<std::pair<fs::path, recordings::Meta>> find_recording(std::string_view id) {
  auto folder = PLAPPINO_TRY(store::recording_dir(id));
  // A record the disk had no room for is the latest state.
  auto meta = recordings::current_meta(folder);
  if (!meta) return fail(kNotThere);
  return std::pair{std::move(folder), std::move(*meta)};
}

bool same_folder(const fs::path& a, const fs::path& b) {
  if (a == b || a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Saved under a free name in Downloads, then shown; the showing never
// turns a saved file into a failure.
Result<std::string> save_to_downloads(std::string_view name, std::string_view bytes) {
  const auto downloads = platform::downloads_folder();
  if (!downloads) return fail("Downloads-Ordner fehlt.");
  auto saved = platform::save_new_file(*downloads, name, bytes);
  if (!saved) return fail(kNotSaved);
  std::error_code ec;
  const auto canonical = fs::weakly_canonical(*downloads / *saved, ec);
  (void)platform::show_file(ec ? *downloads / *saved : canonical);
  return saved;
}

}  // namespace

Json list_meetings() {
  Json list = Json::array();
  for (const auto& recording : recordings::list_recordings(store::recordings_dir())) {
    if (recording.meta.kind != recordings::RecordingKind::meeting) continue;
    list.push_back(recordings::meeting_entry_json(recordings::meeting_status(recording.folder, recording.meta)));
  }
  return list;
}

Result<void> delete_recording(const AppHandle& app, std::string_view id) {
  const auto folder = PLAPPINO_TRY(store::recording_dir(id));
  {
    auto state = app.core->state.lock();
    if (state->meeting && same_folder(state->meeting->folder, folder)) return fail("Das Meeting läuft noch.");
  }
  // Held for the removal, so no upload starts on a folder about to go.
  if (!claim_recording(*app.core, id)) return fail("Wird gerade verarbeitet. Gleich nochmal.");
  std::error_code ec;
  fs::remove_all(folder, ec);
  release_recording(*app.core, id);
  if (ec) return fail("Konnte nicht löschen.");
  return {};
}

Result<void> retry_recording(const AppHandle& app, std::string_view id) {
  auto [folder, meta] = PLAPPINO_TRY(find_recording(id));
  meta.failed = false;
  meta.attempts = 0;
  meta.next_try = 0;
  meta.error.reset();
  // Saved over a record kept for want of room too, which would otherwise
  // be written later and take the retry back.
  const auto saved = recordings::save_meta(folder, meta);
  // A retry the disk has no room for is kept and runs all the same; the
  // person is told why it is not saved.
  const bool runs = saved || recordings::unsaved_meta(folder);
  if (runs) app.core->wake->notify();
  if (saved) return {};
  const std::string why = file_error_text(saved.error(), kNotSaved);
  return fail(runs ? why + " Es wird trotzdem versucht." : why);
}

Result<std::string> keep_audio(std::string_view id) {
  const auto [folder, meta] = PLAPPINO_TRY(find_recording(id));
  auto samples = audio::load_segments(folder, 0, std::numeric_limits<std::uint32_t>::max());
  if (!samples) return fail("Aufnahme ließ sich nicht lesen.");
  if (samples->empty()) return fail("Die Aufnahme ist leer.");
  const std::string tail = meta.id.size() > 4 ? meta.id.substr(meta.id.size() - 4) : meta.id;
  const std::string name =
      std::string(kProductName) + " Aufnahme " + store::format_date(meta.created_at) + " " + tail + ".wav";
  const auto wav = audio::encode_wav(*samples);
  return save_to_downloads(name, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
}

Result<std::string> export_meeting(std::string_view id) {
  const auto [folder, meta] = PLAPPINO_TRY(find_recording(id));
  const std::string date = store::format_date(meta.created_at);
  const auto names = PLAPPINO_TRY(recordings::read_speaker_names(folder));
  const std::string markdown = recordings::minutes_markdown(meta, names, date);
  return save_to_downloads(std::string(kProductName) + " Meeting " + date + ".md", markdown);
}

}  // namespace plappino::app
