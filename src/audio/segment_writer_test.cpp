/*
 * Feeds synthetic signals to a segment writer inside temporary folders and checks what ends up on
 * the disk: file names, byte lengths, WAV headers, the lines of `segments.txt` and the decoded
 * AAC. A typical test opens a writer, passes a signal through `feed` in recorder-sized chunks, and
 * hands the writer to `finish_segments`, which consumes it, so counters such as `speech_windows`
 * have to be read before that call. Tests about cuts, numbering and bytes switch conversion off to
 * keep the WAV; a few leave it on to compare the AAC. The later tests leave out or disturb the
 * normal ending: a writer destroyed early, a file size limit, leftover files.
 */
#include "audio/segment_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <numbers>

#include "audio/capture_audio.h"
#include "audio/segment_loading.h"
#include "audio/test_signals.h"
#include "audio/wav.h"
#include "platform/converter.h"
#include "store/test_folder.h"

namespace plappino::audio {
namespace {

using store::read_file;
using store::TestFolder;
using store::write_file;

// One second in samples at 16 kHz. A WAV part of n seconds therefore takes 44 + 2 * n * kSecond
// bytes, so one second is 32044 bytes.
constexpr size_t kSecond = 16000;

// A voice-like signal: a 180 Hz buzz with harmonics under a 4 Hz syllable
// envelope, never quieter than -35 dB in any 100 ms window.
std::vector<float> speech_like(size_t count, size_t offset = 0) {
  // The envelope swings between 0.05 and 0.35. Dividing by 1.75, the sum of the three harmonic
  // amplitudes 1 + 0.5 + 0.25, keeps the buzz within 1, so no sample exceeds 0.35 and nothing
  // clips on conversion to 16 bits.
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i + offset) / kSecond;
    constexpr double tau = 2 * std::numbers::pi;
    const double envelope = 0.2 + 0.15 * std::sin(tau * 4 * t);
    const double buzz = std::sin(tau * 180 * t) + 0.5 * std::sin(tau * 360 * t) +
                        0.25 * std::sin(tau * 540 * t);
    out[i] = static_cast<float>(envelope * buzz / 1.75);
  }
  return out;
}

// Speech with silent stretches [from, to) in seconds.
std::vector<float> speech_with_pauses(double seconds,
                                      std::vector<std::pair<double, double>> pauses) {
  // The pauses are exact zeros laid over the finished signal, so the speech after a pause keeps
  // its phase and the total length stays the same.
  auto x = speech_like(static_cast<size_t>(seconds * kSecond));
  for (const auto& [from, to] : pauses) {
    std::fill(x.begin() + static_cast<long>(from * kSecond),
              x.begin() + static_cast<long>(to * kSecond), 0.0f);
  }
  return x;
}

// Clears `convert` before the first sample arrives, so closed parts stay as WAV files whose bytes
// and sizes a test can read directly.
SegmentWriter writer_without_conversion(const std::filesystem::path& folder) {
  auto writer = open_segment_writer(folder);
  EXPECT_TRUE(writer) << writer.error();
  writer->convert = false;
  return std::move(*writer);
}

// Feeds the signal in 250 ms cycles, as the recording thread does.
std::vector<uint32_t> feed(SegmentWriter& writer, const std::vector<float>& signal) {
  // Collects the indexes closed by the single calls into one list. The part still open after the
  // last chunk is missing from it, because only `finish_segments` closes that one.
  std::vector<uint32_t> closed;
  for (size_t at = 0; at < signal.size(); at += 4000) {
    // 4000 samples are two and a half level windows of 1600, so every other call ends in the
    // middle of a window and the writer has to carry the window's sum over to the next call. The
    // last chunk may be shorter.
    const size_t n = std::min<size_t>(4000, signal.size() - at);
    auto result = write_segment_samples(writer, std::span(signal).subspan(at, n));
    EXPECT_TRUE(result) << result.error();
    if (result) closed.insert(closed.end(), result->begin(), result->end());
  }
  return closed;
}

