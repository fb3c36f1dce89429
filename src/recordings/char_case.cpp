/*
 * Lowers one code point at a time: ASCII by arithmetic, the rest through UTF-8 and to_lower.
 */
#include "recordings/char_case.h"

#include "base/unicode.h"

namespace plappino::recordings {

void append_lower(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
    return;
  }
  std::string one;
  append_utf8(one, c);
  out += to_u32(to_lower(one));
}

char32_t first_lower(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
  std::u32string lowered;
  append_lower(lowered, c);
  // An empty mapping gives back c itself; front() needs a character.
  return lowered.empty() ? c : lowered.front();
}

}  // namespace plappino::recordings
