#pragma once
// Two rules of the X selection protocol an owner has to follow, kept apart
// from the connection so that each can be checked by itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace plappino::platform {

// Whether server time `a` lies before `b`. The server counts milliseconds
// in 32 bits and starts again at 0 after about 49.7 days: of two times, the
// earlier is the one the other lies less than half the circle ahead of.
constexpr bool x_time_before(unsigned long a, unsigned long b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) < 0;
}

// How many bytes of a form one request that sets a property may carry, on
// a server that takes requests of at most `max_request_units` four-byte
// units (XExtendedMaxRequestSize, or XMaxRequestSize where the server lacks
// BIG-REQUESTS), and never more than `cap`. A longer request is refused by
// the server, and the reader never gets the part.
constexpr std::size_t property_bytes_per_request(long max_request_units, std::size_t cap) {
  // Every server takes 4096 units; a smaller figure is no server's.
  constexpr long kLeastUnits = 4096;
  // The request's own fields: 24 bytes, and 4 more for a big request's length.
  constexpr long kRequestFields = 28;
  const long room = std::max(max_request_units, kLeastUnits) * 4 - kRequestFields;
  return std::min(cap, static_cast<std::size_t>(room));
}

}  // namespace plappino::platform
