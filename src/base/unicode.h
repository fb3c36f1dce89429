#pragma once
// Unicode text rules on UTF-8 strings. A "character" is a Unicode scalar
// value; invalid bytes count as one U+FFFD each.
#include <cstddef>
#include <string>
#include <string_view>

namespace plappino {

bool is_white_space(char32_t c);  // Unicode White_Space
bool is_letter(char32_t c);       // Unicode Alphabetic
bool is_alphanumeric(char32_t c); // Alphabetic or a decimal digit
bool is_letter_or_numeric(char32_t c);  // Alphabetic or a Numeric category (Nd, Nl, No)
bool is_uppercase(char32_t c);    // Unicode Uppercase

// Removes Unicode White_Space at both ends.
std::string trim_unicode(std::string_view text);
// Full Unicode lower-casing, independent of the locale ("ẞ" -> "ß").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
std::size_t char_count(std::string_view text);
// Equal when only ASCII letters differ in case ("Anna" and "aNNA", not "Ä" and "ä").
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
// The first `n` characters.
std::string take_chars(std::string_view text, std::size_t n);

std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace plappino
