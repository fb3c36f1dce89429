#pragma once
// The German word-frequency list behind the known-word test: "word<TAB>
// frequency" lines, comment lines starting with "#". The map's keys point
// into the list's own text, so the list costs little beyond its index.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plappino::recordings {

class WordList {
 public:
  explicit WordList(std::string text);
  WordList(const WordList&) = delete;
  WordList& operator=(const WordList&) = delete;

  // The frequency of exactly this spelling.
  std::optional<std::uint8_t> find(std::string_view spelling) const;
  std::size_t size() const { return map_.size(); }

 private:
  std::string text_;
  std::unordered_map<std::string_view, std::uint8_t> map_;
};

// The list carried in the program, decoded and indexed on first use (also
// when many threads ask at once) and kept for the life of the process.
const WordList& embedded_word_list();

// The Brotli-compressed list, made at build time.
std::string_view embedded_word_list_brotli();

}  // namespace plappino::recordings
