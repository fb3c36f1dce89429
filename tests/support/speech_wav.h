#pragma once
// Speech-like test audio and a WAV writer for feeding the simulated microphone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/sound_machine.h"

namespace plappino::test {

// A 16-bit mono WAV file at `rate`.
inline void write_wav(const std::filesystem::path& path, const std::vector<float>& samples, std::uint32_t rate) {
  std::string bytes;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) {
    bytes.push_back(char(v & 0xFF));
    bytes.push_back(char(v >> 8));
  };
  const auto data = std::uint32_t(samples.size() * 2);
  bytes.reserve(44 + data);
  bytes += "RIFF";
  u32(36 + data);
  bytes += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  bytes += "data";
  u32(data);
  for (float x : samples) u16(std::uint16_t(std::int16_t(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f))));
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Speech-like: one second of a tone, one second of silence, in turn.
inline std::vector<float> alternating_speech(double seconds, std::uint32_t rate) {
  std::vector<float> out(std::size_t(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / rate;
    out[i] = (std::size_t(t) % 2 == 0) ? float(0.4 * std::sin(2 * std::numbers::pi * 300 * t)) : 0.0f;
  }
  return out;
}

// The simulated machine's devices become one microphone, the default input,
// that plays `signal` at `rate`.
inline platform::AudioObjectId use_microphone(const platform::Signal& signal, double rate) {
  namespace sm = platform::sound_machine;
  sm::clear();
  platform::DeviceSpec mic;
  mic.name = u"Testmikrofon";
  mic.uid = "test-mic";
  mic.input_channels = 1;
  mic.nominal_rate = rate;
  mic.input = signal;
  const auto id = sm::add_device(mic);
  sm::set_default_input(id);
  return id;
}

// The simulated machine gets one microphone, the default input, that plays
// the WAV file once, `pace` times faster than real time.
inline platform::AudioObjectId use_microphone_playing_once(const std::filesystem::path& wav, double rate, double pace) {
  namespace sm = platform::sound_machine;
  sm::reset();
  platform::Signal once;
  once.kind = platform::Signal::Kind::wav;
  once.path = wav.string();
  once.once = true;
  const auto id = use_microphone(once, rate);
  sm::set_pace(pace);
  return id;
}

}  // namespace plappino::test
