#pragma once
// The dictation history: history.json in the data folder, newest first, at
// most 200 entries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace plappino::store {

inline constexpr std::size_t kHistoryLimit = 200;

struct Entry {
  std::uint64_t at = 0;  // ms since 1970
  std::string text;
  std::optional<std::string> original = {};  // the wording before it was formulated

  bool operator==(const Entry&) const = default;
};

// Adds an entry at the place of its time, before the entries that are not
// newer (for a new dictation the front), and drops the oldest beyond 200.
// Adds and clears are serialised, so entries added at the same moment are
// all kept. A file that cannot be read is kept aside as
// history.json.broken before the write.
Result<void> add_history_entry(const std::filesystem::path& data_folder, std::string_view text,
                               std::optional<std::string> original, std::uint64_t at);

// Adds an entry written late, as `add_history_entry` does, unless the
// history holds it already: adding it again after an interruption keeps
// it once.
Result<void> add_late_history_entry(const std::filesystem::path& data_folder, const Entry& entry);

// The stored entries in file order; a missing or damaged file gives none.
std::vector<Entry> load_history(const std::filesystem::path& data_folder);

// Removes history.json; "Konnte nicht löschen." when that fails.
Result<void> clear_history(const std::filesystem::path& data_folder);

}  // namespace plappino::store
