#include "store/history.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <tuple>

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

constexpr std::string_view kFolderInPlace = "an seiner Stelle liegt ein Ordner";

// Why a history.json that is there could not be read, for the person.
std::string unreadable_text(const std::filesystem::path& path) {
  return unreadable_record_text(kUnreadableLead, path, kFolderInPlace);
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

std::optional<std::vector<Entry>> entries_from_list(const Json& json) {
  if (!json.is_array()) return std::nullopt;
  std::vector<Entry> entries;
  for (const auto& element : json) {
    auto entry = entry_from_json(element);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::expected<std::vector<Entry>, ReadFailure> read_history(const std::filesystem::path& data_folder) {
  auto json = read_json_file(history_path(data_folder));
  if (!json) return std::unexpected(json.error());
  auto entries = entries_from_list(*json);
  if (!entries) return std::unexpected(ReadFailure::damaged);
  return std::move(*entries);
}

// Reads the list, changes it with `change` and writes it back, under both
// locks, by the rule of every record the person made (`make_way_for_record`).
// `change` returns false when there is nothing to write.
template <typename Change>
Result<void> rewrite_history(const std::filesystem::path& data_folder, Change&& change) {
  std::lock_guard lock(history_mutex());
  FileLock between_processes(history_lock_path(data_folder));
  const auto path = history_path(data_folder);
  const auto stored = read_json_file(path);
  const auto is_history = [](const Json& json) { return entries_from_list(json).has_value(); };
  (void)PLAPPINO_TRY(make_way_for_record(path, stored, is_history, kUnreadableLead, kFolderInPlace));
  std::vector<Entry> entries;
  if (stored) entries = entries_from_list(*stored).value_or(std::vector<Entry>{});
  if (!change(entries)) return {};

  Json list = Json::array();
  for (const auto& e : entries) list.push_back(entry_to_json(e));
  return write_atomic(record_write_path(path), write_pretty(list), true);
}

// An entry being added late, or one that was there before.
struct Placed {
  Entry entry;
  bool late = false;
  bool dropped = false;
};

// The late entries that go in, each once and none the history holds
// already, newest first (among equal times the later add first). A time
// later than the clock counts as now: it cannot stay above the dictations
// that follow.
std::vector<Entry> fresh_late_entries(const std::vector<Entry>& stored, std::span<const Entry> late,
                                      std::uint64_t now) {
  const auto by_content = [](const Entry& a, const Entry& b) {
    return std::tie(a.at, a.text, a.original) < std::tie(b.at, b.text, b.original);
  };
  std::set<Entry, decltype(by_content)> known(stored.begin(), stored.end(), by_content);
  std::vector<Entry> fresh;
  for (const Entry& entry : late) {
    Entry placed = entry;
    placed.at = std::min(placed.at, now);
    if (known.insert(placed).second) fresh.push_back(std::move(placed));
  }
  std::ranges::reverse(fresh);
  std::ranges::stable_sort(fresh, std::greater<>{}, &Entry::at);
  return fresh;
}

// Each fresh entry goes before the first stored entry whose time is not
// later than its own.
std::vector<Placed> place_late(std::vector<Entry> stored, std::vector<Entry> fresh) {
  std::vector<Placed> list;
  list.reserve(stored.size() + fresh.size());
  auto next = fresh.begin();
  for (auto& entry : stored) {
    for (; next != fresh.end() && next->at >= entry.at; ++next) list.push_back({std::move(*next), true});
    list.push_back({std::move(entry)});
  }
  for (; next != fresh.end(); ++next) list.push_back({std::move(*next), true});
  return list;
}

// Keeps 200 of `list`, making room from its end: an entry added late is
// older than every entry there before it in the list, so it goes before any
// of those that are not dated later than `now`. Entries dated later than now
// (a clock that was ahead) say nothing of when they were made: a late entry
// stays rather than leave them all above it, and they make room instead.
// Gives how many late entries went.
std::size_t keep_within_limit(std::vector<Placed>& list, std::uint64_t now) {
  std::size_t excess = std::max(list.size(), kHistoryLimit) - kHistoryLimit;
  // The late entries passed over so far, oldest first, and how many went.
  std::vector<Placed*> passed_late;
  std::size_t late_dropped = 0;
  const auto drop_passed_late = [&] {
    for (; excess > 0 && late_dropped < passed_late.size(); --excess) passed_late[late_dropped++]->dropped = true;
  };
  for (auto p = list.rbegin(); p != list.rend() && excess > 0; ++p) {
    if (p->late) {
      passed_late.push_back(&*p);
      continue;
    }
    if (p->entry.at <= now) drop_passed_late();
    if (excess > 0) {
      p->dropped = true;
      --excess;
    }
  }
  drop_passed_late();
  std::erase_if(list, [](const Placed& p) { return p.dropped; });
  return late_dropped;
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

Result<std::size_t> add_late_history_entries(const std::filesystem::path& data_folder, std::span<const Entry> late) {
  const std::uint64_t now = now_ms();
  std::size_t dropped = 0;
  (void)PLAPPINO_TRY(rewrite_history(data_folder, [&](std::vector<Entry>& entries) {
    auto fresh = fresh_late_entries(entries, late, now);
    const std::size_t placed = fresh.size();
    auto list = place_late(std::move(entries), std::move(fresh));
    dropped = keep_within_limit(list, now);
    entries.clear();
    for (auto& p : list) entries.push_back(std::move(p.entry));
    return placed > dropped;
  }));
  return dropped;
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
  const auto path = history_path(data_folder);
  std::error_code ec;
  // Through a link the history is where it points: it is emptied there and
  // the link stays. Whose target is missing, its texts are out of reach.
  if (std::filesystem::is_symlink(path, ec)) {
    if (is_dangling_link(path) || !write_atomic(record_write_path(path), write_pretty(Json::array()), true))
      return fail("Konnte nicht löschen.");
    return {};
  }
  std::filesystem::remove(path, ec);
  if (ec) return fail("Konnte nicht löschen.");
  return {};
}

}  // namespace plappino::store
