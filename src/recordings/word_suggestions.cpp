/*
 * Turns dictation texts into a short ranked list of words. Each text is split at white space, its
 * pieces are stripped to words that remember whether they open a sentence, and the words pass
 * through the filters in `word_suggestions`. Survivors are counted by lower-case key, at most once
 * per text, and keys found in two or more texts are ranked. The sets of excluded words use the
 * same lower-case form, so the lookups match in any case.
 */
#include "recordings/word_suggestions.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "base/unicode.h"
#include "recordings/known_words.h"
#include "recordings/text_cleanup.h"
#include "store/own_words.h"

namespace plappino::recordings {
namespace {

struct Token {
  std::u32string chars;
  bool starts_sentence = false;
};

// Trims the ends only, so inner signs survive: "(Müller-Lüdenscheidt)," becomes
// "Müller-Lüdenscheidt". A piece of pure punctuation ends up empty. The result is a view into the
// caller's text.
std::u32string_view strip_non_alphanumeric(std::u32string_view piece) {
  while (!piece.empty() && !is_letter_or_numeric(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && !is_letter_or_numeric(piece.back())) piece.remove_suffix(1);
  return piece;
}

// A closing straight quote counts only after a full stop or a question mark.
bool ends_sentence(std::u32string_view piece) {
  // "gut.\"" matches here, while "los!\"" ends in the quote and fails both checks.
  if (piece.ends_with(U".\"") || piece.ends_with(U"?\"")) return true;
  return !piece.empty() && (piece.back() == U'.' || piece.back() == U'!' || piece.back() == U'?' ||
                            piece.back() == U':');
}

std::vector<std::u32string_view> split_white_space(std::u32string_view text) {
  std::vector<std::u32string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_white_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_white_space(text[i])) ++i;
    if (i > start) pieces.push_back(text.substr(start, i - start));
  }
  return pieces;
}

std::vector<Token> tokens_of(std::u32string_view text) {
  std::vector<Token> tokens;
  const auto pieces = split_white_space(text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::u32string_view word = strip_non_alphanumeric(pieces[i]);
    if (word.empty()) continue;
    // The look back uses the raw previous piece, because stripping would already have removed the
    // full stop or colon that ends the sentence.
    tokens.push_back({std::u32string(word), i == 0 || ends_sentence(pieces[i - 1])});
  }
  return tokens;
}

// Both sources get the same trimming and lower-casing, so a dismissed " JIRA " is stored as "jira"
// and blocks "Jira".
std::set<std::string> excluded_words(std::string_view fixups, std::span<const std::string> ignored) {
  std::vector<store::OwnWordPair> pairs;
  for (FixupRule& rule : parse_fixups(fixups)) pairs.push_back({std::move(rule.wrong), std::move(rule.right)});
  std::set<std::string> excluded;
  for (const std::string& word : store::collect_dictation_words(pairs)) excluded.insert(to_lower(trim_unicode(word)));
  for (const std::string& word : ignored) excluded.insert(to_lower(trim_unicode(word)));
  return excluded;
}

// A special spelling counts anywhere. A plain capital counts only inside a sentence, since at its
// start any word has one.
bool is_candidate(const Token& token, const std::string& spelling) {
  return is_special_spelling(spelling) || (is_uppercase(token.chars.front()) && !token.starts_sentence);
}

}  // namespace

std::vector<std::string> word_suggestions(std::span<const std::string> texts, std::string_view fixups,
                                          std::span<const std::string> ignored, const WordList& list) {
  struct Count {
    int count = 0;
    std::string spelling;  // the one seen first
  };
  const std::set<std::string> excluded = excluded_words(fixups, ignored);
  std::unordered_map<std::string, Count> counts;
  for (const std::string& text : texts) {
    std::set<std::string> counted_here;
    for (const Token& token : tokens_of(to_u32(text))) {
      // Lengths are in code points, not UTF-8 bytes, so "ä" counts as one. `front()` needs a
      // non-empty token, which `tokens_of` guarantees.
      if (token.chars.size() < 3 || token.chars.size() > 40 || !is_letter(token.chars.front())) continue;
      const std::string spelling = to_utf8(token.chars);
      if (!is_candidate(token, spelling)) continue;
      std::string lower = to_lower(spelling);
      if (excluded.contains(lower) || counted_here.contains(lower)) continue;
      if (is_known_word(spelling, list)) continue;
      // Must come before the next line, which moves `lower` away.
      counted_here.insert(lower);
      Count& entry = counts[std::move(lower)];
      // The old count is zero only for a new key, so "MÜLLER" after "Müller" raises the count but
      // leaves the first spelling.
      if (entry.count++ == 0) entry.spelling = spelling;
    }
  }
  // The pointers stay valid because `counts` is not changed from here on.
  std::vector<const Count*> kept;
  for (const auto& [lower, entry] : counts)
    if (entry.count >= 2) kept.push_back(&entry);
  // The hash map has no fixed order, so equal counts need the spelling as tie-breaker to give the
  // same list every time.
  std::sort(kept.begin(), kept.end(), [](const Count* a, const Count* b) {
    if (a->count != b->count) return a->count > b->count;
    return a->spelling < b->spelling;  // std::string compares bytes as unsigned char
  });
  std::vector<std::string> best;
  for (const Count* entry : kept) {
    if (best.size() == kMaxWordSuggestions) break;
    best.push_back(entry->spelling);
  }
  return best;
}

}  // namespace plappino::recordings
