#pragma once
// One running input or output stream on an I/O unit. The handlers run on
// the sound system's I/O thread; closing a stream is dropping it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "audio-device/properties.h"
#include "audio-device/sample_format.h"
#include "base/result.h"

namespace plappino::audio_device {

// A stream's error handler: shared, and called under its own mutex because
// the I/O thread and the notification thread may both reach it.
class StreamErrorHandler {
 public:
  explicit StreamErrorHandler(std::function<void()> fn) : fn_(std::move(fn)) {}
  void call() {
    std::lock_guard lock(m_);
    if (fn_) fn_();
  }

 private:
  std::mutex m_;
  std::function<void()> fn_;
};
using ErrorHandler = std::shared_ptr<StreamErrorHandler>;

using DataHandler = std::function<void(const SampleView&)>;
using FillHandler = std::function<void(SampleSlots&)>;

// The status an I/O callback returns when the host time base is unreadable.
constexpr platform::OsStatus kHostTimeUnreadable = -1500;

namespace detail {
struct StreamState;
}

class AudioStream {
 public:
  // Starts the unit when not playing.
  Result<void> run();
  // Stops the unit when playing.
  Result<void> halt();
  bool playing() const;
  // Whether the stream listens for its device's death.
  bool watches_device() const;

 private:
  friend Result<AudioStream> open_input_stream(const AudioDevice&, const StreamConfig&, SampleFormat, DataHandler,
                                               ErrorHandler);
  friend Result<AudioStream> open_output_stream(const AudioDevice&, const StreamConfig&, SampleFormat, FillHandler,
                                                ErrorHandler);
  explicit AudioStream(std::shared_ptr<detail::StreamState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::StreamState> state_;
};

// Switches the device to the configuration's rate first; a device found by
// name (not the system default) is watched for its death, which halts the
// stream and calls the error handler.
Result<AudioStream> open_input_stream(const AudioDevice& device, const StreamConfig& config, SampleFormat format,
                                      DataHandler data_handler, ErrorHandler error_handler);
Result<AudioStream> open_output_stream(const AudioDevice& device, const StreamConfig& config, SampleFormat format,
                                       FillHandler fill_handler, ErrorHandler error_handler);

}  // namespace plappino::audio_device