std::vector<double> seconds_of(const std::vector<SegmentEntry>& entries) {
  std::vector<double> out;
  for (const auto& e : entries) out.push_back(e.seconds);
  return out;
}

TEST(SegmentWriter, CutPoints) {
  struct Case {
    const char* name;
    std::vector<float> signal;
    std::vector<double> parts;
  };
  // In the 80 s case the pause at 10 s comes too early for a cut. The one at 31.0 s gives a quiet
  // window ending at 31.1 s, which closes part 0. The next part is 30.9 s long when the pause at
  // 62.0 s comes, but 50 ms fill just half a window, so it runs to the full 35 s, up to 66.1 s,
  // and 13.9 s remain. In the misaligned case the pause likewise covers half of two neighbouring
  // windows and neither counts as quiet.
  const Case cases[] = {
      {"steady tone: cut at exactly 35 s", test_signals::sine(300, 0.3, 16000, 40 * kSecond),
       {35.0, 5.0}},
      {"quiet window ending at 30.5 s", speech_with_pauses(33, {{30.4, 30.5}}), {30.5, 2.5}},
      {"quiet window ending at 29.9 s: no cut", speech_with_pauses(36, {{29.8, 29.9}}),
       {35.0, 1.0}},
      {"quiet window misaligned with the windows: no cut",
       speech_with_pauses(36, {{30.45, 30.55}}), {35.0, 1.0}},
      {"silence throughout: the first window after 30 s", std::vector<float>(31 * kSecond, 0.0f),
       {30.0, 1.0}},
      {"speech with pauses, 80 s",
       speech_with_pauses(80, {{10.0, 10.3}, {31.0, 31.3}, {62.0, 62.05}}),
       {31.1, 35.0, 13.9}},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    auto writer = writer_without_conversion(folder.path());
    const auto closed = feed(writer, c.signal);
    // One fewer than the expected parts, since the last part is closed by `finish_segments` and
    // not by a write.
    EXPECT_EQ(closed.size(), c.parts.size() - 1) << c.name;
    const auto entries = finish_segments(std::move(writer));
    ASSERT_TRUE(entries) << c.name;
    EXPECT_EQ(seconds_of(*entries), c.parts) << c.name;
  }
}

TEST(SegmentWriter, EightySecondsOfSpeechBecomeValidSegmentsThatSurviveConversion) {
  TestFolder folder;
  auto writer = writer_without_conversion(folder.path());
  const auto signal = speech_with_pauses(80, {{31.0, 31.3}});
  feed(writer, signal);
  EXPECT_EQ(writer.total_samples, signal.size());
  // 80 s hold 800 windows of 100 ms, and the pause from 31.0 to 31.3 s silences three of them.
  EXPECT_EQ(writer.speech_windows, 797u);  // all but the three silent windows
  ASSERT_TRUE(finish_segments(std::move(writer)));

  EXPECT_EQ(read_file(folder / "segments.txt"), "0 31.100\n1 35.000\n2 13.900\n");
  // The listed seconds in samples: 31.1 * 16000 = 497600, 35 * 16000 = 560000 and 13.9 * 16000 =
  // 222400, together the 1280000 samples of the signal.
  const uint64_t lengths[] = {497600, 560000, 222400};
  size_t offset = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const auto bytes = read_file(folder / segment_file_name(i, ".wav"));
    ASSERT_EQ(bytes.size(), 44 + 2 * lengths[i]) << i;
    const auto header = wav_header(lengths[i]);
    EXPECT_EQ(bytes.substr(0, 44), std::string(header.begin(), header.end())) << i;
    // The first sample after the 44-byte header, low byte first. The casts to uint8_t matter: a
    // negative char would be sign-extended and its high bits would spoil the result.
    const auto x = static_cast<int16_t>(static_cast<uint8_t>(bytes[44]) |
                                        static_cast<uint8_t>(bytes[45]) << 8);
    EXPECT_EQ(x, sample_to_i16(signal[offset])) << i;
    // Moves on by the part's length, so the next round checks that part i + 1 starts with the very
    // sample that follows the cut, with none dropped or written twice.
    offset += lengths[i];
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "seg-00003.part.wav"));

  // Conversion was off while writing, so it is run by hand here. The AAC has to take the place of
  // the WAV and leave no temporary file.
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(convert_segment_to_aac(folder.path(), i)) << i;
    EXPECT_TRUE(std::filesystem::exists(folder / segment_file_name(i, ".m4a"))) << i;
    EXPECT_FALSE(std::filesystem::exists(folder / segment_file_name(i, ".wav"))) << i;
    EXPECT_FALSE(std::filesystem::exists(folder / segment_file_name(i, ".m4a.tmp"))) << i;
    const auto decoded = load_segments(folder.path(), i, i + 1);
    ASSERT_TRUE(decoded) << decoded.error();
    // AAC works in frames of 1024 samples; the decoder gives the length back within one.
    EXPECT_NEAR(static_cast<double>(decoded->size()), static_cast<double>(lengths[i]), 1024.0) << i;
  }
}

