/*
 * Reads a WAV file from disk piece by piece and returns each channel at 16 kHz. open finds the
 * layout through find_wav_layout and sets up one converter per channel; next then reads, decodes
 * and converts a block of frames, and adds the filter's tail to the last one. Callers repeat next
 * until done() is true.
 */
#include "audio/wav_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace plappino::audio {

namespace {

Result<void> read_exactly(int fd, std::span<uint8_t> into, uint64_t at) {
  size_t done = 0;
  while (done < into.size()) {
    // pread may deliver less than asked, so the loop continues at the offset reached. It leaves
    // the descriptor's own position alone.
    const ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text());
    if (n == 0) return fail(os_error_text(EIO));  // the file shrank under us
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Result<WavStream> WavStream::open(const std::filesystem::path& path) {
  auto file = PLAPPINO_TRY(open_file(path, O_RDONLY));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(os_error_text());
  // Opening a directory for reading succeeds, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  // find_wav_layout reports a failed read as a malformed file. The system's text is kept aside and
  // checked first, so it wins.
  std::optional<std::string> read_error;
  auto layout = find_wav_layout(static_cast<uint64_t>(info.st_size), [&](uint64_t at, std::span<uint8_t> into) {
    auto read = read_exactly(file.get(), into, at);
    if (!read) read_error = read.error();
    return read.has_value();
  });
  if (read_error) return fail(*read_error);
  if (!layout) return fail(layout.error());
  return WavStream(std::move(file), *layout);
}

WavStream::WavStream(UniqueFd file, WavLayout layout) : file_(std::move(file)), layout_(layout) {
  for (uint16_t k = 0; k < layout_.channels; ++k) to_16k_.emplace_back(layout_.rate, layout_.frames);
}

uint64_t WavStream::length() const {
  return layout_.rate == kTargetRate ? layout_.frames : layout_.frames * kTargetRate / layout_.rate;
}

// The position advances only after a successful read. With frames at 0 nothing moves unless the
// end is already reached. A file without frames still needs one call before done() is true.
Result<std::vector<std::vector<float>>> WavStream::next(uint64_t frames) {
  std::vector<std::vector<float>> out(layout_.channels);
  if (finished_) return out;
  const uint64_t count = std::min(frames, layout_.frames - read_frames_);
  if (count > 0) {
    std::vector<uint8_t> body(static_cast<size_t>(count * layout_.frame_bytes()));
    PLAPPINO_TRY(read_exactly(file_.get(), body, layout_.data_start + read_frames_ * layout_.frame_bytes()));
    read_frames_ += count;
    auto decoded = decode_wav_frames(body, layout_.channels);
    for (size_t k = 0; k < out.size(); ++k) out[k] = to_16k_[k].push(decoded[k]);
  }
  if (read_frames_ == layout_.frames) {
    // The filter's tail belongs to the last piece.
    for (size_t k = 0; k < out.size(); ++k) {
      const auto tail = to_16k_[k].finish();
      out[k].insert(out[k].end(), tail.begin(), tail.end());
    }
    finished_ = true;
  }
  return out;
}

}  // namespace plappino::audio
