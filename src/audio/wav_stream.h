#pragma once
// A WAV file from outside read in pieces, so a long file never has to fit in
// memory: each channel comes at 16 kHz exactly as `read_wav` would give it.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "audio/fd.h"
#include "audio/wav.h"
#include "base/result.h"

namespace plappino::audio {

class WavStream {
 public:
  // Fails with the system's text of a failed open or read, or with
  // `read_wav`'s texts.
  static Result<WavStream> open(const std::filesystem::path& path);

  uint16_t channels() const { return layout_.channels; }
  uint32_t rate() const { return layout_.rate; }
  // Samples at 16 kHz each channel holds in all.
  uint64_t length() const;
  // The file is read to its end and the last piece was given.
  bool done() const { return finished_; }

  // The next piece of every channel at 16 kHz, from up to `frames` frames of
  // the file; empty channels once the file is read to its end.
  Result<std::vector<std::vector<float>>> next(uint64_t frames);

 private:
  WavStream(UniqueFd file, WavLayout layout);

  UniqueFd file_;
  WavLayout layout_;
  uint64_t read_frames_ = 0;
  bool finished_ = false;
  std::vector<ChannelTo16k> to_16k_;
};

}  // namespace plappino::audio
