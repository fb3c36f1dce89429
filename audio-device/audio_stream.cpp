/*
 * Opens input and output streams on an I/O unit and carries samples between the unit and the
 * caller's handlers. Opening a stream creates the unit, sets its format, installs an I/O callback
 * with a heap-held context, and starts the unit last. From then on the sound system calls the
 * callback each cycle; an input callback renders into its own storage and hands out a view, an
 * output callback lets the fill handler write into the system's buffer. StreamState owns the unit,
 * the listener and the context, and its mutex guards the playing flag shared by callers and the
 * death listener.
 */
#include "audio-device/audio_stream.h"

#include <optional>
#include <vector>

#include "audio-device/hal_unit.h"
#include "audio-device/property_listener.h"
#include "audio-device/stream_config.h"

namespace plappino::audio_device {

using namespace platform;

namespace {

// What the I/O callback of an input stream works with; only the callback
// touches it once the unit runs.
struct InputContext {
  AudioUnit unit = 0;
  SampleFormat format = SampleFormat::F32;
  std::uint32_t channels = 1;
  std::uint32_t sized_for_frames = 0;
  std::vector<std::byte> storage;
  AudioBufferList list;
  DataHandler data_handler;
  ErrorHandler error_handler;

  // Sizes the storage in bytes for one cycle: 128 frames of two channels with two-byte samples
  // need 512 bytes. The frame count is remembered so the callback can tell when the cycle size
  // changes.
  void size_for(std::uint32_t frames) {
    storage.resize(std::size_t(frames) * channels * sample_width(format));
    sized_for_frames = frames;
  }
};

struct OutputContext {
  SampleFormat format = SampleFormat::F32;
  FillHandler fill_handler;
  ErrorHandler error_handler;
};

bool host_clock_readable() {
  std::uint32_t numer = 0, denom = 0;
  return host_time_base(&numer, &denom) && denom != 0;
}

// On an I/O unit, element 1 is the input side, and its output scope is the format in which
// captured samples are handed to the program.
Result<StreamDescription> read_input_side_format(AudioUnit unit) {
  StreamDescription d;
  std::uint32_t size = sizeof d;
  if (OsStatus s = unit_get_property(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &d, &size))
    return fail(status_text(s));
  return d;
}

OsStatus input_callback(void* ref, std::uint32_t* flags, const AudioTimeStamp* time_stamp, std::uint32_t bus,
                        std::uint32_t frames, AudioBufferList*) {
  auto& c = *static_cast<InputContext*>(ref);
  // A changed cycle size means the storage no longer fits, so the format is read again and the
  // storage resized before rendering. Going from 128 to 300 stereo frames gives 600 samples.
  if (frames != c.sized_for_frames) {
    auto d = read_input_side_format(c.unit);
    if (!d) return kAudioUnitErrInvalidPropertyValue;
    auto format = sample_format_of(*d);
    if (!format) return kAudioUnitErrInvalidPropertyValue;
    c.format = *format;
    c.channels = d->channels_per_frame;
    c.size_for(frames);
  }
  // The buffer is a reference into the list given to unit_render, so its fields are filled in anew
  // each cycle and the byte size counted below is the one left after rendering.
  AudioBuffer& buffer = c.list.buffers[0];
  buffer.channels = c.channels;
  buffer.byte_size = std::uint32_t(c.storage.size());
  buffer.data = c.storage.data();
  if (OsStatus s = unit_render(c.unit, flags, time_stamp, bus, frames, &c.list)) return s;
  const SampleView view{c.format, c.storage.data(), buffer.byte_size / sample_width(c.format)};
  // The samples are already rendered here, but without a readable clock they are dropped: only the
  // error handler is called, and the status is nonzero.
  if (!host_clock_readable()) {
    c.error_handler->call();
    return kHostTimeUnreadable;
  }
  c.data_handler(view);
  return kNoErr;
}

OsStatus output_callback(void* ref, std::uint32_t*, const AudioTimeStamp*, std::uint32_t, std::uint32_t,
                         AudioBufferList* data) {
  auto& c = *static_cast<OutputContext*>(ref);
  if (!host_clock_readable()) {
    c.error_handler->call();
    return kHostTimeUnreadable;
  }
  // With no buffer to fill there is nothing to ask the fill handler for, and the cycle still
  // counts as a success.
  if (!data || data->buffers.empty()) return kNoErr;
  AudioBuffer& buffer = data->buffers[0];
  // The count is in samples over all channels, not frames: 64 stereo frames of two-byte samples
  // are 256 bytes, so 128 slots.
  SampleSlots slots{c.format, static_cast<std::byte*>(buffer.data), buffer.byte_size / sample_width(c.format)};
  c.fill_handler(slots);
  return kNoErr;
}

}  // namespace

namespace detail {

struct StreamState {
  // Guards the playing flag together with the unit start or stop that changes it. The I/O
  // callbacks do not take it.
  mutable std::mutex m;
  bool playing = false;
  HalUnit unit;
  std::uint32_t device = 0;
  // Set only for an input stream on a device that is not the default.
  std::optional<PropertyListener> alive_listener;
  // The open functions fill one of these two, by direction. The unit holds a raw pointer to the
  // context, so it must stay at its heap address until the unit is closed.
  std::unique_ptr<InputContext> input;
  std::unique_ptr<OutputContext> output;

  // The unit goes first (stopped, uninitialised, disposed of), then the
  // listener; the callback contexts outlive both.
  ~StreamState() {
    unit.close();
    alive_listener.reset();
  }

