// The simulated screen-capture service: the machine's system sound played
// as 48 kHz float sample buffers on a delivery thread of the session, at the
// machine's pace. It answers only while the screen-recording permission is
// granted.
#include "platform/system_audio_capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/screen_capture.h"
#include "platform/sound_backends.h"
#include "platform/sound_machine_state.h"

namespace plappino::platform {
namespace {

using Clock = std::chrono::steady_clock;
// At 48000 Hz one buffer lasts 1024 / 48000 s, about 21.3 ms.
constexpr std::uint32_t kFramesPerBuffer = 1024;
// The service's own description of a missing screen-recording permission.
constexpr const char* kDeclined = "The user declined TCCs for application, window, display capture";

// The machine's mutex guards the running and stop flags and the signal source, while the handler
// and the delegate are called with it released. The delivery thread reads handler_ without the
// lock, so the output has to be added before start_capture. Neither callback may call
// stop_capture, because that joins the very thread they run on.
class SimCaptureSession final : public CaptureSession {
 public:
  SimCaptureSession(CaptureConfiguration config, CaptureDelegate delegate)
      : config_(config), delegate_(std::move(delegate)) {}
  // Destroying a std::thread that is still joinable ends the program, so the thread is joined here
  // if the owner did not stop the capture.
  ~SimCaptureSession() override { stop_capture(); }

  bool add_audio_output(std::function<void(const AudioSampleBuffer&)> handler) override {
    auto& mc = detail::machine();
    std::lock_guard lock(mc.m);
    // A refusal leaves an earlier handler in place.
    if (mc.system_audio.refuse_audio_output) return false;
    handler_ = std::move(handler);
    return true;
  }

  std::expected<void, std::string> start_capture() override {
    if (!screen_capture_preflight()) return std::unexpected<std::string>(kDeclined);
    auto& mc = detail::machine();
    std::lock_guard lock(mc.m);
    // Starting a running session succeeds without a second thread.
    if (running_) return {};
    // A signal that cannot be set fails before any flag or count has changed, so there is nothing
    // to undo.
    if (auto set = source_.set(mc.system_audio.signal); !set) return std::unexpected(set.error());
    running_ = true;
    stop_ = false;
    // The delivery thread compares this number with the machine's; a change there is how the
    // system ends a running stream.
    generation_ = mc.capture_generation;
    ++mc.running_captures;
    thread_ = std::thread([this] { deliver(); });
    return {};
  }

  void stop_capture() override {
    auto& mc = detail::machine();
    {
      std::lock_guard lock(mc.m);
      // running_ stays true when the delivery thread ended by itself, so such a session is still
      // joined and taken off the count here.
      if (!running_) return;
      stop_ = true;
      // Wakes the delivery thread from its wait between buffers, so stopping need not last until
      // the next one is due.
      mc.listener_done.notify_all();
    }
    // Joined with the mutex released, since the thread needs it to see stop_ and leave.
    thread_.join();
    std::lock_guard lock(mc.m);
    running_ = false;
    --mc.running_captures;
  }

 private:
  // Each round fills a buffer under the lock, hands it over without the lock, then waits for the
  // next due time.
  void deliver() {
    auto& mc = detail::machine();
    const std::uint32_t channels = std::max<std::uint32_t>(config_.channel_count, 1);
    const double rate = config_.sample_rate ? config_.sample_rate : 48000;
    auto next = Clock::now();
    for (;;) {
      AudioSampleBuffer sample;
      double pace = 1;
      std::uint32_t frames = 0;  // fewer than a buffer at the end of a `once` signal
      {
        std::unique_lock lock(mc.m);
        pace = mc.pace;
        // Checked before the generation, so a stop the caller asked for is not reported as an
        // error.
        if (stop_) return;
        if (generation_ != mc.capture_generation) {
          lock.unlock();
          if (delegate_.stopped_with_error) delegate_.stopped_with_error("The stream was stopped by the system");
          return;
        }
        // One buffer per channel, as the service delivers non-interleaved audio.
        const auto left = source_.frames_left();
        // Without a limit the buffer is full; with 300 frames left it holds 300. At 0 the handler
        // is no longer called, but the thread keeps waiting for a stop.
        frames = std::uint32_t(std::min<std::uint64_t>(kFramesPerBuffer, left.value_or(kFramesPerBuffer)));
        // Four bytes per float sample: 1024 frames make 4096 bytes for each channel.
        std::vector<std::vector<std::uint8_t>> buffers(channels, std::vector<std::uint8_t>(frames * 4));
        for (std::uint32_t i = 0; i < frames; ++i) {
          for (std::uint32_t c = 0; c < channels; ++c) {
            const float v = source_.value(std::uint16_t(c), rate);
            std::memcpy(buffers[c].data() + i * 4, &v, 4);
          }
          // The source moves on only after all channels of this frame were read from it.
          source_.advance();
        }
        sample.buffers = std::move(buffers);
      }
      if (handler_ && frames > 0) handler_(sample);
      // Counted from the previous due time and not from now, so time spent in the handler does not
      // add up as drift. At 48000 Hz a pace of 2 halves the step to about 10.7 ms.
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFramesPerBuffer / rate / pace));
      std::unique_lock lock(mc.m);
      // The condition belongs to the whole machine, so the predicate sends the thread back to
      // waiting after wake-ups not meant for it.
      mc.listener_done.wait_until(lock, next, [&] { return stop_; });
    }
  }

  CaptureConfiguration config_;
  CaptureDelegate delegate_;
  std::function<void(const AudioSampleBuffer&)> handler_;
  SignalSource source_;
  std::thread thread_;
  bool running_ = false;
  bool stop_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace

namespace sim {

std::expected<ShareableContent, std::string> get_shareable_content() {
  if (!screen_capture_preflight()) return std::unexpected<std::string>(kDeclined);
  auto& mc = detail::machine();
  std::lock_guard lock(mc.m);
  ShareableContent content;
  for (int i = 0; i < mc.system_audio.displays; ++i) content.displays.push_back(std::uint32_t(69733378 + i));
  return content;
}

std::unique_ptr<CaptureSession> create_capture_session(const CaptureConfiguration& config, CaptureDelegate delegate) {
  auto& mc = detail::machine();
  {
    std::lock_guard lock(mc.m);
    // Only the refusal is checked here; a channel count or sample rate of 0 is accepted and
    // replaced by 1 or 48000 at delivery.
    if (mc.system_audio.refuse_stream) return nullptr;
  }
  return std::make_unique<SimCaptureSession>(config, std::move(delegate));
}

}  // namespace sim

const SystemAudioCalls simulated_system_audio_calls{
    .get_shareable_content = sim::get_shareable_content,
    .create_capture_session = sim::create_capture_session,
};

}  // namespace plappino::platform
