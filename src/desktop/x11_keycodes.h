#pragma once
// The X11 key code of a key named by its W3C `code`: the key's position on
// the keyboard, whatever the layout prints on it.
#include <optional>
#include <string>
#include <string_view>

typedef struct _XDisplay Display;

namespace plappino::desktop {

std::optional<unsigned> x11_keycode(std::string_view code);

// What the key at this X11 key code prints without modifiers on the
// display's keyboard layout in use now; none for a key that prints no
// character.
std::optional<std::u16string> x11_printed(Display* display, unsigned keycode);

}  // namespace plappino::desktop
