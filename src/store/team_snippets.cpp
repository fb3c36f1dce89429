/*
 * Stores the team's snippets as pretty-printed JSON and reads them back. Saving first loads the
 * stored list to decide whether a write is needed.
 */
#include "store/team_snippets.h"

#include <nlohmann/json.hpp>

#include "store/record_store.h"

namespace plappino::store {
namespace {

std::filesystem::path team_snippets_path(const std::filesystem::path& data_folder) {
  return data_folder / "team-snippets.json";
}

}  // namespace

void save_team_snippets(const std::filesystem::path& data_folder, const std::vector<Snippet>& snippets) {
  const auto path = team_snippets_path(data_folder);
  // Has to come before the comparison: a damaged file also loads as an empty list, so it would
  // look unchanged and stay.
  if (snippets.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return;
  }
  // The account is refreshed often; an unchanged list keeps the file as it is.
  if (load_team_snippets(data_folder) == snippets) return;
  (void)write_atomic(path, write_pretty(snippets_to_json(snippets)), false);
}

std::vector<Snippet> load_team_snippets(const std::filesystem::path& data_folder) {
  auto json = read_json_file(team_snippets_path(data_folder));
  if (!json) return {};
  return snippets_from_json(*json).value_or(std::vector<Snippet>{});
}

}  // namespace plappino::store
