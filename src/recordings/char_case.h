#pragma once
// Case mapping of single characters for the text rules, which compare text
// character by character rather than as whole strings.
#include <string>

namespace plappino::recordings {

// Appends the full lower-case mapping of `c` (one or more characters).
void append_lower(std::u32string& out, char32_t c);

// The first character of the full lower-case mapping of `c`.
char32_t first_lower(char32_t c);

}  // namespace plappino::recordings
