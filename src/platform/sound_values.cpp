/*
 * Turns properties of sound devices, processes and units into raw bytes or text plus a status
 * code. Byte values are built as a PropertyBytes vector, and copy_out cuts such a vector to a
 * caller's plain buffer. No state is kept here, so the functions can be called in any order. A
 * selector that a lookup does not know gets an error status and leaves the output as it was.
 */
#include "platform/sound_values.h"

#include <algorithm>
#include <chrono>

namespace plappino::platform {

void copy_out(const PropertyBytes& value, void* data, std::uint32_t* io_size) {
  // A short buffer is no error: a 12-byte value read into 8 bytes copies 8 and reports 8.
  const std::uint32_t n = std::min<std::uint32_t>(*io_size, std::uint32_t(value.size()));
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(data, value.data(), n);
  *io_size = n;
}

PropertyBytes stream_configuration(std::uint32_t channels) {
  const std::uint32_t count = channels > 0 ? 1 : 0;
  PropertyBytes out = bytes_of(count);
  if (count) {
    // The entry follows the count directly: 2 channels give the count 1 and then {2, 0, 0}, while
    // 0 channels give the count 0 alone.
    const PropertyBytes entry = bytes_of(BufferLayoutEntry{channels, 0, 0});
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

OsStatus process_value(bool running_input, std::optional<std::int32_t> pid, const PropertyAddress& address,
                       PropertyBytes* out) {
  switch (address.selector) {
    case kAudioProcessPropertyIsRunningInput:
      *out = bytes_of(std::uint32_t(running_input ? 1 : 0));
      return kNoErr;
    case kAudioProcessPropertyPID:
      // A process without a known pid answers as if the selector were unknown.
      if (!pid) return kAudioHardwareUnknownPropertyError;
      *out = bytes_of(*pid);
      return kNoErr;
  }
  return kAudioHardwareUnknownPropertyError;
}

OsStatus device_text(std::uint32_t selector, const std::u16string& name, std::u16string uid,
                     std::optional<std::u16string>* out) {
  if (selector == kAudioObjectPropertyName) {
    *out = name;
    return kNoErr;
  }
  if (selector == kAudioDevicePropertyDeviceUID) {
    *out = std::move(uid);
    return kNoErr;
  }
  return kAudioHardwareUnknownPropertyError;
}

OsStatus process_text(std::uint32_t selector, const std::optional<std::u16string>& bundle_id,
                      const std::optional<std::u16string>& name, std::optional<std::u16string>* out) {
  // A missing bundle id still succeeds with an empty optional, whereas a missing name below ends
  // in the unknown-property error.
  if (selector == kAudioProcessPropertyBundleID) {
    *out = bundle_id;
    return kNoErr;
  }
  if (selector == kAudioObjectPropertyName && name) {
    *out = name;
    return kNoErr;
  }
  return kAudioHardwareUnknownPropertyError;
}

OsStatus no_text(AudioObjectId object) {
  return object == kAudioObjectSystemObject ? kAudioHardwareUnknownPropertyError : kAudioHardwareBadObjectError;
}

OsStatus unit_side_format_out(const UnitProperties& unit, std::uint32_t scope, std::uint32_t element, void* data,
                              std::uint32_t* io_size) {
  // A side whose format was not given fails like a wrong scope or element. Unlike copy_out,
  // unit_value_out refuses a buffer that is too small instead of cutting the value.
  if (scope == kAudioUnitScope_Output && element == 1 && unit.input_side_format)
    return unit_value_out(*unit.input_side_format, data, io_size);
  if (scope == kAudioUnitScope_Input && element == 0 && unit.output_side_format)
    return unit_value_out(*unit.output_side_format, data, io_size);
  return kAudioUnitErrInvalidProperty;
}

// The steady clock's starting point is unspecified, so only differences between two of these
// values mean anything.
std::uint64_t host_now() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace plappino::platform
