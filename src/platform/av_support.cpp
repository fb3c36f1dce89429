/*
 * Lets FFmpeg read and write byte buffers in memory as if they were files, and wraps its logging
 * and error texts. Each I/O context keeps a bare pointer to its MemoryFile or MemoryView, so that
 * object must stay at its address until the context is gone. Reads, writes and seeks share the
 * object's one `position`.
 */
#include "platform/av_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plappino::platform::av {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// The new position for a seek, or -1 when it lands outside [0, size].
std::int64_t seek_target(std::int64_t position, std::int64_t size, std::int64_t offset, int whence) {
  std::int64_t target = -1;
  // FFmpeg may add the AVSEEK_FORCE flag to `whence`; it is masked out so that the plain mode can
  // be compared.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = position + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return -1;
  }
  return target >= 0 && target <= size ? target : -1;
}

int write_packet(void* opaque, uint8_t* buf, int size) {
  auto& file = *static_cast<MemoryFile*>(opaque);
  const auto end = static_cast<std::size_t>(file.position) + static_cast<std::size_t>(size);
  // Grows only past the end: with 10 bytes and position 8, writing 4 replaces two and leaves 12. A
  // write after seeking back keeps what follows it.
  if (file.bytes.size() < end) file.bytes.resize(end);
  std::memcpy(file.bytes.data() + file.position, buf, static_cast<std::size_t>(size));
  file.position = static_cast<std::int64_t>(end);
  return size;
}

// Seeking in a MemoryFile or a MemoryView.
template <class Memory>
int64_t seek_memory(void* opaque, int64_t offset, int whence) {
  auto& memory = *static_cast<Memory*>(opaque);
  const auto size = static_cast<std::int64_t>(memory.bytes.size());
  // This asks for the size and must not move the position.
  if (whence == AVSEEK_SIZE) return size;
  const auto target = seek_target(memory.position, size, offset, whence);
  if (target < 0) return AVERROR(EINVAL);
  return memory.position = target;
}

int read_packet(void* opaque, uint8_t* buf, int size) {
  auto& view = *static_cast<MemoryView*>(opaque);
  const auto left = static_cast<std::int64_t>(view.bytes.size()) - view.position;
  const auto count = static_cast<int>(std::min<std::int64_t>(left, size));
  // The end is reported as AVERROR_EOF, since FFmpeg does not take 0 bytes as the end.
  if (count <= 0) return AVERROR_EOF;
  std::memcpy(buf, view.bytes.data() + view.position, static_cast<std::size_t>(count));
  view.position += count;
  return count;
}

Io make_io(void* opaque, bool writing, int (*read)(void*, uint8_t*, int), int (*write)(void*, uint8_t*, int),
           int64_t (*seek)(void*, int64_t, int)) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) return nullptr;
  Io io(avio_alloc_context(buffer, kIoBufferSize, writing ? 1 : 0, opaque, read, write, seek));
  if (!io) {
    // Without a context nothing else owns the buffer; otherwise IoFree frees both.
    av_free(buffer);
    return nullptr;
  }
  io->seekable = AVIO_SEEKABLE_NORMAL;
  return io;
}

}  // namespace

void quiet_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string error_text(std::string_view doing, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(doing) + ": " + text;
}

Io writer_io(MemoryFile& file) { return make_io(&file, true, nullptr, write_packet, seek_memory<MemoryFile>); }

Io reader_io(MemoryView& view) { return make_io(&view, false, read_packet, nullptr, seek_memory<MemoryView>); }

}  // namespace plappino::platform::av
