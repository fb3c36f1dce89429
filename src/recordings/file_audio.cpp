/*
 * Prepares a file's audio piece by piece and judges whether it holds enough speech. Filter, mixer
 * and window counts live in the objects between calls, so each file needs its own and its pieces
 * in order.
 */
#include "recordings/file_audio.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "audio/wav.h"

namespace plappino::recordings {

namespace {

constexpr std::size_t kGateWindow = 1600;  // 100 ms at 16 kHz
constexpr std::uint64_t kShortest = 8000;   // 0.5 s
constexpr std::uint64_t kLeastSpeech = 3;   // windows: 0.3 s

bool is_speech(double sum, std::size_t count) {
  const double mean_square = sum / static_cast<double>(count);
  // The floor avoids the logarithm of zero: pure silence gives -120 dB.
  return 10.0 * std::log10(std::max(mean_square, 1e-12)) >= -42.0;
}

}  // namespace

FileAudioPreparer::FileAudioPreparer(bool meeting, std::size_t channels)
    : meeting_(meeting), two_channels_(meeting && channels == 2) {}

std::vector<float> FileAudioPreparer::prepare(const std::vector<std::vector<float>>& piece) {
  // Needs both channels in the piece; other meetings are averaged and mixed without a second
  // signal.
  if (two_channels_) return audio::mix_meeting_audio(mixer_, piece[0], std::span<const float>(piece[1])).output;
  std::vector<float> mono = audio::average_channels(piece, static_cast<float>(piece.size()));
  if (meeting_) return audio::mix_meeting_audio(mixer_, std::move(mono), std::nullopt).output;
  high_pass_.filter(mono);
  return mono;
}

void FileGate::add(std::span<const float> samples) {
  samples_ += samples.size();
  for (const float s : samples) {
    window_sum_ += static_cast<double>(s) * s;
    // A window may span several pieces, so the cut of the pieces does not change the result.
    if (++window_count_ == kGateWindow) {
      if (is_speech(window_sum_, window_count_)) ++speech_windows_;
      window_sum_ = 0.0;
      window_count_ = 0;
    }
  }
}

bool FileGate::passes() const {
  if (samples_ < kShortest) return false;
  // The check for a count above zero prevents a division by zero. The unfinished window is only
  // looked at, so more samples may follow.
  const bool last_window = window_count_ > 0 && is_speech(window_sum_, window_count_);
  return speech_windows_ + (last_window ? 1 : 0) >= kLeastSpeech;
}

bool passes_file_gate(std::span<const float> samples) {
  FileGate gate;
  gate.add(samples);
  return gate.passes();
}

}  // namespace plappino::recordings