TEST(SegmentWriter, ClosedPartsAreConvertedAsTheyClose) {
  TestFolder folder;
  auto writer = open_segment_writer(folder.path());
  ASSERT_TRUE(writer);
  // Without pauses the signal is cut at 35 s, so one part is closed during a write and the other,
  // of 5 s, by `finish_segments`. Both ways of closing have to convert.
  feed(*writer, speech_with_pauses(40, {}));
  ASSERT_TRUE(finish_segments(std::move(*writer)));

  EXPECT_EQ(read_file(folder / "segments.txt"), "0 35.000\n1 5.000\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order. Comparing the full sorted listing also catches
  // any leftover `.wav`, `.part.wav` or `.tmp` file.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"seg-00000.m4a", "seg-00001.m4a", "segments.txt"}));
  const auto samples = load_segments(folder.path(), 0, 2);
  ASSERT_TRUE(samples) << samples.error();
  // One AAC frame of 1024 samples for each of the two parts.
  EXPECT_NEAR(static_cast<double>(samples->size()), 40.0 * kSecond, 2048.0);
}

// The AAC is made while the part is written; it is the file that converting
// the closed WAV as a whole gives, and it decodes to the part's samples.
TEST(SegmentWriter, TheAacMadeWhileWritingIsThatOfTheClosedWav) {
  TestFolder live;
  TestFolder later;
  // The pause cuts part 0 at 31.1 s and leaves 5.9 s for part 1, so the comparison covers a part
  // closed by a quiet window and one closed at the end.
  const auto signal = speech_with_pauses(37, {{31.0, 31.5}});
  auto writer = open_segment_writer(live.path());
  ASSERT_TRUE(writer);
  feed(*writer, signal);
  ASSERT_TRUE(finish_segments(std::move(*writer)));
  auto plain = writer_without_conversion(later.path());
  feed(plain, signal);
  ASSERT_TRUE(finish_segments(std::move(plain)));

  // The files can be compared index by index only if both writers cut at the same points.
  ASSERT_EQ(read_file(live / "segments.txt"), read_file(later / "segments.txt"));
  for (const auto& entry : read_segments(later.path())) {
    ASSERT_TRUE(convert_segment_to_aac(later.path(), entry.index)) << entry.index;
    const auto name = segment_file_name(entry.index, ".m4a");
    EXPECT_EQ(read_file(live / name), read_file(later / name)) << name;
    const auto decoded = load_segment(live.path(), entry.index);
    ASSERT_TRUE(decoded) << decoded.error();
    // Rounded and not truncated, because a product such as 31.1 * 16000 in floating point may fall
    // just below the whole number and lose a sample.
    EXPECT_EQ(decoded->size(), static_cast<size_t>(std::lround(entry.seconds * kSecond))) << name;
  }
}

// A dictation's writer also encodes all it writes as one AAC, kept for the
// upload of exactly the parts it wrote.
TEST(SegmentWriter, TheWholeCaptureIsKeptForItsParts) {
  TestFolder folder;
  // A segment from an earlier capture makes this writer start at index 1, so its own parts are 1
  // and 2.
  write_file(folder / "segments.txt", "0 1.000\n");
  auto writer = open_segment_writer(folder.path());
  ASSERT_TRUE(writer);
  // Has to come before the first sample, since the whole encoding covers what is written from this
  // call on.
  encode_whole_capture(*writer);
  feed(*writer, speech_with_pauses(40, {}));
  ASSERT_TRUE(finish_segments(std::move(*writer)));

  // The order of the three requests matters: one with the wrong parts is refused and leaves the
  // audio in place, the matching one receives it, and a repeat finds nothing.
  EXPECT_FALSE(take_capture_audio(folder.path(), {0, 1, 2})) << "segment 0 is not of this capture";
  const auto whole = take_capture_audio(folder.path(), {1, 2});
  ASSERT_TRUE(whole);
  // The samples of both parts, 35 s and 5 s, in one stream.
  EXPECT_EQ(whole->samples, 40 * kSecond);
  EXPECT_EQ(platform::decode_m4a_bytes(whole->m4a).value().size(), 40 * kSecond);
  EXPECT_FALSE(take_capture_audio(folder.path(), {1, 2})) << "handed out once";
}

TEST(SegmentWriter, FailedConversionLeavesTheWavListed) {
  TestFolder folder;
  // Set up before the writer opens and alive until the test ends, so encoding during the writes
  // and conversion at the close both run under it.
  platform::ScopedFailingConverter failing;
  auto writer = open_segment_writer(folder.path());
  ASSERT_TRUE(writer);
  feed(*writer, speech_like(kSecond));
  ASSERT_TRUE(finish_segments(std::move(*writer)));
  EXPECT_TRUE(std::filesystem::exists(folder / "seg-00000.wav"));
  EXPECT_FALSE(std::filesystem::exists(folder / "seg-00000.m4a.tmp"));
  // A part is listed before it is converted, so the failed conversion costs neither the entry nor
  // the audio.
  EXPECT_EQ(read_file(folder / "segments.txt"), "0 1.000\n");
}

TEST(SegmentWriter, NumberingContinuesAfterTheListedSegments) {
  TestFolder folder;
  // The unreadable last line is skipped. The highest listed index is 1, so numbering goes on at 2.
  write_file(folder / "segments.txt", "0 12.000\n1 30.100\nnot a line\n");
  auto writer = writer_without_conversion(folder.path());
  EXPECT_EQ(writer.next_index, 2u);
  feed(writer, speech_like(kSecond));
  // One second fills no part, so the samples are in a file that still has its temporary name;
  // `finish_segments` renames and lists it.
  EXPECT_TRUE(std::filesystem::exists(folder / "seg-00002.part.wav"));
  const auto entries = finish_segments(std::move(writer));
  ASSERT_TRUE(entries);
  const std::vector<SegmentEntry> expected = {{0, 12.0}, {1, 30.1}, {2, 1.0}};
  EXPECT_EQ(*entries, expected);
}

TEST(SegmentWriter, CreatesTheFolderWithItsParents) {
  TestFolder folder;
  const auto nested = folder / "recordings" / "123-abc";
  auto writer = writer_without_conversion(nested);
  // 100 samples are less than one level window and still have to become a segment.
  feed(writer, speech_like(100));
  ASSERT_TRUE(finish_segments(std::move(writer)));
  EXPECT_TRUE(std::filesystem::exists(nested / "seg-00000.wav"));
}

TEST(SegmentWriter, WideIndexesKeepAllDigits) {
  TestFolder folder;
  // File names pad the index to five digits, and the one after 99999 needs six.
  write_file(folder / "segments.txt", "99999 1.000\n");
  auto writer = writer_without_conversion(folder.path());
  feed(writer, speech_like(1600));
  ASSERT_TRUE(finish_segments(std::move(writer)));
  EXPECT_TRUE(std::filesystem::exists(folder / "seg-100000.wav"));
}

TEST(SegmentWriter, FinishRightAfterACutLeavesNoEmptyPart) {
  TestFolder folder;
  auto writer = writer_without_conversion(folder.path());
  // 140 chunks of 4000 samples make exactly 560000, so the cut falls on the last sample. The index
  // has moved on to 1, but a new part file should be opened only when another sample comes.
  feed(writer, test_signals::sine(300, 0.3, 16000, 35 * kSecond));
  EXPECT_EQ(writer.next_index, 1u);
  // A call that ends exactly at the cut, then an empty call.
  ASSERT_TRUE(write_segment_samples(writer, {}));
  const auto entries = finish_segments(std::move(writer));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder / "seg-00001.part.wav"));
}

