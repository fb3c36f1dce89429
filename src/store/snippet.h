#pragma once
// A text snippet: a spoken cue and the text put in its place. Kept in the
// settings and in the team's snippets.
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace plappino::store {

struct Snippet {
  std::string cue;
  std::string text;

  bool operator==(const Snippet&) const = default;
};

// {"cue": ..., "text": ...} in that order.
Json snippet_to_json(const Snippet& snippet);
Json snippets_to_json(const std::vector<Snippet>& snippets);
// An object with a string `cue` and a string `text`; other keys are skipped.
std::optional<Snippet> snippet_from_json(const Json& json);
// A list of such objects; one bad element spoils the whole list.
std::optional<std::vector<Snippet>> snippets_from_json(const Json& json);

}  // namespace plappino::store
