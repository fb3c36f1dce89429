#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace plappino::audio {

namespace {

std::vector<float> windowed_sinc_taps(uint32_t rate) {
  const double r = rate;
  auto count = static_cast<uint64_t>(std::ceil(5.5 * r / 2000.0)) | 1u;
  const double centre = static_cast<double>(count - 1) / 2.0;
  const double cutoff = 8000.0 / r;
  const double span = static_cast<double>(count - 1);
  constexpr double pi = std::numbers::pi;

  std::vector<double> taps(count);
  double sum = 0.0;
  for (uint64_t j = 0; j < count; ++j) {
    const double d = static_cast<double>(j) - centre;
    const double sinc = d != 0.0 ? std::sin(2.0 * pi * cutoff * d) / (pi * d) : 2.0 * cutoff;
    const double jj = static_cast<double>(j);
    const double window =
        0.42 - 0.5 * std::cos(2.0 * pi * jj / span) + 0.08 * std::cos(4.0 * pi * jj / span);
    taps[j] = window * sinc;
    sum += taps[j];
  }
  std::vector<float> result(count);
  for (uint64_t j = 0; j < count; ++j) result[j] = static_cast<float>(taps[j] / sum);
  return result;
}

size_t whole_part(double position) {
  return position > 0.0 ? static_cast<size_t>(position) : 0;
}

// The filter sums in sixteen lanes, each its own partial sum, instead of
// one serial chain; the processor's vector registers hold them (one of
// 512 bits, two of 256 or four of 128). The lanes are added up in a fixed
// order, the same for every register width. The helpers are always
// inlined into one function built for one instruction set, so no vector
// passes a call whose convention would depend on it (which the compiler
// would warn about, at the end of the file).
#pragma GCC diagnostic ignored "-Wpsabi"

#define PLAPPINO_INLINE inline __attribute__((always_inline))

constexpr size_t kLanes = 16;
using Quarter = float __attribute__((vector_size(16)));
using Half = float __attribute__((vector_size(32)));
using Whole = float __attribute__((vector_size(64)));

// The sixteen lanes in registers of type V.
template <class V>
struct Lanes {
  static constexpr size_t kPerRegister = sizeof(V) / sizeof(float);
  static constexpr size_t kRegisters = kLanes / kPerRegister;
  V r[kRegisters];
};

template <class V>
PLAPPINO_INLINE Lanes<V> zero() {
  Lanes<V> v;
  #pragma GCC unroll 16
  for (auto& r : v.r) r = V{};
  return v;
}

template <class V>
PLAPPINO_INLINE Lanes<V> load(const float* at) {
  Lanes<V> v;
  #pragma GCC unroll 16
  for (size_t i = 0; i < Lanes<V>::kRegisters; ++i)
    std::memcpy(&v.r[i], at + i * Lanes<V>::kPerRegister, sizeof(V));
  return v;
}

// sum += a * b, lane by lane.
template <class V>
PLAPPINO_INLINE void add_product(Lanes<V>& sum, const Lanes<V>& a, const Lanes<V>& b) {
  #pragma GCC unroll 16
  for (size_t i = 0; i < Lanes<V>::kRegisters; ++i) sum.r[i] += a.r[i] * b.r[i];
}

template <class Half, class Whole>
PLAPPINO_INLINE Half halves_added(Whole v) {
  Half low;
  Half high;
  std::memcpy(&low, &v, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&v) + sizeof low, sizeof high);
  return low + high;
}

PLAPPINO_INLINE Quarter to_quarter(Quarter v) { return v; }
PLAPPINO_INLINE Quarter to_quarter(Half v) { return halves_added<Quarter>(v); }
PLAPPINO_INLINE Quarter to_quarter(Whole v) { return to_quarter(halves_added<Half>(v)); }

// Lane l and lane l + 8 first, then l and l + 4, and so on.
template <class V>
PLAPPINO_INLINE float lanes_added(Lanes<V> v) {
  #pragma GCC unroll 16
  for (size_t n = Lanes<V>::kRegisters / 2; n > 0; n /= 2)
    for (size_t i = 0; i < n; ++i) v.r[i] += v.r[i + n];
  const Quarter q = to_quarter(v.r[0]);
  return (q[0] + q[2]) + (q[1] + q[3]);
}

