/*
 * Creates an I/O unit, binds it to a device and ties its lifetime to a move-only handle. A handle
 * of 0 means no unit, which is how moved-from and closed objects are told apart from live ones.
 */
#include "audio-device/hal_unit.h"

#include "audio-device/stream_config.h"

namespace plappino::audio_device {

using namespace platform;

HalUnit& HalUnit::operator=(HalUnit&& other) noexcept {
  if (this != &other) {
    close();
    unit_ = std::exchange(other.unit_, 0);
  }
  return *this;
}

void HalUnit::close() {
  // Makes a second close harmless, so an owner may close early and let the destructor run later.
  if (!unit_) return;
  (void)unit_stop(unit_);
  (void)unit_uninitialize(unit_);
  (void)unit_dispose(unit_);
  unit_ = 0;
}

Result<HalUnit> open_hal_unit(const AudioDevice& device, bool input) {
  const UnitSubtype subtype = !input && device.is_default ? UnitSubtype::default_output : UnitSubtype::hal_output;
  AudioUnit raw = 0;
  if (OsStatus s = unit_new(subtype, &raw)) return fail(status_text(s));
  // Takes ownership at once, so each failure return below disposes of the unit.
  HalUnit unit(raw);
  if (OsStatus s = unit_initialize(raw)) return fail(status_text(s));
  if (input) {
    const std::uint32_t on = 1, off = 0;
    // Element 1 is input and element 0 output; the trailing 4 is the byte size of the value.
    if (OsStatus s = unit_set_property(raw, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input, 1, &on, 4))
      return fail(status_text(s));
    if (OsStatus s = unit_set_property(raw, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Output, 0, &off, 4))
      return fail(status_text(s));
  }
  const std::uint32_t id = device.id;
  if (OsStatus s = unit_set_property(raw, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &id, 4))
    return fail(status_text(s));
  return unit;
}

Result<BufferFrameRange> read_buffer_frame_range(const HalUnit& unit) {
  ValueRange range;
  std::uint32_t size = sizeof range;
  if (OsStatus s = unit_get_property(unit.get(), kAudioDevicePropertyBufferFrameSizeRange, kAudioUnitScope_Global, 0,
                                     &range, &size))
    return fail(status_text(s));
  // A short answer would leave part of the range unread.
  if (size != sizeof range) return fail("buffer frame size range has the wrong size");
  return BufferFrameRange{clamp_to_u32(range.minimum), clamp_to_u32(range.maximum)};
}

}  // namespace plappino::audio_device
