#include "recordings/word_list.h"

#include <charconv>
#include <cstdlib>

#include "base/brotli.h"
#include "base/unicode.h"

namespace plappino::recordings {
namespace {

// Decimal 0..255 with an optional "+", white space around it allowed;
// anything else reads as 0.
std::uint8_t read_frequency(std::string_view text) {
  std::string trimmed;
  const bool plain_digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!plain_digits) {
    trimmed = trim_unicode(text);
    text = trimmed;
    if (text.starts_with('+')) text.remove_prefix(1);
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > 255) return 0;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

WordList::WordList(std::string text) : text_(std::move(text)) {
  const std::string_view all = text_;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    start = end + 1;
    if (line.starts_with('#')) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    map_[line.substr(0, tab)] = read_frequency(line.substr(tab + 1));
  }
}

std::optional<std::uint8_t> WordList::find(std::string_view spelling) const {
  const auto it = map_.find(spelling);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

const WordList& embedded_word_list() {
  // Leaked on purpose: detached threads may still read it while the process ends.
  static const WordList& list = *[] {
    std::optional<std::string> text = brotli_decompress(embedded_word_list_brotli());
    if (!text) std::abort();  // the build made this data; a broken copy is a broken program
    return new WordList(std::move(*text));
  }();
  return list;
}

}  // namespace plappino::recordings