// The taps arranged for sums over x[0] ... x[N]: `current` is the taps
// followed by a zero and gives the low-passed sample at x, `next` is a zero
// followed by the taps and gives the one at x + 1; so both read the same
// input. Both start at a 64-byte boundary, so only the input's loads may
// straddle two cache lines. The sums take whole blocks of lanes; the taps
// left over after the last whole block are summed with the block that ends
// at the last tap, with zeros in the lanes before them, so no sum reads
// past the filter's window and none runs tap by tap.
template <class V>
struct Blocks {
  const float* current = nullptr;
  const float* next = nullptr;
  size_t whole = 0;  // taps in whole blocks
  size_t last = 0;   // first tap of the last block
  Lanes<V> last_current;
  Lanes<V> last_next;
};

template <class V>
PLAPPINO_INLINE Lanes<V> last_block(const float* taps, size_t whole, size_t last) {
  float lanes[kLanes] = {};
  for (size_t l = 0; l < kLanes; ++l)
    if (last + l >= whole) lanes[l] = taps[last + l];
  return load<V>(lanes);
}

template <class V>
PLAPPINO_INLINE Blocks<V> arrange(const std::vector<float>& taps, std::vector<float>& storage) {
  constexpr size_t kAlign = 64 / sizeof(float);
  const size_t sum_length = taps.size() + 1;
  const size_t stride = (sum_length + kAlign - 1) / kAlign * kAlign;
  storage.assign(2 * stride + kAlign, 0.0f);
  const auto misalignment = reinterpret_cast<std::uintptr_t>(storage.data()) % 64 / sizeof(float);
  float* current = storage.data() + (kAlign - misalignment) % kAlign;
  float* next = current + stride;
  std::copy(taps.begin(), taps.end(), current);
  std::copy(taps.begin(), taps.end(), next + 1);

  Blocks<V> b;
  b.current = current;
  b.next = next;
  b.whole = sum_length - sum_length % kLanes;
  b.last = sum_length - kLanes;
  b.last_current = last_block<V>(current, b.whole, b.last);
  b.last_next = last_block<V>(next, b.whole, b.last);
  return b;
}

// Low-passed samples for G outputs at once, which share every load of the
// taps and give the processor G independent chains of additions. Output g
// reads the input from x + k[g]. Each output is summed exactly as it would
// be alone, so how outputs are grouped never changes a result.
template <class V, size_t G>
PLAPPINO_INLINE void filtered(const float* x, const size_t (&k)[G], const Blocks<V>& b, float* out) {
  Lanes<V> sum[G];
  #pragma GCC unroll 16
  for (auto& s : sum) s = zero<V>();
  for (size_t j = 0; j < b.whole; j += kLanes) {
    const auto taps = load<V>(b.current + j);
    #pragma GCC unroll 16
    for (size_t g = 0; g < G; ++g) add_product(sum[g], load<V>(x + k[g] + j), taps);
  }
  #pragma GCC unroll 16
  for (size_t g = 0; g < G; ++g) {
    add_product(sum[g], load<V>(x + k[g] + b.last), b.last_current);
    out[g] = lanes_added(sum[g]);
  }
}

// The same for outputs between two neighbouring low-passed samples: both
// are summed in one pass over the input, and each lane is interpolated
// before the lanes are added up, which saves adding up the second sample's
// lanes. With `frac` 0 the result equals the first sample's.
template <class V, size_t G>
PLAPPINO_INLINE void interpolated(const float* x, const size_t (&k)[G], const float (&frac)[G],
                                  const Blocks<V>& b, float* out) {
  Lanes<V> first[G];
  Lanes<V> second[G];
  #pragma GCC unroll 16
  for (size_t g = 0; g < G; ++g) first[g] = second[g] = zero<V>();
  for (size_t j = 0; j < b.whole; j += kLanes) {
    const auto current = load<V>(b.current + j);
    const auto next = load<V>(b.next + j);
    #pragma GCC unroll 16
    for (size_t g = 0; g < G; ++g) {
      const auto input = load<V>(x + k[g] + j);
      add_product(first[g], input, current);
      add_product(second[g], input, next);
    }
  }
  #pragma GCC unroll 16
  for (size_t g = 0; g < G; ++g) {
    const auto input = load<V>(x + k[g] + b.last);
    add_product(first[g], input, b.last_current);
    add_product(second[g], input, b.last_next);
    #pragma GCC unroll 16
    for (size_t i = 0; i < Lanes<V>::kRegisters; ++i)
      first[g].r[i] = (1.0f - frac[g]) * first[g].r[i] + frac[g] * second[g].r[i];
    out[g] = lanes_added(first[g]);
  }
}

// Filters shorter than a block of lanes (the single tap at or below
// 16 kHz) sum tap by tap.
PLAPPINO_INLINE float filtered_short(const float* x, const std::vector<float>& taps) {
  float sum = 0.0f;
  for (size_t j = 0; j < taps.size(); ++j) sum += x[j] * taps[j];
  return sum;
}

