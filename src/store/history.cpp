#include "store/history.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "store/file_lock.h"
#include "store/record_store.h"

namespace plappino::store {
namespace {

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
  if (!json->is_array()) return std::unexpected(ReadFailure::unreadable);
  std::vector<Entry> entries;
  for (const auto& element : *json) {
    auto entry = entry_from_json(element);
    if (!entry) return std::unexpected(ReadFailure::unreadable);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

Result<void> insert_entry(const std::filesystem::path& data_folder, Entry entry, bool unless_there) {
  std::lock_guard lock(history_mutex());
  FileLock between_processes(history_lock_path(data_folder));
  auto stored = read_history(data_folder);
  if (!stored && stored.error() == ReadFailure::unreadable) keep_broken_record(history_path(data_folder));
  std::vector<Entry> entries = stored.value_or(std::vector<Entry>{});
  if (unless_there && std::ranges::find(entries, entry) != entries.end()) return {};
  // Newest first: an entry written late goes below the newer ones.
  const auto place = std::ranges::find_if(entries, [&](const Entry& e) { return e.at <= entry.at; });
  entries.insert(place, std::move(entry));
  if (entries.size() > kHistoryLimit) entries.resize(kHistoryLimit);

  Json list = Json::array();
  for (const auto& e : entries) list.push_back(entry_to_json(e));
  return write_atomic(history_path(data_folder), write_pretty(list), true);
}

}  // namespace

Result<void> add_history_entry(const std::filesystem::path& data_folder, std::string_view text,
                               std::optional<std::string> original, std::uint64_t at) {
  return insert_entry(data_folder, Entry{at, std::string(text), std::move(original)}, false);
}

Result<void> add_late_history_entry(const std::filesystem::path& data_folder, const Entry& entry) {
  return insert_entry(data_folder, entry, true);
}

std::vector<Entry> load_history(const std::filesystem::path& data_folder) {
  return read_history(data_folder).value_or(std::vector<Entry>{});
}

Result<void> clear_history(const std::filesystem::path& data_folder) {
  std::lock_guard lock(history_mutex());
  FileLock between_processes(history_lock_path(data_folder));
  std::error_code ec;
  std::filesystem::remove(history_path(data_folder), ec);
  if (ec) return fail("Konnte nicht löschen.");
  return {};
}

}  // namespace plappino::store
