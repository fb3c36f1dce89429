/*
 * Replaces spoken cues in a text by their stored snippets. The text is split into sentences with
 * their separators, each sentence is reduced to a key of lower-case letters and digits, and that
 * key is compared with the cues' keys, allowing a few edits for longer cues. A match must cover
 * the whole sentence, so a cue in the middle of one is left alone. Finally the pieces are joined
 * again.
 */
#include "recordings/snippets.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "base/unicode.h"
#include "recordings/char_case.h"

namespace plappino::recordings {
namespace {

// Spaces and punctuation vanish, so "Grüße, Nr. 5!" becomes "grüssenr5". Lowering may yield
// several characters, hence the inner loop and the filter after it.
std::u32string key_chars(std::u32string_view text) {
  std::u32string lowered, key;
  for (char32_t c : text) {
    lowered.clear();
    append_lower(lowered, c);
    for (char32_t l : lowered) {
      if (!is_letter_or_numeric(l)) continue;
      if (l == U'ß') {
        key += U"ss";
      } else {
        key.push_back(l);
      }
    }
  }
  return key;
}

// How many edits a cue key of `length` characters allows.
std::size_t tolerance(std::size_t length) {
  // A cue of up to 7 characters must match exactly, 8 to 13 allow one edit, 14 or more allow two.
  if (length < 8) return 0;
  if (length < 14) return 1;
  return 2;
}

// Levenshtein distance with two rows instead of a full table: `row[j]` is the cost of turning the
// first `i` characters of `a` into the first `j` of `cue`. After each swap the finished row is in
// `row`, so the result is read from there even when `a` is empty.
std::size_t edit_distance(std::u32string_view a, std::u32string_view cue) {
  std::vector<std::size_t> row(cue.size() + 1), next(cue.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 0; i < a.size(); ++i) {
    next[0] = i + 1;
    for (std::size_t j = 0; j < cue.size(); ++j) {
      std::size_t substitute = row[j] + (a[i] == cue[j] ? 0 : 1);
      next[j + 1] = std::min({substitute, row[j + 1] + 1, next[j] + 1});
    }
    std::swap(row, next);
  }
  return row[cue.size()];
}

struct Cue {
  std::u32string key;
  std::u32string text;
  bool multi_line;
};

// The snippet whose cue is closest to the sentence within its tolerance;
// the first one in the list wins a tie.
const Cue* best_cue(std::u32string_view sentence, const std::vector<Cue>& cues) {
  std::u32string key = key_chars(sentence);
  // A sentence of punctuation alone has no key and matches nothing.
  if (key.empty()) return nullptr;
  const Cue* best = nullptr;
  std::size_t best_distance = 0;
  for (const auto& cue : cues) {
    if (cue.key.empty()) continue;
    std::size_t allowed = tolerance(cue.key.size());
    // The distance is at least the difference in length, so hopeless cues are skipped before the
    // costly comparison. The larger size comes first because unsigned subtraction would wrap.
    std::size_t length_gap = key.size() > cue.key.size() ? key.size() - cue.key.size() : cue.key.size() - key.size();
    if (length_gap > allowed) continue;
    std::size_t distance = edit_distance(key, cue.key);
    if (distance <= allowed && (!best || distance < best_distance)) {
      best = &cue;
      best_distance = distance;
    }
  }
  return best;
}

bool is_sentence_end(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'…'; }

// A sentence and the separator that follows it.
struct Piece {
  std::u32string sentence;
  std::u32string separator;
};

std::size_t skip_white_space(std::u32string_view text, std::size_t at) {
  while (at < text.size() && is_white_space(text[at])) ++at;
  return at;
}

// The pieces cover the text from `start` without gaps, so joining them gives it back. "Hi. 3.5 m"
// splits into "Hi." with a space as separator, then "3.5 m" with none. End marks stay with the
// sentence.
std::vector<Piece> split_sentences(std::u32string_view text, std::size_t start) {
  std::vector<Piece> pieces;
  auto add = [&](std::size_t sentence_end, std::size_t separator_end) {
    pieces.push_back({std::u32string(text.substr(start, sentence_end - start)),
                      std::u32string(text.substr(sentence_end, separator_end - sentence_end))});
    start = separator_end;
  };
  std::size_t at = start;
  while (at < text.size()) {
    // A line feed ends a sentence even without an end mark, and belongs to the separator.
    if (text[at] == U'\n') {
      add(at, skip_white_space(text, at + 1));
      at = start;
    } else if (is_sentence_end(text[at])) {
      // Takes "..." or "?!" as one end, not as several sentences.
      std::size_t run_end = at;
      while (run_end < text.size() && is_sentence_end(text[run_end])) ++run_end;
      if (run_end == text.size() || is_white_space(text[run_end])) {
        add(run_end, skip_white_space(text, run_end));
        at = start;
      } else {
        at = run_end;  // "3.5" or "z.B.x": no sentence end here
      }
    } else {
      ++at;
    }
  }
  // The last sentence may lack an end mark.
  if (start < text.size()) add(text.size(), text.size());
  return pieces;
}

bool has_line_feed(std::u32string_view text) { return text.find(U'\n') != std::u32string_view::npos; }

}  // namespace

// Uses the same reduction as the matching, so two cues with equal keys here are equal to
// `insert_snippets` too.
std::string cue_key(std::string_view text) { return to_utf8(key_chars(to_u32(text))); }

std::string insert_snippets(std::string_view text, std::span<const store::Snippet> snippets) {
  if (snippets.empty()) return std::string(text);
  std::vector<Cue> cues;
  cues.reserve(snippets.size());
  for (const auto& snippet : snippets) {
    std::u32string replacement = to_u32(snippet.text);
    bool multi_line = has_line_feed(replacement);
    cues.push_back({key_chars(to_u32(snippet.cue)), std::move(replacement), multi_line});
  }

  const std::u32string chars = to_u32(text);
  const std::size_t leading = skip_white_space(chars, 0);
  std::vector<Piece> pieces = split_sentences(chars, leading);
  bool replaced = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Cue* cue = best_cue(pieces[i].sentence, cues);
    if (!cue) continue;
    replaced = true;
    // The sentence's own end mark goes with it; the snippet brings its own punctuation or none.
    pieces[i].sentence = cue->text;
    if (!cue->multi_line) continue;
    // A text of several lines stands as a paragraph of its own.
    if (i > 0 && !has_line_feed(pieces[i - 1].separator)) pieces[i - 1].separator = U"\n\n";
    // A separator that already has a line feed is kept, and nothing is added after the last piece.
    if (i + 1 < pieces.size() && !has_line_feed(pieces[i].separator)) pieces[i].separator = U"\n\n";
  }
  // Without a match the input goes back as it came, with no round trip through UTF-32.
  if (!replaced) return std::string(text);

  // Leading white space belongs to no piece and has to be put back here.
  std::u32string out(chars.substr(0, leading));
  for (const auto& piece : pieces) {
    out += piece.sentence;
    out += piece.separator;
  }
  return to_utf8(out);
}

}  // namespace plappino::recordings
