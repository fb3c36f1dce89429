/*
 * Turns the bytes of an exported word list into a short list of words to add, with a count of why
 * the others were not. The bytes are decoded to UTF-8, split into raw entries by the XML or the
 * plain scan, then cleaned, stripped of repeats and sorted against the own words, the known words
 * and the remaining room. No state is kept between calls. A caller gets the bytes from
 * read_word_list_file and the existing words and the room from own_word_room, and passes all three
 * to read_dragon_words.
 */
#include "recordings/dragon_import.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "recordings/known_words.h"
#include "recordings/text_cleanup.h"
#include "store/own_words.h"

namespace plappino::recordings {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the five it leaves undefined read as U+FFFD.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, kReplacement, 0x201A, 0x0192, 0x2026, 0x2020, 0x2021, 0x02C6,
    0x2030, 0x0160,       0x2039, 0x0152, kReplacement, 0x017D, kReplacement, kReplacement,
    kReplacement, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122,       0x0161, 0x203A, 0x0153, kReplacement, 0x017E, 0x0178};

// Outside 0x80..0x9F the byte value already is the code point, so 0xE4 gives ä; inside that range
// the table decides, so 0x80 gives U+20AC.
std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

// Unit by unit; an unpaired surrogate gives U+FFFD, a last odd byte is ignored.
std::string decode_utf16(std::string_view bytes, bool little_endian) {
  // Reads the bytes at i and i + 1, so callers must stay within whole units; dividing the size by
  // two below drops an odd last byte.
  auto unit_at = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? (b << 8 | a) : (a << 8 | b);
  };
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  for (std::size_t u = 0; u < units; ++u) {
    const char32_t unit = unit_at(2 * u);
    if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
      const char32_t next = unit_at(2 * (u + 1));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low
        // half is then skipped, or it would be read again as unpaired.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++u;
        continue;
      }
    }
    // Only this unit is replaced when a high surrogate lacks its partner; the unit after it is
    // still read on its own in the next round.
    append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return out;
}

// Bytes no text in Windows-1252 holds: the control characters other than
// white space, and the five the code page leaves undefined. A file with
// them is some other kind of file, not a word list in an unknown encoding.
bool reads_as_windows_1252_text(std::string_view bytes) {
  return std::ranges::none_of(bytes, [](char byte) {
    const auto b = static_cast<unsigned char>(byte);
    // Tab to carriage return (0x09..0x0D) are the control bytes let through.
    if (b < 0x20) return b < '\t' || b > '\r';
    return b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
  });
}

// Malformed bytes come back as U+FFFD, so the result equals the input only if that was valid
// UTF-8. decode_word_list uses this as its test.
std::string valid_utf8(std::string_view bytes) { return to_utf8(to_u32(bytes)); }

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The byte length of the white-space character at `i`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // `i` must lie inside the text. A continuation byte is given length 2 here, but it does not
  // decode to a single white-space character, which lets last_word advance byte by byte.
  const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  const std::u32string c = to_u32(text.substr(i, len));
  return c.size() == 1 && is_white_space(c[0]) ? len : 0;
}

std::string_view trim_left(std::string_view text) {
  std::size_t i = 0, n = 0;
  while (i < text.size() && (n = white_space_at(text, i)) > 0) i += n;
  return text.substr(i);
}

std::string_view trim_right(std::string_view text) {
  // Scan forward: the last non-space character ends the kept part.
  std::size_t i = 0, keep = 0, n = 0;
  while (i < text.size()) {
    if ((n = white_space_at(text, i)) > 0) {
      i += n;
    } else {
      ++i;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
      keep = i;
    }
  }
  return text.substr(0, keep);
}

