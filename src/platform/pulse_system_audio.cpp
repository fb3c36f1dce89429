// The computer's own sound on the sound server: a recording of the default
// output's monitor. The program's own tones would be in it too, so while one
// plays (and shortly after, while it is still on its way through the server)
// the capture delivers silence in place of the monitor's sound.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pulse_own_sound.h"
#include "platform/pulse_server.h"
#include "platform/sound_backends.h"

namespace plappino::platform {
namespace pulse {
namespace {

using namespace std::chrono_literals;
// Upper limit on how long start_capture waits for the server to accept or refuse the recording
// stream.
constexpr auto kStartWait = 2000ms;
// How long a tone may still come through the monitor after its stream ended.
constexpr auto kOwnSoundTail = 250ms;

// Recorded data goes from read_cb through deliver to the handler, on the server's loop thread.
// Starting and stopping happen on the caller's thread, so they touch the stream under the loop
// lock.
class MonitorCapture final : public CaptureSession {
 public:
  MonitorCapture(CaptureConfiguration config, CaptureDelegate delegate)
      : config_(config), delegate_(std::move(delegate)) {
    // The count must fit the 8-bit field of the sample spec and is a divisor in deliver, so 0
    // becomes 1.
    config_.channel_count = std::clamp<std::uint32_t>(config_.channel_count, 1, PA_CHANNELS_MAX);
    if (config_.sample_rate == 0 || config_.sample_rate > PA_RATE_MAX) config_.sample_rate = 48000;
  }
  // The stream callbacks and the listener hold a bare pointer to this object, so both must be gone
  // before its members are.
  ~MonitorCapture() override { stop_capture(); }

  bool add_audio_output(std::function<void(const AudioSampleBuffer&)> handler) override {
    handler_ = std::move(handler);
    return true;
  }

