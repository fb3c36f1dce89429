#pragma once
// Generates what a simulated input plays, frame by frame.
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "base/result.h"
#include "platform/sound_machine.h"

namespace plappino::platform {

class SignalSource {
 public:
  SignalSource() = default;
  // A wav signal whose file cannot be read plays silence and reports why.
  Result<void> set(const Signal& signal);
  // The value of `channel` in the next frame at `rate`; `advance` moves on.
  float value(std::uint16_t channel, double rate) const;
  void advance() { ++frame_; }
  // Frames still to play of a `once` signal; none for a signal without end.
  std::optional<std::uint64_t> frames_left() const;

 private:
  Signal signal_;
  std::vector<float> wav_;
  std::uint64_t frame_ = 0;
  mutable std::minstd_rand noise_{12345};
};

// Mono samples of the first channel of a 16-bit PCM or 32-bit float WAV file.
Result<std::vector<float>> read_wav_first_channel(const std::string& path);

}  // namespace plappino::platform
