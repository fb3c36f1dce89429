#pragma once
// The X11 key code of a key named by its W3C `code`: the key's position on
// the keyboard, whatever the layout prints on it.
#include <optional>
#include <string_view>

namespace plappino::desktop {

std::optional<unsigned> x11_keycode(std::string_view code);

}  // namespace plappino::desktop
