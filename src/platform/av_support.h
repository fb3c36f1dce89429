#pragma once
// What the converter's encoder and decoder share around FFmpeg's C API:
// owners that free its objects, its error texts, and byte buffers in memory
// that its container code reads from and writes to (with seeking, which the
// m4a container needs at both ends).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace plappino::platform::av {

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct IoFree {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Resampler = std::unique_ptr<SwrContext, SwrFree>;
using Io = std::unique_ptr<AVIOContext, IoFree>;

// Silences FFmpeg's own log: the command-line modes' standard error carries
// only the program's lines. Called before any use of the libraries.
void quiet_log();

// FFmpeg's description of an error code, after what was being done.
std::string error_text(std::string_view doing, int code);

// A file being written into memory; `bytes` grows as the muxer writes.
struct MemoryFile {
  std::string bytes;
  std::int64_t position = 0;
};

// A file in memory being read; the bytes belong to the caller.
struct MemoryView {
  std::string_view bytes;
  std::int64_t position = 0;
};

// I/O contexts over the two; null when FFmpeg has no memory for one.
Io writer_io(MemoryFile& file);
Io reader_io(MemoryView& view);

}  // namespace plappino::platform::av
