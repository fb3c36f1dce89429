#pragma once
// The recordings directory: one folder per recording, named by its id, with
// `meta.json`, the audio segments and their index, and small markers.
// Every function takes the directory or folder, so the application's
// `recordings` and the file dictation's `recordings-datei` work the same.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "recordings/meta.h"

namespace plappino::recordings {

// The file dictation's recordings, beside `recordings` in the data folder.
inline constexpr std::string_view kFileDictationFolder = "recordings-datei";

inline constexpr std::string_view kDiscardedMarker = "discarded";
inline constexpr std::string_view kEndedMarker = "ended";
inline constexpr std::string_view kEventFile = "event.json";

struct Recording {
  std::filesystem::path folder;
  Meta meta;
};

// "<ms>-<8 lower-case hex digits>": the wall clock's nanoseconds within the
// current second XOR the process id, so two ids of one millisecond differ.
std::string new_recording_id(std::uint64_t created_ms);
// The same from given parts.
std::string recording_id(std::uint64_t created_ms, std::uint32_t sub_second_ns, std::uint32_t process_id);

struct NewRecording {
  std::string id;
  std::filesystem::path folder;
};

// Makes a new recording's folder in `dir` (created with missing parents).
// The folder is created exclusively: when one of that name exists already,
// a new id is made, so two recordings never share a folder. The failure
// text is the system's description. `make_id` is replaceable for tests.
Result<NewRecording> create_recording_folder(
    const std::filesystem::path& dir, std::uint64_t created_ms,
    const std::function<std::string(std::uint64_t)>& make_id = new_recording_id);

// Every readable, not discarded recording, newest first; recordings created
// in the same millisecond keep the directory's order. Never fails: an
// unreadable directory lists as empty. Records whose files did not change
// since an earlier listing are not read again (`record_cache.h`).
std::vector<Recording> list_recordings(const std::filesystem::path& dir);

bool is_discarded(const std::filesystem::path& folder);
// Failures are ignored.
void mark_discarded(const std::filesystem::path& folder);

// Fills a meeting's missing `event` from `event.json`; leaves it none when
// the file is missing or malformed.
void read_event(const std::filesystem::path& folder, Meta& meta);

// Removes the segments, `segments.txt` and `levels.bin`; keeps everything
// else (`part.wav` included). Failures are ignored.
void delete_audio(const std::filesystem::path& folder);

// The first non-blank of `first_choice` and the event's title, trimmed;
// "Meeting" when there is none.
std::string meeting_title(const Meta& meta, std::optional<std::string_view> first_choice);

}  // namespace plappino::recordings