  std::expected<void, std::string> start_capture() override {
    auto& server = Server::get();
    // Starting while a stream exists succeeds without opening a second one.
    if (stream_) return {};
    // The id and the monitor's name are taken in one read, so they belong to the same output.
    const auto target = server.read([](const ServerState& st) -> std::optional<std::pair<AudioObjectId, std::string>> {
      const AudioObjectId id = st.default_device(false);
      const Device* d = st.find(id);
      if (!d || d->monitor.empty()) return std::nullopt;
      return std::make_pair(id, d->monitor);
    });
    if (!target) return std::unexpected<std::string>("Der Tonserver hat keine Standardausgabe.");
    // Set before the listener is added, because the listener compares the new default with it.
    output_ = target->first;

    // A change of the default output ends this capture, so it starts again on the new one.
    const PropertyAddress default_output{kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0};
    ListenerToken token = 0;
    // A notification that leaves the default as it was is ignored. If the listener cannot be
    // added, the capture runs without it and listener_ stays empty.
    if (server.add_listener(kAudioObjectSystemObject, default_output,
                            [this](AudioObjectId, const PropertyAddress&) {
                              const AudioObjectId now = Server::get().read(
                                  [](const ServerState& st) { return st.default_device(false); });
                              if (now != output_) fail("Die Standardausgabe hat gewechselt.");
                            },
                            &token) == kNoErr)
      listener_ = token;

    // The samples arrive interleaved as 4-byte floats; deliver relies on that size.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config_.sample_rate, std::uint8_t(config_.channel_count)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    std::optional<std::string> failure;
    {
      Server::LoopLock lock(server);
      pa_context* c = server.context();
      stream_ = c ? pa_stream_new(c, "Computerton", &spec, &map) : nullptr;
      if (stream_) {
        pa_stream_set_state_callback(stream_, state_cb, this);
        pa_stream_set_read_callback(stream_, read_cb, this);
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        // Asks for pieces of 20 ms: at 48000 Hz in stereo, 960 frames of 8 bytes make 7680 bytes.
        // The fields set to -1 are left to the server.
        attr.fragsize = std::uint32_t(pa_usec_to_bytes(20000, &spec));
        // The stream stays bound to this monitor and does not move along with the default. A
        // refused connection clears stream_, which the check below turns into the failure text.
        if (pa_stream_connect_record(stream_, target->second.c_str(), &attr,
                                     pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
          end_stream();
      }
      if (!stream_) failure = c ? "Der Tonserver nimmt den Computerton nicht auf." : "Kein Tonserver erreichbar.";
    }
    if (failure) {
      // Runs after the block above has released the loop lock, which it takes itself; it also
      // removes the listener added earlier.
      stop_capture();
      return std::unexpected(*failure);
    }
    // state_cb wakes this wait. Ready, failed and terminated end it, as does the time limit, but
    // only ready counts as a start.
    server.wait_until([this] { return state_.load() != PA_STREAM_UNCONNECTED && state_.load() != PA_STREAM_CREATING; },
                      kStartWait);
    if (state_.load() == PA_STREAM_READY) return {};
    stop_capture();
    return std::unexpected<std::string>("Der Tonserver nimmt den Computerton nicht auf.");
  }

  // May be called repeatedly, also after a failed start: an empty listener_ and a null stream_ are
  // skipped.
  void stop_capture() override {
    auto& server = Server::get();
    if (listener_) {
      const PropertyAddress default_output{kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                                           0};
      (void)server.remove_listener(kAudioObjectSystemObject, default_output, *listener_);
      listener_.reset();
    }
    Server::LoopLock lock(server);
    end_stream();
  }

 private:
  // With the loop lock; no callback of the stream runs afterwards.
  void end_stream() {
    if (!stream_) return;
    // The callbacks go first, so the termination caused by the disconnect below does not reach
    // state_cb and is not reported as an error.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  void fail(const std::string& text) {
    // The listener and state_cb can both find a reason to stop; the exchange lets only the first
    // one reach the delegate.
    if (!failed_.exchange(true) && delegate_.stopped_with_error) delegate_.stopped_with_error(text);
  }

  static void state_cb(pa_stream* s, void* self) {
    auto& capture = *static_cast<MonitorCapture*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    // The exchange yields the previous state. Ready to failed is reported to the delegate, while
    // creating to failed is not, since start_capture returns that error itself.
    const bool was_ready = capture.state_.exchange(state) == PA_STREAM_READY;
    Server::get().wake();
    if (was_ready && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
      capture.fail("Der Tonserver hat die Aufnahme des Computertons beendet.");
  }

  static void read_cb(pa_stream* s, std::size_t, void* self) {
    auto& capture = *static_cast<MonitorCapture*>(self);
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // Zero bytes mean the stream's buffer is empty, and then there is nothing to drop.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole has a size but no data. It is not delivered, yet it must be dropped for the next
      // peek to get past it.
      if (data) capture.deliver(static_cast<const std::uint8_t*>(data), bytes);
      pa_stream_drop(s);
    }
  }

  // One buffer per channel, as the capture's handler takes them.
  void deliver(const std::uint8_t* data, std::size_t bytes) {
    if (!handler_) return;
    const std::size_t channels = config_.channel_count;
    const std::size_t frames = bytes / (4 * channels);
    // Silence replaces the sound in the same number of frames, so the handler's stream keeps its
    // length.
    const bool silent = config_.excludes_current_process_audio && own_sound_recent(kOwnSoundTail);
    // The buffers start as zeros, which are the silence if nothing is copied. Otherwise the
    // channels are separated: in stereo, frame 3 of channel 1 is read at byte 28 and lands at byte
    // 12 of buffers[1].
    std::vector<std::vector<std::uint8_t>> buffers(channels, std::vector<std::uint8_t>(frames * 4, 0));
    if (!silent)
      for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c) std::memcpy(&buffers[c][f * 4], data + (f * channels + c) * 4, 4);
    handler_(AudioSampleBuffer{std::move(buffers)});
  }

  CaptureConfiguration config_;
  CaptureDelegate delegate_;
  std::function<void(const AudioSampleBuffer&)> handler_;
  pa_stream* stream_ = nullptr;  // under the loop lock
  std::atomic<int> state_{PA_STREAM_UNCONNECTED};
  std::atomic<bool> failed_{false};
  // Atomic because the listener reads it outside start_capture.
  std::atomic<AudioObjectId> output_{0};
  std::optional<ListenerToken> listener_;
};

}  // namespace

// The server's monitor of the default output has no displays to choose from;
// one stands for the whole computer.
std::expected<ShareableContent, std::string> get_shareable_content() { return ShareableContent{{1}}; }

std::unique_ptr<CaptureSession> create_capture_session(const CaptureConfiguration& config, CaptureDelegate delegate) {
  auto& server = Server::get();
  // Without a connection there is no session; the caller gets null.
  if (!server.connect()) return nullptr;
  return std::make_unique<MonitorCapture>(config, std::move(delegate));
}

}  // namespace pulse

const SystemAudioCalls pulse_system_audio_calls{
    .get_shareable_content = pulse::get_shareable_content,
    .create_capture_session = pulse::create_capture_session,
};

}  // namespace plappino::platform
