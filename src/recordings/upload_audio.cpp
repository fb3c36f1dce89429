#include "recordings/upload_audio.h"

#include <optional>
#include <system_error>

#include "audio/capture_audio.h"
#include "audio/fd.h"
#include "audio/segment_index.h"
#include "audio/segment_loading.h"
#include "platform/converter.h"

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;

std::expected<UploadAudio, server::ApiError> unreadable() {
  return std::unexpected(server::temporary_error(kUnreadableAudioText));
}

std::expected<UploadAudio, server::ApiError> not_converted() {
  return std::unexpected(server::temporary_error(kConvertFailedText));
}

// A segment stored as AAC already is the upload of a range of one: sent as
// it is, without decoding and encoding it again. None when the segment is
// a WAV (its conversion failed) or its file gives no length.
std::optional<UploadAudio> segment_as_is(const fs::path& folder, std::uint32_t index) {
  std::error_code ec;
  if (fs::exists(audio::segment_path(folder, index, ".wav"), ec)) return std::nullopt;
  auto bytes = audio::read_file_bytes(audio::segment_path(folder, index, ".m4a"));
  if (!bytes) return std::nullopt;
  UploadAudio audio;
  audio.bytes.assign(bytes->begin(), bytes->end());
  const auto samples = platform::m4a_samples(audio.bytes);
  if (!samples) return std::nullopt;
  audio.seconds = static_cast<double>(*samples) / 16000.0;
  return audio;
}

}  // namespace

std::expected<UploadAudio, server::ApiError> build_upload_audio(const fs::path& folder, std::uint32_t first,
                                                                 std::uint32_t end) {
  std::vector<std::uint32_t> indexes;
  for (const auto& entry : audio::read_segments(folder))
    if (entry.index >= first && entry.index < end) indexes.push_back(entry.index);
  if (auto whole = audio::take_capture_audio(folder, indexes)) {
    UploadAudio audio;
    audio.bytes = std::move(whole->m4a);
    audio.seconds = static_cast<double>(whole->samples) / 16000.0;
    return audio;
  }
  if (indexes.size() == 1) {
    if (auto as_is = segment_as_is(folder, indexes.front())) return std::move(*as_is);
  }

  // Several segments become one AAC stream, one segment at a time: memory
  // holds one segment's samples and the compressed upload.
  auto encoder = platform::M4aEncoder::open();
  if (!encoder) return not_converted();
  for (const std::uint32_t index : indexes) {
    const auto samples = audio::load_segment(folder, index);
    if (!samples) return unreadable();
    if (!encoder->write(*samples)) return not_converted();
  }
  const auto seconds = static_cast<double>(encoder->samples()) / 16000.0;
  auto bytes = encoder->finish();
  if (!bytes) return not_converted();
  UploadAudio audio;
  audio.bytes = std::move(*bytes);
  audio.seconds = seconds;
  return audio;
}

}  // namespace plappino::recordings
