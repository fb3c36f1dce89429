/*
 * Encodes mono 16-bit samples to AAC and builds the m4a file in memory. `open` prepares the codec
 * and writes the container's header, `write` gathers samples into whole frames, and `finish` sends
 * the remainder, ends the stream and hands over the bytes. Frames reach the codec through
 * `State::send`, and `drain` moves the resulting packets into the container. After a failed write
 * or a started finish, `spent` makes further calls of either fail.
 */
#include <algorithm>

#include "platform/av_support.h"
#include "platform/converter.h"

namespace plappino::platform {

// Held by pointer, so `file` and `io` keep their addresses when the encoder is moved. `io` is
// declared after `file` and therefore destroyed before it.
struct M4aEncoder::State {
  av::MemoryFile file;
  av::Io io;
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  av::Codec codec;
  av::Frame frame;
  av::Packet packet;
  std::vector<float> waiting;  // samples short of a whole AAC frame
  // Counted in samples, as the codec's time base is one sample.
  std::int64_t next_pts = 0;
  std::uint64_t written = 0;
  bool spent = false;

  ~State() { avformat_free_context(format); }

  Result<void> start() {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return fail("Kein AAC-Kodierer.");
    int code = avformat_alloc_output_context2(&format, nullptr, "ipod", nullptr);
    if (code < 0) return fail(av::error_text("m4a", code));
    // No encoder name or creation time: the same samples give the same file.
    format->flags |= AVFMT_FLAG_BITEXACT;

    codec.reset(avcodec_alloc_context3(aac));
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!codec || !frame || !packet) return fail("Kein Speicher für die Umwandlung.");
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = kM4aRate;
    codec->bit_rate = kM4aBitRate;
    codec->time_base = AVRational{1, kM4aRate};
    av_channel_layout_default(&codec->ch_layout, 1);
    // Such a container keeps the codec's configuration in its header, not in the packets. The flag
    // only works if set before the codec is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((code = avcodec_open2(codec.get(), aac, nullptr)) < 0) return fail(av::error_text("AAC", code));

    stream = avformat_new_stream(format, nullptr);
    if (!stream) return fail("Kein Speicher für die Umwandlung.");
    stream->time_base = codec->time_base;
    if ((code = avcodec_parameters_from_context(stream->codecpar, codec.get())) < 0)
      return fail(av::error_text("AAC", code));

    io = av::writer_io(file);
    if (!io) return fail("Kein Speicher für die Umwandlung.");
    format->pb = io.get();
    // The movie's time scale is the track's rate: the edit that ends the
    // track is counted in samples, not in milliseconds.
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "movie_timescale", kM4aRate, 0);
    code = avformat_write_header(format, &options);
    // The muxer leaves options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (code < 0) return fail(av::error_text("m4a", code));

    frame->format = codec->sample_fmt;
    frame->sample_rate = codec->sample_rate;
    // The frame size is known only once the codec is open, and av_frame_get_buffer below takes the
    // buffer's size from it.
    frame->nb_samples = codec->frame_size;
    if ((code = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout)) < 0 ||
        (code = av_frame_get_buffer(frame.get(), 0)) < 0)
      return fail(av::error_text("AAC", code));
    waiting.reserve(static_cast<std::size_t>(codec->frame_size));
    return {};
  }

  // Sends one frame of `count` waiting samples (the last may be shorter),
  // or the end of the stream when `count` is 0.
  Result<void> send(int count) {
    int code = 0;
    if (count == 0) {
      code = avcodec_send_frame(codec.get(), nullptr);
    } else {
      // The codec may still refer to the buffer of the previous frame; in that case this gives the
      // frame a new one, so that frame is not overwritten.
      if ((code = av_frame_make_writable(frame.get())) < 0) return fail(av::error_text("AAC", code));
      frame->nb_samples = count;
      // With a frame size of 1,024, 2,500 samples go out as frames at 0, 1,024 and 2,048, the last
      // holding 452.
      frame->pts = next_pts;
      next_pts += count;
      std::copy_n(waiting.begin(), count, reinterpret_cast<float*>(frame->data[0]));
      waiting.erase(waiting.begin(), waiting.begin() + count);
      code = avcodec_send_frame(codec.get(), frame.get());
    }
    if (code < 0) return fail(av::error_text("AAC", code));
    return drain();
  }

  Result<void> drain() {
    for (;;) {
      int code = avcodec_receive_packet(codec.get(), packet.get());
      // Wanting more input and having reached the end are both normal. The first frames may give
      // no packet, as the codec holds some back.
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
      if (code < 0) return fail(av::error_text("AAC", code));
      // Writing the header may have changed the stream's time base, so the codec's times are
      // converted.
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      code = av_write_frame(format, packet.get());
      // av_write_frame leaves the packet with the caller, so it is released here, before the error
      // check.
      av_packet_unref(packet.get());
      if (code < 0) return fail(av::error_text("m4a", code));
    }
  }
};

M4aEncoder::M4aEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
M4aEncoder::M4aEncoder(M4aEncoder&&) noexcept = default;
M4aEncoder& M4aEncoder::operator=(M4aEncoder&&) noexcept = default;
M4aEncoder::~M4aEncoder() = default;

Result<M4aEncoder> M4aEncoder::open() {
  if (converter_failing()) return fail("Umwandlung abgeschaltet.");
  av::quiet_log();
  auto state = std::make_unique<State>();
  PLAPPINO_TRY(state->start());
  return M4aEncoder(std::move(state));
}

Result<void> M4aEncoder::write(std::span<const std::int16_t> samples) {
  auto& s = *state_;
  if (s.spent) return fail("Umwandlung schon beendet.");
  const auto frame_size = static_cast<std::size_t>(s.codec->frame_size);
  for (const std::int16_t x : samples) {
    // Maps to -1.0 up to just below 1.0: -32,768 becomes -1.0 and 16,384 becomes 0.5.
    s.waiting.push_back(static_cast<float>(x) / 32768.0f);
    // Full frames leave at once, so less than one frame is waiting between calls.
    if (s.waiting.size() == frame_size) {
      if (auto sent = s.send(static_cast<int>(frame_size)); !sent) {
        s.spent = true;
        return sent;
      }
    }
  }
  // Reached only when the whole span was taken; a failed call adds nothing to the count.
  s.written += samples.size();
  return {};
}

Result<std::string> M4aEncoder::finish() {
  auto& s = *state_;
  if (s.spent || converter_failing()) return fail("Umwandlung schon beendet.");
  // Set before anything is sent, so a finish that fails halfway cannot be repeated.
  s.spent = true;
  // A count of 0 would mean the end of the stream to `send`, so an empty remainder is skipped.
  if (!s.waiting.empty()) PLAPPINO_TRY(s.send(static_cast<int>(s.waiting.size())));
  PLAPPINO_TRY(s.send(0));
  // Comes after the last packet, because the trailer completes the index of all packets written.
  if (const int code = av_write_trailer(s.format); code < 0) return fail(av::error_text("m4a", code));
  // Pushes what the I/O buffer still holds into `file` before its bytes are moved out.
  avio_flush(s.io.get());
  return std::move(s.file.bytes);
}

std::uint64_t M4aEncoder::samples() const { return state_->written; }

Result<std::string> encode_m4a(std::span<const std::int16_t> samples) {
  auto encoder = PLAPPINO_TRY(M4aEncoder::open());
  PLAPPINO_TRY(encoder.write(samples));
  return encoder.finish();
}

}  // namespace plappino::platform
