/*
 * Splits the setting's text into pairs line by line, then picks from their right sides the words
 * that go with a recording.
 */
#include "store/own_words.h"

#include <algorithm>

#include "base/unicode.h"

namespace plappino::store {

std::vector<OwnWordPair> own_word_pairs(std::string_view fixups) {
  std::vector<OwnWordPair> pairs;
  std::size_t start = 0;
  // With `<=`, a final empty line gets a pass too; after it `start` is past the size and the loop
  // ends.
  while (start <= fixups.size()) {
    std::size_t end = fixups.find('\n', start);
    if (end == std::string_view::npos) end = fixups.size();
    std::string_view line = fixups.substr(start, end - start);
    start = end + 1;

    if (auto arrow = line.find("=>"); arrow != std::string_view::npos) {
      auto wrong = trim_unicode(line.substr(0, arrow));
      // "a => b => c" gives "a" and "b => c". An empty right side is kept here and skipped when
      // the words are collected.
      if (!wrong.empty()) pairs.push_back({std::move(wrong), trim_unicode(line.substr(arrow + 2))});
    } else if (auto word = trim_unicode(line); !word.empty()) {
      pairs.push_back({"", std::move(word)});
    }
  }
  return pairs;
}

std::vector<std::string> collect_dictation_words(const std::vector<OwnWordPair>& pairs) {
  std::vector<std::string> words;
  for (const auto& pair : pairs) {
    auto word = trim_unicode(pair.right);
    if (word.empty() || char_count(word) > kMaxDictationWordChars) continue;
    if (std::find(words.begin(), words.end(), word) != words.end()) continue;
    words.push_back(std::move(word));
  }
  // Cut last, so skipped words and repeats take none of the places.
  if (words.size() > kMaxDictationWords) words.resize(kMaxDictationWords);
  return words;
}

}  // namespace plappino::store