// The last white-space-separated word of `text`.
std::string_view last_word(std::string_view text) {
  // Trimming first matters for `term = "x"`: the text before the equals sign ends in a space, and
  // without the trim the last word would be empty.
  text = trim_right(text);
  std::size_t start = 0, i = 0, n = 0;
  while (i < text.size()) {
    if ((n = white_space_at(text, i)) > 0) {
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  return text.substr(start);
}

// Reads the attributes of one tag's text after its element name.
void read_attributes(std::string_view rest, std::vector<std::string>& entries) {
  // Walks from one equals sign to the next and gives up at the first malformed attribute, keeping
  // what it has found so far. In `word=x word='y'` the unquoted x ends the scan, so y is not read
  // either.
  while (true) {
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view name = last_word(rest.substr(0, eq));
    if (name.empty()) return;
    const std::string_view after = trim_left(rest.substr(eq + 1));
    if (after.empty() || (after[0] != '\'' && after[0] != '"')) return;
    // The value ends at the same kind of quote that opened it, so phrase='it"s' keeps its inner
    // double quote.
    const std::size_t close = after.find(after[0], 1);
    if (close == std::string_view::npos) return;
    if (is_word_name(name)) entries.push_back(decode_entities(after.substr(1, close - 1)));
    // Moves past the value even when its name is of no interest, so that an equals sign inside the
    // value is not taken for another attribute.
    rest = after.substr(close + 1);
  }
}

// A slash also ends the name, so the tag text `b/` of a self-closing element gives `b`.
std::size_t element_name_end(std::string_view tag) {
  std::size_t i = 0;
  while (i < tag.size() && tag[i] != '/' && white_space_at(tag, i) == 0) ++i;
  return i;
}

// Normalises one raw entry, or gives none if it cannot be a word. The steps build on each other:
// white space is collapsed first, then the quotes go from both ends, then the spaces those quotes
// enclosed, and only the remainder is measured.
std::optional<std::string> clean_entry(std::string_view raw) {
  std::u32string joined;
  const std::u32string chars = to_u32(raw);
  bool gap = false;
  for (const char32_t c : chars) {
    if (is_white_space(c)) {
      // A space is only remembered here and written before the next character, so leading and
      // trailing white space vanish: "  Bar   Baz  " becomes "Bar Baz".
      gap = !joined.empty();
      continue;
    }
    if (gap) joined.push_back(U' ');
    gap = false;
    joined.push_back(c);
  }
  std::u32string_view word = joined;
  auto is_quote = [](char32_t c) { return c == U'\'' || c == U'"'; };
  while (!word.empty() && is_quote(word.front())) word.remove_prefix(1);
  while (!word.empty() && is_quote(word.back())) word.remove_suffix(1);
  while (!word.empty() && is_white_space(word.front())) word.remove_prefix(1);
  while (!word.empty() && is_white_space(word.back())) word.remove_suffix(1);
  // Counted in code points, not bytes, so umlauts do not shorten the limit; 2 and 40 are both
  // still accepted.
  if (word.size() < 2 || word.size() > 40) return std::nullopt;
  // Drops separator lines such as "---".
  if (std::none_of(word.begin(), word.end(), is_letter_or_numeric)) return std::nullopt;
  if (std::any_of(word.begin(), word.end(), is_control)) return std::nullopt;
  return to_utf8(word);
}

}  // namespace

Json dragon_import_json(const DragonImport& result) {
  Json out = Json::object();
  out["words"] = result.words;
  out["found"] = result.found;
  out["known"] = result.known;
  out["already"] = result.already;
  out["left_out"] = result.left_out;
  return out;
}

// The order of the tests matters. A byte-order mark settles the matter at once. The UTF-16 guess
// has to precede the UTF-8 test because zero bytes are valid UTF-8, so unmarked UTF-16 of plain
// ASCII text would pass as UTF-8. Windows-1252 comes last since it accepts nearly any bytes.
std::optional<std::string> decode_word_list(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  if (starts("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
  if (starts("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
  if (bytes.size() >= 3 && starts("\xEF\xBB\xBF")) return valid_utf8(bytes.substr(3));
  if (bytes.size() >= 4) {
    // Looks at no more than the first 400 bytes, that is 200 pairs. Latin letters have a zero high
    // byte, which is the second of the pair in little endian and the first in big endian; more
    // than half the pairs must show it.
    const std::size_t pairs = std::min<std::size_t>(bytes.size(), 400) / 2;
    std::size_t zero_second = 0, zero_first = 0;
    for (std::size_t p = 0; p < pairs; ++p) {
      zero_first += bytes[2 * p] == '\0';
      zero_second += bytes[2 * p + 1] == '\0';
    }
    if (2 * zero_second > pairs) return decode_utf16(bytes, true);
    if (2 * zero_first > pairs) return decode_utf16(bytes, false);
  }
  std::string utf8 = valid_utf8(bytes);
  if (utf8 == bytes) return utf8;
  if (!reads_as_windows_1252_text(bytes)) return std::nullopt;
  return decode_windows_1252(bytes);
}

// A single pass that does not read its own output again: "&amp;lt;" becomes "&lt;" and not "<".
// Whatever is not recognised stays as written.
std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t semi = text.find(';', i + 1);
    // The semicolon may be at most ten bytes after the ampersand, which leaves nine for the name.
    // "&#0000000065;" has it at twelve and stays as it is.
    if (semi != std::string_view::npos && semi - i <= 10) {
      const std::string_view name = text.substr(i + 1, semi - i - 1);
      std::optional<char32_t> c;
      if (name == "amp") c = U'&';
      else if (name == "lt") c = U'<';
      else if (name == "gt") c = U'>';
      else if (name == "quot") c = U'"';
      else if (name == "apos") c = U'\'';
      else if (name.starts_with('#')) {
        std::string_view digits = name.substr(1);
        int base = 10;
        if (digits.starts_with('x') || digits.starts_with('X')) {
          base = 16;
          digits.remove_prefix(1);
        }
        // std::from_chars takes no plus sign, so one is removed by hand; "&#+67;" gives C.
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        // Surrogates and values above 0x10FFFF are not characters and could not be written as
        // valid UTF-8.
        const bool scalar = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        // The whole name must have been read as digits; "&#12a;" stops early at the a and is left
        // as text.
        if (!digits.empty() && ec == std::errc{} && end == digits.data() + digits.size() && scalar)
          c = static_cast<char32_t>(value);
      }
      if (c) {
        append_utf8(out, *c);
        i = semi + 1;
        continue;
      }
    }
    // Only the ampersand is passed over, so an entity that starts before the same semicolon is
    // still found: "& &lt;" gives "& <".
    out.push_back('&');
    ++i;
  }
  return out;
}

bool is_word_name(std::string_view name) {
  // Everything up to the last colon is a namespace prefix: "dict:Written" is compared as
  // "written", whereas "word:x" is compared as "x" and fails.
  const std::size_t colon = name.rfind(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  std::string lower(name);
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (std::string_view word : {"word", "term", "phrase", "written", "customword", "writtenform", "written_form"})
    if (lower == word) return true;
  return false;
}

// Collects the attribute values and element contents whose names pass is_word_name, in document
// order. Nesting is not tracked, and a tag that is never closed by ">" ends the scan with the
// entries found until then.
std::vector<std::string> xml_word_entries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos || open + 1 >= text.size()) break;
    const char next = text[open + 1];
    if (next == '/' || next == '?' || next == '!') {
      // Steps over the "<" alone instead of the whole construct, so elements inside a comment are
      // found too.
      pos = open + 1;
      continue;
    }
    const std::size_t close = text.find('>', open);
    if (close == std::string_view::npos) break;
    const std::string_view tag = text.substr(open + 1, close - open - 1);
    const std::size_t name_end = element_name_end(tag);
    const std::string_view name = tag.substr(0, name_end);
    // Runs for an element of any name, since the word may sit in an attribute, as in <entry
    // word='Schwertfeger'/>.
    read_attributes(tag.substr(name_end), entries);
    pos = close + 1;
    if (tag.ends_with('/') || !is_word_name(name)) continue;
    const std::size_t content_end = text.find('<', pos);
    if (content_end == std::string_view::npos) continue;
    // The content counts only if the next tag closes this element, so "<word>A<b/>B</word>" gives
    // nothing. The name is matched as a prefix and in the case it was written in. `pos` stays at
    // the start of the content, so the tag found here is scanned normally in the next round.
    if (text.substr(content_end).starts_with(std::string("</").append(name)))
      entries.push_back(decode_entities(text.substr(pos, content_end - pos)));
  }
  return entries;
}

std::vector<std::string> plain_word_entries(std::string_view text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // With "<=" the text after the last line break is a line too, even when empty; clean_entry later
  // rejects such empty entries.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Keeps what stands before the first backslash or tab: "Schwertfeger\schwert feger" gives
    // "Schwertfeger". A carriage return at the end stays on and is removed in clean_entry.
    line = line.substr(0, line.find_first_of("\\\t"));
    const std::string_view lead = trim_left(line);
    if (lead.starts_with('#') || lead.starts_with('@')) continue;
    entries.emplace_back(line);
  }
  return entries;
}

