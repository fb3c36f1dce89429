#pragma once
// Whether an ordinary German text would contain a word: the word list, a
// few always-known words, and a split of compound words.
#include <cstdint>
#include <optional>
#include <string_view>

#include "recordings/word_list.h"

namespace plappino::recordings {

// A word of the list counts as known from this frequency on.
inline constexpr int kKnownFrequency = 60;

// The highest frequency of the word as written, in lower case, and in lower
// case with a capital first character; none when the list holds none of them.
std::optional<int> word_frequency(std::string_view word, const WordList& list = embedded_word_list());

bool is_known_word(std::string_view word, const WordList& list = embedded_word_list());

// Spelled as no dictionary word is: an upper-case letter after the first
// character, or an ASCII digit together with a letter.
bool is_special_spelling(std::string_view word);

}  // namespace plappino::recordings
