/*
 * Tests the WAV reader, the piecewise stream and the writer against files built in memory. WavFile
 * assembles the bytes chunk by chunk, so sizes and order can be wrong on purpose. The expected
 * results are either written out by hand or, for the stream, taken from read_wav on the same
 * bytes, so that both readers are held to the same values and the same error texts. The writer is
 * checked byte by byte and by reading its output back.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "audio/test_signals.h"
#include "audio/wav_stream.h"
#include "store/test_folder.h"

namespace plappino::audio {
namespace {

// Builds WAV files chunk by chunk, including malformed ones.
class WavFile {
 public:
  // The RIFF size stays 0 throughout; find_wav_layout goes by the real file size and never looks
  // at it.
  WavFile() { tag("RIFF").u32(0).tag("WAVE"); }

  WavFile& fmt(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t body_size = 16) {
    tag("fmt ").u32(body_size);
    const size_t start = bytes_.size();
    u16(1).u16(channels).u32(rate).u32(rate * channels * bits / 8).u16(channels * bits / 8).u16(bits);
    // Cuts or extends the 16 bytes just written to the declared size. With 14 the bit depth is
    // lost, with 18 two zero bytes follow.
    bytes_.resize(start + body_size, 0);
    return *this;
  }
  // A declared size replaces only the number in the chunk header. The samples written stay the
  // same, so the header can claim more or less than is there.
  WavFile& data(const std::vector<int16_t>& samples, std::optional<uint32_t> declared = {}) {
    tag("data").u32(declared.value_or(static_cast<uint32_t>(2 * samples.size())));
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return *this;
  }
  // A chunk of `size` bytes followed by the pad byte when the size is odd.
  WavFile& other(const char* id, uint32_t size) {
    tag(id).u32(size);
    bytes_.resize(bytes_.size() + size + size % 2, 'x');
    return *this;
  }
  // A chunk header claiming `size` bytes without its body.
  WavFile& claim(const char* id, uint32_t size) {
    tag(id).u32(size);
    return *this;
  }
  WavFile& raw(std::initializer_list<uint8_t> extra) {
    bytes_.insert(bytes_.end(), extra);
    return *this;
  }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  WavFile& tag(const char* t) {
    // Copies exactly four characters, so an id must have at least that many.
    bytes_.insert(bytes_.end(), t, t + 4);
    return *this;
  }
  WavFile& u16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  // Low half first, which together with u16 gives little-endian order.
  WavFile& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  std::vector<uint8_t> bytes_;
};

// Uses the same division as the decoder, so results at 16 kHz can be compared for exact equality.
std::vector<float> scaled(std::initializer_list<int16_t> values) {
  std::vector<float> out;
  for (int16_t v : values) out.push_back(static_cast<float>(v) / 32768.0f);
  return out;
}

TEST(ReadWav, GoodAndBadFiles) {
  const std::vector<int16_t> three = {1000, -2000, 32767};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<std::string> error;
    size_t channels = 1;
    std::vector<float> first_channel = {};
  };
  // Two cases turn on details of the walk. The 14-byte fmt claims 8000 Hz and 8 bits; were it
  // used, the file would be refused instead of read with the defaults. The LIST chunk at offset 36
  // claims 0xFFFFFFFF bytes: in 32-bit arithmetic the next offset would wrap to 44, just where the
  // data chunk lies, and the file would be accepted.
  const Case cases[] = {
      {"16 kHz mono", WavFile().fmt(1, 16000, 16).data(three).bytes(), {}, 1,
       scaled({1000, -2000, 32767})},
      {"stereo frames are split into channels",
       WavFile().fmt(2, 16000, 16).data({1, 2, 3, 4, 5, 6}).bytes(), {}, 2, scaled({1, 3, 5})},
      {"data before fmt reads as 16 kHz mono 16-bit", WavFile().data(three).bytes(), {}, 1,
       scaled({1000, -2000, 32767})},
      {"odd LIST chunk: the pad byte is skipped",
       WavFile().fmt(1, 16000, 16).other("LIST", 5).data(three).bytes(), {}, 1,
       scaled({1000, -2000, 32767})},
      {"fmt body longer than 16 bytes", WavFile().fmt(1, 16000, 16, 18).data(three).bytes(), {},
       1, scaled({1000, -2000, 32767})},
      {"short fmt body is ignored", WavFile().fmt(1, 8000, 8, 14).data(three).bytes(), {}, 1,
       scaled({1000, -2000, 32767})},
      {"data size beyond the file: ends at the file's end",
       WavFile().fmt(1, 16000, 16).data(three, 1000).bytes(), {}, 1,
       scaled({1000, -2000, 32767})},
      {"trailing odd byte is dropped",
       WavFile().fmt(1, 16000, 16).data(three, 7).raw({0x55}).bytes(), {}, 1,
       scaled({1000, -2000, 32767})},
      {"incomplete stereo frame is dropped",
       WavFile().fmt(2, 16000, 16).data({1, 2, 3}).bytes(), {}, 2, scaled({1})},
      {"zero channels count as one", WavFile().fmt(0, 16000, 16).data(three).bytes(), {}, 1,
       scaled({1000, -2000, 32767})},
      {"empty data", WavFile().fmt(1, 44100, 16).data({}).bytes(), {}, 1, {}},
      {"8-bit", WavFile().fmt(1, 16000, 8).data(three).bytes(), "nur 16-Bit-WAV"},
      {"32-bit", WavFile().fmt(1, 16000, 32).data(three).bytes(), "nur 16-Bit-WAV"},
      {"rate 0", WavFile().fmt(1, 0, 16).data(three).bytes(), "keine WAV-Datei"},
      {"rate 4e9", WavFile().fmt(1, 4000000000u, 16).data(three).bytes(), "keine WAV-Datei"},
      {"rate below 1 kHz", WavFile().fmt(1, 999, 16).data(three).bytes(), "keine WAV-Datei"},
      {"rate above 384 kHz", WavFile().fmt(1, 384001, 16).data(three).bytes(), "keine WAV-Datei"},
      {"no data chunk", WavFile().fmt(1, 16000, 16).bytes(), "WAV ohne Daten"},
      {"chunk size near 4 GiB before data",
       WavFile().fmt(1, 16000, 16).claim("LIST", 0xFFFFFFFFu).data(three).bytes(),
       "WAV ohne Daten"},
      {"header only", WavFile().bytes(), "WAV ohne Daten"},
      {"fewer than 12 bytes", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, "keine WAV-Datei"},
      {"not RIFF", [&three] {
         // The file is complete except for the four bytes overwritten next, so only the tag can be
         // the cause of the failure.
         auto b = WavFile().fmt(1, 16000, 16).data(three).bytes();
         std::memcpy(b.data(), "RIFX", 4);
         return b;
       }(), "keine WAV-Datei"},
      {"not WAVE", [&three] {
         auto b = WavFile().fmt(1, 16000, 16).data(three).bytes();
         std::memcpy(b.data() + 8, "AVI ", 4);
         return b;
       }(), "keine WAV-Datei"},
  };
  for (const auto& c : cases) {
    const auto result = read_wav(c.bytes);
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
      // A refused file has no channels to compare.
      continue;
    }
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    ASSERT_EQ(result->size(), c.channels) << c.name;
    EXPECT_EQ(result->front(), c.first_channel) << c.name;
    // The other channels must be as long as the first, though only the first has its values
    // checked.
    for (const auto& channel : *result) EXPECT_EQ(channel.size(), c.first_channel.size()) << c.name;
  }
}

// A file read piece by piece: the channels joined, or the reader's failure.
Result<std::vector<std::vector<float>>> read_in_pieces(const std::vector<uint8_t>& bytes, uint64_t frames) {
  // WavStream opens a path, so the bytes go through a real file in a temporary folder.
  store::TestFolder folder;
  store::write_file(folder / "in.wav", std::string(bytes.begin(), bytes.end()));
  auto stream = PLAPPINO_TRY(WavStream::open(folder / "in.wav"));
  std::vector<std::vector<float>> joined(stream.channels());
  // Also covers a file without frames: done() is false at first, and the first next call finishes
  // it.
  while (!stream.done()) {
    const auto piece = PLAPPINO_TRY(stream.next(frames));
    for (size_t k = 0; k < joined.size(); ++k) joined[k].insert(joined[k].end(), piece[k].begin(), piece[k].end());
  }
  // length() is computed from the layout alone, before anything is read, and must match what the
  // pieces add up to.
  EXPECT_EQ(joined.front().size(), stream.length());
  return joined;
}

// A long file is read in pieces; every piece size gives what the whole
// file's reader gives, its failures included.
TEST(WavStream, PiecesGiveWhatTheWholeFileGives) {
  std::vector<int16_t> frames;
  // Gives 88207 samples, an odd count, so the stereo file has 44103 whole frames and one sample
  // left over that both readers must drop.
  for (float x : test_signals::sine(440, 0.4, 44100, 2 * 44100 + 7)) frames.push_back(static_cast<int16_t>(x * 30000));
  // The first four files can be read: resampled stereo, 16 kHz with a declared size far beyond the
  // file, a rate below 16 kHz, and no frames at all. The last three must fail: 24 bits, no data
  // chunk, and too short for a header.
  const std::vector<std::vector<uint8_t>> files = {
      WavFile().fmt(2, 44100, 16).data(frames).bytes(),
      WavFile().fmt(1, 16000, 16).other("LIST", 5).data(frames, 1u << 30).bytes(),
      WavFile().fmt(1, 8000, 16).data(frames).bytes(),
      WavFile().fmt(1, 48000, 16).data({}).bytes(),
      WavFile().fmt(1, 16000, 24).data(frames).bytes(),
      WavFile().fmt(1, 16000, 16).bytes(),
      {'R', 'I', 'F', 'F'},
  };
  for (size_t f = 0; f < files.size(); ++f) {
    const auto whole = read_wav(files[f]);
    // From one frame per call up to 2^20, more than any of these files holds, so that the whole
    // file comes in a single piece.
    for (const uint64_t piece : {1ull, 4410ull, 11025ull, 1ull << 20}) {
      const auto pieces = read_in_pieces(files[f], piece);
      ASSERT_EQ(pieces.has_value(), whole.has_value()) << "file " << f << ", pieces of " << piece;
      if (!whole) {
        EXPECT_EQ(pieces.error(), whole.error()) << "file " << f;
        continue;
      }
      ASSERT_EQ(pieces->size(), whole->size()) << "file " << f;
      for (size_t k = 0; k < whole->size(); ++k) {
        // The lengths must match exactly, as both readers cut to the same rounded-down count; only
        // the values have a tolerance.
        ASSERT_EQ((*pieces)[k].size(), (*whole)[k].size()) << "file " << f << ", pieces of " << piece;
        // The resampler's read position sums differently in other pieces:
        // the last bits of a sample may differ, nothing more.
        for (size_t i = 0; i < (*whole)[k].size(); ++i)
          ASSERT_NEAR((*pieces)[k][i], (*whole)[k][i], 1e-5f) << "file " << f << ", sample " << i;
      }
    }
  }
}

TEST(WavStream, AFileThatCannotBeReadGivesTheSystemsText) {
  store::TestFolder folder;
  EXPECT_EQ(WavStream::open(folder / "missing.wav").error(), "No such file or directory");
  // The folder itself can be opened, so this error comes from the explicit directory check after
  // fstat.
  EXPECT_EQ(WavStream::open(folder.path()).error(), "Is a directory");
}

TEST(ReadWav, StereoAt44kBecomesOneSecondOfTheChannelAverage) {
  const auto left = test_signals::sine(440, 0.4, 44100, 44100);
  const auto right = test_signals::sine(440, 0.2, 44100, 44100);
  std::vector<int16_t> frames;
  // Interleaves the two signals, left first, as the frames of a stereo file are stored.
  for (size_t i = 0; i < left.size(); ++i) {
    frames.push_back(static_cast<int16_t>(left[i] * 32768.0f));
    frames.push_back(static_cast<int16_t>(right[i] * 32768.0f));
  }
  const auto bytes = WavFile().fmt(2, 44100, 16).data(frames).bytes();

  const auto mono = read_wav_mono(bytes);
  ASSERT_TRUE(mono) << mono.error();
  ASSERT_EQ(mono->size(), 16000u);
  // The average of amplitudes 0.4 and 0.2 in phase is a sine of 0.3, and 44100 frames at 44.1 kHz
  // become 16000 samples.
  const auto expected = test_signals::sine(440, 0.3, 16000, 16000);
  // Leaves out 100 samples at each end, where the filter reaches past the signal and the result
  // departs from a pure sine.
  for (size_t i = 100; i < 15900; ++i) ASSERT_NEAR((*mono)[i], expected[i], 2e-3f) << i;
}

TEST(ReadWav, OtherRatesGiveTheirShareOfSixteenThousand) {
  // The third case shows the rounding down: 3000 · 16000 / 22050 is 2176.87, so 2176 samples are
  // expected. The 8 kHz case makes the channel longer, 6000 from 3000.
  const std::pair<uint32_t, size_t> cases[] = {{48000, 1000}, {8000, 6000}, {22050, 2176}};
  for (const auto& [rate, expected] : cases) {
    const auto bytes = WavFile().fmt(1, rate, 16).data(std::vector<int16_t>(3000, 500)).bytes();
    const auto channels = read_wav(bytes);
    ASSERT_TRUE(channels) << rate;
    EXPECT_EQ(channels->front().size(), expected) << rate;  // floor(3000 · 16000 / rate)
  }
}

TEST(AverageChannels, DividesBySumOfChannelsByTheDivisor) {
  const std::vector<std::vector<float>> channels = {{1.0f, 2.0f}, {3.0f, 4.0f}};
  // Position by position: (1 + 3) / 2 = 2 and (2 + 4) / 2 = 3.
  EXPECT_EQ(average_channels(channels, 2.0f), (std::vector<float>{2.0f, 3.0f}));
  EXPECT_TRUE(average_channels({}, 1.0f).empty());
}

TEST(EncodeWav, HeaderAndClippedSamples) {
  const auto bytes = encode_wav(std::vector<float>{2.0f, -2.0f, 0.5f});
  // 44 header bytes and three samples of two bytes each.
  ASSERT_EQ(bytes.size(), 50u);
  const auto header = wav_header(3);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(bytes[4], 36 + 6);
  // The rate field has four bytes, but 16000 fits into the lower two.
  EXPECT_EQ(bytes[24] | bytes[25] << 8, 16000);
  EXPECT_EQ(bytes[40], 6);
  auto sample = [&](size_t i) {
    return static_cast<int16_t>(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
  };
  EXPECT_EQ(sample(0), 32767);
  EXPECT_EQ(sample(1), -32767);
  // 0.5 · 32767 is 16383.5, and the half is cut off, not rounded up.
  EXPECT_EQ(sample(2), 16383);
}

TEST(EncodeWav, ReadsBackThroughTheReader) {
  const auto samples = test_signals::sine(700, 0.5, 16000, 1600);
  const auto back = read_wav_mono(encode_wav(samples));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), samples.size());
  // The writer scales by 32767 and truncates, the reader divides by 32768. For amplitude 0.5 that
  // adds up to at most 1.5 / 32768, which is below the tolerance of 2 / 32768.
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR((*back)[i], samples[i], 1.0f / 16384) << i;
}

TEST(SampleToI16, LimitsAndTruncates) {
  // Covers both sides of the limit, truncation toward zero for either sign, and the values that
  // are not finite: infinities end at the limits, NaN becomes 0.
  const std::pair<float, int16_t> cases[] = {
      {0.0f, 0},         {1.0f, 32767},  {-1.0f, -32767},        {5.0f, 32767},
      {-5.0f, -32767},   {0.5f, 16383},  {-0.5f, -16383},        {std::nanf(""), 0},
      {INFINITY, 32767}, {-INFINITY, -32767}, {1.0f / 32767, 1},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sample_to_i16(in), out) << in;
}

}  // namespace
}  // namespace plappino::audio
