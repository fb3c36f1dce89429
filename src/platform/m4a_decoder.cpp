/*
 * Decodes the audio track of an m4a, from a path or from memory, and can also give its sample
 * count without decoding. Packets read from the container go through `send` to the codec, and its
 * frames through `convert` to the resampler, which appends to `out_`. At the end the codec is
 * drained before the resampler, since its last frames still have to pass through it. Only then is
 * the result cut to the track's length.
 */
#include <cmath>
#include <limits>
#include <optional>

#include "platform/av_support.h"
#include "platform/converter.h"

namespace plappino::platform {

namespace {

constexpr const char* kNoMemory = "Kein Speicher für die Umwandlung.";

struct Input {
  AVFormatContext* format = nullptr;
  av::Io io;  // only for bytes in memory
  // This body runs before the members are destroyed, so the format is closed while `io` still
  // exists. After a failed open `format` is null, which avformat_close_input accepts.
  ~Input() { avformat_close_input(&format); }
};

// The samples at 16 kHz that the track's own length gives: an AAC decoder
// gives whole frames of 1,024 samples, so without this every decoded file
// would end in up to 1,023 samples of padding. None when the container
// gives no length.
std::optional<std::uint64_t> track_samples(const AVStream& stream) {
  if (stream.duration <= 0 || stream.time_base.num <= 0 || stream.time_base.den <= 0) return std::nullopt;
  // A duration of 96,000 in units of 1/48,000 s is 2 s, which gives 32,000 samples at 16 kHz.
  const double samples = std::round(static_cast<double>(stream.duration) * stream.time_base.num /
                                    stream.time_base.den * kM4aRate);
  // A length that rounds to 0 or does not fit 32 bits counts as no length.
  if (!(samples >= 1.0 && samples <= std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return static_cast<std::uint64_t>(samples);
}

// Good for one run: the codec is left drained and `out_` is moved out.
class Decoder {
 public:
  Result<std::vector<std::int16_t>> run(AVFormatContext* format) {
    const AVCodec* codec_type = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec_type, 0);
    if (index < 0) return fail(av::error_text("m4a", index));
    const AVStream& stream = *format->streams[index];
    codec_.reset(avcodec_alloc_context3(codec_type));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!codec_ || !frame_ || !packet_) return fail(kNoMemory);
    int code = avcodec_parameters_to_context(codec_.get(), stream.codecpar);
    if (code >= 0) {
      // Tells the decoder the unit of the packets' timestamps; it must be set before the codec is
      // opened.
      codec_->pkt_timebase = stream.time_base;
      code = avcodec_open2(codec_.get(), codec_type, nullptr);
    }
    if (code < 0) return fail(av::error_text("AAC", code));
    limit_ = track_samples(stream);

    while ((code = av_read_frame(format, packet_.get())) >= 0) {
      Result<void> sent{};
      // Packets of other tracks are skipped. The result is kept aside so that the packet is
      // released before an error leaves the loop.
      if (packet_->stream_index == index) sent = send(packet_.get());
      av_packet_unref(packet_.get());
      PLAPPINO_TRY(sent);
    }
    // Only the end of the file is a normal end; a read error discards what was decoded so far.
    if (code != AVERROR_EOF) return fail(av::error_text("m4a", code));
    // A null packet makes the codec give out the frames it still holds.
    PLAPPINO_TRY(send(nullptr));
    // Without a single frame there is no resampler and nothing to drain.
    if (resampler_) PLAPPINO_TRY(convert(nullptr, 0));
    // Cuts but never pads: 10,000 samples that come out as ten frames, 10,240 samples, lose the
    // last 240.
    if (limit_ && out_.size() > *limit_) out_.resize(static_cast<std::size_t>(*limit_));
    return std::move(out_);
  }

 private:
  Result<void> send(const AVPacket* packet) {
    int code = avcodec_send_packet(codec_.get(), packet);
    if (code < 0) return fail(av::error_text("AAC", code));
    // One packet may give no frame or several. Taking them all here leaves the codec ready for the
    // next packet.
    for (;;) {
      code = avcodec_receive_frame(codec_.get(), frame_.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return {};
      if (code < 0) return fail(av::error_text("AAC", code));
      auto converted = convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
      av_frame_unref(frame_.get());
      PLAPPINO_TRY(converted);
    }
  }

  // Any layout, format and rate to 16 kHz mono 16-bit; null input drains
  // what the resampler still holds.
  Result<void> convert(const uint8_t** data, int count) {
    // Set up at the first frame, because the codec may know its real layout, format and rate only
    // after decoding. Later frames use the same settings.
    if (!resampler_) {
      SwrContext* swr = nullptr;
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      int code = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kM4aRate, &codec_->ch_layout,
                                     codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
      resampler_.reset(swr);
      if (code >= 0) code = swr_init(swr);
      if (code < 0) return fail(av::error_text("Umrechnung", code));
    }
    // An upper bound that includes samples the resampler has buffered. `out_` grows by it and then
    // shrinks to the number really made.
    const int room = swr_get_out_samples(resampler_.get(), count);
    if (room < 0) return fail(av::error_text("Umrechnung", room));
    const std::size_t before = out_.size();
    out_.resize(before + static_cast<std::size_t>(room));
    auto* target = reinterpret_cast<uint8_t*>(out_.data() + before);
    const int made = swr_convert(resampler_.get(), &target, room, data, count);
    if (made < 0) return fail(av::error_text("Umrechnung", made));
    out_.resize(before + static_cast<std::size_t>(made));
    return {};
  }

  av::Codec codec_;
  av::Frame frame_;
  av::Packet packet_;
  av::Resampler resampler_;
  std::optional<std::uint64_t> limit_;
  std::vector<std::int16_t> out_;
};

// `view` has to outlive `input`, which reads through it; callers declare it first so that it is
// destroyed last.
Result<void> open_bytes(Input& input, av::MemoryView& view) {
  if (converter_failing()) return fail("Umwandlung abgeschaltet.");
  av::quiet_log();
  input.io = av::reader_io(view);
  input.format = avformat_alloc_context();
  if (!input.io || !input.format) return fail(kNoMemory);
  input.format->pb = input.io.get();
  input.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure FFmpeg frees the context and sets the pointer to null, so `Input` does not free it
  // again.
  if (const int code = avformat_open_input(&input.format, nullptr, nullptr, nullptr); code < 0)
    return fail(av::error_text("m4a", code));
  return {};
}

}  // namespace

Result<std::vector<std::int16_t>> decode_m4a(const std::filesystem::path& m4a) {
  if (converter_failing()) return fail("Umwandlung abgeschaltet.");
  av::quiet_log();
  Input input;
  if (const int code = avformat_open_input(&input.format, m4a.c_str(), nullptr, nullptr); code < 0)
    return fail(av::error_text(m4a.filename().string(), code));
  return Decoder().run(input.format);
}

Result<std::vector<std::int16_t>> decode_m4a_bytes(std::string_view m4a) {
  av::MemoryView view{m4a};
  Input input;
  PLAPPINO_TRY(open_bytes(input, view));
  return Decoder().run(input.format);
}

Result<std::uint64_t> m4a_samples(std::string_view m4a) {
  av::MemoryView view{m4a};
  Input input;
  PLAPPINO_TRY(open_bytes(input, view));
  const int index = av_find_best_stream(input.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return fail(av::error_text("m4a", index));
  // Here a missing length is an error, whereas decoding merely goes without the cut.
  const auto samples = track_samples(*input.format->streams[index]);
  if (!samples) return fail("m4a ohne Länge");
  return *samples;
}

}  // namespace plappino::platform
