/*
 * Turns snippets into JSON and back, singly and as lists. The list functions go through the single
 * ones, so both forms share one set of rules. Reading is strict about the two texts and reports a
 * mismatch as nullopt.
 */
#include "store/snippet.h"

#include <nlohmann/json.hpp>

namespace plappino::store {

Json snippet_to_json(const Snippet& snippet) {
  Json json = Json::object();
  json["cue"] = snippet.cue;
  json["text"] = snippet.text;
  return json;
}

Json snippets_to_json(const std::vector<Snippet>& snippets) {
  Json list = Json::array();
  for (const auto& snippet : snippets) list.push_back(snippet_to_json(snippet));
  return list;
}

std::optional<Snippet> snippet_from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto cue = get_string(json, "cue");
  auto text = get_string(json, "text");
  if (!cue || !text) return std::nullopt;
  return Snippet{*cue, *text};
}

std::optional<std::vector<Snippet>> snippets_from_json(const Json& json) {
  if (!json.is_array()) return std::nullopt;
  std::vector<Snippet> snippets;
  for (const auto& element : json) {
    auto snippet = snippet_from_json(element);
    // Snippets gathered so far are dropped here. An empty array never gets this far and gives an
    // empty list, not nullopt.
    if (!snippet) return std::nullopt;
    snippets.push_back(std::move(*snippet));
  }
  return snippets;
}

}  // namespace plappino::store
