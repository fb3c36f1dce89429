/*
 * Produces test-like input samples one value at a time: silence, a tone, noise, given frames or a
 * WAV file's first channel. Setting a signal loads what it needs and starts again at frame zero;
 * the value and the frames left are then both worked out from that shared frame position, which
 * neither of them moves. Frames and WAV samples repeat from their start when the position passes
 * their end.
 */
#include "platform/signal_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace plappino::platform {
namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint16_t(b[at] | b[at + 1] << 8);
}

}  // namespace

// Walks the RIFF chunks and returns at the first data chunk, so the format chunk must come before
// it; otherwise channels is still 0 and the format is refused.
Result<std::vector<float>> read_wav_first_channel(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("WAV-Datei nicht lesbar: " + path);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return fail("Keine WAV-Datei: " + path);
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = le32(b, at + 4);
    const std::size_t body = at + 8;
    // Subtracting cannot wrap, as the loop condition keeps body within the file, and it keeps the
    // reads below in bounds.
    if (size > b.size() - body) return fail("WAV-Datei ist abgeschnitten: " + path);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = le16(b, body);
      channels = le16(b, body + 2);
      bits = le16(b, body + 14);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      const bool pcm16 = format == 1 && bits == 16;
      const bool float32 = format == 3 && bits == 32;
      if (channels == 0 || (!pcm16 && !float32)) return fail("WAV-Format nicht unterstützt: " + path);
      const std::size_t frame = std::size_t(channels) * bits / 8;
      std::vector<float> out;
      out.reserve(size / frame);
      // Steps a whole frame but reads only its first sample. 16-bit stereo has 4-byte frames, so
      // 10 bytes of data give 2 samples and the last 2 bytes are dropped.
      for (std::size_t f = body; f + frame <= body + size; f += frame) {
        if (pcm16) {
          out.push_back(float(std::int16_t(le16(b, f))) / 32768.0f);
        } else {
          const std::uint32_t u = le32(b, f);
          float v;
          std::memcpy(&v, &u, 4);
          out.push_back(v);
        }
      }
      return out;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 6 bytes.
    at = body + size + (size & 1);
  }
  return fail("WAV-Datei ohne Daten: " + path);
}

// When the file cannot be read, the kind becomes silence, so value() gives 0 rather than the
// previous signal.
Result<void> SignalSource::set(const Signal& signal) {
  signal_ = signal;
  wav_.clear();
  frame_ = 0;
  if (signal.kind != Signal::Kind::wav) return {};
  auto samples = read_wav_first_channel(signal.path);
  if (!samples) {
    signal_.kind = Signal::Kind::silence;
    return fail(samples.error());
  }
  wav_ = std::move(*samples);
  return {};
}

// None means no end: a repeating signal, silence, a tone or noise. With 100 frames, position 40
// leaves 60 and position 120 leaves 0.
std::optional<std::uint64_t> SignalSource::frames_left() const {
  if (!signal_.once) return std::nullopt;
  std::uint64_t length = 0;
  if (signal_.kind == Signal::Kind::wav) length = wav_.size();
  else if (signal_.kind == Signal::Kind::frames) length = signal_.frames.size() / std::max<std::size_t>(signal_.channels, 1);
  else return std::nullopt;
  return length > frame_ ? length - frame_ : 0;
}

float SignalSource::value(std::uint16_t channel, double rate) const {
  switch (signal_.kind) {
    case Signal::Kind::silence:
      return 0;
    case Signal::Kind::tone:
      return float(signal_.amplitude *
                   std::sin(2 * std::numbers::pi * signal_.frequency * double(frame_) / rate));
    case Signal::Kind::noise: {
      // Each call draws afresh, so channels of one frame differ.
      std::uniform_real_distribution<double> d(-signal_.amplitude, signal_.amplitude);
      return float(d(noise_));
    }
    case Signal::Kind::frames: {
      const std::size_t per_frame = std::max<std::size_t>(signal_.channels, 1);
      const std::size_t count = signal_.frames.size() / per_frame;
      if (count == 0) return 0;
      // Frames lie interleaved, and surplus channels wrap round. With 2 channels and 3 frames,
      // position 4 and channel 3 read index 1 * 2 + 1 = 3.
      return signal_.frames[(frame_ % count) * per_frame + channel % per_frame];
    }
    case Signal::Kind::wav:
      return wav_.empty() ? 0 : wav_[frame_ % wav_.size()];
  }
  return 0;
}

}  // namespace plappino::platform
