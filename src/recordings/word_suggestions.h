#pragma once
// Words from the dictation history that the person may want as own words:
// unusual spellings and capitalised words no dictionary explains, found in
// at least two dictations.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recordings/word_list.h"

namespace plappino::recordings {

inline constexpr std::size_t kMaxWordSuggestions = 8;

// `texts`: the history's texts in stored order; `fixups`: the own-words
// setting; `ignored`: words the person dismissed. The best first, at most 8.
std::vector<std::string> word_suggestions(std::span<const std::string> texts, std::string_view fixups,
                                          std::span<const std::string> ignored,
                                          const WordList& list = embedded_word_list());

}  // namespace plappino::recordings
