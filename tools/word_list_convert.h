#pragma once
// Turns the published German word list (one " word=<w>,f=<n>,flags=...,"
// line per entry) into the program's own format: two comment lines, then
// one "word<TAB>frequency" line per entry, in the published order.
#include <cstddef>
#include <string>
#include <string_view>

namespace plappino::tools {

struct ConvertedWordList {
  std::string text;
  std::size_t kept = 0;
  std::size_t dropped_zero = 0;       // entries the list itself marks unused (frequency 0)
  std::size_t dropped_malformed = 0;  // lines that are no entry
};

ConvertedWordList convert_word_list(std::string_view published);

// C++ source defining `plappino::recordings::embedded_word_list_brotli()`.
std::string render_word_list_source(std::string_view brotli);

}  // namespace plappino::tools
