#pragma once
// Helpers of the archive's unit tests.
#include <cstdint>
#include <string_view>

#include "archive/codecs.h"
#include "archive/random_source.h"

namespace plappino::archive {

inline Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Installs a random source for the lifetime of the guard.
class ScopedRandom {
 public:
  explicit ScopedRandom(std::function<bool(std::span<std::uint8_t>)> source) {
    random_sim::set_source(std::move(source));
  }
  ~ScopedRandom() { random_sim::set_source(nullptr); }
  ScopedRandom(const ScopedRandom&) = delete;
  ScopedRandom& operator=(const ScopedRandom&) = delete;
};

// A source that fails every call.
inline ScopedRandom no_randomness() {
  return ScopedRandom([](std::span<std::uint8_t>) { return false; });
}

}  // namespace plappino::archive
