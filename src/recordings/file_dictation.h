#pragma once
// The file-dictation command line: one WAV file goes the way of a recorded
// dictation (or meeting) through the quality gate, a recording folder under
// `recordings-datei` and the upload queue; the result goes to standard
// output, every other message to standard error, one line each.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recordings/meta.h"
#include "recordings/transcriber.h"

namespace plappino::recordings {

struct FileDictationOptions {
  std::string path;
  bool meeting = false;
  bool paste = false;
};

// Exit codes.
inline constexpr int kFileDone = 0;
inline constexpr int kFileRejectedOrFailed = 1;
inline constexpr int kFileUnusable = 2;

// Runs the whole mode; `on_quota` gets the minutes of a dictation answer.
int dictate_file(const FileDictationOptions& options, const QuotaHandler& on_quota, std::FILE* out = stdout,
                 std::FILE* err = stderr);

// The samples as a live recording would hold them: a dictation averaged and
// high-passed; a meeting mixed (two channels: microphone and computer sound).
std::vector<float> prepare_file_audio(const std::vector<std::vector<float>>& channels, bool meeting);

// Too short (under 0.5 s) or too little speech (under 0.3 s of 100 ms
// windows at -42 dB or more).
bool passes_file_gate(std::span<const float> samples);

// The context a live dictation would take from the front application, from
// `VOXHAFEN_TEST_FIELD`, `..._MATERIAL` and `..._FORMULATE`; none without a
// field.
std::optional<ContextFile> context_from_environment(std::string_view tone_setting);

}  // namespace plappino::recordings
