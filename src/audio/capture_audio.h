#pragma once
// The AAC of a whole capture, encoded while its segments were written: a
// dictation of several segments is uploaded as one m4a of all its samples,
// and this one is ready the moment the capture ends, where building it from
// the segments would decode and encode the whole recording again.
//
// Kept in memory only, and handed out once: a later upload of the same
// recording (a retry) builds its audio from the segments.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plappino::audio {

struct CaptureAudio {
  std::filesystem::path folder;
  std::vector<uint32_t> indexes;  // the segments it holds, in order
  std::string m4a;
  uint64_t samples = 0;
};

void keep_capture_audio(CaptureAudio audio);

// The kept audio of exactly these segments of the folder, taken out; none
// when no capture holds exactly them.
std::optional<CaptureAudio> take_capture_audio(const std::filesystem::path& folder,
                                               const std::vector<uint32_t>& indexes);

}  // namespace plappino::audio
