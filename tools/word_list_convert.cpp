#include "word_list_convert.h"

#include <charconv>
#include <sstream>
#include <utility>

#include "asset_pack.h"

namespace plappino::tools {
namespace {

constexpr std::string_view kHeader =
    "# Source: German word list (main:de) of the LatinIME dictionaries of the Android Open "
    "Source Project, Apache License 2.0 (see NOTICE)\n"
    "# Conversion: one entry per line, the word, a tab, its frequency f (0-255); entries of "
    "frequency 0 and lines that are no entry left out\n";

struct Entry {
  std::string_view word;
  int frequency = -1;
};

// " word=<w>,f=<n>,..." -> word and frequency; the word runs up to the last
// ",f=" so a comma inside a word would survive.
Entry parse_entry(std::string_view line) {
  constexpr std::string_view kWord = " word=";
  constexpr std::string_view kFreq = ",f=";
  if (!line.starts_with(kWord)) return {};
  const std::size_t freq_at = line.find(kFreq);
  if (freq_at == std::string_view::npos || freq_at <= kWord.size()) return {};
  Entry entry;
  entry.word = line.substr(kWord.size(), freq_at - kWord.size());
  if (entry.word.find_first_of("\t\n\r") != std::string_view::npos) return {};
  const char* begin = line.data() + freq_at + kFreq.size();
  const char* end = line.data() + line.size();
  int value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc{} || ptr == begin || (ptr != end && *ptr != ',') || value < 0 || value > 255)
    return {};
  entry.frequency = value;
  return entry;
}

}  // namespace

ConvertedWordList convert_word_list(std::string_view published) {
  ConvertedWordList out;
  out.text.reserve(published.size() / 2);
  out.text += kHeader;
  std::size_t start = 0;
  bool first = true;
  while (start < published.size()) {
    std::size_t end = published.find('\n', start);
    if (end == std::string_view::npos) end = published.size();
    std::string_view line = published.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::exchange(first, false) && line.starts_with("dictionary=")) continue;
    if (line.empty()) continue;
    const Entry entry = parse_entry(line);
    if (entry.frequency < 0) {
      ++out.dropped_malformed;
    } else if (entry.frequency == 0) {
      ++out.dropped_zero;
    } else {
      out.text.append(entry.word).append(1, '\t').append(std::to_string(entry.frequency)).append(1, '\n');
      ++out.kept;
    }
  }
  return out;
}

std::string render_word_list_source(std::string_view brotli) {
  std::ostringstream out;
  out << "// Made by the word-list converter from data/de-wordlist; do not edit.\n"
         "#include <string_view>\n\n"
         "namespace plappino::recordings {\n\n"
         "std::string_view embedded_word_list_brotli() {\n"
         "  static constexpr char kData[] =\n    ";
  append_literal(out, brotli);
  out << ";\n  return {kData, sizeof kData - 1};\n}\n\n"
         "}  // namespace plappino::recordings\n";
  return out.str();
}

}  // namespace plappino::tools
