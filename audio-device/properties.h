#pragma once
// Property readers of the sound system's objects. Readers never fail
// loudly: every failure is an empty answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/sound_system.h"

namespace plappino::audio_device {

struct AudioDevice {
  std::uint32_t id = 0;
  // The device was obtained as the system default rather than found in the list.
  bool is_default = false;
};

// Scopes by number, as the audio units count them.
enum class Scope : std::uint32_t { global = 0, input = 1, output = 2 };
std::uint32_t property_scope(Scope scope);

// A technical description of a sound-system status, for error values.
std::string status_text(platform::OsStatus status);

// An array property of u32 ids (devices, process objects) of `object`,
// read again when it grew meanwhile; empty on any failure.
std::vector<std::uint32_t> read_object_list(std::uint32_t selector,
                                            std::uint32_t object = platform::kAudioObjectSystemObject);

// Global scope, exactly 4 bytes.
std::optional<std::uint32_t> read_u32_property(std::uint32_t object, std::uint32_t selector);
// Global-scope text, strictly converted: none for a text of 512 bytes or
// more or one that does not convert.
std::optional<std::string> read_string_property(std::uint32_t object, std::uint32_t selector);

// The output volume (0 to 1) of a device.
std::optional<float> read_volume(std::uint32_t device);
// Writes the volume clamped to 0..1.
bool write_volume(std::uint32_t device, float volume);

std::optional<AudioDevice> system_default_input();
std::optional<AudioDevice> system_default_output();

// The device's name, converted leniently: characters that do not convert
// become U+FFFD, so a readable name always comes back.
Result<std::string> device_name(const AudioDevice& device);

}  // namespace plappino::audio_device
