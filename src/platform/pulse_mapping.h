#pragma once
// How the sound server's descriptions of its devices read as the sound
// system's properties: names, transport types and volumes.
#include <cstdint>
#include <string>
#include <string_view>

namespace plappino::platform::pulse {

// A text the server sent, as UTF-16; invalid UTF-8 becomes U+FFFD, since a
// device name from outside may reach a page.
std::u16string utf16_from_server_text(std::string_view text);

// The transport type of a device from its properties `device.bus`,
// `device.form_factor` and `device.api`; `hardware` tells a sound card from
// a device the server made up (a null output, a remapped source).
std::uint32_t transport_of(std::string_view bus, std::string_view form_factor, std::string_view api, bool hardware);

// A server volume (its `norm` is 100 %) as 0 to 1; louder than 100 % reads as 1.
float volume_fraction(std::uint32_t volume, std::uint32_t norm);
// 0 to 1 as a server volume; rounded to the nearest hardware step when the
// device knows only `steps` volumes (0 or more steps than `norm`: any volume).
std::uint32_t server_volume(float fraction, std::uint32_t norm, std::uint32_t steps);

}  // namespace plappino::platform::pulse
