#pragma once
// A device's default stream configuration, whether it offers input, and
// switching its nominal rate before an input stream opens.
#include <chrono>
#include <cstdint>

#include "audio-device/properties.h"
#include "audio-device/sample_format.h"
#include "base/result.h"

namespace plappino::audio_device {

// How long a requested rate change may take to be reported.
constexpr std::chrono::milliseconds kRateChangeTimeout{1000};

// F32 or I16 only; errors are technical texts.
Result<StreamConfig> default_stream_config(const AudioDevice& device, Scope scope);
bool has_input_configs(const AudioDevice& device);
// Sets the device's nominal rate to `rate` when it is not already, and waits
// until the device reports it.
Result<void> ensure_nominal_rate(const AudioDevice& device, std::uint32_t rate);

// A double clamped to 0..4294967295 and truncated.
std::uint32_t clamp_to_u32(double value);

}  // namespace plappino::audio_device
