#pragma once
// The one source of randomness of the archive's keys, codes and nonces: the
// system's `getentropy`, with a seam through which tests make it fail or
// repeat.
#include <cstdint>
#include <functional>
#include <span>

#include "base/result.h"

namespace plappino::archive {

inline constexpr std::string_view kNoRandomText = "Kein Zufall verfügbar.";

// Fills `out` at most 256 bytes per call; any failing call gives
// "Kein Zufall verfügbar." and nothing is retried.
Result<void> fill_random(std::span<std::uint8_t> out);

namespace random_sim {

// Replaces the system's source for every call of every thread; the function
// fills one chunk of at most 256 bytes and answers whether it succeeded.
// nullptr restores the system's source.
void set_source(std::function<bool(std::span<std::uint8_t>)> source);

}  // namespace random_sim

}  // namespace plappino::archive
