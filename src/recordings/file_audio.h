#pragma once
// The audio of a dictated file, prepared in pieces as a live recording would
// hold it, and the quality gate counted over those pieces: a file of any
// length passes through a fixed amount of memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/high_pass.h"
#include "audio/meeting_mixer.h"

namespace plappino::recordings {

// 250 ms of the file at a time: the recording thread's cycle, so a meeting's
// mixer sees the file as it would see a live meeting.
inline constexpr double kFilePieceSeconds = 0.25;

// A dictation averaged and high-passed; a meeting mixed (two channels:
// microphone and computer sound; any other count averaged as microphone).
class FileAudioPreparer {
 public:
  FileAudioPreparer(bool meeting, std::size_t channels);
  // One piece of every channel at 16 kHz, all of the same length.
  std::vector<float> prepare(const std::vector<std::vector<float>>& piece);

 private:
  bool meeting_;
  bool two_channels_;
  audio::HighPass high_pass_;
  audio::MeetingMixer mixer_;
};

// Too short (under 0.5 s) or too little speech (under 0.3 s of 100 ms windows
// at -42 dB or more, the last window possibly shorter).
class FileGate {
 public:
  void add(std::span<const float> samples);
  bool passes() const;

 private:
  std::uint64_t samples_ = 0;
  std::uint64_t speech_windows_ = 0;
  double window_sum_ = 0.0;
  std::size_t window_count_ = 0;
};

bool passes_file_gate(std::span<const float> samples);

}  // namespace plappino::recordings
