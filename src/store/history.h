#pragma once
// The dictation history: history.json in the data folder, newest first, at
// most 200 entries.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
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

// Adds a new dictation's entry at the front, whatever times the stored
// entries carry (a clock that was ahead leaves entries dated later), and
// drops the oldest beyond 200. Adds and clears are serialised, so entries
// added at the same moment are all kept. A file that was read but does not
// parse is kept aside as history.json.broken before it is replaced; one
// that is there but cannot be read is never replaced: the add fails with
// a text that says so (`is_history_unreadable_text`).
Result<void> add_history_entry(const std::filesystem::path& data_folder, std::string_view text,
                               std::optional<std::string> original, std::uint64_t at);

// Adds entries written late, in one read and one write of the history, each
// at the place of its time (a time later than now counts as now, and is
// stored so) unless the history holds it already: adding it again after an
// interruption keeps it once. At a full history room is made from the end,
// as if each entry had been added in its time: an entry added late goes
// before any entry newer than itself that was there before. Entries dated
// later than now (a clock that was ahead tells nothing of their age) make
// room rather than push out an entry added late. Gives how many of
// `entries` the limit dropped so. Fails as `add_history_entry` does.
Result<std::size_t> add_late_history_entries(const std::filesystem::path& data_folder,
                                             std::span<const Entry> entries);

// The stored entries in file order; a missing or damaged file gives none.
std::vector<Entry> load_history(const std::filesystem::path& data_folder);

// The same, or the person's words for why the file that is there cannot be
// read ("Der Verlauf lässt sich nicht lesen (keine Berechtigung).").
std::expected<std::vector<Entry>, std::string> read_history_or_why(const std::filesystem::path& data_folder);

// Whether `failure`, the text of a failed add, says the history cannot be read.
bool is_history_unreadable_text(std::string_view failure);

// Removes history.json; a history.json that links elsewhere is emptied where
// it points and stays a link. "Konnte nicht löschen." when that fails (a link
// whose target is missing among them: its texts are out of reach).
Result<void> clear_history(const std::filesystem::path& data_folder);

}  // namespace plappino::store