Result<std::string> read_word_list_file(const std::filesystem::path& path) {
  constexpr const char* kCannotOpen = "Die Datei lässt sich nicht öffnen.";
  // Without blocking: opening a FIFO or a device would wait for ever for a
  // writer, and only a regular file is a word list.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(kCannotOpen);
  struct stat status {};
  // Asks the open descriptor, not the path, so the file checked is the very one that is read, even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return fail(kCannotOpen);
  }
  // One byte more than allowed: filling it proves the file too large without reading the rest, and
  // a file of exactly the limit still passes.
  std::string bytes(kMaxWordListBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return fail(kCannotOpen);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > kMaxWordListBytes) return fail("Die Datei ist zu groß für eine Wortliste.");
  bytes.resize(got);
  return bytes;
}

OwnWordRoom own_word_room(std::string_view fixups) {
  OwnWordRoom out;
  std::vector<store::OwnWordPair> pairs;
  for (FixupRule& rule : parse_fixups(fixups)) {
    // Must come before the next line, which moves `rule.right` away.
    if (!trim_unicode(rule.right).empty()) out.existing.push_back(rule.right);
    pairs.push_back({std::move(rule.wrong), std::move(rule.right)});
  }
  // The minimum keeps the unsigned subtraction from wrapping round when there are already more
  // words than the limit.
  out.room = store::kMaxDictationWords - std::min(store::kMaxDictationWords, store::collect_dictation_words(pairs).size());
  return out;
}

