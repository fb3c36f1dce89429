/*
 * Fills buffers chunk by chunk from `getentropy`, or from a replacement source that is looked up
 * again for each chunk.
 */
#include "archive/random_source.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace plappino::archive {
namespace {

// `getentropy` refuses more than 256 bytes per call; 600 bytes go as 256, 256 and 88.
constexpr std::size_t kMaxChunk = 256;

std::mutex& source_mutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

std::function<bool(std::span<std::uint8_t>)>& test_source() {
  static auto& source = *new std::function<bool(std::span<std::uint8_t>)>;
  return source;
}

bool fill_chunk(std::span<std::uint8_t> chunk) {
  {
    std::scoped_lock lock(source_mutex());
    // Runs under the lock, so a source that calls `set_source` or `fill_random` would deadlock.
    if (test_source()) return test_source()(chunk);
  }
  return ::getentropy(chunk.data(), chunk.size()) == 0;
}

}  // namespace

Result<void> fill_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const auto chunk = out.first(std::min(out.size(), kMaxChunk));
    // Earlier chunks stay written on failure.
    if (!fill_chunk(chunk)) return fail(std::string(kNoRandomText));
    out = out.subspan(chunk.size());
  }
  return {};
}

namespace random_sim {

void set_source(std::function<bool(std::span<std::uint8_t>)> source) {
  std::scoped_lock lock(source_mutex());
  test_source() = std::move(source);
}

}  // namespace random_sim

}  // namespace plappino::archive
