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

struct DroppedMarks {
  std::vector<std::pair<fs::path, std::uint64_t>> dropped;  // each record's mark before
  std::vector<fs::path> unwritten;  // records whose write failed: kept in memory
  std::string why_unwritten;        // the last such failure
};

// Under `owed_mutex`. Takes the mark off every record of
// `recordings_folders` that owes an entry.
DroppedMarks drop_owed_marks(std::span<const fs::path> recordings_folders) {
  DroppedMarks marks;
  for (const auto& dir : recordings_folders) {
    for (const auto& rec : list_recordings(dir)) {
      const auto kept = unsaved_meta(rec.folder);
      // A file that still notes what its kept record no longer owes is
      // written again too: after a restart it would owe the entry anew.
      if (!owes_history_entry(rec.meta) && !(kept && owes_history_entry(*kept))) continue;
      const auto meta = current_meta(rec.folder);
      if (!meta) continue;
      if (meta->history_owed_at) marks.dropped.emplace_back(rec.folder, *meta->history_owed_at);
      auto cleared = *meta;
      cleared.history_owed_at.reset();
      if (auto saved = save_meta(rec.folder, cleared); !saved) {
        marks.unwritten.push_back(rec.folder);
        marks.why_unwritten = saved.error();
      }
    }
  }
  return marks;
}

// A clear that removed the history while `count` records still note their
// entry on disk: they come back at the next start.
std::string cleared_but_coming_back_text(std::size_t count, std::string_view why) {
  const std::string dictations = count == 1 ? "1 Diktat kommt" : std::to_string(count) + " Diktate kommen";
  if (is_disk_full_text(why))
    return "Verlauf gelöscht, aber kein Speicherplatz mehr: " + dictations +
           " beim nächsten Start zurück, wenn bis dahin kein Platz frei wird.";
  return "Verlauf gelöscht, aber " + dictations +
         " beim nächsten Start zurück: ihre Aufnahmen lassen sich nicht speichern.";
}

}  // namespace

Result<bool> add_history_entry_or_owe(const fs::path& data_folder, const fs::path& folder, const std::string& text,
                                      const std::optional<std::string>& original, std::uint64_t at,
                                      HistoryPlace place) {
  std::scoped_lock lock(owed_mutex());
  if (place == HistoryPlace::front) {
    auto added = store::add_history_entry(data_folder, text, original, at);
    if (!added) {
      note_owed(folder, at);
      return fail(added.error());
    }
    return true;
  }
  const store::Entry entry{at, text, original};
  const auto dropped = store::add_late_history_entries(data_folder, {&entry, 1});
  if (!dropped) {
    note_owed(folder, at);
    return fail(dropped.error());
  }
  return *dropped == 0;
}

void owe_history_entry(const fs::path& folder, std::uint64_t at) {
  std::scoped_lock lock(owed_mutex());
  note_owed(folder, at);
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
  // Each entry is in the history written, or went by the limit's rule.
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
  auto marks = drop_owed_marks(recordings_folders);
  auto removed = store::clear_history(data_folder);
  if (!removed) {
    for (const auto& [folder, at] : marks.dropped) note_owed(folder, at);
    return removed;
  }
  // The history's room may be what those records needed. What counts is
  // whether the file still notes an entry: that brings it back.
  std::erase_if(marks.unwritten, [](const fs::path& folder) {
    (void)write_unsaved_meta(folder);
    const auto on_disk = read_meta(folder);
    return !on_disk || !owes_history_entry(*on_disk);
  });
  if (!marks.unwritten.empty())
    return fail(cleared_but_coming_back_text(marks.unwritten.size(), marks.why_unwritten));
  return {};
}

}  // namespace plappino::recordings
