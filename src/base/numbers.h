#pragma once
// Conversions of numbers that come from outside (server answers, file
// headers, JSON) into integers. A plain static_cast of an out-of-range or
// NaN double is undefined behaviour; these never are.
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace plappino {

namespace detail {
// 2^digits of T as a double: the first value above T's range. Exact for
// every integer type, unlike (double)max, which rounds up for 64 bits.
template <std::integral T>
constexpr double first_above() {
  double v = 1.0;
  for (int i = 0; i < std::numeric_limits<T>::digits; ++i) v *= 2.0;
  return v;
}
}  // namespace detail

// Truncates toward zero and clamps into T's range; NaN gives 0,
// +infinity the maximum, -infinity the minimum.
template <std::integral T>
constexpr T saturating_cast(double v) {
  if (std::isnan(v)) return 0;
  if (v >= detail::first_above<T>()) return std::numeric_limits<T>::max();
  if constexpr (std::is_signed_v<T>) {
    if (v <= -detail::first_above<T>()) return std::numeric_limits<T>::min();
  } else {
    if (v <= 0.0) return 0;
  }
  return static_cast<T>(v);
}

// Rounds to the nearest integer (halves away from zero), then clamps as
// saturating_cast does.
template <std::integral T>
T saturating_round(double v) {
  return saturating_cast<T>(std::round(v));
}

// The value as T when it is a whole number inside T's range; otherwise
// nothing (NaN, infinities, fractions, out of range).
template <std::integral T>
constexpr std::optional<T> exact_integer(double v) {
  if (!std::isfinite(v) || std::trunc(v) != v) return std::nullopt;
  if (v >= detail::first_above<T>()) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    if (v < -detail::first_above<T>()) return std::nullopt;
  } else {
    if (v < 0.0) return std::nullopt;
  }
  return static_cast<T>(v);
}

}  // namespace plappino
