#pragma once
// The computer's input devices with a kind each, the preferred microphone,
// and which microphone a recording uses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace plappino::audio {

enum class MicKind : std::uint8_t { built_in = 0, wired = 1, bluetooth = 2, virtual_device = 3, other = 4 };

struct InputDevice {
  std::string name;
  MicKind kind = MicKind::other;
  bool operator==(const InputDevice&) const = default;
};

struct InputDeviceList {
  std::optional<std::string> default_name;
  std::vector<InputDevice> devices;  // in the system's device order
};

// The kind of a transport type; a built-in device counts as other while the lid is closed.
MicKind mic_kind(std::uint32_t transport_type, bool lid_closed);

InputDeviceList list_input_devices();

// Replaces the preferred microphone (empty: none picked).
void set_preferred_mic(std::string name);

// The preferred microphone when it is connected; otherwise the default,
// except that a Bluetooth default gives way to the first built-in, then the
// first wired microphone, so music in the headphones keeps its quality.
std::optional<std::string> pick_mic(std::string_view preferred, const std::optional<std::string>& default_name,
                                    const std::vector<InputDevice>& devices);

// The microphone a recording should use now.
std::optional<std::string> choose_mic();

// The answer of the microphone menu: {"list": [[name, is_bluetooth]...], "auto": name or null};
// virtual devices are left out of the list but count for "auto".
Json list_mics_answer(const InputDeviceList& list);

}  // namespace plappino::audio
