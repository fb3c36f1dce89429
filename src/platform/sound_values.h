#pragma once
// What both sound backends answer alike: property values as the bytes the
// callers pass in and out, the text properties of devices and processes, a
// unit's stream formats, and the host clock they stamp buffers with.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound_system.h"

namespace plappino::platform {

using PropertyBytes = std::vector<std::uint8_t>;

template <class T>
PropertyBytes bytes_of(const T& value) {
  PropertyBytes b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}

template <class T>
PropertyBytes bytes_of_list(const std::vector<T>& values) {
  PropertyBytes b(values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(b.data(), values.data(), b.size());
  return b;
}

// Copies what fits of `value` into the caller's `data` of `*io_size` bytes
// and sets `*io_size` to what was copied.
void copy_out(const PropertyBytes& value, void* data, std::uint32_t* io_size);

// A property value the caller sets: exactly the size of a T.
template <class T>
OsStatus property_in(const void* data, std::uint32_t size, T* out) {
  if (size != sizeof(T)) return kAudioHardwareBadPropertySizeError;
  std::memcpy(out, data, sizeof(T));
  return kNoErr;
}

// A device's stream configuration: one buffer of `channels` channels, none
// for no channels.
PropertyBytes stream_configuration(std::uint32_t channels);

OsStatus process_value(bool running_input, std::optional<std::int32_t> pid, const PropertyAddress& address,
                       PropertyBytes* out);

// The text properties: a device's name and UID, a process's bundle id and
// the name it gave the sound server (where it has one), and neither for the
// system object or an unknown one.
OsStatus device_text(std::uint32_t selector, const std::u16string& name, std::u16string uid,
                     std::optional<std::u16string>* out);
OsStatus process_text(std::uint32_t selector, const std::optional<std::u16string>& bundle_id,
                      const std::optional<std::u16string>& name, std::optional<std::u16string>* out);
OsStatus no_text(AudioObjectId object);

// Unit properties: a value the caller sets is exactly a T; one it reads
// needs room for a T.
template <class T>
OsStatus unit_value_in(const void* data, std::uint32_t size, T* out) {
  if (size != sizeof(T) || !data) return kAudioUnitErrInvalidPropertyValue;
  std::memcpy(out, data, sizeof(T));
  return kNoErr;
}

template <class T>
OsStatus unit_value_out(const T& value, void* data, std::uint32_t* io_size) {
  if (*io_size < sizeof(T)) return kAudioUnitErrInvalidPropertyValue;
  std::memcpy(data, &value, sizeof(T));
  *io_size = sizeof(T);
  return kNoErr;
}

// What a unit is given through its properties.
struct UnitProperties {
  UnitSubtype subtype = UnitSubtype::hal_output;
  bool initialized = false;
  bool input_enabled = false;
  AudioObjectId device = 0;
  std::optional<StreamDescription> input_side_format;   // output scope, element 1
  std::optional<StreamDescription> output_side_format;  // input scope, element 0
  RenderCallback input_callback;
  RenderCallback render_callback;
};

// The unit's stream format property: its input side's format or its output
// side's, once given.
OsStatus unit_side_format_out(const UnitProperties& unit, std::uint32_t scope, std::uint32_t element, void* data,
                              std::uint32_t* io_size);

// Nanoseconds of the monotonic clock: the host time of a buffer.
std::uint64_t host_now();

}  // namespace plappino::platform
