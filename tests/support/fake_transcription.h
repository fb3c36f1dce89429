#pragma once
// The transcription side of the maker's server on a `FakeServer`: it answers
// /v1/dictate, /v1/meeting/transcribe and /v1/meeting/summary with answers
// the program can use, and lets a test (or a local stand-in server) replace
// any of them with an error, a broken body or a slow answer. A second
// instance on a second `FakeServer` plays the Swiss server.
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_server.h"

namespace plappino::test {

inline constexpr std::string_view kDictatePath = "/v1/dictate";
inline constexpr std::string_view kTranscribePath = "/v1/meeting/transcribe";
inline constexpr std::string_view kSummaryPath = "/v1/meeting/summary";

// The members of a dictation answer; a none leaves the member out.
struct FakeDictation {
  std::optional<std::string> text = "Das ist ein Test.";
  std::optional<std::string> kind{};
  std::optional<std::string> original{};
  std::optional<double> used_seconds = 120.0;
  std::optional<double> limit_seconds = 3600.0;
};

struct FakeSegment {
  std::string speaker{};
  double start = 0.0;
  double end = 0.0;
  std::string text{};
};

class FakeTranscription {
 public:
  // Makers decide a normal answer from the request itself (the local
  // stand-in names the length of the audio it got), or refuse it with an
  // answer of their own; they run outside the fake's lock and may take
  // their time.
  using DictationMaker = std::function<std::expected<FakeDictation, FakeAnswer>(const RecordedRequest&)>;
  using BatchMaker =
      std::function<std::expected<std::vector<FakeSegment>, FakeAnswer>(const RecordedRequest&, std::uint32_t batch)>;
  using MinutesMaker = std::function<std::expected<std::string, FakeAnswer>(const RecordedRequest&)>;

  // Installs the three paths on `server`, which must outlive this object.
  explicit FakeTranscription(FakeServer& server);
  // Stops the server first: its handlers call into this object.
  ~FakeTranscription();
  FakeTranscription(const FakeTranscription&) = delete;
  FakeTranscription& operator=(const FakeTranscription&) = delete;

  void set_dictation(FakeDictation dictation);
  // The segments of batch `batch`; a batch without its own list gets one
  // segment of speaker "A" reading "Teil <batch>".
  void set_batch(std::uint32_t batch, std::vector<FakeSegment> segments);
  // The minutes answer as JSON text; by default minutes that name the
  // template the request asked for (or "standard").
  void set_minutes(std::string json_text);
  // A maker, once set, takes the place of the fixed answer above it.
  void make_dictation_with(DictationMaker maker);
  void make_batches_with(BatchMaker maker);
  void make_minutes_with(MinutesMaker maker);
  // Every request to `path` gets `answer` instead (an error status, a body
  // that is no answer); none goes back to the normal answers.
  void replace_answer(std::string_view path, std::optional<FakeAnswer> answer);
  // The next request to `path` gets `answer`, before any replaced or normal
  // answer; several queue up in order.
  void answer_next(std::string_view path, FakeAnswer answer);
  // Every normal answer waits this long first.
  void set_delay(std::chrono::milliseconds delay);

  // The JSON text of a dictation answer.
  static std::string dictation_json(const FakeDictation& dictation);
  static std::string segments_json(const std::vector<FakeSegment>& segments);

 private:
  FakeAnswer answer_dictation(const RecordedRequest& request);
  FakeAnswer answer_batch(const RecordedRequest& request);
  FakeAnswer answer_minutes(const RecordedRequest& request);
  std::optional<FakeAnswer> replaced(std::string_view path);

  FakeServer& server_;
  mutable std::mutex mutex_;
  FakeDictation dictation_;
  std::map<std::uint32_t, std::vector<FakeSegment>> batches_;
  std::optional<std::string> minutes_;
  DictationMaker dictation_maker_;
  BatchMaker batch_maker_;
  MinutesMaker minutes_maker_;
  std::map<std::string, FakeAnswer, std::less<>> replaced_;
  std::map<std::string, std::deque<FakeAnswer>, std::less<>> next_;
  std::chrono::milliseconds delay_{0};
};

// The multipart part `name` of a recorded request, or none.
std::optional<RecordedPart> find_part(const RecordedRequest& request, std::string_view name);

// The length in seconds of the m4a audio in `bytes`, decoded by the
// converter to 16 kHz; none when it does not decode.
std::optional<double> decoded_m4a_seconds(std::string_view bytes);

}  // namespace plappino::test
