#include "store/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "store/file_lock.h"
#include "store/record_store.h"

namespace plappino::store {
namespace {

constexpr std::string_view kUnreadableLead = "Der Verlauf lässt sich nicht lesen";

std::mutex& history_mutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

std::filesystem::path history_path(const std::filesystem::path& data_folder) { return data_folder / "history.json"; }

// The running application and the file-dictation command line both rewrite
// the history; the lock file keeps their writes apart.
std::filesystem::path history_lock_path(const std::filesystem::path& data_folder) {
  return data_folder / "history.json.lock";
}

// Why a history.json that is there could not be read, for the person.
std::string unreadable_text(const std::filesystem::path& path) {
  std::error_code ec;
  std::string why = "Lesefehler";
  if (std::filesystem::is_directory(path, ec)) {
    why = "an seiner Stelle liegt ein Ordner";
  } else if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::close(fd);
  } else if (errno == EACCES || errno == EPERM) {
    why = "keine Berechtigung";
  }
  return std::string(kUnreadableLead) + " (" + why + ").";
}

std::optional<Entry> entry_from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto at = get_u64(json, "at");
  auto text = get_string(json, "text");
  auto original = optional_field(get_string(json, "original"));
  if (!at || !text || !original) return std::nullopt;
  return Entry{*at, *text, *original};
}

Json entry_to_json(const Entry& entry) {
  Json json = Json::object();
  json["at"] = entry.at;
  json["text"] = entry.text;
  if (entry.original) json["original"] = *entry.original;
  return json;
}

std::expected<std::vector<Entry>, ReadFailure> read_history(const std::filesystem::path& data_folder) {
  auto json = read_json_file(history_path(data_folder));
  if (!json) return std::unexpected(json.error());
  if (!json->is_array()) return std::unexpected(ReadFailure::damaged);
  std::vector<Entry> entries;
  for (const auto& element : *json) {
    auto entry = entry_from_json(element);
    if (!entry) return std::unexpected(ReadFailure::damaged);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// Reads the list, changes it with `change` and writes it back, under both
// locks. `change` returns false when there is nothing to write. A file that
// cannot be read stays as it is; one that does not parse is replaced only
// once its copy is aside.
template <typename Change>
Result<void> rewrite_history(const std::filesystem::path& data_folder, Change&& change) {
  std::lock_guard lock(history_mutex());
  FileLock between_processes(history_lock_path(data_folder));
  const auto path = history_path(data_folder);
  auto stored = read_history(data_folder);
  if (!stored && stored.error() == ReadFailure::unreadable) return fail(unreadable_text(path));
  if (!stored && stored.error() == ReadFailure::damaged) (void)PLAPPINO_TRY(keep_broken_record(path));
  std::vector<Entry> entries = stored.value_or(std::vector<Entry>{});
  if (!change(entries)) return {};

  Json list = Json::array();
  for (const auto& e : entries) list.push_back(entry_to_json(e));
  return write_atomic(path, write_pretty(list), true);
}

// Newest first by time. The limit drops an older entry rather than the one
// added.
void insert_late(std::vector<Entry>& entries, Entry entry) {
  auto place = std::ranges::find_if(entries, [&](const Entry& e) { return e.at <= entry.at; });
  if (place - entries.begin() >= static_cast<std::ptrdiff_t>(kHistoryLimit))
    place = entries.begin() + static_cast<std::ptrdiff_t>(kHistoryLimit) - 1;
  entries.insert(place, std::move(entry));
  if (entries.size() > kHistoryLimit) entries.resize(kHistoryLimit);
}

}  // namespace

Result<void> add_history_entry(const std::filesystem::path& data_folder, std::string_view text,
                               std::optional<std::string> original, std::uint64_t at) {
  return rewrite_history(data_folder, [&](std::vector<Entry>& entries) {
    entries.insert(entries.begin(), Entry{at, std::string(text), std::move(original)});
    if (entries.size() > kHistoryLimit) entries.resize(kHistoryLimit);
    return true;
  });
}

Result<void> add_late_history_entries(const std::filesystem::path& data_folder, std::span<const Entry> late) {
  const std::uint64_t now = now_ms();
  return rewrite_history(data_folder, [&](std::vector<Entry>& entries) {
    bool added = false;
    for (const Entry& entry : late) {
      // A time later than the clock counts as now: it cannot stay above
      // the dictations that follow.
      Entry placed = entry;
      placed.at = std::min(placed.at, now);
      if (std::ranges::find(entries, placed) != entries.end()) continue;
      insert_late(entries, std::move(placed));
      added = true;
    }
    return added;
  });
}

std::vector<Entry> load_history(const std::filesystem::path& data_folder) {
  return read_history(data_folder).value_or(std::vector<Entry>{});
}

std::expected<std::vector<Entry>, std::string> read_history_or_why(const std::filesystem::path& data_folder) {
  auto stored = read_history(data_folder);
  if (!stored && stored.error() == ReadFailure::unreadable)
    return std::unexpected(unreadable_text(history_path(data_folder)));
  return stored.value_or(std::vector<Entry>{});
}

bool is_history_unreadable_text(std::string_view failure) { return failure.starts_with(kUnreadableLead); }

Result<void> clear_history(const std::filesystem::path& data_folder) {
  std::lock_guard lock(history_mutex());
  FileLock between_processes(history_lock_path(data_folder));
  std::error_code ec;
  std::filesystem::remove(history_path(data_folder), ec);
  if (ec) return fail("Konnte nicht löschen.");
  return {};
}

}  // namespace plappino::store
