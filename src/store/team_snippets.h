#pragma once
// The team's snippets as the account answer last gave them, kept in
// team-snippets.json in the data folder.
#include <filesystem>
#include <vector>

#include "store/snippet.h"

namespace plappino::store {

// An empty list removes the file; the same list as stored leaves it
// untouched; failures are ignored.
void save_team_snippets(const std::filesystem::path& data_folder, const std::vector<Snippet>& snippets);
// A missing or unreadable file gives an empty list.
std::vector<Snippet> load_team_snippets(const std::filesystem::path& data_folder);

}  // namespace plappino::store
