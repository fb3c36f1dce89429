/*
 * Classifies, trims, cuts, filters and converts UTF-8 text on top of ICU. Functions that work by
 * character share one decoding loop and pass it a callback, which returns false to stop early.
 * Case mapping instead goes through ICU's UTF-16 string and back. Nothing is kept between calls,
 * and results are new strings, except that append_utf8 extends the caller's.
 */
#include "base/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace plappino {
namespace {

// Calls `fn(c, start, end)` for each character with its byte range.
template <class Fn>
void for_each_char(std::string_view text, Fn&& fn) {
  // U8_NEXT needs unsigned bytes and int32_t offsets, so the text's length must fit in int32_t.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    // U8_NEXT gives a negative value for an ill-formed sequence but still advances i, so the loop
    // ends; the range covers the original bytes, not those of U+FFFD.
    if (c < 0) c = 0xFFFD;
    if (!fn(static_cast<char32_t>(c), static_cast<size_t>(start), static_cast<size_t>(i))) return;
  }
}

std::string from_icu(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_alphanumeric(char32_t c) { return is_letter(c) || u_isdigit(static_cast<UChar32>(c)); }
bool is_letter_or_numeric(char32_t c) {
  // The mask has one bit set, for the character's general category. Superscript two (No) passes
  // here but fails is_alphanumeric, which takes only decimal digits.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return is_letter(c) || (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Works on bytes: those of non-ASCII characters lie outside A to Z and must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string trim_unicode(std::string_view text) {
  // No character starts at text.size(), so that value means "none found yet". For " a b " first
  // becomes 1 and last 4, giving the three bytes "a b".
  size_t first = text.size(), last = 0;
  for_each_char(text, [&](char32_t c, size_t start, size_t end) {
    if (!is_white_space(c)) {
      if (first == text.size()) first = start;
      last = end;
    }
    return true;
  });
  if (first == text.size()) return {};
  return std::string(text.substr(first, last - first));
}

// The root locale keeps the result the same everywhere; a Turkish locale would map "I" to a
// dotless i.
std::string to_lower(std::string_view text) { return from_icu(to_icu(text).toLower(icu::Locale::getRoot())); }
std::string to_upper(std::string_view text) { return from_icu(to_icu(text).toUpper(icu::Locale::getRoot())); }

std::size_t char_count(std::string_view text) {
  size_t n = 0;
  for_each_char(text, [&](char32_t, size_t, size_t) { return ++n, true; });
  return n;
}

std::string take_chars(std::string_view text, std::size_t n) {
  size_t taken = 0, cut = 0;
  for_each_char(text, [&](char32_t, size_t, size_t end) {
    // Checked before counting, so n = 0 cuts at 0 and an n beyond the end keeps everything. "äöü"
    // with n = 2 stops at the third character with cut = 4.
    if (taken == n) return false;
    ++taken;
    cut = end;
    return true;
  });
  return std::string(text.substr(0, cut));
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c, size_t, size_t) {
    const auto code = static_cast<UChar32>(c);
    const bool control = u_charType(code) == U_CONTROL_CHAR && c != U'\n' && c != U'\t';
    if (!control && !u_hasBinaryProperty(code, UCHAR_BIDI_CONTROL)) append_utf8(out, c);
    return true;
  });
  return out;
}

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  for_each_char(text, [&](char32_t c, size_t, size_t) { return out.push_back(c), true; });
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t i = 0;
  UBool error = false;
  U8_APPEND(buf, i, 4, static_cast<UChar32>(c), error);
  // Surrogates and values above U+10FFFF cannot be encoded. The call repeats at most once, because
  // U+FFFD itself always encodes.
  if (error) return append_utf8(out, 0xFFFD);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(i));
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace plappino
