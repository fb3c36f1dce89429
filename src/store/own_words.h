#pragma once
// The person's own words: the `fixups` setting read as (wrong, right) pairs,
// and the words sent with a recording.
#include <string>
#include <string_view>
#include <vector>

namespace plappino::store {

struct OwnWordPair {
  std::string wrong;  // empty for a plain word
  std::string right;

  bool operator==(const OwnWordPair&) const = default;
};

inline constexpr std::size_t kMaxDictationWords = 100;
inline constexpr std::size_t kMaxDictationWordChars = 40;

// One pair per line: "falsch => richtig" splits at the first "=>", both
// sides trimmed (nothing when the left side is empty); any other non-empty
// line is a plain word.
std::vector<OwnWordPair> own_word_pairs(std::string_view fixups);

// The right forms, trimmed, without empty ones, ones over 40 characters and
// exact repeats; the first 100.
std::vector<std::string> collect_dictation_words(const std::vector<OwnWordPair>& pairs);

}  // namespace plappino::store
