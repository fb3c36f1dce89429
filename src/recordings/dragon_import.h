#pragma once
// Reading a word list exported by another dictation program (XML or plain
// text, UTF-8, UTF-16 or Windows-1252): which words are worth adding to the
// own words. A tolerant scan: no XML library, no entity expansion beyond
// the five named ones and character references, nothing fetched.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace plappino::recordings {

inline constexpr std::size_t kMaxWordListBytes = 10'485'760;
inline constexpr std::size_t kMaxImportWords = 5'000;

struct DragonImport {
  std::vector<std::string> words;  // to add, in the order of the file
  std::size_t found = 0;           // usable words = words + known + already + left_out
  std::size_t known = 0;
  std::size_t already = 0;
  std::size_t left_out = 0;
};

Json dragon_import_json(const DragonImport& result);

// `existing`: the non-blank own words; `room`: how many more fit (0..100).
Result<DragonImport> read_dragon_words(std::string_view bytes, std::span<const std::string> existing,
                                       std::size_t room);

// The file's bytes as UTF-8 text, by its byte-order mark, a UTF-16 guess,
// UTF-8, else Windows-1252; none when they are not text in Windows-1252
// either (control characters other than white space, undefined bytes).
std::optional<std::string> decode_word_list(std::string_view bytes);

std::string decode_entities(std::string_view text);
bool is_word_name(std::string_view name);

// The file as the import reads it: a regular file of at most 10 MiB, else
// the German text.
Result<std::string> read_word_list_file(const std::filesystem::path& path);

struct OwnWordRoom {
  std::vector<std::string> existing;  // the non-blank own words as written
  std::size_t room = 0;               // how many more go with a recording
};
OwnWordRoom own_word_room(std::string_view fixups);

// The raw entries before cleaning.
std::vector<std::string> xml_word_entries(std::string_view text);
std::vector<std::string> plain_word_entries(std::string_view text);

}  // namespace plappino::recordings
