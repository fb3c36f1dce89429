/*
 * Asks the sound system for a device's default stream format, checks whether a device can record,
 * and switches its nominal sample rate. Formats and rates come from property reads, the buffer
 * range from a HAL unit opened for the purpose. A rate change is confirmed asynchronously: a
 * property listener on the notification thread puts the rates it reads into a RateChannel, and the
 * calling thread waits there for the wanted one. The channel's mutex guards both the reports and
 * the closed flag.
 */
#include "audio-device/stream_config.h"

#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "audio-device/hal_unit.h"
#include "audio-device/property_listener.h"

namespace plappino::audio_device {

using namespace platform;

namespace {

constexpr std::size_t kLayoutRoom = 256;
constexpr std::size_t kRatesRoom = 1024;

// Rates the device reports after a change request, closed when the
// listener that sends them is gone.
struct RateChannel {
  std::mutex m;
  std::condition_variable cv;
  std::deque<double> reports;
  bool closed = false;
};

// Held by the listener; dropping it closes the channel.
struct RateSender {
  explicit RateSender(std::shared_ptr<RateChannel> c) : channel(std::move(c)) {}
  RateSender(const RateSender&) = delete;
  RateSender& operator=(const RateSender&) = delete;
  // Runs when the last shared pointer to the sender goes, which is how the waiting thread learns
  // that no further report can come.
  ~RateSender() {
    std::lock_guard lock(channel->m);
    channel->closed = true;
    channel->cv.notify_all();
  }
  void send(double rate) {
    std::lock_guard lock(channel->m);
    channel->reports.push_back(rate);
    channel->cv.notify_all();
  }

