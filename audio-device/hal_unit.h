#pragma once
// An I/O unit bound to one device, disposed of when dropped.
#include <cstdint>
#include <optional>
#include <utility>

#include "audio-device/properties.h"
#include "audio-device/sample_format.h"
#include "base/result.h"

namespace plappino::audio_device {

class HalUnit {
 public:
  HalUnit() = default;
  explicit HalUnit(platform::AudioUnit unit) : unit_(unit) {}
  HalUnit(HalUnit&& other) noexcept : unit_(std::exchange(other.unit_, 0)) {}
  HalUnit& operator=(HalUnit&& other) noexcept;
  HalUnit(const HalUnit&) = delete;
  HalUnit& operator=(const HalUnit&) = delete;
  // Stops, uninitialises and disposes of the unit, in that order.
  ~HalUnit() { close(); }

  platform::AudioUnit get() const { return unit_; }
  void close();

 private:
  platform::AudioUnit unit_ = 0;
};

// Opens a unit for `device`: for input, with input enabled and output
// disabled; for output on a default device, the system's default output unit.
Result<HalUnit> open_hal_unit(const AudioDevice& device, bool input);

// The device's buffer frame size range, read through the unit.
Result<BufferFrameRange> read_buffer_frame_range(const HalUnit& unit);

}  // namespace plappino::audio_device
