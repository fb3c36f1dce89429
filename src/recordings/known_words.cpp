/*
 * Judges a word by the cheapest evidence first: a fixed list, then its frequency in the word list,
 * then a split into two listed parts. The lookup tries several spellings, so a lower-case tail of
 * a compound still finds its capitalised noun. The spelling test uses no list, but shares the
 * inner-capital check that bars a word from being split.
 */
#include "recordings/known_words.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/unicode.h"

namespace plappino::recordings {
namespace {

// Entries must be lower case, because they are compared with the lower-cased word.
constexpr std::array<std::string_view, 38> kAlwaysKnown = {
    "feedback", "call",     "calls",   "mail",       "mails",     "office",  "laptop",
    "deadline", "deadlines", "update",  "updates",    "meeting",   "meetings", "email",
    "e-mails",  "chat",     "chats",   "link",       "links",     "team",    "teams",
    "workshop", "termin",   "termine", "okay",       "homeoffice", "online", "offline",
    "slide",    "slides",   "tool",    "tools",      "app",       "apps",    "kundin",
    "kundinnen", "kollegin", "kolleginnen"};

bool has_inner_capital(std::u32string_view chars) {
  // The first character is skipped; the empty check keeps the iterator from stepping past the end.
  return std::any_of(chars.begin() + (chars.empty() ? 0 : 1), chars.end(), is_uppercase);
}

bool found(std::u32string_view chars, const WordList& list) {
  return word_frequency(to_utf8(chars), list).has_value();
}

// Any listed frequency is enough for a part, even 0. "Wartungsfenster" splits at 8: "fenster" is
// found as "Fenster", "Wartungs" is not, and dropping the s leaves "Wartung".
bool compound_known(std::u32string_view chars, const WordList& list) {
  const std::size_t n = chars.size();
  if (n < 7) return false;
  for (std::size_t j = 3; j + 4 <= n; ++j) {
    const std::u32string_view head = chars.substr(0, j);
    if (!found(chars.substr(j), list)) continue;
    if (found(head, list)) return true;
    const char32_t link = head.back();
    if ((link == U's' || link == U'n') && head.size() - 1 >= 3 && found(head.substr(0, head.size() - 1), list))
      return true;
  }
  return false;
}

}  // namespace

std::optional<int> word_frequency(std::string_view word, const WordList& list) {
  const std::string lower = to_lower(word);
  std::u32string capital = to_u32(lower);
  std::string capitalised;
  if (!capital.empty()) {
    capitalised = to_upper(to_utf8(std::u32string_view(capital).substr(0, 1))) + to_utf8(std::u32string_view(capital).substr(1));
  }
  std::optional<int> best;
  for (std::string_view spelling : {word, std::string_view(lower), std::string_view(capitalised)}) {
    if (const auto f = list.find(spelling)) best = std::max(best.value_or(0), static_cast<int>(*f));
  }
  return best;
}

bool is_known_word(std::string_view word, const WordList& list) {
  const std::string lower = to_lower(word);
  if (std::find(kAlwaysKnown.begin(), kAlwaysKnown.end(), lower) != kAlwaysKnown.end()) return true;
  // The -1 keeps an unlisted word below the threshold.
  if (word_frequency(word, list).value_or(-1) >= kKnownFrequency) return true;
  const std::u32string chars = to_u32(word);
  if (has_inner_capital(chars)) return false;
  return compound_known(chars, list);
}

bool is_special_spelling(std::string_view word) {
  const std::u32string chars = to_u32(word);
  if (has_inner_capital(chars)) return true;
  const bool digit = std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
  return digit && std::any_of(chars.begin(), chars.end(), is_letter);
}

}  // namespace plappino::recordings
