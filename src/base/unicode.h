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

// The text as it may go to a terminal: control characters (C0 except line
// feed and tab, DEL, C1) and the invisible bidirectional controls, which
// reorder what a reader sees (Bidi_Control: U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), are dropped; invalid bytes become U+FFFD.
std::string printable_text(std::string_view text);

std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace plappino