TEST(SegmentWriter, EmptyOpenPartIsRemovedAtTheEnd) {
  TestFolder folder;
  auto writer = writer_without_conversion(folder.path());
  feed(writer, speech_like(1600));
  ASSERT_TRUE(close_part(writer));
  // A part opened for a sample that never came: as after a failed flush.
  writer.part_file = std::move(*open_file(folder / "seg-00001.part.wav", O_WRONLY | O_CREAT));
  const auto entries = finish_segments(std::move(writer));
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder / "seg-00001.part.wav"));
}

TEST(SegmentWriter, CountsPeakAndSpeechOfItsOwnSamples) {
  TestFolder folder;
  auto writer = writer_without_conversion(folder.path());
  auto signal = std::vector<float>(3200, 0.0f);
  // The second window is not all zeros: 0.75 squared over 1600 samples would by itself be about
  // -34.5 dB, above the -42 dB limit. The NaN next to it turns a sum of squares into NaN, which no
  // `>=` comparison accepts, and the expected count of one speech window depends on that. The peak
  // has to take the absolute value of -0.75 and pass over the NaN.
  std::fill(signal.begin(), signal.begin() + 1600, 0.5f);  // one loud window, one silent
  signal[2000] = -0.75f;
  signal[2001] = std::nanf("");
  feed(writer, signal);
  EXPECT_EQ(writer.peak, 0.75f);
  EXPECT_EQ(writer.speech_windows, 1u);
  EXPECT_EQ(writer.total_samples, 3200u);
}

