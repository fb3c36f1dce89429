#pragma once
// The audio converter of the recordings: 16 kHz mono 16-bit samples to AAC at
// 32 kb/s in an m4a container, and an m4a back to 16 kHz mono samples. It
// runs inside the program on FFmpeg's libraries, in memory: no child process
// and no temporary file.
//
// The container's time scale is the segments' rate, so the track notes its
// length to the sample; decoding trims the encoder's padding to that length.
// Files whose track notes its length in milliseconds (as earlier versions
// wrote them) come back at that length.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace plappino::platform {

inline constexpr int kM4aRate = 16000;
inline constexpr int kM4aBitRate = 32000;

// Encodes samples fed in pieces of any size; the file is whole only once
// `finish` returns it. Memory holds the compressed file and one AAC frame.
class M4aEncoder {
 public:
  static Result<M4aEncoder> open();
  M4aEncoder(M4aEncoder&&) noexcept;
  M4aEncoder& operator=(M4aEncoder&&) noexcept;
  ~M4aEncoder();

  Result<void> write(std::span<const std::int16_t> samples);
  // The whole m4a file. The encoder is spent afterwards, also on failure.
  Result<std::string> finish();
  // Samples written so far.
  std::uint64_t samples() const;

  struct State;

 private:
  explicit M4aEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The m4a of `samples` in one call.
Result<std::string> encode_m4a(std::span<const std::int16_t> samples);

// The first audio track of an m4a (a file, or its bytes) as 16 kHz mono
// samples, as many as its track's length gives.
Result<std::vector<std::int16_t>> decode_m4a(const std::filesystem::path& m4a);
Result<std::vector<std::int16_t>> decode_m4a_bytes(std::string_view m4a);

// The samples at 16 kHz that an m4a's first audio track holds by its
// container, without decoding it; none when the container gives no length.
Result<std::uint64_t> m4a_samples(std::string_view m4a);

// While one lives, every conversion fails as a broken converter would: the
// tests of the callers' failure paths.
class ScopedFailingConverter {
 public:
  ScopedFailingConverter();
  ~ScopedFailingConverter();
  ScopedFailingConverter(const ScopedFailingConverter&) = delete;
  ScopedFailingConverter& operator=(const ScopedFailingConverter&) = delete;
};

// True while a ScopedFailingConverter lives.
bool converter_failing();

}  // namespace plappino::platform