  // The caller must hold the mutex. A repeated start does nothing, and a failed one leaves the
  // flag false, so it can be tried again; stop_locked mirrors this.
  Result<void> start_locked() {
    if (playing) return {};
    if (OsStatus s = unit_start(unit.get())) return fail(status_text(s));
    playing = true;
    return {};
  }
  Result<void> stop_locked() {
    if (!playing) return {};
    if (OsStatus s = unit_stop(unit.get())) return fail(status_text(s));
    playing = false;
    return {};
  }
};

}  // namespace detail

Result<void> AudioStream::run() {
  std::lock_guard lock(state_->m);
  return state_->start_locked();
}

Result<void> AudioStream::halt() {
  std::lock_guard lock(state_->m);
  return state_->stop_locked();
}

bool AudioStream::playing() const {
  std::lock_guard lock(state_->m);
  return state_->playing;
}

bool AudioStream::watches_device() const {
  std::lock_guard lock(state_->m);
  return state_->alive_listener.has_value();
}

Result<AudioStream> open_input_stream(const AudioDevice& device, const StreamConfig& config, SampleFormat format,
                                      DataHandler data_handler, ErrorHandler error_handler) {
  PLAPPINO_TRY(ensure_nominal_rate(device, config.sample_rate));
  auto state = std::make_shared<detail::StreamState>();
  state->device = device.id;
  state->unit = PLAPPINO_TRY(open_hal_unit(device, true));
  const AudioUnit unit = state->unit.get();

  const StreamDescription wanted = stream_description(config, format);
  // The wanted format is only a request; the format read back next decides how the callback's
  // buffers are laid out.
  if (OsStatus s = unit_set_property(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &wanted,
                                     sizeof wanted))
    return fail(status_text(s));
  const StreamDescription actual = PLAPPINO_TRY(read_input_side_format(unit));
  // The callback supplies a single buffer, which cannot take one buffer per channel. With one
  // channel both layouts are the same, so mono passes.
  if (actual.channels_per_frame > 1 && (actual.format_flags & kAudioFormatFlagIsNonInterleaved))
    return fail("input stream format is not interleaved");
  std::uint32_t frames = 0;
  std::uint32_t size = sizeof frames;
  if (OsStatus s = unit_get_property(unit, kAudioDevicePropertyBufferFrameSize, kAudioUnitScope_Global, 0, &frames,
                                     &size))
    return fail(status_text(s));

  auto context = std::make_unique<InputContext>();
  context->unit = unit;
  // Falls back to the requested format when the unit's description matches no known sample format.
  context->format = sample_format_of(actual).value_or(format);
  context->channels = actual.channels_per_frame;
  context->list.buffers.resize(1);
  context->data_handler = std::move(data_handler);
  context->error_handler = std::move(error_handler);
  context->size_for(frames);
  // The address is taken before the move; moving a unique_ptr leaves the object where it is, so
  // the pointer stays valid.
  const RenderCallback callback{input_callback, context.get()};
  state->input = std::move(context);
  if (OsStatus s = unit_set_property(unit, kAudioOutputUnitProperty_SetInputCallback, kAudioUnitScope_Global, 0,
                                     &callback, sizeof callback))
    return fail(status_text(s));

  // Written without the lock because no other thread can reach the state until the listener below
  // is added.
  state->playing = true;
  if (!device.is_default) {
    // The state owns the listener, so a shared pointer in its handler would form a cycle and the
    // stream would never be closed.
    std::weak_ptr<detail::StreamState> weak = state;
    ErrorHandler handler = state->input->error_handler;
    const PropertyAddress alive{kAudioDevicePropertyDeviceIsAlive, kAudioObjectPropertyScopeGlobal, 0};
    state->alive_listener = PLAPPINO_TRY(PropertyListener::add(device.id, alive, [weak, handler] {
      auto stream = weak.lock();
      if (!stream) return;
      {
        // The lock ends with this block, so the error handler may call playing() or halt() without
        // deadlock. The handler is called even when the stop fails.
        std::lock_guard lock(stream->m);
        (void)stream->stop_locked();
      }
      handler->call();
    }));
  }
  if (OsStatus s = unit_start(unit)) return fail(status_text(s));
  return AudioStream(std::move(state));
}

Result<AudioStream> open_output_stream(const AudioDevice& device, const StreamConfig& config, SampleFormat format,
                                       FillHandler fill_handler, ErrorHandler error_handler) {
  auto state = std::make_shared<detail::StreamState>();
  state->device = device.id;
  state->unit = PLAPPINO_TRY(open_hal_unit(device, false));
  const AudioUnit unit = state->unit.get();
  const StreamDescription wanted = stream_description(config, format);
  // Element 0 is the output side, and its input scope is the format of the samples the program
  // supplies.
  if (OsStatus s =
          unit_set_property(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &wanted, sizeof wanted))
    return fail(status_text(s));
  auto context = std::make_unique<OutputContext>();
  context->format = format;
  context->fill_handler = std::move(fill_handler);
  context->error_handler = std::move(error_handler);
  const RenderCallback callback{output_callback, context.get()};
  state->output = std::move(context);
  if (OsStatus s = unit_set_property(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                     sizeof callback))
    return fail(status_text(s));
  state->playing = true;
  // A failure here drops the state, whose destructor closes the unit before the context goes.
  if (OsStatus s = unit_start(unit)) return fail(status_text(s));
  return AudioStream(std::move(state));
}

}  // namespace plappino::audio_device