Result<DragonImport> read_dragon_words(std::string_view bytes, std::span<const std::string> existing,
                                       std::size_t room) {
  constexpr const char* kNoWords = "In der Datei stehen keine Wörter, die Plappino lesen kann.";
  const std::optional<std::string> decoded = decode_word_list(bytes);
  if (!decoded) return fail(kNoWords);
  const std::string& text = *decoded;
  // The first character that is not white space decides: "<" means XML, anything else one entry
  // per line.
  const std::vector<std::string> raw =
      trim_left(text).starts_with('<') ? xml_word_entries(text) : plain_word_entries(text);
  std::vector<std::string> usable;
  std::set<std::string> seen;
  for (const std::string& entry : raw) {
    std::optional<std::string> word = clean_entry(entry);
    // Repeats are found without regard to case, and the first spelling wins: "Qwrtz" stays and a
    // later "QWRTZ" is not counted at all.
    if (word && seen.insert(to_lower(*word)).second) usable.push_back(std::move(*word));
  }
  if (usable.empty()) return fail(kNoWords);
  // Counts usable words after repeats are gone but before known ones are taken out, so a long list
  // of ordinary words is refused as well.
  if (usable.size() > kMaxImportWords)
    return fail("Das ist der ganze Dragon-Wortschatz. Bitte in Dragon nur die eigenen Wörter exportieren.");

  std::set<std::string> own;
  for (const std::string& word : existing) own.insert(to_lower(trim_unicode(word)));
  DragonImport result;
  result.found = usable.size();
  // Each word ends in exactly one of the four groups, which keeps their sum equal to `found`. Own
  // and known words are sorted out before the room is looked at, so they use none of it.
  for (std::string& word : usable) {
    if (own.contains(to_lower(word))) {
      ++result.already;
      continue;
    }
    const bool phrase = word.find_first_of(" -") != std::string::npos;
    // Being known rules out only a single word in ordinary spelling. Phrases, hyphenated words and
    // special spellings such as "iPad" are offered regardless.
    if (!phrase && !is_special_spelling(word) && is_known_word(word)) {
      ++result.known;
    } else if (result.words.size() < room) {
      result.words.push_back(std::move(word));
    } else {
      ++result.left_out;
    }
  }
  return result;
}

}  // namespace plappino::recordings
