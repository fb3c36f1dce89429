/*
 * Keeps the dictation counters as one small JSON record. An update loads the whole record, changes
 * it in memory and writes all four keys back, so what loading falls back to is also what the next
 * update stores.
 */
#include "store/review_stats.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "store/record_store.h"

namespace plappino::store {
namespace {

std::filesystem::path review_path(const std::filesystem::path& data_folder) { return data_folder / "review.json"; }

}  // namespace

ReviewStats load_review_stats(const std::filesystem::path& data_folder) {
  auto json = read_json_file(review_path(data_folder));
  if (!json || !json->is_object()) return {};
  auto first_ok_at = or_default(get_u64(*json, "firstOkAt"), std::uint64_t{0});
  auto ok = or_default(get_u32(*json, "ok"), std::uint32_t{0});
  auto last_error_at = or_default(get_u64(*json, "lastErrorAt"), std::uint64_t{0});
  auto last_ok = or_default(get_bool(*json, "lastOk"), false);
  // One field that fails drops the whole record, so counters from a half-valid file are never
  // mixed with defaults.
  if (!first_ok_at || !ok || !last_error_at || !last_ok) return {};
  return ReviewStats{*first_ok_at, *ok, *last_error_at, *last_ok};
}

void update_review_stats(const std::filesystem::path& data_folder, bool ok, std::uint64_t now) {
  ReviewStats stats = load_review_stats(data_folder);
  if (ok) {
    // Zero stands for "not yet", so later successes leave the first time alone.
    if (stats.first_ok_at == 0) stats.first_ok_at = now;
    // Stays at 4294967295 rather than wrapping to 0.
    if (stats.ok < std::numeric_limits<std::uint32_t>::max()) ++stats.ok;
    stats.last_ok = true;
  } else {
    stats.last_error_at = now;
    stats.last_ok = false;
  }
  Json json = Json::object();
  json["firstOkAt"] = stats.first_ok_at;
  json["ok"] = stats.ok;
  json["lastErrorAt"] = stats.last_error_at;
  json["lastOk"] = stats.last_ok;
  (void)write_atomic(review_path(data_folder), write_pretty(json), false);
}

}  // namespace plappino::store
