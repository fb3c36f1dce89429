#pragma once
// Outside texts that would turn into elements if a page put them in as
// markup; the pages must show them literally.
#include <string>
#include <string_view>

namespace plappino::test {

// A name that sets window.hacked when a page lets it run.
inline constexpr std::string_view kHostile = "<img src=x onerror=window.hacked=1>";

// Markup, a closing script tag and an emoji, long enough that a page has to
// cut or wrap it.
inline std::string long_hostile_text() {
  std::string text = "<b>fett</b></script><img src=x onerror=alert(1)> 😀 ";
  while (text.size() < 300) text += "lang ";
  return text;
}

}  // namespace plappino::test
