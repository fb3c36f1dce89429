#include "recordings/owed_history.h"

#include <mutex>

#include "base/unicode.h"
#include "recordings/delivered_unsaved.h"
#include "recordings/recordings_store.h"
#include "recordings/unsaved_meta.h"
#include "store/history.h"

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;

// Owing, settling and clearing follow each other: an entry owed before a
// clear never comes back after it, and one owed after it is kept.
std::mutex& owed_mutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

// Under `owed_mutex`. A note the disk has no room for stays with the record
// kept in memory, and is written with it.
void note_owed(const fs::path& folder, std::optional<std::uint64_t> at) {
  auto meta = current_meta(folder);
  if (!meta || meta->history_owed_at == at) return;
  meta->history_owed_at = at;
  // A record that was in hand is written now: the worker does not find it
  // finished later, and its text went to the person already.
  if (save_meta(folder, *meta)) forget_delivered_unsaved(folder);
}

}  // namespace

Result<void> add_history_entry_or_owe(const fs::path& data_folder, const fs::path& folder, const std::string& text,
                                      const std::optional<std::string>& original, std::uint64_t at) {
  std::scoped_lock lock(owed_mutex());
  auto added = store::add_history_entry(data_folder, text, original, at);
  if (!added) note_owed(folder, at);
  return added;
}

bool owes_history_entry(const Meta& meta) { return meta.history_owed_at.has_value(); }

bool settle_owed_history_entry(const fs::path& data_folder, const fs::path& folder, bool history) {
  std::scoped_lock lock(owed_mutex());
  const auto meta = current_meta(folder);
  if (!meta || !owes_history_entry(*meta)) return false;
  const std::string text = meta->text.value_or("");
  if (history && !trim_unicode(text).empty() &&
      !store::add_late_history_entry(data_folder, {*meta->history_owed_at, text, meta->original}))
    return false;
  // Should this write fail, the entry is in the history once all the same.
  note_owed(folder, std::nullopt);
  return true;
}

Result<void> clear_history_and_owed(const fs::path& data_folder, const fs::path& recordings_folder) {
  std::scoped_lock lock(owed_mutex());
  (void)PLAPPINO_TRY(store::clear_history(data_folder));
  for (const auto& rec : list_recordings(recordings_folder)) {
    const auto kept = unsaved_meta(rec.folder);
    // A file that still notes what its kept record no longer owes is
    // written again too: after a restart it would owe the entry anew.
    if (owes_history_entry(rec.meta) || (kept && owes_history_entry(*kept))) {
      auto meta = current_meta(rec.folder);
      if (!meta) continue;
      meta->history_owed_at.reset();
      (void)save_meta(rec.folder, *meta);
    }
  }
  return {};
}

}  // namespace plappino::recordings
