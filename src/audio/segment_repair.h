#pragma once
// A recording folder whose capture ended without closing its parts cleanly
// (a full disk, a crash): an open part is closed as a segment of the length
// its file holds, and a closed part missing from `segments.txt` is listed,
// so that everything recorded is read by the upload.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace plappino::audio {

// The segment index of a file name: "seg-", then decimal digits (an
// optional leading "+") up to the next "." or the end.
std::optional<uint32_t> segment_file_index(std::string_view name);

// Closes every open part (one without samples is removed; a closed part is
// converted as the writer would) and lists every closed WAV segment that
// `segments.txt` lacks. Only for a folder that no capture writes to any
// more. A failure (a full disk) leaves the files for a later call, and until
// one succeeds `segments.txt` does not hold all the recording's audio.
Result<void> settle_segment_files(const std::filesystem::path& folder);

}  // namespace plappino::audio