  std::shared_ptr<RateChannel> channel;
};

std::optional<double> read_nominal_rate(std::uint32_t device) {
  double rate = 0;
  std::uint32_t size = sizeof rate;
  const PropertyAddress address{kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0};
  if (object_get_property_data(device, address, &size, &rate) != kNoErr || size != sizeof rate) return std::nullopt;
  return rate;
}

Result<std::vector<ValueRange>> read_rate_ranges(std::uint32_t device, std::uint32_t scope) {
  const PropertyAddress address{kAudioDevicePropertyAvailableNominalSampleRates, scope, 0};
  std::uint32_t size = 0;
  if (OsStatus s = object_get_property_data_size(device, address, &size)) return fail(status_text(s));
  // The room is at least kRatesRoom bytes even when the reported size is smaller; the final resize
  // cuts the list to the bytes really filled.
  std::vector<ValueRange> ranges(std::max<std::size_t>(size, kRatesRoom) / sizeof(ValueRange));
  std::uint32_t io_size = std::uint32_t(ranges.size() * sizeof(ValueRange));
  if (OsStatus s = object_get_property_data(device, address, &io_size, ranges.data())) return fail(status_text(s));
  ranges.resize(io_size / sizeof(ValueRange));
  return ranges;
}

}  // namespace

std::uint32_t clamp_to_u32(double value) {
  // NaN and out-of-range values are handled first because casting them to an integer is undefined.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return std::uint32_t(value);
}

Result<StreamConfig> default_stream_config(const AudioDevice& device, Scope scope) {
  if (scope != Scope::input && scope != Scope::output)
    return fail("unexpected scope (neither input nor output): " + std::to_string(std::uint32_t(scope)));
  StreamDescription d;
  std::uint32_t size = sizeof d;
  const PropertyAddress address{kAudioDevicePropertyStreamFormat, property_scope(scope), 0};
  if (OsStatus s = object_get_property_data(device.id, address, &size, &d)) return fail(status_text(s));
  if (size != sizeof d) return fail("stream format has the wrong size");
  const auto format = default_format_of(d);
  if (!format) return fail("stream type not supported");
  auto unit = PLAPPINO_TRY(open_hal_unit(device, scope == Scope::input));
  const BufferFrameRange range = PLAPPINO_TRY(read_buffer_frame_range(unit));
  StreamConfig config;
  config.sample_rate = clamp_to_u32(d.sample_rate);
  config.channels = std::uint16_t(d.channels_per_frame);
  config.buffer_frames = range;
  config.sample_format = *format;
  return config;
}

// Each failed query means false rather than an error, so a device that vanishes between two calls
// counts as having no input.
bool has_input_configs(const AudioDevice& device) {
  std::vector<std::uint8_t> layout(kLayoutRoom);
  std::uint32_t size = 0;
  const PropertyAddress layout_address{kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput, 0};
  if (object_get_property_data_size(device.id, layout_address, &size) != kNoErr) return false;
  layout.resize(std::max<std::size_t>(size, kLayoutRoom));
  std::uint32_t io_size = std::uint32_t(layout.size());
  // The layout begins with a 32-bit buffer count, so a reply of fewer than four bytes cannot hold
  // it.
  if (object_get_property_data(device.id, layout_address, &io_size, layout.data()) != kNoErr || io_size < 4)
    return false;
  std::uint32_t buffers = 0;
  std::memcpy(&buffers, layout.data(), 4);
  if (buffers == 0) return false;
  auto ranges = read_rate_ranges(device.id, kAudioObjectPropertyScopeInput);
  if (!ranges || ranges->empty()) return false;
  auto unit = open_hal_unit(device, true);
  return unit && read_buffer_frame_range(*unit).has_value();
}

Result<void> ensure_nominal_rate(const AudioDevice& device, std::uint32_t rate) {
  const auto current = read_nominal_rate(device.id);
  if (!current) return fail("nominal sample rate unreadable");
  // Compared as whole numbers: a device at 44100.5 already counts as running at 44100, and no
  // change is requested.
  if (clamp_to_u32(*current) == rate) return {};
  const auto ranges = PLAPPINO_TRY(read_rate_ranges(device.id, kAudioObjectPropertyScopeGlobal));
  const ValueRange* chosen = nullptr;
  // Only a range that starts and ends at `rate` qualifies. A device offering 8000 to 96000 is
  // refused for 44100, although the rate lies inside.
  for (const auto& r : ranges)
    if (r.minimum == double(rate) && r.maximum == double(rate)) {
      chosen = &r;
      break;
    }
  if (!chosen) return fail("configuration not supported");

  auto channel = std::make_shared<RateChannel>();
  auto sender = std::make_shared<RateSender>(channel);
  const std::uint32_t id = device.id;
  const PropertyAddress address{kAudioDevicePropertyNominalSampleRate, kAudioObjectPropertyScopeGlobal, 0};
  // Registered before the rate is set, so a change reported at once is not missed. The handler
  // sends nothing when the rate cannot be read.
  auto listener = PLAPPINO_TRY(PropertyListener::add(id, address, [sender, id] {
    if (auto r = read_nominal_rate(id)) sender->send(*r);
  }));
  // Otherwise this local pointer would keep the RateSender alive, the channel could not close
  // during the wait, and a vanished device would end in the timeout instead.
  sender.reset();  // only the listener sends from here on
  const double wanted = chosen->minimum;
  if (OsStatus s = object_set_property_data(id, address, sizeof wanted, &wanted)) return fail(status_text(s));
  // One deadline covers the whole wait, so reports of other rates do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + kRateChangeTimeout;
  // Declared after `listener` and therefore released before it on return; RateSender's destructor
  // takes the same mutex.
  std::unique_lock lock(channel->m);
  for (;;) {
    // Reports are drained before `closed` is looked at, so a matching rate that arrived just
    // before the listener went still succeeds.
    while (!channel->reports.empty()) {
      const double reported = channel->reports.front();
      channel->reports.pop_front();
      if (clamp_to_u32(reported) == rate) return {};
    }
    if (channel->closed) return fail("sample rate listener channel disconnected unexpectedly");
    // A timeout fails only if nothing arrived as the wait ended; otherwise the loop goes round
    // once more to read it.
    if (channel->cv.wait_until(lock, deadline) == std::cv_status::timeout && channel->reports.empty() &&
        !channel->closed)
      return fail("timeout waiting for sample rate update for device");
  }
}

}  // namespace plappino::audio_device
