#pragma once
// For tests of the recordings pipeline: recording folders with their meta
// and segments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/segment_index.h"
#include "audio/wav.h"
#include "base/clock.h"
#include "recordings/meta.h"
#include "recordings/unsaved_meta.h"

namespace plappino::recordings {

// Writes segment `index` of `samples` samples (a quiet tone) and lists it.
inline void add_segment(const std::filesystem::path& folder, std::uint32_t index, std::uint64_t samples) {
  std::vector<float> signal(samples);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = (i % 32 < 16) ? 0.1f : -0.1f;
  const auto bytes = audio::encode_wav(signal);
  std::ofstream(audio::segment_path(folder, index, ".wav"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(folder / audio::kSegmentIndexFile, std::ios::binary | std::ios::app)
      << audio::segment_line(index, samples);
}

// Segment `index` as a part never closed, as a capture stopped by a full
// disk or a crash leaves it: its samples are there, its header still says
// none, and no line lists it.
inline void add_open_part(const std::filesystem::path& folder, std::uint32_t index, std::uint64_t samples) {
  const auto index_file = folder / audio::kSegmentIndexFile;
  std::error_code ec;
  const bool listed_before = std::filesystem::exists(index_file, ec);
  const auto lines = listed_before ? std::filesystem::file_size(index_file) : 0;
  add_segment(folder, index, samples);
  if (listed_before) std::filesystem::resize_file(index_file, lines);
  else std::filesystem::remove(index_file);
  const auto part = audio::segment_path(folder, index, ".part.wav");
  std::filesystem::rename(audio::segment_path(folder, index, ".wav"), part);
  std::fstream file(part, std::ios::binary | std::ios::in | std::ios::out);
  const auto empty = audio::wav_header(0);
  file.write(reinterpret_cast<const char*>(empty.data()), static_cast<std::streamsize>(empty.size()));
}

inline Meta new_meta(const std::string& id, RecordingKind kind, RecordingState state) {
  Meta meta;
  meta.id = id;
  meta.kind = kind;
  meta.state = state;
  meta.created_at = now_ms();
  meta.language = "de";
  return meta;
}

// Writes `meta` into its folder below `recordings`, made when missing, and
// gives the folder.
inline std::filesystem::path add_recording(const std::filesystem::path& recordings, const Meta& meta) {
  const auto folder = recordings / meta.id;
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(write_meta(folder, meta)) << meta.id;
  return folder;
}

// Makes `meta` the record kept for `folder` for want of room, while its
// `meta.json` still holds the state before, as after a full disk: a folder
// in the file's place keeps the write from replacing it.
inline void keep_as_unsaved(const std::filesystem::path& folder, const Meta& meta) {
  const auto file = folder / "meta.json";
  const auto aside = folder / "meta.json.before";
  std::filesystem::rename(file, aside);
  std::filesystem::create_directory(file);
  EXPECT_FALSE(save_meta(folder, meta)) << meta.id;
  std::filesystem::remove(file);
  std::filesystem::rename(aside, file);
}

}  // namespace plappino::recordings
