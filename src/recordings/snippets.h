#pragma once
// Snippet insertion: a dictated sentence that is a snippet's spoken cue
// (allowing a small misspelling for longer cues) is replaced by the
// snippet's text.
#include <span>
#include <string>
#include <string_view>

#include "store/snippet.h"

namespace plappino::recordings {

// The comparison key of a cue or a sentence: lower case, letters and numbers
// (any Unicode number: "²", "½", "Ⅻ") only, "ß" as "ss". Empty when the text
// has no letter or number. The main window's page computes the same key.
std::string cue_key(std::string_view text);

// Replaces every sentence that matches a cue by that snippet's text; a
// multi-line text is set apart as a paragraph. `snippets` holds the
// person's own first, then the team's; earlier ones win ties. Without any
// match the text comes back byte for byte.
std::string insert_snippets(std::string_view text, std::span<const store::Snippet> snippets);

}  // namespace plappino::recordings