TEST(SegmentWriter, CloseWithoutOpenPartReturnsTheNextIndex) {
  TestFolder folder;
  auto writer = writer_without_conversion(folder.path());
  // The returned index 0 does not mean that segment 0 exists; the absent `segments.txt` shows that
  // nothing was listed.
  const auto index = close_part(writer);
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, 0u);
  EXPECT_FALSE(std::filesystem::exists(folder / "segments.txt"));
}

TEST(SegmentWriter, UnwritableFolderGivesTheSystemText) {
  TestFolder folder;
  // A regular file stands where a parent folder is needed, so creating the folder fails with
  // ENOTDIR, whose system text is expected unchanged.
  write_file(folder / "file", "x");
  const auto writer = open_segment_writer(folder / "file" / "sub");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), "Not a directory");
}

TEST(SegmentWriter, AKilledWriterLeavesAPartThatOnlyRecoveryPicksUp) {
  TestFolder folder;
  {
    auto writer = writer_without_conversion(folder.path());
    // 36 s close part 0 at 35 s and leave one second in part 1.
    feed(writer, test_signals::sine(300, 0.3, 16000, 36 * kSecond));
    // The process dies here: no finish_segments, the kernel closes the file.
  }
  const auto part = folder / "seg-00001.part.wav";
  ASSERT_TRUE(std::filesystem::exists(part));
  // Destroying the writer flushes nothing, so the full second is in the file only because the
  // write calls put it there. This limits what a crash can lose.
  EXPECT_EQ(std::filesystem::file_size(part), 44 + 2 * kSecond);
  const std::vector<SegmentEntry> listed = {{0, 35.0}};
  EXPECT_EQ(read_segments(folder.path()), listed);
  // The range reaches far past the last index; the unlisted part must not be loaded.
  const auto audio = load_segments(folder.path(), 0, 100);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->size(), 35 * kSecond);

  // Recovery opens the part for reading and writing (positioned at its
  // start) and closes it: everything that reached the disk is kept.
  auto file = open_file(part, O_RDWR);
  ASSERT_TRUE(file);
  ASSERT_TRUE(finish_part(folder.path(), 1, std::move(*file), false));
  const std::vector<SegmentEntry> recovered = {{0, 35.0}, {1, 1.0}};
  EXPECT_EQ(read_segments(folder.path()), recovered);
  const auto bytes = read_file(folder / "seg-00001.wav");
  const auto header = wav_header(kSecond);
  // The header now states 16000 samples, a number taken from the file's length because the
  // writer's counters are gone.
  EXPECT_EQ(bytes.substr(0, 44), std::string(header.begin(), header.end()));
}

