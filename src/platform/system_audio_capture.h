#pragma once
// Capture of the computer's own sound through the screen-capture service:
// shareable content (displays), a content filter on one display, a stream
// with an audio output that delivers sample buffers on the service's queue,
// and a delegate told when the stream stops with an error.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plappino::platform {

struct ShareableContent {
  std::vector<std::uint32_t> displays;  // display ids, in the service's order
};

// Fails (with the service's description) without the screen-capture permission.
std::expected<ShareableContent, std::string> get_shareable_content(bool exclude_desktop_windows,
                                                                   bool onscreen_windows_only);

struct ContentFilter {
  std::uint32_t display = 0;
  std::vector<std::uint32_t> excluded_windows;
};

struct CaptureConfiguration {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool captures_audio = false;
  bool excludes_current_process_audio = false;
  std::uint32_t sample_rate = 48000;
  std::uint32_t channel_count = 2;
};

// One audio sample buffer: its buffers of raw little-endian bytes. The list
// may be unavailable (a buffer that carries no readable audio).
struct AudioSampleBuffer {
  std::optional<std::vector<std::vector<std::uint8_t>>> buffers;
};

struct CaptureDelegate {
  std::function<void(const std::string& error)> stopped_with_error;
};

class CaptureSession {
 public:
  virtual ~CaptureSession() = default;
  // Adds the audio output; false when the service refuses it.
  virtual bool add_audio_output(std::function<void(const AudioSampleBuffer&)> handler) = 0;
  // Blocks until the capture started or failed (the service's description).
  virtual std::expected<void, std::string> start_capture() = 0;
  // Blocks until the capture stopped; no handler is called afterwards.
  virtual void stop_capture() = 0;
};

// None when the service creates no stream.
std::unique_ptr<CaptureSession> create_capture_session(const ContentFilter& filter,
                                                       const CaptureConfiguration& config,
                                                       CaptureDelegate delegate);

// The configuration of the last session created (for checking what the
// program asked of the service).
std::optional<std::pair<ContentFilter, CaptureConfiguration>> last_capture_request();

}  // namespace plappino::platform
