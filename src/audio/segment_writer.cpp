#include "audio/segment_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>

#include "audio/capture_audio.h"
#include "audio/wav.h"
#include "platform/converter.h"

namespace plappino::audio {

namespace {

constexpr uint64_t kWindow = 1600;               // 100 ms
constexpr uint64_t kMaxPart = 35 * 16000;        // a part never grows beyond 35 s
constexpr uint64_t kQuietCutFrom = 30 * 16000;   // from 30 s a quiet window cuts
constexpr double kQuietDb = -40.0;
constexpr double kSpeechDb = -42.0;

Result<void> open_part(SegmentWriter& w) {
  const auto path = segment_path(w.folder, w.next_index, ".part.wav");
  auto file = PLAPPINO_TRY(open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  PLAPPINO_TRY(write_all(file.get(), wav_header(0)));
  w.part_file = std::move(file);
  w.part_samples = 0;
  w.encoder.reset();
  if (w.convert) {
    if (auto encoder = platform::M4aEncoder::open()) w.encoder = std::move(*encoder);
  }
  return {};
}

// Feeds what reached the part file to the AACs; a failure drops an encoder.
void encode_written(SegmentWriter& w, std::span<const int16_t> samples) {
  if (w.encoder && !w.encoder->write(samples)) w.encoder.reset();
  if (w.whole && !w.whole->write(samples)) w.whole.reset();
}

// Counts one sample into the level window; true when the part should be cut.
bool count_sample(SegmentWriter& w, float x) {
  w.part_samples += 1;
  w.window_sum += static_cast<double>(x) * static_cast<double>(x);
  w.window_count += 1;
  if (w.window_count < kWindow) return w.part_samples >= kMaxPart;

  const double mean = w.window_sum / static_cast<double>(w.window_count);
  const double level = 10.0 * std::log10(std::fmax(mean, 1e-12));
  if (level >= kSpeechDb) w.speech_windows += 1;
  w.reset_window();
  return w.part_samples >= kMaxPart || (level < kQuietDb && w.part_samples >= kQuietCutFrom);
}

Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

// Writes the final header and brings the part to the disk; closes the file.
Result<uint64_t> seal_part(UniqueFd file) {
  const off_t length = ::lseek(file.get(), 0, SEEK_END);
  if (length < 0) return fail(os_error_text());
  const uint64_t bytes = static_cast<uint64_t>(length);
  const uint64_t samples = bytes > kWavHeaderSize ? (bytes - kWavHeaderSize) / 2 : 0;
  // A write cut short by a full disk may have left half a sample.
  if (bytes > kWavHeaderSize && ::ftruncate(file.get(), static_cast<off_t>(kWavHeaderSize + 2 * samples)) != 0)
    return fail(os_error_text());
  PLAPPINO_TRY(write_all_at(file.get(), wav_header(samples), 0));
  PLAPPINO_TRY(sync_file(file.get()));
  PLAPPINO_TRY(file.close());
  return samples;
}

Result<void> write_synced(const std::filesystem::path& path, std::string_view bytes) {
  auto file = PLAPPINO_TRY(open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  PLAPPINO_TRY(write_all(file.get(), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
  PLAPPINO_TRY(sync_file(file.get()));
  return file.close();
}

// The m4a of a closed part's WAV.
Result<std::string> encode_wav_file(const std::vector<uint8_t>& wav) {
  return platform::encode_m4a(stored_samples(PLAPPINO_TRY(read_wav_mono(wav))));
}

// Final header from the file's length, on the disk, under its final name and
// listed; returns the part's samples. The length is taken from the end of
// the file, whatever the caller's position, so a part left open by an
// interrupted program keeps its audio.
Result<uint64_t> list_part(const std::filesystem::path& folder, uint32_t index, UniqueFd file) {
  const uint64_t samples = PLAPPINO_TRY(seal_part(std::move(file)));
  PLAPPINO_TRY(rename_file(segment_path(folder, index, ".part.wav"), segment_path(folder, index, ".wav")));
  PLAPPINO_TRY(sync_folder(folder));
  PLAPPINO_TRY(list_segment(folder, index, samples));
  return samples;
}

// Whether any file of segment `index` is in the folder, closed or not.
bool index_in_use(const std::filesystem::path& folder, uint32_t index) {
  std::error_code ec;
  for (const char* suffix : {".part.wav", ".wav", ".m4a", ".m4a.tmp"})
    if (std::filesystem::exists(segment_path(folder, index, suffix), ec)) return true;
  return false;
}

// Keeps the whole capture's AAC when the folder lists exactly the parts this
// writer wrote, each once.
void keep_whole(SegmentWriter& w, const std::vector<SegmentEntry>& listed) {
  std::vector<uint32_t> written;
  for (uint32_t index = w.first_index; index < w.next_index; ++index) written.push_back(index);
  std::vector<uint32_t> indexes;
  for (const auto& entry : listed)
    if (entry.index >= w.first_index) indexes.push_back(entry.index);
  if (indexes != written) return;
  const uint64_t samples = w.whole->samples();
  if (auto m4a = w.whole->finish()) keep_capture_audio({w.folder, std::move(indexes), std::move(*m4a), samples});
}

}  // namespace

Result<void> list_segment(const std::filesystem::path& folder, uint32_t index, uint64_t samples) {
  auto file = PLAPPINO_TRY(
      open_file(folder / kSegmentIndexFile, O_WRONLY | O_APPEND | O_CREAT, 0666));
  const off_t before = ::lseek(file.get(), 0, SEEK_END);
  if (before < 0) return fail(os_error_text());
  const std::string line = segment_line(index, samples);
  if (auto written = write_all(file.get(), {reinterpret_cast<const uint8_t*>(line.data()), line.size()}); !written) {
    // A line cut short by a full disk would run into the next one, and both
    // would be lost to every reader.
    (void)::ftruncate(file.get(), before);
    return written;
  }
  PLAPPINO_TRY(sync_file(file.get()));
  return file.close();
}

Result<SegmentWriter> open_segment_writer(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  SegmentWriter w;
  w.folder = folder;
  const auto listed = read_segments(folder);
  if (!listed.empty()) w.next_index = listed.back().index + 1;
  // A part whose close failed (or whose index line was lost) still has its
  // file; numbering past it keeps a new part from overwriting that audio.
  while (w.next_index < UINT32_MAX && index_in_use(folder, w.next_index)) ++w.next_index;
  w.first_index = w.next_index;
  return w;
}

Result<std::vector<uint32_t>> write_segment_samples(SegmentWriter& w,
                                                    std::span<const float> samples) {
  std::vector<uint32_t> closed;
  for (float x : samples) {
    if (!w.part_file) PLAPPINO_TRY(open_part(w));
    w.total_samples += 1;
    if (std::fabs(x) > w.peak) w.peak = std::fabs(x);
    w.pending.push_back(sample_to_i16(x));
    if (count_sample(w, x)) closed.push_back(PLAPPINO_TRY(close_part(w)));
  }
  PLAPPINO_TRY(flush_pending(w));
  return closed;
}

Result<void> flush_pending(SegmentWriter& w) {
  if (!w.part_file || w.pending.empty()) return {};
  std::vector<uint8_t> bytes(2 * w.pending.size());
  for (size_t i = 0; i < w.pending.size(); ++i) {
    const auto v = static_cast<uint16_t>(w.pending[i]);
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  if (auto written = write_all(w.part_file.get(), bytes); !written) {
    // Some of the bytes may be in the file: no AAC would hold the same.
    w.encoder.reset();
    w.whole.reset();
    return written;
  }
  encode_written(w, w.pending);
  w.pending.clear();
  return {};
}

Result<uint32_t> close_part(SegmentWriter& w) {
  PLAPPINO_TRY(flush_pending(w));
  if (!w.part_file) return w.next_index;
  auto encoder = std::exchange(w.encoder, std::nullopt);
  const uint64_t samples = PLAPPINO_TRY(list_part(w.folder, w.next_index, std::move(w.part_file)));
  if (w.convert) {
    // The AAC made while writing holds the same samples as the WAV; without
    // it (or should it not match) the WAV is converted as a whole.
    if (encoder && encoder->samples() == samples)
      (void)store_m4a(w.folder, w.next_index, encoder->finish());
    else
      (void)convert_segment_to_aac(w.folder, w.next_index);
  }
  const uint32_t closed = w.next_index;
  w.next_index += 1;
  w.part_samples = 0;
  return closed;
}

Result<void> finish_part(const std::filesystem::path& folder, uint32_t index, UniqueFd file,
                         bool convert) {
  PLAPPINO_TRY(list_part(folder, index, std::move(file)));
  if (convert) (void)convert_segment_to_aac(folder, index);
  return {};
}

Result<void> convert_segment_to_aac(const std::filesystem::path& folder, uint32_t index) {
  const auto wav = read_file_bytes(segment_path(folder, index, ".wav"));
  return store_m4a(folder, index, wav ? encode_wav_file(*wav) : fail(wav.error()));
}

Result<void> store_m4a(const std::filesystem::path& folder, uint32_t index, Result<std::string> encoded) {
  const auto tmp = segment_path(folder, index, ".m4a.tmp");
  if (!encoded) return fail("afconvert failed");
  // The WAV is durable; it may only go once its replacement is on the disk too.
  if (auto written = write_synced(tmp, *encoded); !written) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return written;
  }
  const auto wav = segment_path(folder, index, ".wav");
  const auto m4a = segment_path(folder, index, ".m4a");
  PLAPPINO_TRY(rename_file(tmp, m4a));
  PLAPPINO_TRY(sync_folder(folder));
  std::error_code ec;
  std::filesystem::remove(wav, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

void encode_whole_capture(SegmentWriter& w) {
  if (auto encoder = platform::M4aEncoder::open()) w.whole = std::move(*encoder);
}

Result<std::vector<SegmentEntry>> finish_segments(SegmentWriter w) {
  if (w.part_samples > 0 || !w.pending.empty()) {
    if (auto closed = close_part(w); !closed) {
      // A part whose last samples could not be written (a full disk) still
      // becomes a segment of what its file holds; the rest is lost.
      if (!w.part_file) return fail(closed.error());
      w.pending.clear();
      PLAPPINO_TRY(finish_part(w.folder, w.next_index, std::move(w.part_file), w.convert));
    }
  } else if (w.part_file) {
    (void)w.part_file.close();
    std::error_code ignored;
    std::filesystem::remove(segment_path(w.folder, w.next_index, ".part.wav"), ignored);
  }
  auto listed = read_segments(w.folder);
  if (w.whole && w.next_index > w.first_index) keep_whole(w, listed);
  return listed;
}

}  // namespace plappino::audio