// No file of this process grows past `bytes` while it lives: a write
// beyond stops short, then fails, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // By default SIGXFSZ ends the process. It is ignored before the limit is set, so that a write
    // past the limit returns an error instead.
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers just the soft limit. The hard limit keeps its value, which lets the destructor raise
    // the soft one again without special rights.
    const rlimit limited{bytes, before_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    // Restored after the limit is lifted, so there is no moment with a low limit and the default
    // signal action.
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit before_{};
  void (*previous_signal_)(int) = nullptr;
};

TEST(SegmentWriter, APartCutShortByAFullDiskBecomesASegmentOfWhatItHolds) {
  TestFolder folder;
  auto writer = writer_without_conversion(folder.path());
  {
    // Room for one second and one odd byte of the next sample.
    const FileSizeLimit full(44 + 2 * kSecond + 1);
    // 1.5 s need 44 + 48000 bytes, but the limit is 32045, so the write stops one byte into sample
    // 16001 and the call fails.
    EXPECT_FALSE(write_segment_samples(writer, test_signals::sine(300, 0.3, 16000, 3 * kSecond / 2)));
    // Finishing runs with the limit still in force: the remaining samples cannot be written now
    // either, and the part is closed with what the file holds.
    const auto finished = finish_segments(std::move(writer));
    ASSERT_TRUE(finished) << finished.error();
    const std::vector<SegmentEntry> listed = {{0, 1.0}};
    EXPECT_EQ(*finished, listed);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "seg-00000.part.wav"));
  const auto bytes = read_file(folder / "seg-00000.wav");
  ASSERT_EQ(bytes.size(), 44 + 2 * kSecond) << "half a sample is no audio";
  const auto header = wav_header(kSecond);
  EXPECT_EQ(bytes.substr(0, 44), std::string(header.begin(), header.end()));
}

TEST(SegmentWriter, AnIndexWithFilesLeftBehindIsNeverReused) {
  struct Case {
    std::string listed;
    std::vector<std::string> files;
    std::uint32_t next;
  };
  // The search starts after the last listed index and stops at the first number without files.
  // With 0 listed and files for 1 and 2, the next is 3; with a file for 3 alone, it is 1, as
  // nothing occupies that number.
  const Case cases[] = {
      {"", {}, 0},
      {"", {"seg-00000.part.wav"}, 1},
      {"0 1.000\n", {"seg-00000.m4a", "seg-00001.wav"}, 2},
      {"0 1.000\n", {"seg-00000.wav", "seg-00001.part.wav", "seg-00002.m4a.tmp"}, 3},
      {"0 1.000\n", {"seg-00003.part.wav"}, 1},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    if (!c.listed.empty()) write_file(folder / "segments.txt", c.listed);
    // The content is no valid audio; the name alone makes an index count as taken, whatever its
    // ending.
    for (const auto& f : c.files) write_file(folder / f, "x");
    const auto writer = *open_segment_writer(folder.path());
    EXPECT_EQ(writer.next_index, c.next) << c.listed << " + " << c.files.size() << " files";
  }
}

}  // namespace
}  // namespace plappino::audio
