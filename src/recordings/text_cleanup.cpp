#include "recordings/text_cleanup.h"

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "recordings/char_case.h"

namespace plappino::recordings {
namespace {

constexpr std::array<std::string_view, 14> kNoiseWords = {
    "musik",     "music",     "applaus",   "applause",
    "lachen",    "laughter",  "räuspern",  "stille",
    "silence",   "geräusch",  "geräusche", "hintergrundgeräusche",
    "no speech", "keine sprache"};

constexpr std::size_t kMaxStarTagChars = 30;

bool is_caps_tag(std::u32string_view inner) {
  return !inner.empty() && std::ranges::all_of(inner, [](char32_t c) {
    return (c >= U'A' && c <= U'Z') || c == U' ' || c == U'_';
  });
}

// Lower-casing never makes a text shorter, so a longer inner text cannot be
// a noise word; this keeps long parenthesised remarks cheap.
constexpr std::size_t kLongestNoiseWordChars = 20;

bool is_noise_word(std::u32string_view inner) {
  while (!inner.empty() && is_white_space(inner.front())) inner.remove_prefix(1);
  while (!inner.empty() && is_white_space(inner.back())) inner.remove_suffix(1);
  if (inner.size() > kLongestNoiseWordChars) return false;
  std::string lowered = to_lower(to_utf8(inner));
  return std::ranges::find(kNoiseWords, lowered) != kNoiseWords.end();
}

bool tag_goes(char32_t open, std::u32string_view inner) {
  switch (open) {
    case U'[': return is_caps_tag(inner);
    case U'(': return is_noise_word(inner);
    default: return !inner.empty() && inner.size() <= kMaxStarTagChars;
  }
}

// Finds the first closing character after a position. The walk only moves
// forward, so each finder keeps its last answer and the whole walk stays
// linear even when a closing character is missing.
class CloserFinder {
 public:
  CloserFinder(std::u32string_view text, char32_t closer) : text_(text), closer_(closer) {}

  std::size_t first_after(std::size_t i) {
    if (found_ <= i || found_ == kUnknown) {
      auto at = text_.find(closer_, i + 1);
      found_ = at == std::u32string_view::npos ? kNone : at;
    }
    return found_;
  }

  static constexpr std::size_t kNone = std::u32string_view::npos;

 private:
  static constexpr std::size_t kUnknown = kNone - 1;
  std::u32string_view text_;
  char32_t closer_;
  std::size_t found_ = kUnknown;
};

// Joins the white-space separated words of `chars` with single spaces.
std::string join_words(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  bool pending_space = false;
  for (char32_t c : chars) {
    if (is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    append_utf8(out, c);
  }
  return out;
}

// A text beside its per-character lowered form (the first character of each
// character's lower-case mapping), which is what a rule's pattern matches.
struct CasedText {
  std::u32string chars;
  std::u32string lowered;
};

// Writes `text` with every match of `pattern` replaced, from left to right,
// into `out`. The lowered form of the output is built alongside, so the text
// is lowered only once for all rules.
void apply_rule(const CasedText& text, std::u32string_view pattern, const CasedText& right, CasedText& out) {
  out.chars.clear();
  out.lowered.clear();
  const std::u32string_view chars(text.chars), lowered(text.lowered);
  std::size_t k = 0;
  while (k < chars.size()) {
    std::size_t match = lowered.find(pattern, k);
    std::size_t copy_end = match == std::u32string_view::npos ? chars.size() : match;
    out.chars += chars.substr(k, copy_end - k);
    out.lowered += lowered.substr(k, copy_end - k);
    if (match == std::u32string_view::npos) break;
    out.chars += right.chars;
    out.lowered += right.lowered;
    k = match + pattern.size();
  }
}

CasedText cased(std::string_view text) {
  CasedText out{to_u32(text), {}};
  out.lowered.resize(out.chars.size());
  std::ranges::transform(out.chars, out.lowered.begin(), first_lower);
  return out;
}

// The full lower-case form of each character on its own, as the text is
// lowered: a whole-string lowering would give a word-final sigma its final
// form, which the text's characters never have.
std::u32string lowered_pattern(std::string_view wrong) {
  std::u32string pattern;
  for (char32_t c : to_u32(wrong)) append_lower(pattern, c);
  return pattern;
}

}  // namespace

std::optional<FixupRule> parse_fixup(std::string_view line) {
  auto arrow = line.find("=>");
  if (arrow == std::string_view::npos) {
    std::string word = trim_unicode(line);
    if (word.empty()) return std::nullopt;
    return FixupRule{{}, std::move(word)};
  }
  std::string wrong = trim_unicode(line.substr(0, arrow));
  if (wrong.empty()) return std::nullopt;
  return FixupRule{std::move(wrong), trim_unicode(line.substr(arrow + 2))};
}

std::vector<FixupRule> parse_fixups(std::string_view fixups) {
  std::vector<FixupRule> rules;
  if (fixups.empty()) return rules;
  std::size_t start = 0;
  while (true) {
    auto end = fixups.find('\n', start);
    auto rule = parse_fixup(fixups.substr(start, end - start));
    if (rule) rules.push_back(std::move(*rule));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rules;
}

std::string strip_sound_tags(std::string_view text) {
  const std::u32string chars = to_u32(text);
  CloserFinder brackets(chars, U']'), parens(chars, U')'), stars(chars, U'*');
  std::u32string kept;
  kept.reserve(chars.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    char32_t c = chars[i];
    CloserFinder* finder = c == U'[' ? &brackets : c == U'(' ? &parens : c == U'*' ? &stars : nullptr;
    if (finder) {
      std::size_t close = finder->first_after(i);
      if (close != CloserFinder::kNone &&
          tag_goes(c, std::u32string_view(chars).substr(i + 1, close - i - 1))) {
        i = close + 1;
        continue;
      }
    }
    // A tag that stays is not skipped as a block: a tag inside it can still go.
    kept.push_back(c);
    ++i;
  }
  return join_words(kept);
}

std::string apply_fixups(std::string_view text, std::span<const FixupRule> rules) {
  if (std::ranges::all_of(rules, [](const FixupRule& r) { return r.wrong.empty(); }))
    return std::string(text);
  CasedText current = cased(text), next;
  for (const auto& rule : rules) {
    if (rule.wrong.empty()) continue;
    apply_rule(current, lowered_pattern(rule.wrong), cased(rule.right), next);
    std::swap(current, next);
  }
  return to_utf8(current.chars);
}

}  // namespace plappino::recordings
