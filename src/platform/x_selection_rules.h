#pragma once
// Rules of the X selection protocol an owner and a reader have to follow,
// kept apart from the connection so that each can be checked by itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// A property's items as X11 sends them (16 bits in 2 bytes, 32 bits in 4),
// from the form Xlib hands them in: shorts, and longs for 32 bits. `count`
// items, of which at most `room` bytes are taken.
inline std::string wire_items(const unsigned char* data, int format, std::size_t count, std::size_t room) {
  if (format == 32) {
    std::string out;
    const std::size_t items = std::min(count, room / 4);
    out.reserve(items * 4);
    for (std::size_t i = 0; i < items; ++i) {
      long item = 0;
      std::memcpy(&item, data + i * sizeof(long), sizeof item);
      const auto wire = static_cast<std::uint32_t>(item);
      out.append(reinterpret_cast<const char*>(&wire), 4);
    }
    return out;
  }
  const std::size_t unit = format == 16 ? 2 : 1;
  return std::string(reinterpret_cast<const char*>(data), std::min(count * unit, room / unit * unit));
}

// The other way: the items as Xlib takes them to set a property (a 32-bit
// item in a long), and how many there are.
inline std::string client_items(std::string_view wire, int format) {
  if (format != 32) return std::string(wire);
  std::string out;
  out.reserve(wire.size() / 4 * sizeof(long));
  for (std::size_t at = 0; at + 4 <= wire.size(); at += 4) {
    std::uint32_t item = 0;
    std::memcpy(&item, wire.data() + at, 4);
    // A 32-bit value Xlib sends as it is: unsigned, as atoms and windows are.
    const long client = static_cast<long>(item);
    out.append(reinterpret_cast<const char*>(&client), sizeof client);
  }
  return out;
}

constexpr std::size_t client_item_size(int format) {
  return format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
}

}  // namespace plappino::platform