// The interpolation over the `count` low-passed samples that `window`
// yields; returns how many of them are used up.
struct Interpolation {
  const std::vector<float>& window;
  size_t count;
  const std::vector<float>& taps;
  double step;
  double& position;
  std::vector<float>& out;
};

// The outputs one at a time, for filters shorter than a block of lanes.
PLAPPINO_INLINE size_t interpolate_short(const Interpolation& a) {
  const float* x = a.window.data();
  size_t k = whole_part(a.position);
  while (k + 1 < a.count) {
    const auto frac = static_cast<float>(a.position - static_cast<double>(k));
    a.out.push_back((1.0f - frac) * filtered_short(x + k, a.taps) + frac * filtered_short(x + k + 1, a.taps));
    a.position += a.step;
    k = whole_part(a.position);
  }
  return std::min(k, a.count);
}

// G outputs at a time where G of them are complete, then one at a time.
// A group whose outputs all fall on a low-passed sample (always at 48 kHz)
// needs only those samples.
template <class V, size_t G>
PLAPPINO_INLINE size_t interpolate_with(const Interpolation& a) {
  if (a.taps.size() < kLanes) return interpolate_short(a);
  const float* x = a.window.data();
  std::vector<float> arranged;
  const Blocks<V> blocks = arrange<V>(a.taps, arranged);
  size_t k = whole_part(a.position);
  while (k + 1 < a.count) {
    size_t ks[G];
    float fracs[G];
    size_t n = 0;
    bool on_samples = true;
    for (; n < G && k + 1 < a.count; ++n) {
      ks[n] = k;
      fracs[n] = static_cast<float>(a.position - static_cast<double>(k));
      on_samples = on_samples && fracs[n] == 0.0f;
      a.position += a.step;
      k = whole_part(a.position);
    }
    float results[G];
    if (n == G && on_samples) {
      filtered(x, ks, blocks, results);
    } else if (n == G) {
      interpolated(x, ks, fracs, blocks, results);
    } else {
      for (size_t i = 0; i < n; ++i) {
        const size_t one_k[1] = {ks[i]};
        const float one_frac[1] = {fracs[i]};
        if (one_frac[0] == 0.0f) {
          filtered(x, one_k, blocks, results + i);
        } else {
          interpolated(x, one_k, one_frac, blocks, results + i);
        }
      }
    }
    a.out.insert(a.out.end(), results, results + n);
  }
  return std::min(k, a.count);
}

size_t interpolate_plain(const Interpolation& a) { return interpolate_with<Quarter, 1>(a); }

// Built once per vector instruction set; the first call picks the widest
// that the processor has, never the one of the machine that built it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("arch=x86-64-v3"))) size_t interpolate_avx2(const Interpolation& a) {
  return interpolate_with<Half, 2>(a);
}

__attribute__((target("arch=x86-64-v4"))) size_t interpolate_avx512(const Interpolation& a) {
  return interpolate_with<Whole, 8>(a);
}

size_t (*chosen_interpolation())(const Interpolation&) {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("x86-64-v4")) return interpolate_avx512;
  if (__builtin_cpu_supports("x86-64-v3")) return interpolate_avx2;
  return interpolate_plain;
}
#else
size_t (*chosen_interpolation())(const Interpolation&) { return interpolate_plain; }
#endif

size_t interpolate(const Interpolation& a) {
  static const auto chosen = chosen_interpolation();
  return chosen(a);
}

}  // namespace

Resampler16k design_lowpass(uint32_t rate) {
  Resampler16k s;
  s.rate = std::max<uint32_t>(rate, 1);
  if (s.rate <= kTargetRate) {
    s.taps = {1.0f};
  } else {
    s.taps = windowed_sinc_taps(s.rate);
  }
  s.window.assign((s.taps.size() - 1) / 2, 0.0f);
  return s;
}

std::vector<float> resample(Resampler16k& s, std::span<const float> chunk) {
  if (s.rate == kTargetRate) return {chunk.begin(), chunk.end()};

  s.window.insert(s.window.end(), chunk.begin(), chunk.end());
  const size_t n = s.taps.size();
  const size_t count = s.window.size() >= n ? s.window.size() - n + 1 : 0;

  const double step = static_cast<double>(s.rate) / kTargetRate;
  std::vector<float> out;
  out.reserve(static_cast<size_t>(static_cast<double>(count) / step) + 1);
  const size_t consumed = interpolate({s.window, count, s.taps, step, s.position, out});
  s.window.erase(s.window.begin(), s.window.begin() + static_cast<std::ptrdiff_t>(consumed));
  s.position -= static_cast<double>(consumed);
  return out;
}

}  // namespace plappino::audio
