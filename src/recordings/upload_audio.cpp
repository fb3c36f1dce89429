#include "recordings/upload_audio.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "audio/segment_loading.h"
#include "audio/wav.h"
#include "platform/converter.h"

namespace plappino::recordings {

namespace {

namespace fs = std::filesystem;

// Nanoseconds of the wall clock: calls at different moments never share
// their temporary files.
std::string file_number() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return std::to_string(ns > 0 ? ns : 0);
}

bool write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> convert(const fs::path& wav, const fs::path& m4a, const std::vector<float>& samples) {
  if (!write_bytes(wav, audio::encode_wav(samples))) return std::nullopt;
  const auto status = platform::run_afconvert({"-f", "m4af", "-d", "aac", "-b", "32000", wav.string(), m4a.string()});
  if (!status || *status != 0) return std::nullopt;
  return read_bytes(m4a);
}

}  // namespace

std::expected<UploadAudio, server::ApiError> build_upload_audio(const fs::path& folder, std::uint32_t first,
                                                                 std::uint32_t end) {
  const auto samples = audio::load_segments(folder, first, end);
  if (!samples) return std::unexpected(server::temporary_error(kUnreadableAudioText));

  const fs::path tmp = folder / "tmp";
  std::error_code ignored;
  fs::create_directories(tmp, ignored);
  const std::string number = file_number();
  const fs::path wav = tmp / ("rec-" + number + ".wav");
  const fs::path m4a = tmp / ("rec-" + number + ".m4a");

  auto bytes = convert(wav, m4a, *samples);
  fs::remove(wav, ignored);
  fs::remove(m4a, ignored);
  if (!bytes) return std::unexpected(server::temporary_error(kConvertFailedText));
  if (fs::is_empty(tmp, ignored)) fs::remove(tmp, ignored);

  UploadAudio audio;
  audio.bytes = std::move(*bytes);
  audio.seconds = static_cast<double>(samples->size()) / 16000.0;
  return audio;
}

}  // namespace plappino::recordings
