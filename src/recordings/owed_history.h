#pragma once
// History entries the history could not take: a full disk, or a history.json
// that is there but cannot be read. A dictation's text that came but could
// not be added to the history is owed by its record: `meta.json` notes the
// time the entry is to have (`history_owed_at`), so the entry is made from
// the record's text once the history takes it, at the worker's next passes
// or after a restart, never by sending the recording again. Clearing the
// history drops what is owed until then, for good.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "recordings/meta.h"

namespace plappino::recordings {

// Where an entry goes: a new dictation's to the front, one whose text came
// late (a retried upload) to the place of its time.
enum class HistoryPlace { front, by_time };

// Adds the entry of the dictation in `folder` to the history; when that
// fails, its record notes the entry as owed (kept in memory with the record
// until the disk takes it, unsaved_meta.h). Gives the failure of the add,
// else whether the entry is in the history: one placed by time is not when
// the 200 there are all newer.
Result<bool> add_history_entry_or_owe(const std::filesystem::path& data_folder, const std::filesystem::path& folder,
                                      const std::string& text, const std::optional<std::string>& original,
                                      std::uint64_t at, HistoryPlace place);

// Notes the entry of the dictation in `folder` as owed without trying the
// history: while the settings stand in, nobody knows whether the person
// keeps one. Settling adds or drops it once their settings are known.
void owe_history_entry(const std::filesystem::path& folder, std::uint64_t at);

// After "Nicht im Verlauf gespeichert", the reason the person reads for the
// failure of an add: ": kein Speicherplatz mehr.", the history's own text
// when it cannot be read, else ".".
std::string why_not_in_history(std::string_view failure);

// Whether `meta` owes a history entry.
bool owes_history_entry(const Meta& meta);

// Settles what the records of `folders` owe, in one read and one write of
// the history: each entry at the place of its time (a mark later than now
// is moved to now first), once however often this runs, and the notes taken
// off; an entry older than the 200 newer ones the history keeps goes, as it
// would have gone in its time (store::add_late_history_entries); with the
// history off the entries are dropped, as the person keeps none. When the history does not take them they stay owed and the failure
// is given. Otherwise true when the history or a record changed.
Result<bool> settle_owed_history_entries(const std::filesystem::path& data_folder,
                                         std::span<const std::filesystem::path> folders, bool history);

// When settling is tried again after it failed: once another write of the
// program got through (room may be back), or a minute later.
class OwedHistoryRetry {
 public:
  static constexpr std::uint64_t kRetryAfterMs = 60'000;
  bool due(std::uint64_t now) const;
  void failed(std::uint64_t now);
  void succeeded() { failed_at_.reset(); }

 private:
  std::optional<std::uint64_t> failed_at_;
  std::uint64_t writes_then_ = 0;
};

// Drops every entry that the records in `recordings_folders` owe, then
// removes the history (store::clear_history): a stop in between leaves no
// owed entry to come back into the cleared history. When the history cannot
// be removed, the records owe their entries again. A record the disk had no
// room for is written again once the history is gone; should one still
// note its entry on disk, the history is cleared all the same but the
// failure says how many entries come back at the next start.
Result<void> clear_history_and_owed(const std::filesystem::path& data_folder,
                                    std::span<const std::filesystem::path> recordings_folders);

}  // namespace plappino::recordings
