#include "recordings/owed_history.h"

#include <mutex>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/disk_full.h"
#include "base/unicode.h"
#include "recordings/delivered_unsaved.h"
#include "recordings/recordings_store.h"
#include "recordings/unsaved_meta.h"
#include "store/history.h"
#include "store/record_store.h"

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

struct Owed {
  fs::path folder;
  std::optional<store::Entry> entry;  // none for a blank text: nothing to add
};

// Under `owed_mutex`. What the records of `folders` owe; a mark later than
// now is moved to now on the record, so the entry added is the one found
// again should the note outlive it.
std::vector<Owed> collect_owed(std::span<const fs::path> folders, std::uint64_t now) {
  std::vector<Owed> owed;
  for (const auto& folder : folders) {
    const auto meta = current_meta(folder);
    if (!meta || !owes_history_entry(*meta)) continue;
    std::uint64_t at = *meta->history_owed_at;
    if (at > now) note_owed(folder, at = now);
    const std::string text = meta->text.value_or("");
    if (trim_unicode(text).empty()) owed.push_back({folder, std::nullopt});
    else owed.push_back({folder, store::Entry{at, text, meta->original}});
  }
  return owed;
}

}  // namespace

Result<void> add_history_entry_or_owe(const fs::path& data_folder, const fs::path& folder, const std::string& text,
                                      const std::optional<std::string>& original, std::uint64_t at,
                                      HistoryPlace place) {
  std::scoped_lock lock(owed_mutex());
  const store::Entry entry{at, text, original};
  auto added = place == HistoryPlace::front ? store::add_history_entry(data_folder, text, original, at)
                                            : store::add_late_history_entries(data_folder, {&entry, 1});
  if (!added) note_owed(folder, at);
  return added;
}

std::string why_not_in_history(std::string_view failure) {
  if (is_disk_full_text(failure)) return ": kein Speicherplatz mehr.";
  if (store::is_history_unreadable_text(failure)) return ". " + std::string(failure);
  return ".";
}

bool owes_history_entry(const Meta& meta) { return meta.history_owed_at.has_value(); }

Result<bool> settle_owed_history_entries(const fs::path& data_folder, std::span<const fs::path> folders,
                                         bool history) {
  std::scoped_lock lock(owed_mutex());
  const auto owed = collect_owed(folders, now_ms());
  if (owed.empty()) return false;
  std::vector<store::Entry> entries;
  for (const auto& o : owed)
    if (o.entry) entries.push_back(*o.entry);
  if (history && !entries.empty()) (void)PLAPPINO_TRY(store::add_late_history_entries(data_folder, entries));
  // Should a write fail here, the entry is in the history once all the same.
  for (const auto& o : owed) note_owed(o.folder, std::nullopt);
  return true;
}

bool OwedHistoryRetry::due(std::uint64_t now) const {
  return !failed_at_ || store::successful_writes() != writes_then_ || now >= *failed_at_ + kRetryAfterMs;
}

void OwedHistoryRetry::failed(std::uint64_t now) {
  failed_at_ = now;
  writes_then_ = store::successful_writes();
}

Result<void> clear_history_and_owed(const fs::path& data_folder, std::span<const fs::path> recordings_folders) {
  std::scoped_lock lock(owed_mutex());
  std::vector<std::pair<fs::path, std::uint64_t>> dropped;
  for (const auto& dir : recordings_folders) {
    for (const auto& rec : list_recordings(dir)) {
      const auto kept = unsaved_meta(rec.folder);
      // A file that still notes what its kept record no longer owes is
      // written again too: after a restart it would owe the entry anew.
      if (!owes_history_entry(rec.meta) && !(kept && owes_history_entry(*kept))) continue;
      const auto meta = current_meta(rec.folder);
      if (!meta) continue;
      if (meta->history_owed_at) dropped.emplace_back(rec.folder, *meta->history_owed_at);
      auto cleared = *meta;
      cleared.history_owed_at.reset();
      (void)save_meta(rec.folder, cleared);
    }
  }
  auto removed = store::clear_history(data_folder);
  if (!removed)
    for (const auto& [folder, at] : dropped) note_owed(folder, at);
  return removed;
}

}  // namespace plappino::recordings
