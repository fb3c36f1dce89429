#pragma once
// Writes a recording's audio as a row of numbered 16 kHz mono 16-bit WAV
// parts of at most 35 s, cut at a quiet 100 ms window once a part is 30 s
// long. A closed part gets its final header, reaches the disk, moves to its
// final name, is listed in `segments.txt` and is converted to AAC. Numbering
// continues from the index, so several captures into one folder form one row.
//
// The AAC of a part is encoded as its samples reach the file, so closing a
// part (the end of a dictation above all) only encodes the last few samples
// instead of the whole part at once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "audio/fd.h"
#include "audio/segment_index.h"
#include "base/result.h"
#include "platform/converter.h"

namespace plappino::audio {

struct SegmentWriter {
  std::filesystem::path folder;
  std::vector<int16_t> pending;  // converted samples not yet in the part file
  uint64_t part_samples = 0;     // samples in the open part
  double window_sum = 0.0;       // sum of squares of the current 100 ms window
  uint64_t window_count = 0;
  uint64_t total_samples = 0;    // samples written by this writer
  uint64_t speech_windows = 0;   // completed windows at or above -42 dB
  uint32_t next_index = 0;       // index of the open part, or of the next one
  UniqueFd part_file;            // the open seg-NNNNN.part.wav
  float peak = 0.0f;             // largest absolute sample value
  bool convert = true;           // convert closed parts to AAC
  // The open part's AAC so far; none without `convert`, or once encoding
  // failed (closing then converts from the WAV).
  std::optional<platform::M4aEncoder> encoder;
  // The AAC of everything this writer writes, kept for the upload when the
  // writer finishes (capture_audio.h); none unless asked for, or once a
  // write or its encoding failed.
  std::optional<platform::M4aEncoder> whole;
  uint32_t first_index = 0;  // the first part this writer writes

  // A pause restarts the level window; a cut does not.
  void reset_window() {
    window_sum = 0.0;
    window_count = 0;
  }
};

// Creates the folder (with parents) and continues after its last listed
// segment, past any index whose files are still in the folder.
Result<SegmentWriter> open_segment_writer(const std::filesystem::path& folder);

// Appends 16 kHz samples, cutting parts as they fill; returns the indexes of
// the parts closed during the call.
Result<std::vector<uint32_t>> write_segment_samples(SegmentWriter& writer,
                                                    std::span<const float> samples);

// Closes the open part as a segment; returns its index (the next index when
// no part was open).
Result<uint32_t> close_part(SegmentWriter& writer);

// Appends the pending samples to the open part file.
Result<void> flush_pending(SegmentWriter& writer);

// Appends the line of segment `index` with `samples` to `segments.txt` and
// brings it to the disk.
Result<void> list_segment(const std::filesystem::path& folder, uint32_t index, uint64_t samples);

// Closes a part file as segment `index`: final header from the file's length,
// flushed to the disk, renamed to its final name, listed in `segments.txt`,
// then (when `convert`) converted to AAC, whose failure leaves the WAV.
Result<void> finish_part(const std::filesystem::path& folder, uint32_t index, UniqueFd file,
                         bool convert);

// Converts `seg-NNNNN.wav` to `seg-NNNNN.m4a`, which replaces the WAV once it
// is safely on the disk.
Result<void> convert_segment_to_aac(const std::filesystem::path& folder, uint32_t index);

// Stores the AAC of segment `index` as `seg-NNNNN.m4a` (by way of
// `seg-NNNNN.m4a.tmp`), which replaces the WAV once it is safely on the disk.
// A failed encoding leaves the WAV and fails with "afconvert failed".
Result<void> store_m4a(const std::filesystem::path& folder, uint32_t index, Result<std::string> encoded);

// From now on the writer also encodes all it writes as one AAC, which
// `finish_segments` keeps for the upload of exactly its parts.
void encode_whole_capture(SegmentWriter& writer);

// Closes the last part (an empty one is removed; one whose last samples
// cannot be written keeps what its file holds) and returns the segment list.
Result<std::vector<SegmentEntry>> finish_segments(SegmentWriter writer);

}  // namespace plappino::audio
