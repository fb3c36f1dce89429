/*
 * Reads and writes properties of sound-system objects and turns the raw answers into ids, text,
 * volumes and devices. Most readers build a main-element address, make one call and check both the
 * status and the returned size. Lists are the exception, as they can grow between the size query
 * and the read, and device_name converts its text piece by piece.
 */
#include "audio-device/properties.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace plappino::audio_device {

using namespace platform;

namespace {

constexpr int kListAttempts = 3;
// Headroom for ids added between the size query and the read.
constexpr std::size_t kListSlack = 64;
constexpr std::size_t kStringCapacity = 512;
constexpr std::size_t kNamePieceBytes = 32;

PropertyAddress global(std::uint32_t selector) {
  return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

std::optional<AudioDevice> read_default(std::uint32_t selector) {
  auto id = read_u32_property(kAudioObjectSystemObject, selector);
  if (!id) return std::nullopt;
  return AudioDevice{*id, true};
}

}  // namespace

std::uint32_t property_scope(Scope scope) {
  switch (scope) {
    case Scope::input:
      return kAudioObjectPropertyScopeInput;
    case Scope::output:
      return kAudioObjectPropertyScopeOutput;
    case Scope::global:
      break;
  }
  return kAudioObjectPropertyScopeGlobal;
}

std::string status_text(OsStatus status) {
  const auto u = std::uint32_t(status);
  std::string code;
  // Takes the four bytes from the highest down, as many statuses are four-character codes:
  // 560947818 is 0x216F626A and gives '!obj'.
  for (int shift = 24; shift >= 0; shift -= 8) code.push_back(char((u >> shift) & 0xFF));
  // Codes with an unprintable byte are left out. -1500 is 0xFFFFFA24, so only its number is shown.
  const bool printable = std::all_of(code.begin(), code.end(), [](char c) { return std::isprint((unsigned char)c); });
  std::string text = "sound system status " + std::to_string(status);
  if (printable) text += " ('" + code + "')";
  return text;
}

std::vector<std::uint32_t> read_object_list(std::uint32_t selector, std::uint32_t object) {
  const PropertyAddress address = global(selector);
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    std::uint32_t size = 0;
    if (object_get_property_data_size(object, address, &size) != kNoErr) return {};
    // Ids are 4 bytes each: for two devices the size is 8 and the room 2 + 64 = 66 ids.
    const std::size_t room = size / 4 + kListSlack;
    std::vector<std::uint32_t> ids(room);
    std::uint32_t io_size = std::uint32_t(room * 4);
    if (object_get_property_data(object, address, &io_size, ids.data()) != kNoErr) return {};
    const std::size_t got = io_size / 4;
    // Only a read that leaves room to spare is known to be complete. A full buffer may have been
    // cut off, so the size is queried again; after three full reads the answer is empty.
    if (got < room) {
      ids.resize(got);
      return ids;
    }
  }
  return {};
}

std::optional<std::uint32_t> read_u32_property(std::uint32_t object, std::uint32_t selector) {
  std::uint32_t value = 0;
  std::uint32_t size = sizeof value;
  // A successful read of another size is refused too, as the value would be only partly written.
  if (object_get_property_data(object, global(selector), &size, &value) != kNoErr || size != sizeof value)
    return std::nullopt;
  return value;
}

std::optional<std::string> read_string_property(std::uint32_t object, std::uint32_t selector) {
  std::optional<std::u16string> text;
  // A successful call may still yield no text, so both are checked.
  if (object_get_text_property(object, global(selector), &text) != kNoErr || !text) return std::nullopt;
  return text_copy_utf8(*text, kStringCapacity);
}

std::optional<float> read_volume(std::uint32_t device) {
  const PropertyAddress address{kAudioHardwareServiceDeviceProperty_VirtualMainVolume, kAudioObjectPropertyScopeOutput,
                                kAudioObjectPropertyElementMain};
  float value = 0;
  std::uint32_t size = sizeof value;
  if (object_get_property_data(device, address, &size, &value) != kNoErr || size != sizeof value) return std::nullopt;
  return value;
}

bool write_volume(std::uint32_t device, float volume) {
  const PropertyAddress address{kAudioHardwareServiceDeviceProperty_VirtualMainVolume, kAudioObjectPropertyScopeOutput,
                                kAudioObjectPropertyElementMain};
  // NaN would pass a clamp unchanged; it is no volume at all.
  if (std::isnan(volume)) return false;
  // 1.7 is written as 1 and -0.2 as 0.
  const float value = std::clamp(volume, 0.0f, 1.0f);
  return object_set_property_data(device, address, sizeof value, &value) == kNoErr;
}

std::optional<AudioDevice> system_default_input() { return read_default(kAudioHardwarePropertyDefaultInputDevice); }

std::optional<AudioDevice> system_default_output() { return read_default(kAudioHardwarePropertyDefaultOutputDevice); }

Result<std::string> device_name(const AudioDevice& device) {
  const PropertyAddress address{kAudioObjectPropertyName, kAudioObjectPropertyScopeOutput,
                                kAudioObjectPropertyElementMain};
  std::optional<std::u16string> text;
  if (OsStatus s = object_get_text_property(device.id, address, &text)) return fail(status_text(s));
  if (!text) return fail("device has no name");
  std::string name;
  std::size_t at = 0;
  while (at < text->size()) {
    // Converts at most 32 bytes per round, starting at UTF-16 unit `at`; units_used tells how far
    // the text was consumed.
    TextBytes piece = text_get_bytes_utf8(*text, at, kNamePieceBytes);
    if (piece.units_used == 0) {
      name += "\xEF\xBF\xBD";  // U+FFFD for the unit that does not convert
      // Stepping over the one bad unit keeps the loop moving; without it the same unit would be
      // tried forever.
      ++at;
      continue;
    }
    name += piece.bytes;
    // Advances by UTF-16 units, not bytes: a euro sign is one unit but three bytes.
    at += piece.units_used;
  }
  return name;
}

}  // namespace plappino::audio_device
