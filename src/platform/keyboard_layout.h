#pragma once
// Key names of the current keyboard layout: what a key prints, by its
// virtual key code (the ANSI codes: "A" 0, "S" 1, ... "`" 50). On a desktop
// that is the X server's current layout (desktop_services.h); without one a
// simulated US layout by default, which tests switch to a German one or take
// the layout data away.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace plappino::platform {

// What the key prints without modifiers (display action, dead keys
// suppressed, room for 4 UTF-16 units); none when the translation fails,
// and for every key while the layout has no key data.
std::optional<std::u16string> translate_key(std::uint16_t key_code);
// Whether the current layout carries the key data `translate_key` needs.
bool keyboard_layout_available();

namespace keyboard_layout_sim {

using Layout = std::map<std::uint16_t, std::u16string>;

Layout us_layout();
Layout german_layout();
// Back to the US layout.
void reset();
void use_layout(Layout layout);
// A layout without key data.
void remove_layout_data();

}  // namespace keyboard_layout_sim

}  // namespace plappino::platform
