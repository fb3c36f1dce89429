#pragma once
// Clean-up of transcripts returned by the server: non-speech tags go, white
// space collapses, and the person's own corrections are applied.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plappino::recordings {

// One line of the `fixups` setting: "wrong => right", or a plain own word
// (empty `wrong`, the word as `right`). An empty `right` deletes `wrong`.
struct FixupRule {
  std::string wrong;
  std::string right;
  bool operator==(const FixupRule&) const = default;
};

std::optional<FixupRule> parse_fixup(std::string_view line);
// Splits at line feeds; lines that give no rule are left out.
std::vector<FixupRule> parse_fixups(std::string_view fixups);

// Drops tags such as "[MUSIK]", "(Lachen)", "*hustet*" and joins the words
// with single spaces.
std::string strip_sound_tags(std::string_view text);

// Applies the rules in order, case-insensitively and also inside words;
// each rule sees the output of the rules before it.
std::string apply_fixups(std::string_view text, std::span<const FixupRule> rules);

}  // namespace plappino::recordings
