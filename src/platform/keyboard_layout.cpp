/*
 * Answers what a key prints, from the desktop's layout when there is a desktop, otherwise from a
 * replaceable map of key codes to text. The map is shared by the whole process behind a mutex, and
 * keyboard_layout_sim swaps it as a whole or takes it away.
 */
#include "platform/keyboard_layout.h"

#include <mutex>

#include "platform/desktop_services.h"

namespace plappino::platform {
namespace {

struct CurrentLayout {
  std::mutex mutex;
  // None means a layout without key data, which differs from an empty map: with an empty map
  // keyboard_layout_available() is still true, though no key translates.
  std::optional<keyboard_layout_sim::Layout> keys = keyboard_layout_sim::us_layout();
};

CurrentLayout& current() {
  static CurrentLayout& c = *new CurrentLayout;
  return c;
}

}  // namespace

std::optional<std::u16string> translate_key(std::uint16_t key_code) {
  if (const auto* desktop = desktop_services()) return desktop->translate_key(key_code);
  auto& c = current();
  std::scoped_lock lock(c.mutex);
  if (!c.keys) return std::nullopt;
  // A code the map lacks, such as 10 in the US layout, gives none rather than empty text.
  auto it = c.keys->find(key_code);
  if (it == c.keys->end()) return std::nullopt;
  return it->second;
}

bool keyboard_layout_available() {
  if (desktop_services()) return true;
  auto& c = current();
  std::scoped_lock lock(c.mutex);
  return c.keys.has_value();
}

namespace keyboard_layout_sim {

Layout us_layout() {
  return {
      {0, u"a"},  {1, u"s"},  {2, u"d"},  {3, u"f"},  {4, u"h"},  {5, u"g"},  {6, u"z"},  {7, u"x"},
      {8, u"c"},  {9, u"v"},  {11, u"b"}, {12, u"q"}, {13, u"w"}, {14, u"e"}, {15, u"r"}, {16, u"y"},
      {17, u"t"}, {18, u"1"}, {19, u"2"}, {20, u"3"}, {21, u"4"}, {22, u"6"}, {23, u"5"}, {24, u"="},
      {25, u"9"}, {26, u"7"}, {27, u"-"}, {28, u"8"}, {29, u"0"}, {30, u"]"}, {31, u"o"}, {32, u"u"},
      {33, u"["}, {34, u"i"}, {35, u"p"}, {37, u"l"}, {38, u"j"}, {39, u"'"}, {40, u"k"}, {41, u";"},
      {42, u"\\"}, {43, u","}, {44, u"/"}, {45, u"n"}, {46, u"m"}, {47, u"."}, {50, u"`"},
      {36, u"\r"}, {48, u"\t"}, {49, u" "}, {51, u"\b"}, {53, u"\x1b"},
  };
}

Layout german_layout() {
  // Starts from the US keys, so a key not listed here keeps its US text. Keys 6 and 16 trade z and
  // y, which moves the undo key.
  Layout layout = us_layout();
  layout[6] = u"y";
  layout[16] = u"z";
  layout[27] = u"ß";
  layout[24] = u"´";
  layout[33] = u"ü";
  layout[30] = u"+";
  layout[41] = u"ö";
  layout[39] = u"ä";
  layout[42] = u"#";
  layout[44] = u"-";
  layout[50] = u"<";
  return layout;
}

void reset() { use_layout(us_layout()); }

void use_layout(Layout layout) {
  // Replaces the whole map, so keys of the former layout do not linger.
  auto& c = current();
  std::scoped_lock lock(c.mutex);
  c.keys = std::move(layout);
}

void remove_layout_data() {
  auto& c = current();
  std::scoped_lock lock(c.mutex);
  c.keys.reset();
}

}  // namespace keyboard_layout_sim

}  // namespace plappino::platform
