/*
 * Sends audio through a `ServerTranscriber` to the fixture's two fake servers and checks both ends
 * of the exchange. One test encodes a real tone, sends it as a dictation and as a meeting, then
 * decodes what each server received. The other uses limits far shorter than the servers' delay,
 * and checks the error that comes back for each kind of request on each server.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "audio/wav.h"
#include "platform/converter.h"
#include "transcriber_fixture.h"

namespace plappino::recordings {
namespace {

using namespace std::chrono_literals;

// A tone of `seconds` as the converter compresses it for an upload.
std::optional<UploadAudio> m4a_tone(double seconds) {
  // The cast drops a fraction of a sample: 3.2 s gives 51,200 samples at 16 kHz.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = audio::sample_to_i16(
        0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000)));
  auto bytes = platform::encode_m4a(samples);
  if (!bytes) return std::nullopt;
  // The length comes from the samples really made, not from the parameter, so it stays right when
  // the cast above rounded down.
  return UploadAudio{.bytes = std::move(*bytes), .seconds = static_cast<double>(samples.size()) / 16000};
}

TEST_F(TranscriberTest, ReceivedAudioDecodesToTheRecordingsLength) {
  auto audio = m4a_tone(3.2);
  ASSERT_TRUE(audio) << "the converter made no m4a";

  // `dictation()` names no node, so this goes to the main server, while the meeting below carries
  // the Swiss node. The loop relies on that split when it looks for one request on each server.
  ASSERT_TRUE(transcriber().dictate(*audio, dictation()));
  ASSERT_TRUE(transcriber().transcribe_meeting(*audio, BatchRequest{.recording_id = "r", .node = swiss_node()}));

  for (const auto& sent : {main_server.requests_to("POST", "/v1/dictate").back(),
                           swiss_server.requests_to("POST", "/v1/meeting/transcribe").back()}) {
    auto part = test::find_part(sent, "audio");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->content, audio->bytes);
    auto seconds = test::decoded_m4a_seconds(part->content);
    ASSERT_TRUE(seconds) << "the received audio does not decode";
    // AAC works in frames of 1,024 samples (64 ms at 16 kHz).
    EXPECT_NEAR(*seconds, 3.2, 0.07);
  }
}

TEST_F(TranscriberTest, AServerSlowerThanTheLimitGivesItsConnectionText) {
  const AudioTimeLimits short_limits{.dictation = 300ms, .transcription = 300ms, .minutes = 300ms};
  // The delay is far above the 300 ms limits, so an answer can't arrive in time and each case ends
  // by its limit.
  main_fake.set_delay(20s);
  swiss_fake.set_delay(20s);
  enum class Request { dictate, batch, minutes };
  struct Case {
    Request request;
    bool swiss;
  };
  for (const Case& c : {Case{Request::dictate, false}, Case{Request::dictate, true}, Case{Request::batch, false},
                        Case{Request::batch, true}, Case{Request::minutes, false}, Case{Request::minutes, true}}) {
    // Numbers the cases 0 to 5 in a failure message: minutes on the Swiss server are 2 * 2 + 1 =
    // 5.
    SCOPED_TRACE(static_cast<int>(c.request) * 2 + (c.swiss ? 1 : 0));
    std::optional<std::string> node;
    if (c.swiss) node = swiss_node();
    ServerTranscriber t = transcriber({}, {}, short_limits);
    std::optional<server::ApiError> error;
    if (c.request == Request::dictate) {
      Meta meta = dictation();
      meta.node = node;
      if (auto r = t.dictate(some_audio(), meta); !r) error = r.error();
    } else if (c.request == Request::batch) {
      if (auto r = t.transcribe_meeting(some_audio(), BatchRequest{.recording_id = "r", .node = node}); !r)
        error = r.error();
    } else {
      if (auto r = t.summarize("x", "de", "r", node, std::nullopt); !r) error = r.error();
    }
    ASSERT_TRUE(error);
    // The text depends on the server that was asked, and the kind is `Temporary` in all six cases.
    const std::string text(c.swiss ? server::kSwissConnectionText : server::kConnectionText);
    EXPECT_EQ(*error, (server::ApiError{server::ApiErrorKind::Temporary, text}));
  }
  // No answer arrived, so `on_quota` had nothing to report in any case.
  EXPECT_TRUE(quotas.empty());
}

}  // namespace
}  // namespace plappino::recordings
